// The console's ring, write rules and input line (console_model.h).
#include "console/console_model.h"

#include <algorithm>
#include <cstring>

namespace lanto {

// Keeps the console's text as bytes in one flat ring, and the line being typed in a buffer its
// caller supplies. Text enters through write, which splits it and hands the pieces to put; put
// moves the column and calls new_line, which reuses the oldest row. A view reads back through
// ring_row_at and row_text, which need a ring already set up. InputLine never touches the ring: it
// returns the echo of each change for its caller to write.
void ConsoleModel::set_up(int lines, int width, const ConsoleColours& colours) {
    if (lines <= 0) lines = kDefaultBufferLines;
    if (width <= 0) width = kDefaultLineWidth;
    if (width > kMaxLineWidth) width = kMaxLineWidth;
    while (lines > 1 && size_t(lines) * size_t(width + 1) > kMaxRingBytes) lines = std::max(1, lines / 5 * 4);
    colours_ = colours;
    // At the largest width a row takes 65536 bytes, so 500 rows shrink to 400, 320 and then 256,
    // which fills the ring limit exactly.
    size_t bytes = size_t(lines) * size_t(width + 1);
    if (bytes == ring_.size() && lines == lines_) return;  // same storage: the text stays
    lines_ = lines;
    width_ = width;
    ring_.assign(bytes, '\0');
    colours_of_rows_.assign(size_t(lines), 0);
    current_ = 0;
    column_ = 0;
    scroll_back = 0;
    mark_ = 0;
    colours_of_rows_[0] = colours_.text();
}

std::string_view ConsoleModel::row_text(int ring_row) const {
    const char* row = ring_.data() + size_t(ring_row) * size_t(width_ + 1);
    return std::string_view(row, strnlen(row, size_t(width_)));
}

// With 500 rows, current row 3 and s = 10, view row 0 gives 3 + 1 + 0 - 10 = -6; % keeps the sign,
// so 500 is added and ring row 494 is shown.
int ConsoleModel::ring_row_at(int view_row, int s) const {
    long r = (long(current_) + 1 + view_row - s) % lines_;
    return int(r < 0 ? r + lines_ : r);
}

int ConsoleModel::scroll_maximum(int lines, int visible_rows) {
    int m = lines - visible_rows + 1;
    return m < 1 ? 0 : m;
}

int ConsoleModel::message_mark(const char* text, size_t length) {
    std::string_view t(text, length);
    // Tested first, so a text holding both codes gets mark 2.
    if (t.find("ORV699") != std::string_view::npos) return 2;
    if (t.find("ORV600") != std::string_view::npos) return 1;
    return 0;
}

void ConsoleModel::new_line() {
    current_ = current_ + 1 == lines_ ? 0 : current_ + 1;
    column_ = 0;
    ++new_lines_;
    std::memset(ring_.data() + size_t(current_) * size_t(width_ + 1), 0, size_t(width_));
    // The mark is spent on the first new line, so a message that begins with LF still gets its
    // colour on the row where its text lands.
    if (mark_) {
        colours_of_rows_[size_t(current_)] = colours_.message;
        mark_ = 0;
    } else {
        colours_of_rows_[size_t(current_)] = colours_.text();
    }
}

void ConsoleModel::put(const char* text, size_t length) {
    char* row = ring_.data() + size_t(current_) * size_t(width_ + 1);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case 8:
            if (column_ > 0) row[--column_] = '\0';
            break;
        case 9:
            break;
        case 10:
            new_line();
            // new_line moved current_; the old pointer would keep writing into the finished row.
            row = ring_.data() + size_t(current_) * size_t(width_ + 1);
            break;
        case 13:
            column_ = 0;
            break;
        default:
            // Bytes past the width are dropped, which leaves the row's extra zero byte intact.
            if (column_ < width_) row[column_++] = char(c);
            break;
        }
    }
}

int ConsoleModel::write(const char* text, int32_t length) {
    if (!ready() || !text) return 0;
    size_t n = length < 0 ? std::strlen(text) : size_t(length);
    scroll_back = 0;
    mark_ = n <= size_t(kMessageSearchLimit) ? message_mark(text, n) : 0;
    if (mark_) colours_of_rows_[size_t(current_)] = colours_.message;
    new_lines_ = 0;
    // With 80 columns, 200 bytes go in as 80, 80 and 40 with two added line breaks; exactly 80
    // bytes are not split.
    size_t w = size_t(width_);
    size_t at = 0;
    // The split counts from the start of the text, not from the column.
    while (n - at > w) {
        put(text + at, w);
        put("\r\n", 2);
        at += w;
    }
    put(text + at, n - at);
    return new_lines_;
}

bool InputLine::begin(char* buffer, int32_t capacity) {
    if (!buffer || capacity < 2) return false;
    buffer_ = buffer;
    capacity_ = capacity;
    length_ = 0;
    std::memset(buffer_, 0, size_t(capacity_));
    return true;
}

InputResult InputLine::type(char c, int repeat, std::string* echo) {
    echo->clear();
    InputResult result = InputResult::Taken;
    if (repeat > kMaxRepeatTaken) {
        repeat = kMaxRepeatTaken;
        result = InputResult::RepeatCut;
    }
    for (int i = 0; i < repeat; ++i) {
        // With capacity 10 and 6 bytes typed, a repeat of 5 adds two characters, echoes those two
        // and reports LineFull.
        if (length_ >= capacity_ - 2) return InputResult::LineFull;
        buffer_[length_++] = c;
        echo->push_back(c);
    }
    return result;
}

InputResult InputLine::backspace(std::string* echo) {
    echo->clear();
    if (length_ == 0) return InputResult::Beep;
    buffer_[--length_] = '\0';
    echo->push_back('\b');
    return InputResult::Taken;
}

InputResult InputLine::enter(std::string* echo) {
    recall_.assign(buffer_, size_t(length_));
    has_recall_ = true;
    *echo = "\n\r";
    // length_ is at most capacity_ - 2 here, so the second LF lands at worst on the buffer's last
    // byte.
    buffer_[length_++] = '\n';
    buffer_[length_] = '\n';
    return InputResult::Ended;
}

InputResult InputLine::recall(std::string* echo) {
    echo->clear();
    if (!has_recall_) return InputResult::Beep;
    echo->assign(size_t(length_), '\b');  // the typed text goes from the screen first
    size_t n = std::min(recall_.size(), size_t(capacity_ - 2));
    std::memcpy(buffer_, recall_.data(), n);
    length_ = int32_t(n);
    buffer_[length_] = '\0';
    echo->append(recall_, 0, n);
    return InputResult::Taken;
}

int32_t InputLine::move_to(char* buffer, int32_t capacity) {
    if (!buffer_ || !buffer || capacity < 2) return 0;
    int32_t keep = std::min(length_, std::max(0, capacity - 2));
    if (buffer != buffer_) {
        std::memmove(buffer, buffer_, size_t(keep));
        std::memset(buffer + keep, 0, size_t(capacity - keep));
    }
    buffer_ = buffer;
    capacity_ = capacity;
    length_ = keep;
    return length_;
}

}  // namespace lanto
