// Top-level windows of the X display (x11_display.h). Every request that
// names a foreign window runs under an error trap: such a window may vanish
// at any moment, and the default Xlib handler would end the process.
#include "platform/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/x11/x11_error_trap.h"

namespace platform::x11 {

namespace {

// How long activation waits for the focus to arrive, and how often it looks.
constexpr auto kFocusWait = std::chrono::seconds(3);
constexpr auto kFocusPoll = std::chrono::milliseconds(10);

// The show codes.
enum ShowCode {
    kHide = 0,
    kShowNormal = 1,
    kShowMinimized = 2,
    kShowMaximized = 3,
    kShowNoActivate = 4,
    kShow = 5,
    kMinimize = 6,
    kShowMinNoActive = 7,
    kShowNA = 8,
    kRestore = 9,
    kShowDefault = 10,
    kForceMinimize = 11,
};

// The most of a window property read, in 32-bit units (4 MiB): titles,
// window lists and states are far smaller.
constexpr long kPropertyReadLongs = 1L << 20;

// WM_STATE values.
constexpr long kWithdrawnState = 0;
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

// _NET_WM_STATE actions.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
// Requests come from a pager-like tool: managers honour those at once.
constexpr long kSourcePager = 2;

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A property read whole; freed when the object ends.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    Property(Display* display, WindowId window, Atom name, Atom wanted = AnyPropertyType) {
        unsigned long after = 0;
        if (XGetWindowProperty(display, window, name, 0, kPropertyReadLongs, False, wanted, &type, &format, &count,
                               &after, &data) != Success) {
            data = nullptr;
            count = 0;
        }
    }
    ~Property() {
        if (data) XFree(data);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    // Format-32 items arrive as longs.
    const unsigned long* longs() const { return format == 32 ? reinterpret_cast<unsigned long*>(data) : nullptr; }
};

WindowId root_of(Display* display) { return DefaultRootWindow(display); }

// The window manager's check window, when an EWMH manager runs.
bool ewmh_manager(Display* display) {
    Property check(display, root_of(display), atom(display, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return check.longs() && check.count == 1 && check.longs()[0] != 0;
}

long wm_state(Display* display, WindowId window) {
    Atom wm_state_atom = atom(display, "WM_STATE");
    Property state(display, window, wm_state_atom, wm_state_atom);
    if (!state.longs() || state.count < 1) return -1;
    return long(state.longs()[0]);
}

bool has_net_state(Display* display, WindowId window, Atom wanted) {
    Property state(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM);
    const unsigned long* atoms = state.longs();
    for (unsigned long i = 0; atoms && i < state.count; ++i) {
        if (atoms[i] == wanted) return true;
    }
    return false;
}

std::vector<WindowId> children_of(Display* display, WindowId window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<WindowId> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        if (children) XFree(children);
    }
    return out;
}

WindowId parent_of(Display* display, WindowId window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

bool viewable(Display* display, WindowId window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    return attributes.map_state == IsViewable;
}

void send_to_manager(Display* display, WindowId window, const char* type, long l0, long l1 = 0,
                     long l2 = 0, long l3 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    XSendEvent(display, root_of(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void set_maximized(Display* display, WindowId window, bool on) {
    send_to_manager(display, window, "_NET_WM_STATE", on ? kStateAdd : kStateRemove,
                    long(atom(display, "_NET_WM_STATE_MAXIMIZED_VERT")),
                    long(atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ")), kSourcePager);
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

XConnection XConnection::open(const char* name) { return XConnection(XOpenDisplay(name)); }

XConnection::~XConnection() {
    if (display_) XCloseDisplay(display_);
}

XConnection::XConnection(XConnection&& other) noexcept : display_(other.display_) { other.display_ = nullptr; }

XConnection& XConnection::operator=(XConnection&& other) noexcept {
    if (this != &other) {
        if (display_) XCloseDisplay(display_);
        display_ = other.display_;
        other.display_ = nullptr;
    }
    return *this;
}

std::vector<WindowId> list_windows(Display* display) {
    ErrorTrap trap(display);
    if (ewmh_manager(display)) {
        Property list(display, root_of(display), atom(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
        if (list.longs()) return std::vector<WindowId>(list.longs(), list.longs() + list.count);
    }
    // No manager that lists its clients: the windows a manager marked with
    // WM_STATE (directly under the root or one frame down), else the
    // mapped children of the root.
    std::vector<WindowId> marked, mapped;
    for (WindowId child : children_of(display, root_of(display))) {
        if (wm_state(display, child) >= 0) {
            marked.push_back(child);
            continue;
        }
        for (WindowId inner : children_of(display, child)) {
            if (wm_state(display, inner) >= 0) marked.push_back(inner);
        }
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, child, &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect)
            mapped.push_back(child);
    }
    return marked.empty() ? mapped : marked;
}

bool window_exists(Display* display, WindowId window) {
    if (window == 0) return false;
    ErrorTrap trap(display);
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 && !trap.failed();
}

std::string window_title(Display* display, WindowId window) {
    ErrorTrap trap(display);
    {
        Property name(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"));
        if (name.data && name.format == 8) return std::string(reinterpret_cast<char*>(name.data), name.count);
    }
    Property name(display, window, XA_WM_NAME);
    if (name.data && name.format == 8) return std::string(reinterpret_cast<char*>(name.data), name.count);
    return {};
}

namespace {

// WM_CLASS holds "instance\0class\0".
std::string class_part(Display* display, WindowId window, int part) {
    ErrorTrap trap(display);
    Property hint(display, window, XA_WM_CLASS, XA_STRING);
    if (!hint.data || hint.format != 8) return {};
    std::string all(reinterpret_cast<char*>(hint.data), hint.count);
    size_t split = all.find('\0');
    if (split == std::string::npos) return part == 0 ? all : std::string();
    std::string instance = all.substr(0, split);
    std::string klass = all.substr(split + 1);
    if (!klass.empty() && klass.back() == '\0') klass.pop_back();
    return part == 0 ? instance : klass;
}

}  // namespace

std::string window_class(Display* display, WindowId window) {
    std::string klass = class_part(display, window, 1);
    return klass.empty() ? class_part(display, window, 0) : klass;
}

std::string window_instance(Display* display, WindowId window) { return class_part(display, window, 0); }

WindowId find_window_by_title(Display* display, const std::string& title) {
    std::vector<WindowId> windows = list_windows(display);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (window_title(display, *it) == title) return *it;
    }
    return 0;
}

WindowId find_window_by_class(Display* display, const std::string& name) {
    std::vector<WindowId> windows = list_windows(display);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (equal_ignoring_case(window_class(display, *it), name) ||
            equal_ignoring_case(window_instance(display, *it), name))
            return *it;
    }
    return 0;
}

WindowId focus_window(Display* display) {
    ErrorTrap trap(display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return 0;
    std::vector<WindowId> windows = list_windows(display);
    WindowId root = root_of(display);
    for (WindowId w = focus; w != 0 && w != root; w = parent_of(display, w)) {
        if (std::find(windows.begin(), windows.end(), w) != windows.end()) return w;
    }
    return 0;
}

bool activate_window(Display* display, WindowId window) {
    if (!window_exists(display, window)) return false;
    bool managed = ewmh_manager(display);
    {
        ErrorTrap trap(display);
        if (!viewable(display, window)) XMapRaised(display, window);
        if (managed) {
            send_to_manager(display, window, "_NET_ACTIVE_WINDOW", kSourcePager, CurrentTime, 0);
        } else {
            XRaiseWindow(display, window);
        }
        XSync(display, False);
    }
    auto deadline = std::chrono::steady_clock::now() + kFocusWait;
    for (;;) {
        if (!managed) {
            ErrorTrap trap(display);
            if (viewable(display, window)) XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
        }
        if (focus_window(display) == window) return true;
        if (std::chrono::steady_clock::now() >= deadline || !window_exists(display, window)) return false;
        std::this_thread::sleep_for(kFocusPoll);
    }
}

bool window_visible(Display* display, WindowId window) {
    ErrorTrap trap(display);
    long state = wm_state(display, window);
    if (state == kNormalState || state == kIconicState) return true;
    if (state == kWithdrawnState) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
}

bool window_iconic(Display* display, WindowId window) {
    ErrorTrap trap(display);
    return wm_state(display, window) == kIconicState ||
           has_net_state(display, window, atom(display, "_NET_WM_STATE_HIDDEN"));
}

bool window_maximized(Display* display, WindowId window) {
    ErrorTrap trap(display);
    return has_net_state(display, window, atom(display, "_NET_WM_STATE_MAXIMIZED_VERT")) &&
           has_net_state(display, window, atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ"));
}

bool show_window(Display* display, WindowId window, int show_code) {
    bool was_visible = window_visible(display, window);
    bool activate = false;
    {
        ErrorTrap trap(display);
        int screen = DefaultScreen(display);
        switch (show_code) {
        case kHide:
            XWithdrawWindow(display, window, screen);
            break;
        case kShowMinimized:
        case kMinimize:
        case kShowMinNoActive:
        case kForceMinimize:
            if (!was_visible) XMapWindow(display, window);
            XIconifyWindow(display, window, screen);
            break;
        case kShowMaximized:
            XMapRaised(display, window);
            set_maximized(display, window, true);
            activate = true;
            break;
        case kShowNoActivate:
        case kShowNA:
            XMapWindow(display, window);
            break;
        case kShow:
            XMapRaised(display, window);
            activate = true;
            break;
        default:  // normal, restore, default and codes beyond: restore and activate
            if (window_maximized(display, window)) set_maximized(display, window, false);
            XMapRaised(display, window);
            activate = true;
            break;
        }
        XSync(display, False);
    }
    if (activate) activate_window(display, window);
    return was_visible;
}

bool close_window(Display* display, WindowId window) {
    if (!window_exists(display, window)) return false;
    ErrorTrap trap(display);
    if (ewmh_manager(display)) {
        send_to_manager(display, window, "_NET_CLOSE_WINDOW", CurrentTime, kSourcePager);
        XSync(display, False);
        return true;
    }
    Atom* protocols = nullptr;
    int count = 0;
    Atom delete_window = atom(display, "WM_DELETE_WINDOW");
    bool speaks = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        speaks = std::find(protocols, protocols + count, delete_window) != protocols + count;
        XFree(protocols);
    }
    if (!speaks) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return true;
}

}  // namespace platform::x11
