// The display as the function package sees it: libzdisplay.so
// (display_library.h), loaded by module name at the first call that needs
// the display and kept loaded. No X11 header here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/x11/display_library.h"

namespace platform {

// The library's entries; null when it cannot be loaded.
const ZxEntries* display_entries();

// One display connection for the length of a call; empty (false) when there
// is no display or no library.
class DisplaySession {
public:
    DisplaySession();
    ~DisplaySession();
    DisplaySession(const DisplaySession&) = delete;
    DisplaySession& operator=(const DisplaySession&) = delete;

    explicit operator bool() const { return display_ != nullptr; }

    unsigned long find_window_by_title(const std::string& title) const;
    bool window_exists(unsigned long window) const;
    unsigned long focus_window() const;
    bool activate_window(unsigned long window) const;
    bool show_window(unsigned long window, int show_code) const;
    bool takes_window_messages(unsigned long window) const;
    bool post_window_message(unsigned long window, uint32_t message, uint32_t wparam, uint32_t lparam) const;
    bool send_window_message(unsigned long window, uint32_t message, uint32_t wparam, uint32_t lparam,
                             uint32_t* result) const;
    bool deliver_to_foreign_window(unsigned long window, uint32_t message, uint32_t wparam) const;

private:
    const ZxEntries* entries_;
    ZxDisplay* display_ = nullptr;
};

// The clipboard (ZX_CLIPBOARD_... results); no library counts as no display.
int copy_text_to_clipboard(std::string_view text);
int read_text_from_clipboard(std::string* text);

}  // namespace platform
