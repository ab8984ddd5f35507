// Windows of the X display: the list of top-level windows, finding one by
// title or class, activating, showing and closing them, and the window that
// has the focus. Window handles are X window ids.
//
// With a window manager that follows the extended hints (EWMH), the window
// list is _NET_CLIENT_LIST_STACKING and requests go to the manager as client
// messages; without one, the list is the top-level windows carrying WM_STATE
// (or, for a bare server, every mapped child of the root) and the requests
// act on the windows directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace platform::x11 {

using WindowId = unsigned long;

// One display connection; closed when the object ends.
class XConnection {
public:
    // $DISPLAY when name is null; empty on failure.
    static XConnection open(const char* name = nullptr);
    XConnection() = default;
    ~XConnection();
    XConnection(XConnection&& other) noexcept;
    XConnection& operator=(XConnection&& other) noexcept;
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    explicit operator bool() const { return display_ != nullptr; }
    Display* display() const { return display_; }

private:
    explicit XConnection(Display* display) : display_(display) {}
    Display* display_ = nullptr;
};

// Top-level windows, bottom of the stack first.
std::vector<WindowId> list_windows(Display* display);
// Whether the id names an existing window.
bool window_exists(Display* display, WindowId window);
// _NET_WM_NAME (UTF-8), else WM_NAME; empty when it has none.
std::string window_title(Display* display, WindowId window);
// The class part of WM_CLASS (the instance part when class is empty).
std::string window_class(Display* display, WindowId window);
std::string window_instance(Display* display, WindowId window);

// The top-level window whose title is exactly title (the topmost when several
// match), or 0.
WindowId find_window_by_title(Display* display, const std::string& title);
// The topmost top-level window whose class or instance name equals name
// without regard to ASCII case, or 0.
WindowId find_window_by_class(Display* display, const std::string& name);

// The top-level window that holds the keyboard focus, or 0.
WindowId focus_window(Display* display);
// Raises and focuses the window and waits (up to a few seconds) until the
// focus is really there. False when it never arrives.
bool activate_window(Display* display, WindowId window);

// How a window is shown, in the numbering of show codes: 0 hide (withdraw),
// 1 normal, 2 minimised, 3 maximised, 4 shown without activating, 5 shown,
// 6 minimise, 7 minimised without activating, 8 shown as it is, 9 restore,
// 10 default (as 1). Returns whether the window was visible before (mapped or
// minimised: a withdrawn window is not).
bool show_window(Display* display, WindowId window, int show_code);
// Whether the window is visible as above.
bool window_visible(Display* display, WindowId window);
// Whether WM_STATE says IconicState or _NET_WM_STATE holds _NET_WM_STATE_HIDDEN.
bool window_iconic(Display* display, WindowId window);
// Whether _NET_WM_STATE holds both maximised states.
bool window_maximized(Display* display, WindowId window);

// Asks the window to close: through the window manager, else by its
// WM_DELETE_WINDOW protocol; a window that speaks neither is left alone.
bool close_window(Display* display, WindowId window);

}  // namespace platform::x11
