// The error trap (x11_error_trap.h). Errors are counted per process; a trap
// compares the count at its start and end.
#include "platform/x11/x11_error_trap.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace platform::x11 {

namespace {

std::recursive_mutex trap_mutex;
int trap_depth = 0;
XErrorHandler previous_handler = nullptr;
std::atomic<int> error_count{0};

int record_error(Display*, XErrorEvent*) {
    error_count.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    trap_mutex.lock();
    if (trap_depth++ == 0) {
        XSync(display_, False);
        previous_handler = XSetErrorHandler(record_error);
    }
    saved_count_ = error_count.load(std::memory_order_relaxed);
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    if (--trap_depth == 0) XSetErrorHandler(previous_handler);
    trap_mutex.unlock();
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return error_count.load(std::memory_order_relaxed) != saved_count_;
}

}  // namespace platform::x11
