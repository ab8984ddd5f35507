// Find and replace over the program text, without widgets: the matching
// rules, the record the Find and Replace dialogs fill in, and the search
// that selects, replaces and reports through a SearchTarget (the editor and
// the main window's message boxes; a test may stand in for them).
//
// Texts are the editor's bytes with "\n" line ends, so a byte offset is an
// editor position.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

// The dialogs keep the find-what and replace-with texts in buffers of this
// size with their ending zero: longer texts are refused, never cut.
constexpr size_t kFindBuffer = 64;
constexpr size_t kFindTextMaximum = kFindBuffer - 1;
// A search ignoring case going down ends at this character (Ctrl+Z, the old
// end-of-file mark).
constexpr char kStopCharacter = 26;
constexpr size_t kNotFound = std::string::npos;

// The first occurrence at or after `from`. With match case, anywhere in the
// rest of the text; ignoring case (ASCII letters), at positions before the
// first Ctrl+Z at or after `from`.
size_t find_down(const std::string& text, const std::string& what, size_t from, bool match_case);
// The nearest occurrence starting before `before`, stepping back one
// position at a time; the occurrence may reach into the selection.
size_t find_up(const std::string& text, const std::string& what, size_t before, bool match_case);
// Every occurrence going down from the start, none overlapping, at most
// `limit` of them (what the open dialog marks in the editor).
std::vector<size_t> find_all(const std::string& text, const std::string& what, bool match_case, size_t limit);

// The record a dialog fills in; its flags are kept for the next dialog.
struct FindRecord {
    std::string find_what;
    std::string replace_with;
    bool down = true;
    bool match_case = false;
};

enum class SearchAction { FindNext, Replace, ReplaceAll };

// What a search works on.
class SearchTarget {
public:
    virtual ~SearchTarget() = default;
    virtual std::string text() = 0;
    virtual void selection(size_t* start, size_t* end) = 0;
    // Selects [start, end) and scrolls it into view.
    virtual void select(size_t start, size_t end) = 0;
    virtual void replace_selection(const std::string& text) = 0;
    // Edits between these two calls undo as one step.
    virtual void begin_edit_group() = 0;
    virtual void end_edit_group() = 0;
    virtual void information(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    // The open dialog: grayed while a search runs; closed by Replace All.
    virtual void set_dialog_enabled(bool enabled) = 0;
    virtual void close_dialog() = 0;
};

// Messages.
std::string end_reached_message(bool down, const std::string& what);
std::string all_replaced_message(const std::string& what);
// The refusal of a text longer than its buffer, "" when it fits.
std::string too_long_message(const std::string& find_what, const std::string& replace_with);

// The search state of the process: the kept record and whether a search has
// been set up, for F3 and F4.
class Searcher {
public:
    // One search with a dialog's record; false when nothing was found (the
    // message has been shown) or the record was refused.
    bool search(const FindRecord& record, SearchAction action, SearchTarget* target);
    // F3 and F4: false when no search has been set up yet (open the dialog
    // instead).
    bool repeat(bool down, SearchTarget* target);
    bool set_up() const { return set_up_; }
    const FindRecord& kept() const { return kept_; }

private:
    FindRecord kept_;
    bool set_up_ = false;
};

}  // namespace orvane
