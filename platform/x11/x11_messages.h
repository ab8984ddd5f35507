// Window messages between processes over the X display.
//
// Windows of this system that take messages from other processes carry the
// property TAMRIN_MESSAGES. A message (number, two parameters) reaches such a
// window as a ClientMessage of type TAMRIN_WINDOW_MESSAGE; a message that
// waits for its answer names a reply window and a serial, and the receiver
// answers with a TAMRIN_WINDOW_REPLY ClientMessage carrying the serial and
// the result. Numbers travel as 32-bit values (the width of the message
// numbers and parameters they stand for).
//
// Foreign windows understand none of this; for them the requests that have
// an equivalent (close, and the system commands close, minimise, maximise,
// restore) become the window manager's requests.
#pragma once

#include <cstdint>

#include "platform/x11/x11_display.h"

union _XEvent;
typedef union _XEvent XEvent;

namespace platform::x11 {

struct WindowMessage {
    WindowId window = 0;     // the receiving window
    uint32_t message = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
    WindowId reply_to = 0;   // 0 for a posted message
    uint32_t serial = 0;
};

// How long a sent message waits for its answer before it counts as
// unanswered.
inline constexpr int kSendAnswerMillis = 10000;

// Marks window as one that takes messages (receiver side).
void accept_window_messages(Display* display, WindowId window);
// Whether window carries the mark.
bool takes_window_messages(Display* display, WindowId window);

// Queues a message for window; false when it cannot be delivered.
bool post_window_message(Display* display, WindowId window, uint32_t message, uint32_t wparam, uint32_t lparam);
// Sends a message and waits for the answer into *result; false when the
// window is gone or gave no answer in time.
bool send_window_message(Display* display, WindowId window, uint32_t message, uint32_t wparam, uint32_t lparam,
                         uint32_t* result);

// Receiver side: whether event is a message, and its fields.
bool decode_window_message(Display* display, const XEvent& event, WindowMessage* message);
// Answers a sent message (does nothing for a posted one).
void answer_window_message(Display* display, const WindowMessage& message, uint32_t result);

// The message numbers a foreign window is given an equivalent for.
inline constexpr uint32_t kMessageClose = 0x0010;
inline constexpr uint32_t kMessageSysCommand = 0x0112;
inline constexpr uint32_t kSysClose = 0xF060;
inline constexpr uint32_t kSysMinimize = 0xF020;
inline constexpr uint32_t kSysMaximize = 0xF030;
inline constexpr uint32_t kSysRestore = 0xF120;

// Carries out a message for a foreign window; false when it has no
// equivalent (nothing is done).
bool deliver_to_foreign_window(Display* display, WindowId window, uint32_t message, uint32_t wparam);

}  // namespace platform::x11
