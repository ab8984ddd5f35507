// Clocks: a monotonic clock for intervals and the wall clock for dates.
#pragma once

#include <cstdint>

namespace platform {

// Microseconds since an arbitrary start; never goes back.
int64_t monotonic_micros();
// Microseconds since 1970-01-01 00:00:00 UTC.
int64_t wall_micros();

}  // namespace platform
