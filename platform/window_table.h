// The window table: the windows of this process that other components find
// by class and talk to with messages.
//
// Every top-level window a component wants found (the workbench main window,
// the console window) is registered here with its class, title, show state
// and a message procedure; the registering thread owns it. A sent message is
// delivered at once by calling the procedure, and only on the owner thread:
// from any other thread zw_send_message returns 0 without delivering. A
// posted message is queued for the window; the window's wake procedure, when
// it has one, is then called on the posting thread so that the owner's event
// loop can come round and deliver the queue with zw_dispatch_posted (the Qt
// binding in console/qt_window_binding.h turns the wake into a Qt event).
//
// One table per process: this is the small shared library libzwindows.so,
// which every component that registers or finds windows links (the console
// library, the workbench, the function package), so the several ELF objects
// of a process share one table. The engine does not link it: a process
// without this library loaded has no windows, so the engine reaches the table
// only through zw_loaded_table() (platform/window_table_access.h), which looks
// for an already loaded copy and never loads one; the start of a terminal
// host costs nothing for it. The interface is plain C so that objects built
// with different C++ runtimes can share it.
//
// Handles are never reused within a process; 0 is "no window". Texts are
// copied in. Window procedures are called without the table's lock held, so
// a procedure may call back into the table (send, post, destroy).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t ZwHandle;

// Handles one message for a window; the result goes back to the sender.
typedef intptr_t (*ZwWindowProc)(void* context, ZwHandle window, uint32_t message, uintptr_t wparam,
                                 intptr_t lparam);
// Called on the posting thread after a message is queued for the window,
// with the table's lock held: it must not call into the table (posting a
// toolkit event to the owner thread is its job).
typedef void (*ZwWakeProc)(void* context, ZwHandle window);
// One window of an enumeration; return 0 to stop.
typedef int (*ZwEnumProc)(void* context, ZwHandle window);

// Show states.
enum { ZW_HIDDEN = 0, ZW_SHOWN = 1, ZW_MINIMIZED = 2, ZW_MAXIMIZED = 3 };

typedef struct ZwWindowInfo {
    const char* class_name;  // compared without regard to ASCII case
    const char* title;       // may be null (empty)
    ZwWindowProc proc;       // may be null: messages are then answered with 0
    void* context;           // passed to proc and wake
    ZwWakeProc wake;         // may be null: posted messages wait for the owner
    void* native;            // the toolkit's window object, for components of the same toolkit
    ZwHandle owner;          // owner window or 0
    int show_state;          // initial show state
} ZwWindowInfo;

typedef struct ZwMessage {
    ZwHandle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
} ZwMessage;

// Most messages one window's queue holds; posting beyond fails.
enum { ZW_MAX_POSTED_MESSAGES = 10000 };

// Registers a window owned by the calling thread; 0 when info is unusable.
ZwHandle zw_create_window(const ZwWindowInfo* info);
// Removes the window and drops its queued messages; 0 when there is none.
int zw_destroy_window(ZwHandle window);
int zw_is_window(ZwHandle window);

// The first registered window of the class (and, when title is not null,
// with exactly that title); 0 when there is none.
ZwHandle zw_find_window(const char* class_name, const char* title);
// Calls proc for every window in registration order.
void zw_enum_windows(ZwEnumProc proc, void* context);

// Thread id (gettid) of the owner; 0 when there is no such window.
long zw_window_thread(ZwHandle window);
ZwHandle zw_window_owner(ZwHandle window);
void* zw_window_native(ZwHandle window);
// Copies the class name or title, cut to capacity - 1 bytes and ended with a
// zero, and returns the full length; -1 when there is no such window.
int zw_window_class(ZwHandle window, char* buffer, size_t capacity);
int zw_window_title(ZwHandle window, char* buffer, size_t capacity);
int zw_set_window_title(ZwHandle window, const char* title);
// -1 when there is no such window.
int zw_show_state(ZwHandle window);
int zw_set_show_state(ZwHandle window, int state);

// Delivers the message now when called on the owner thread and returns the
// procedure's answer; 0 from any other thread or for no window.
intptr_t zw_send_message(ZwHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Queues the message and wakes the owner; 0 when there is no such window or
// its queue is full, else 1.
int zw_post_message(ZwHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// On the owner thread: takes the oldest queued message of the window (any
// window of the thread when window is 0) into *out; 0 when none is queued.
int zw_take_posted(ZwHandle window, ZwMessage* out);
// On the owner thread: delivers the window's queued messages to its procedure,
// those queued meanwhile included; returns how many were delivered.
int zw_dispatch_posted(ZwHandle window);

// The number of a registered message: the same name (any case) gives the
// same number, from 0xC000 up; 0 for an empty name or when all are taken.
uint32_t zw_register_message(const char* name);

#ifdef __cplusplus
}
#endif
