// A scope in which X protocol errors are recorded instead of ending the
// process (Xlib's default handler exits). The handler is process-wide, so
// traps nest and serialise through one mutex; the previous handler is back
// when the outermost trap ends.
#pragma once

typedef struct _XDisplay Display;

namespace platform::x11 {

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether an error arrived since the trap began (requests so far are
    // flushed and answered first).
    bool failed();

private:
    Display* display_;
    int saved_count_;
};

}  // namespace platform::x11
