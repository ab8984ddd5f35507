// The console's text: a ring of rows with one colour each, the rules by which
// written bytes enter it, the scroll position of a view, and the input line
// being typed. Plain data and rules; the views (standard I/O, the Qt window)
// draw it and feed it keys.
//
// The ring holds N rows of W bytes plus one zero byte after the last row; a
// row's text ends at its first zero byte or after W bytes. The current row is
// the newest line. View row r of N (0 = top) shows ring row
// (current + 1 + r - s) mod N, s being the scroll-back, so with s = 0 the
// newest line is the bottom row and with s at its maximum the oldest kept row
// is the top one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanto {

// Colour values are 0x00BBGGRR (red in the low byte).
using Colour = uint32_t;

constexpr int kDefaultBufferLines = 500;
constexpr int kDefaultLineWidth = 80;
// Largest row width, and largest ring: larger settings shrink the ring's row
// count by a fifth at a time until it fits, never below one row.
constexpr int kMaxLineWidth = 65535;
constexpr size_t kMaxRingBytes = size_t(16) << 20;
constexpr Colour kDefaultTextColour = 0xFF8000;
constexpr Colour kDefaultInputColour = 0x00FF00;
constexpr Colour kDefaultMessageColour = 0xFF4000;
// Writes longer than this are never searched for the run bounds messages.
constexpr int32_t kMessageSearchLimit = 127;
// Characters one repeated key message may add to the input line.
constexpr int kMaxRepeatTaken = 128;

struct ConsoleColours {
    std::optional<Colour> user_text;        // not set: the default text colour
    std::optional<Colour> user_background;  // not set: black
    Colour input = kDefaultInputColour;
    Colour message = kDefaultMessageColour;
    Colour text() const { return user_text ? *user_text : kDefaultTextColour; }
    Colour background() const { return user_background ? *user_background : 0; }
};

// What a view asks of a key while input is awaited.
enum class InputResult {
    Taken,         // the line changed (or nothing to do)
    Beep,          // nothing to delete, nothing to recall
    LineFull,      // characters refused: the line holds capacity - 2
    RepeatCut,     // more than kMaxRepeatTaken characters in one message; the rest dropped
    Ended,         // Enter: the line is complete
};

class ConsoleModel {
public:
    // Sets up the ring; non-positive sizes take the defaults, oversized ones
    // are cut (see the limits above). A ring of the same byte size keeps its
    // contents.
    void set_up(int lines, int width, const ConsoleColours& colours);
    bool ready() const { return !ring_.empty(); }

    int lines() const { return lines_; }
    int width() const { return width_; }
    int current_row() const { return current_; }
    int column() const { return column_; }

    // The text of ring row (up to its first zero byte, at most W bytes) and
    // its colour.
    std::string_view row_text(int ring_row) const;
    Colour row_colour(int ring_row) const { return colours_of_rows_[size_t(ring_row)]; }
    // The ring row shown at view row r (0 = top of N) with scroll-back s.
    int ring_row_at(int view_row, int scroll_back) const;

    // Writes text into the ring as the console shows it: the message mark,
    // the split at W, and the rules of BS, TAB, LF, CR. A negative length
    // means up to the terminating zero. Returns the number of new lines.
    int write(const char* text, int32_t length);
    // The bytes of one write, without the split and marking (the echo of
    // typed input uses it with the line's own bytes).
    void put(const char* text, size_t length);

    ConsoleColours& colours() { return colours_; }
    const ConsoleColours& colours() const { return colours_; }
    // Colours the current row (used for the input line).
    void colour_current_row(Colour c) { colours_of_rows_[size_t(current_)] = c; }

    // Vertical scrolling: s, its maximum M = N - R + 1 (0 when below 1).
    int scroll_back = 0;
    static int scroll_maximum(int lines, int visible_rows);

    // The message mark of a text (1 "ORV600", 2 "ORV699", 0 none), searched
    // only within its length.
    static int message_mark(const char* text, size_t length);

private:
    void new_line();

    int lines_ = 0;
    int width_ = 0;
    std::vector<char> ring_;  // lines_ * (width_ + 1)
    std::vector<Colour> colours_of_rows_;
    int current_ = 0;
    int column_ = 0;
    int mark_ = 0;
    int new_lines_ = 0;  // of the write under way
    ConsoleColours colours_;
};

// The line typed during a read, kept in the caller's buffer. The line holds
// at most capacity - 2 bytes, so that the final LF and the byte after it
// always fit. The echo of every change goes through echo_ (the write path).
class InputLine {
public:
    // False (and nothing begun) when capacity is below 2.
    bool begin(char* buffer, int32_t capacity);
    void end() { buffer_ = nullptr; }
    bool active() const { return buffer_ != nullptr; }
    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }
    char* buffer() const { return buffer_; }

    // Each returns the echo to write in *echo.
    InputResult type(char c, int repeat, std::string* echo);
    InputResult backspace(std::string* echo);
    InputResult enter(std::string* echo);  // stores LF + LF; length counts the first
    InputResult recall(std::string* echo);

    // Makes buffer the line's storage (the text typed so far moves into it,
    // cut to its capacity - 2) and returns the length; 0, and nothing moved,
    // when capacity is below 2 (no room for the final LF) or no line is
    // being typed.
    int32_t move_to(char* buffer, int32_t capacity);

    bool has_recall() const { return has_recall_; }
    const std::string& recall_line() const { return recall_; }

private:
    char* buffer_ = nullptr;
    int32_t capacity_ = 0;
    int32_t length_ = 0;
    std::string recall_;
    bool has_recall_ = false;
};

}  // namespace lanto
