// Window messages over ClientMessage events (x11_messages.h).
#include "platform/x11/x11_messages.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <atomic>
#include <chrono>

#include "platform/x11/x11_error_trap.h"

namespace platform::x11 {

namespace {

// Carries numbered messages with two parameters between clients of an X display as ClientMessage
// events. Posts, sends and answers share one helper that syncs under an ErrorTrap, so a destroyed
// target gives false instead of ending the process. A waiting send also creates a reply window and
// polls until an event with its serial arrives, which needs the receiver to decode the message and
// answer it. A separate path turns a few messages into close or show requests; callers choose it,
// as nothing here tests the mark before sending.
constexpr const char* kMarkAtom = "TAMRIN_MESSAGES";
constexpr const char* kMessageAtom = "TAMRIN_WINDOW_MESSAGE";
constexpr const char* kReplyAtom = "TAMRIN_WINDOW_REPLY";
// The low four bits of a system command are flags.
constexpr uint32_t kSysCommandMask = 0xFFF0;

// Atomic, so that concurrent senders draw different serials.
std::atomic<uint32_t> next_serial{1};

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// With NoEventMask the server hands the event to the client that created the window, whatever
// events it selected. failed() waits for the server, so an error such as BadWindow is known before
// returning.
bool send_client_message(Display* display, WindowId to, Atom type, const long (&data)[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
    ErrorTrap trap(display);
    XSendEvent(display, to, False, NoEventMask, &event);
    return !trap.failed();
}

}  // namespace

void accept_window_messages(Display* display, WindowId window) {
    // Must be a long: Xlib reads format 32 data as an array of longs, even where a long has 64
    // bits.
    long one = 1;
    XChangeProperty(display, window, atom(display, kMarkAtom), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&one), 1);
    XFlush(display);
}

bool takes_window_messages(Display* display, WindowId window) {
    ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property or one of another type still returns Success, so the type and count
    // decide.
    bool marked = XGetWindowProperty(display, window, atom(display, kMarkAtom), 0, 1, False, XA_CARDINAL, &type,
                                     &format, &count, &after, &data) == Success &&
                  type == XA_CARDINAL && count == 1;
    if (data) XFree(data);
    return marked && !trap.failed();
}

bool post_window_message(Display* display, WindowId window, uint32_t message, uint32_t wparam, uint32_t lparam) {
    const long data[5] = {long(message), long(wparam), long(lparam), 0, 0};
    return send_client_message(display, window, atom(display, kMessageAtom), data);
}

bool send_window_message(Display* display, WindowId window, uint32_t message, uint32_t wparam, uint32_t lparam,
                         uint32_t* result) {
    *result = 0;
    // Never mapped, it serves as an address: this client created it, so the answer comes here.
    Window reply = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    uint32_t serial = next_serial.fetch_add(1);
    const long data[5] = {long(message), long(wparam), long(lparam), long(reply), long(serial)};
    Atom reply_type = atom(display, kReplyAtom);
    bool answered = false;
    if (send_client_message(display, window, atom(display, kMessageAtom), data)) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendAnswerMillis);
        while (!answered) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, reply, ClientMessage, &event)) {
                // The check has already removed the event from the queue, so one with another type
                // or serial is dropped.
                if (event.xclient.message_type == reply_type && uint32_t(event.xclient.data.l[0]) == serial) {
                    *result = uint32_t(event.xclient.data.l[1]);
                    answered = true;
                }
                continue;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            // Waits in slices of at most 100 ms (40 ms if only 40 remain), so a vanished window is
            // noticed long before the deadline.
            poll(&fd, 1, int(std::min<long>(left.count(), 100)));
            // Without this a read with nothing queued never pulls new
            // events off the connection.
            XEventsQueued(display, QueuedAfterReading);
            if (!window_exists(display, window)) break;
        }
    }
    XDestroyWindow(display, reply);
    XFlush(display);
    return answered;
}

bool decode_window_message(Display* display, const XEvent& event, WindowMessage* message) {
    if (event.type != ClientMessage || event.xclient.format != 32 ||
        event.xclient.message_type != atom(display, kMessageAtom))
        return false;
    message->window = event.xclient.window;
    // The cast drops any sign extension: 0xFFFFFFFF may arrive as -1 and becomes 0xFFFFFFFF again.
    message->message = uint32_t(event.xclient.data.l[0]);
    message->wparam = uint32_t(event.xclient.data.l[1]);
    message->lparam = uint32_t(event.xclient.data.l[2]);
    message->reply_to = WindowId(event.xclient.data.l[3]);
    message->serial = uint32_t(event.xclient.data.l[4]);
    return true;
}

void answer_window_message(Display* display, const WindowMessage& message, uint32_t result) {
    if (message.reply_to == 0) return;
    // Serial first, result second, as send_window_message reads them. A failed send is ignored,
    // since the sender may have given up and destroyed its reply window.
    const long data[5] = {long(message.serial), long(result), 0, 0, 0};
    send_client_message(display, message.reply_to, atom(display, kReplyAtom), data);
}

bool deliver_to_foreign_window(Display* display, WindowId window, uint32_t message, uint32_t wparam) {
    if (message == kMessageClose) return close_window(display, window);
    if (message != kMessageSysCommand) return false;
    // Masking lets flagged commands match: 0xF063 becomes 0xF060, which closes.
    switch (wparam & kSysCommandMask) {
    case kSysClose: return close_window(display, window);
    case kSysMinimize: show_window(display, window, 6); return true;
    case kSysMaximize: show_window(display, window, 3); return true;
    case kSysRestore: show_window(display, window, 9); return true;
    default: return false;
    }
}

}  // namespace platform::x11
