// Find and replace over the program text.
#include "workbench/search.h"

namespace orvane {
namespace {

// Finds text by byte offset and drives replacing through a SearchTarget. The free functions only
// scan strings. Searcher::search checks the record, keeps it for repeat, reads text and selection
// from the target, picks a starting offset and then selects, replaces or reports. The dialog is
// disabled before the scan, and a path that leaves it open enables it again.
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The first test on `at` must come before the subtraction: sizes are unsigned, so an `at` past the
// end would wrap to a huge remainder and let the comparison read outside the text.
bool matches_at(const std::string& text, const std::string& what, size_t at, bool match_case) {
    if (at > text.size() || text.size() - at < what.size()) return false;
    if (match_case) return text.compare(at, what.size(), what) == 0;
    for (size_t k = 0; k < what.size(); ++k)
        if (fold(text[at + k]) != fold(what[k])) return false;
    return true;
}

std::string fill(const char* format_head, const std::string& what, const char* tail) {
    return std::string(format_head) + what + tail;
}

}  // namespace

size_t find_down(const std::string& text, const std::string& what, size_t from, bool match_case) {
    if (what.empty() || from > text.size()) return kNotFound;
    if (match_case) return text.find(what, from);
    for (size_t at = from; at < text.size() && text[at] != kStopCharacter; ++at)
        if (matches_at(text, what, at, false)) return at;
    return kNotFound;
}

size_t find_up(const std::string& text, const std::string& what, size_t before, bool match_case) {
    if (what.empty()) return kNotFound;
    if (before > text.size()) before = text.size();
    // The test sees the old value and the body the decremented one, so `before` = 3 tries 2, 1, 0
    // and `before` = 0 tries nothing.
    for (size_t at = before; at-- > 0;)
        if (matches_at(text, what, at, match_case)) return at;
    return kNotFound;
}

std::vector<size_t> find_all(const std::string& text, const std::string& what, bool match_case, size_t limit) {
    std::vector<size_t> found;
    // Stepping by the whole match keeps results apart: "aa" in "aaaa" gives 0 and 2. An empty
    // `what` ends the loop at once, since find_down returns kNotFound for it.
    for (size_t at = find_down(text, what, 0, match_case); at != kNotFound && found.size() < limit;
         at = find_down(text, what, at + what.size(), match_case))
        found.push_back(at);
    return found;
}

std::string end_reached_message(bool down, const std::string& what) {
    return std::string(down ? "End" : "Beginning") + " of file reached searching for\r\n\"" + what + "\".";
}

std::string all_replaced_message(const std::string& what) { return fill("All occurrances of '", what, "' replaced."); }

std::string too_long_message(const std::string& find_what, const std::string& replace_with) {
    const std::string limit = std::to_string(kFindTextMaximum);
    if (find_what.size() > kFindTextMaximum)
        return "The text to find is " + std::to_string(find_what.size()) + " characters long;\r\nat most " + limit +
               " can be searched for.";
    if (replace_with.size() > kFindTextMaximum)
        return "The replacement text is " + std::to_string(replace_with.size()) +
               " characters long;\r\nat most " + limit + " can be used.";
    return "";
}

bool Searcher::search(const FindRecord& record, SearchAction action, SearchTarget* target) {
    std::string refusal = too_long_message(record.find_what, record.replace_with);
    if (!refusal.empty()) {
        target->error(refusal);
        return false;
    }
    if (record.find_what.empty()) return false;
    // Kept before the scan, so a search that finds nothing can still be repeated; a refused or
    // empty record leaves the earlier one in place.
    kept_ = record;
    set_up_ = true;
    const std::string& what = record.find_what;
    const bool down = record.down || action != SearchAction::FindNext;  // replacing goes down

    target->set_dialog_enabled(false);
    std::string text = target->text();
    size_t start = 0, end = 0;
    if (action != SearchAction::ReplaceAll) target->selection(&start, &end);
    size_t at;
    // Only a selection that is itself a match gets replaced in place. Otherwise Replace looks
    // onward from the selection's end and replaces what it finds there.
    if (action == SearchAction::Replace && end - start == what.size() && matches_at(text, what, start, record.match_case))
        at = start;  // the occurrence the user has just been shown is the one replaced
    else if (down)
        at = find_down(text, what, action == SearchAction::ReplaceAll ? 0 : end, record.match_case);
    else
        at = find_up(text, what, start, record.match_case);
    if (at == kNotFound) {
        target->information(end_reached_message(down, what));
        target->set_dialog_enabled(true);
        return false;
    }
    target->select(at, at + what.size());
    if (action == SearchAction::FindNext) {
        target->set_dialog_enabled(true);
        return true;
    }
    if (action == SearchAction::Replace) {
        target->replace_selection(record.replace_with);
        target->set_dialog_enabled(true);
        return true;
    }
    // Replace All: one undo step takes back every replacement.
    target->close_dialog();
    target->begin_edit_group();
    while (at != kNotFound) {
        target->select(at, at + what.size());
        target->replace_selection(record.replace_with);
        // The local copy takes the same change as the editor, so later offsets fit both. Resuming
        // after the inserted text keeps replacements from being searched again: "a" to "aa" in
        // "aba" replaces at 0, then at 3, and ends with "aabaa".
        text.replace(at, what.size(), record.replace_with);
        at = find_down(text, what, at + record.replace_with.size(), record.match_case);
    }
    target->end_edit_group();
    target->information(all_replaced_message(what));
    return true;
}

// True means a search was run, even one that found nothing. The chosen direction is also stored in
// the kept record by search.
bool Searcher::repeat(bool down, SearchTarget* target) {
    if (!set_up_) return false;
    FindRecord record = kept_;
    record.down = down;
    search(record, SearchAction::FindNext, target);
    return true;
}

}  // namespace orvane
