// The console library binding: which console serves this process, and the
// calls into the console library when that is it.
//
// A terminal host (the tamrin command) says so with TamrinTerminalConsole
// before its first run and keeps the standard-I/O console of console.cpp;
// the library is then never looked at, and nothing is read from the
// settings store for it. Any other host gets the console library ("Lanto.dll"
// through the module-name mapping) at its first console use, unless option
// UseOSConsole is non-zero. When the library is missing or lacks an entry
// point, the standard-I/O console serves instead: output is never lost.
#pragma once

#include <cstdint>
#include <string>

// True when the console library serves the console; decided at the first
// call of the process.
bool console_library_bound();

// The console library's forms of the console calls (console.h); call only
// when console_library_bound().
int32_t library_console_write(const char* text, int32_t length, int32_t flags);
int32_t library_console_read(void* caller_window, char* buffer, int32_t capacity);
bool library_console_read_line(std::string* line);
void* library_bind_console(void* parent_window);
