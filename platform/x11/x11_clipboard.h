// The CLIPBOARD selection as a place to leave text for other programs.
//
// X keeps no clipboard contents itself: the owner of the selection hands the
// text to whoever asks, and the text is gone when the owner ends. So copying
// starts a small owner process (clipboard_owner.cpp) that takes the
// selection with the text and serves it until another program takes the
// selection over; the text outlives the program that copied it.
#pragma once

#include <string>
#include <string_view>

namespace platform::x11 {

enum class ClipboardResult {
    Done,        // copied, or text read
    Empty,       // reading: no owner, or the owner offers no text
    NoDisplay,   // no display could be opened
    Failed,      // copying: the owner process could not take the selection;
                 // reading: the owner stopped answering in the middle of a
                 // text sent in pieces, or sent more than the limit
};

// The owner program: "tamrin-clipboard" beside the binary that holds this
// code, else found on PATH.
std::string clipboard_owner_program();

// Puts text on the clipboard through a new owner process (program: the
// owner's path, clipboard_owner_program() when empty). Returns when the
// owner holds the selection, or has failed.
ClipboardResult copy_to_clipboard(std::string_view text, const std::string& program = {});

// The clipboard's text (UTF-8 when the owner offers it, else Latin-1 as
// offered) into *text, which is emptied first.
ClipboardResult read_clipboard(std::string* text);

}  // namespace platform::x11
