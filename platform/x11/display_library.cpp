// libzdisplay.so: the X11 layer behind the C table of display_library.h.
#include "platform/x11/display_library.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_messages.h"

namespace {

using namespace platform::x11;

struct Connection {
    XConnection x;
};

Display* of(ZxDisplay* display) { return reinterpret_cast<Connection*>(display)->x.display(); }

ZxDisplay* open_display() {
    XConnection x = XConnection::open();
    if (!x) return nullptr;
    return reinterpret_cast<ZxDisplay*>(new Connection{std::move(x)});
}

void close_display(ZxDisplay* display) { delete reinterpret_cast<Connection*>(display); }

unsigned long find_by_title(ZxDisplay* display, const char* title) {
    return find_window_by_title(of(display), title ? title : "");
}
int exists(ZxDisplay* display, unsigned long window) { return window_exists(of(display), window); }
unsigned long focus(ZxDisplay* display) { return focus_window(of(display)); }
int activate(ZxDisplay* display, unsigned long window) { return activate_window(of(display), window); }
int show(ZxDisplay* display, unsigned long window, int code) { return show_window(of(display), window, code); }
int takes_messages(ZxDisplay* display, unsigned long window) { return takes_window_messages(of(display), window); }
int post(ZxDisplay* display, unsigned long window, uint32_t message, uint32_t wparam, uint32_t lparam) {
    return post_window_message(of(display), window, message, wparam, lparam);
}
int send(ZxDisplay* display, unsigned long window, uint32_t message, uint32_t wparam, uint32_t lparam,
         uint32_t* result) {
    return send_window_message(of(display), window, message, wparam, lparam, result);
}
int foreign(ZxDisplay* display, unsigned long window, uint32_t message, uint32_t wparam) {
    return deliver_to_foreign_window(of(display), window, message, wparam);
}

int clipboard_code(ClipboardResult result) {
    switch (result) {
    case ClipboardResult::Done: return ZX_CLIPBOARD_DONE;
    case ClipboardResult::Empty: return ZX_CLIPBOARD_EMPTY;
    case ClipboardResult::NoDisplay: return ZX_CLIPBOARD_NO_DISPLAY;
    default: return ZX_CLIPBOARD_FAILED;
    }
}

int copy(const char* text, size_t length) {
    try {
        return clipboard_code(copy_to_clipboard(std::string_view(text ? text : "", text ? length : 0)));
    } catch (...) {
        return ZX_CLIPBOARD_FAILED;
    }
}

int read(char** text, size_t* length) {
    *text = nullptr;
    *length = 0;
    try {
        std::string content;
        ClipboardResult result = read_clipboard(&content);
        if (result == ClipboardResult::Done && !content.empty()) {
            *text = static_cast<char*>(std::malloc(content.size()));
            if (!*text) return ZX_CLIPBOARD_FAILED;
            std::memcpy(*text, content.data(), content.size());
            *length = content.size();
        }
        return clipboard_code(result);
    } catch (...) {
        return ZX_CLIPBOARD_FAILED;
    }
}

void free_text(char* text) { std::free(text); }

constexpr ZxEntries kEntries = {
    open_display, close_display, find_by_title, exists, focus, activate, show,
    takes_messages, post, send, foreign, copy, read, free_text,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ZxEntries* zx_entries(void) { return &kEntries; }
