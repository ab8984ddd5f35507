// The C interface of libzdisplay.so, the X11 layer as a library loaded on
// first use.
//
// The function package reaches the display only through this table, so a
// process that never calls a window, clipboard or keystroke function never
// loads the X client libraries (they would cost every program start). The
// interface is plain C: the package and the library each carry their own
// C++ runtime. Windows are X window ids; a display is an opaque connection.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZxDisplay ZxDisplay;

// Results of the clipboard calls (x11_clipboard.h): 0 done, 1 empty, 2 no
// display, 3 failed.
enum { ZX_CLIPBOARD_DONE = 0, ZX_CLIPBOARD_EMPTY = 1, ZX_CLIPBOARD_NO_DISPLAY = 2, ZX_CLIPBOARD_FAILED = 3 };

typedef struct ZxEntries {
    // $DISPLAY; null when it cannot be opened.
    ZxDisplay* (*open_display)(void);
    void (*close_display)(ZxDisplay* display);
    unsigned long (*find_window_by_title)(ZxDisplay* display, const char* title);
    int (*window_exists)(ZxDisplay* display, unsigned long window);
    unsigned long (*focus_window)(ZxDisplay* display);
    int (*activate_window)(ZxDisplay* display, unsigned long window);
    // Whether the window was visible before.
    int (*show_window)(ZxDisplay* display, unsigned long window, int show_code);
    int (*takes_window_messages)(ZxDisplay* display, unsigned long window);
    int (*post_window_message)(ZxDisplay* display, unsigned long window, uint32_t message, uint32_t wparam,
                               uint32_t lparam);
    int (*send_window_message)(ZxDisplay* display, unsigned long window, uint32_t message, uint32_t wparam,
                               uint32_t lparam, uint32_t* result);
    int (*deliver_to_foreign_window)(ZxDisplay* display, unsigned long window, uint32_t message, uint32_t wparam);
    int (*copy_to_clipboard)(const char* text, size_t length);
    // *text gets new storage (free it with free_text), or null when there is
    // no text.
    int (*read_clipboard)(char** text, size_t* length);
    void (*free_text)(char* text);
} ZxEntries;

// The library's one export.
const ZxEntries* zx_entries(void);

#ifdef __cplusplus
}
#endif
