// Clocks over clock_gettime.
#include "platform/clock.h"

#include <time.h>

namespace platform {

static int64_t micros(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    // Widened before multiplying to keep 64 bits; nanoseconds are cut, not rounded: 2 s and 1,999
    // ns give 2,000,001.
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

int64_t monotonic_micros() { return micros(CLOCK_MONOTONIC); }
int64_t wall_micros() { return micros(CLOCK_REALTIME); }

}  // namespace platform
