// The run driver: the one routine through which every REXX program runs.
//
// run_program reads the run options, takes the run switches off the first
// argument, loads the program (a source file, an in-storage text, or object
// code saved behind the source or handed in by the caller), compiles it
// unless object code is used, hands an in-storage caller the compiled image,
// runs the interpreter and converts the result for the caller. Everything a
// run allocates -- its private value heap included -- is released before it
// returns, on every path. No exception leaves it.
#pragma once

#include <cstdint>
#include <string_view>

#include "include/rexxsaa.h"

struct TaskBlock;

// run_program results besides 0 and minus the REXX error number.
constexpr int kRunNoContext = -5;       // the run's working storage could not be had
constexpr int kRunNoConsole = 2626;     // the console could not be bound
constexpr int kRunNoProgramName = 2650; // the program name is null or empty

// Longest text the run switches and the loader accept as a source (16 MiB - 1).
constexpr uint32_t kMaxSourceBytes = 0xFFFFFF;

// Runs one program. args: argc RXSTRINGs (a null strptr is an omitted
// argument); instore: null, or the source text and object image pair, whose
// second string receives the compiled image when it came in empty; envname:
// the initial ADDRESS environment, or null for the default; calltype: 0
// command, 1 subroutine, 2 function; exits: the caller's exit list or null.
// *rc_out gets the result when it is a whole number from -32768 to 32767,
// else 0; *result_out gets the result text in malloc storage the caller frees
// (length 0 and no storage when the program returned nothing). task is the
// caller's zeroed block (start flags and links set); it is current for the
// run. Returns 0, minus the error number that ended loading, compiling or
// running, or one of the codes above.
int run_program(int argc, const RXSTRING* args, const char* name, RXSTRING* instore,
                const char* envname, int calltype, const RXSYSEXIT* exits, int16_t* rc_out,
                RXSTRING* result_out, TaskBlock* task);

// The halt interval a HaltCheckPercent setting gives: 100 / percent check
// points; 0 or below counts as the default 25, above 100 as every check point.
int32_t halt_interval_for(int32_t percent);

// Whether text is a REXX number with a whole value from -32768 to 32767
// (the return code a caller gets); *value receives it.
bool result_return_code(std::string_view text, int16_t* value);
