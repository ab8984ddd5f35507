// Loading libzdisplay.so on first use (display_access.h).
#include "platform/x11/display_access.h"

#include <mutex>

#include "platform/module_loader.h"

namespace platform {

namespace {

constexpr char kDisplayModule[] = "zdisplay";

}  // namespace

const ZxEntries* display_entries() {
    static std::once_flag once;
    static Module library;
    static const ZxEntries* entries = nullptr;
    std::call_once(once, [] {
        library = load_module(kDisplayModule);
        const ZxEntries* (*get)() = nullptr;
        if (library && library.resolve("zx_entries", &get)) entries = get();
    });
    return entries;
}

DisplaySession::DisplaySession() : entries_(display_entries()) {
    if (entries_) display_ = entries_->open_display();
}

DisplaySession::~DisplaySession() {
    if (display_) entries_->close_display(display_);
}

unsigned long DisplaySession::find_window_by_title(const std::string& title) const {
    return display_ ? entries_->find_window_by_title(display_, title.c_str()) : 0;
}
bool DisplaySession::window_exists(unsigned long window) const {
    return display_ && entries_->window_exists(display_, window);
}
unsigned long DisplaySession::focus_window() const { return display_ ? entries_->focus_window(display_) : 0; }
bool DisplaySession::activate_window(unsigned long window) const {
    return display_ && entries_->activate_window(display_, window);
}
bool DisplaySession::show_window(unsigned long window, int show_code) const {
    return display_ && entries_->show_window(display_, window, show_code);
}
bool DisplaySession::takes_window_messages(unsigned long window) const {
    return display_ && entries_->takes_window_messages(display_, window);
}
bool DisplaySession::post_window_message(unsigned long window, uint32_t message, uint32_t wparam,
                                         uint32_t lparam) const {
    return display_ && entries_->post_window_message(display_, window, message, wparam, lparam);
}
bool DisplaySession::send_window_message(unsigned long window, uint32_t message, uint32_t wparam, uint32_t lparam,
                                         uint32_t* result) const {
    *result = 0;
    return display_ && entries_->send_window_message(display_, window, message, wparam, lparam, result);
}
bool DisplaySession::deliver_to_foreign_window(unsigned long window, uint32_t message, uint32_t wparam) const {
    return display_ && entries_->deliver_to_foreign_window(display_, window, message, wparam);
}

int copy_text_to_clipboard(std::string_view text) {
    const ZxEntries* entries = display_entries();
    if (!entries) return ZX_CLIPBOARD_NO_DISPLAY;
    return entries->copy_to_clipboard(text.data(), text.size());
}

int read_text_from_clipboard(std::string* text) {
    text->clear();
    const ZxEntries* entries = display_entries();
    if (!entries) return ZX_CLIPBOARD_NO_DISPLAY;
    char* data = nullptr;
    size_t length = 0;
    int result = entries->read_clipboard(&data, &length);
    if (data) {
        text->assign(data, length);
        entries->free_text(data);
    }
    return result;
}

}  // namespace platform
