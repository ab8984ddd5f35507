// System exits: the exit table of a run and every call of an exit handler;
// the routing of SAY, trace, PULL and debug lines and of the default console
// stream to the I/O exit or the console; the halt check point with the halt
// request and the halt exit; the start and end exits.
//
// A run's table is built from the caller's exit list when the run starts:
// each listed name is looked up as an exit registration, and the slot for
// its code receives a copy of what the calls need (the entry point and the
// user area), so dropping the registration later never leaves the run with
// freed storage. Unknown names, codes outside 0 to 10 and exits registered
// by module give no handler and are skipped silently.
//
// Every handler is called with the engine lock given up; the current task
// and Activation are saved before and put back after. A handler result of 0
// means handled, -1 raises error 48 (the end exit excepted, whose result is
// not looked at), anything else means not handled. Texts a handler returns
// are read within the buffer it was given, or taken from storage of its own
// (RexxAllocateMemory), which is freed after copying.
//
// Everything here is called with the engine lock held, except the exports.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/task.h"
#include "engine/compiler/value.h"
#include "include/rexxsaa.h"

struct HaltWatch;

// Buffer sizes handed to the read exits.
constexpr uint32_t kTerminalReadBytes = 4096;  // RXSIOTRD (PULL, PARSE LINEIN)
constexpr uint32_t kDebugReadBytes = 256;      // RXSIODTR (interactive trace input)
constexpr uint32_t kStreamLineBytes = 256;     // RXSIOLIN (LINEIN on the console)

// Fills table from the caller's list (null: no exits). Every slot is zeroed
// first.
void build_exit_table(const RXSYSEXIT* list, ExitSlot table[kExitSlots]);

// Whether the current run has a callable handler for the exit code.
bool run_has_exit(int code);

// SAY: the I/O exit (RXSIOSAY), else the console with a line end.
void say_output(std::string_view text);
// A trace or error line: the I/O exit (RXSIOTRC), else the console.
void trace_output(std::string_view line);
// A line from the terminal for PULL (after the queue) and PARSE LINEIN: the
// I/O exit (RXSIOTRD), else the console. False at end of input.
bool terminal_read(std::string* line);
// A line of interactive trace input: the I/O exit (RXSIODTR), else the
// prompt "? " and a line from the console. False at end of input.
bool debug_read(std::string* line);

// The default console stream of the stream functions. Each returns true when
// the I/O exit handled the request (false: use the console), and raises
// error 48 when it failed.
bool exit_stream_line_in(std::string* line);                    // RXSIOLIN
bool exit_stream_line_out(std::string_view line);               // RXSIOLOT, without line end
bool exit_stream_chars_in(uint64_t count, std::string* chars);  // RXSIOCIN; more than count: 48
bool exit_stream_chars_out(std::string_view chars);             // RXSIOCOT

// The command exit (RXCMDHST) for a command to environment name (module:
// the text after the period, or empty). True when handled: *rc holds RC (the
// exit's text, or 0 when it returned none) and *condition the
// COMMAND_CONDITION_... its flags give (failure before error).
bool exit_command(std::string_view name, std::string_view module, std::string_view command,
                  ValueDesc* rc, uint16_t* condition);

// The function exit (RXFNCCAL) for a call of name with argc arguments, first
// argument first (a null strptr is an omitted argument); call_kind 1 is a
// subroutine call. True when handled: *result holds the exit's text, or is
// left alone when it returned none. Raises error 43 when the exit said the
// routine is not found, 40 when it said the call was incorrect.
bool exit_function(std::string_view name, int argc, const RXSTRING* args, int call_kind,
                   ValueDesc* result);

// The halt check point, reached every halt interval of clause boundaries:
// lets programs on other threads in, then runs the halt test (a pending
// RexxSetHalt request, else the halt exit). True when the program is to
// halt; when that ends the run, the end exit has been called already.
bool halt_check_point();

// Sets up what the halt check points of the run now starting on this thread
// read first (host_halt_quiet).
void halt_watch_start(HaltWatch* watch);

// Whether a RexxSetHalt request waits for the next halt test.
bool halt_requested();

// Sleeps until the CLOCK_MONOTONIC deadline or a RexxSetHalt request, from
// any thread or a signal handler, whichever comes first. True for a request
// (left waiting for the next halt test).
bool halt_wait_until(const timespec& deadline);

// The start exit (RXINIEXT), once when execution starts, and the end exit
// (RXTEREXT), once when it ends.
void call_init_exit();
void call_term_exit();

// The engine's message sink: a message line of a run with an I/O exit goes
// to the exit as error output (RXSIOTRC), else to the console's error side.
void exit_message_line(const char* line, size_t length);
