// The console: where SAY, PULL and trace lines go when no exit takes them.
//
// This is the one place that decides the console's binding. A host with a
// terminal (the tamrin command, any program without a console window) gets
// the process's own standard output and input. Output is buffered here and
// flushed before every read, before a command process starts, at the end of
// each outermost run, before each stream write, at a halt and at process
// exit; unless standard output is a regular file every line end flushes at
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes text as given (the caller adds line ends). flags bit 0: do not open
// a console window just for this write (no effect on standard output).
// Returns 1, or 0 when the text could not be written.
int32_t console_write(const char* text, int32_t length, int32_t flags);

// Reads one line into buffer without its line end (LF or CR LF) and returns
// its length. A line longer than capacity is cut to capacity and the rest is
// discarded. Returns -1 at end of input. Call without the engine lock held.
int32_t console_read(void* caller_window, char* buffer, int32_t capacity);

// Reads one whole line of any length, without its line end; false at end of
// input. Call without the engine lock held.
bool console_read_line(std::string* line);

// Sends buffered output on its way.
void console_flush();

// The message sink the library installs at start-up: engine messages go to
// standard error, after the console output written before them.
void console_message_line(const char* line, size_t length);

// Binds the console for a run: returns its handle (non-zero), or 0 when no
// console can be had. Standard output is always there.
void* bind_console(void* parent_window);
