// The process's standard input, read through one buffer that every reader
// shares: the console's line reads (PULL and PARSE PULL with an empty queue,
// interactive trace, the console read of the programming interface) and the
// stream functions on the default input stream or on a name for the same
// pipe or terminal. What one reader has taken into the buffer is what the
// next reader gets, whichever kind it is.
//
// One transfer at a time holds the buffer (StandardInputHold). Reads wait
// with the engine lock given up. A thread that holds the engine lock and
// finds the buffer held gives the engine lock up while it waits its turn, so
// the holder can take the engine lock back after its own wait. The end of
// input and a failed read are remembered: every later read meets them again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kStandardInputBufferBytes = 65536;

struct StandardInputBuffer {
    std::vector<char> bytes;  // `left` unread bytes from `cursor`
    uint32_t cursor = 0;
    uint32_t left = 0;
    int8_t state = 0;         // 0, or the fill that met the end (-1) or failed (-2)
};

// Exclusive use of the buffer for the holder's life.
class StandardInputHold {
public:
    StandardInputHold();
    ~StandardInputHold();
    StandardInputHold(const StandardInputHold&) = delete;
    StandardInputHold& operator=(const StandardInputHold&) = delete;

    StandardInputBuffer& buffer();
};

// Reads what standard input has, up to room bytes, waiting for at least one
// with the engine lock given up (console output is flushed first, so a
// prompt is seen). 0 at the end of input, -1 on failure (errno says why).
// Only while holding the buffer.
int64_t standard_input_read(char* into, size_t room);

// Reads one whole line of any length without its line end (LF or CR LF);
// a last line without one counts. False at the end of input.
bool standard_input_read_line(std::string* line);

// Whether a read would not wait: bytes are buffered, or standard input has
// data (or its end) ready.
bool standard_input_waiting();

// The characters left to read when standard input is a regular file
// (buffered ones included), else -1.
int64_t standard_input_chars_left();

// Before a command that inherits standard input runs: when standard input is
// a regular file, the bytes read ahead into the buffer go back to the file
// (its offset moves back over them), so the command reads on from where the
// program stopped and the program afterwards from where the command did. A
// pipe or a terminal cannot take bytes back: what the buffer holds stays for
// the program's next read.
void standard_input_give_back();
