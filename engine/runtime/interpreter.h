// The interpreter loop: runs a compiled program image with one RunContext,
// one switch over the opcodes in one loop. Internal calls and returns, SIGNAL,
// INTERPRET blocks, condition delivery at safe points and the halt check point
// are here; the host side of a run (console, queue, commands, external
// routines, exits) is reached through host_services.h.
//
// What the run driver prepares before interpret(ctx, setup):
//   - ctx zero-filled, then: image (compiled, long texts rebased to the pools);
//   - the value stack: stack_memory with kValueStackSlots entries, stack_low =
//     stack_memory, stack_top = stack_memory + kValueStackSlots (empty);
//   - argc and args: the program's arguments as owned values laid out like a
//     call's (argument k at args[argc - k]); the driver frees them afterwards;
//   - invocation (0 command, 1 subroutine, 2 function), result = NullValue,
//     pending[1..6] = NullValue, location 1.
// interpret makes the main level itself and frees every level before it
// returns. The program's result is left in ctx->result (NullValue when it
// returned none) for the driver to convert and free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/runtime/run_context.h"

// Per-run facts the driver knows and the interpreter needs. The texts must
// stay valid for the whole run.
struct RunSetup {
    std::string_view program_name;  // for messages and PARSE SOURCE
    std::string_view environment;   // the initial ADDRESS environment
    std::string_view source;        // the source text (traceback lines), may be empty
    std::string_view trace;         // initial trace setting (/TR); empty: RXTRACE or none
    uint32_t halt_interval;         // clause boundaries between halt checks; 0 counts as 1
    uint8_t compile_options;        // run option bits for INTERPRET compiles (0x08: statement tables)
    bool no_arg_prompt;             // PARSE ARG at the main level never prompts
};

// Runs the program of ctx from location 1 to its end. Returns the return code:
// 0, or the REXX error number that ended the run (the error has been
// reported). The library never ends the process from here.
int interpret(RunContext* ctx, const RunSetup& setup);

// Clause tracing and interactive pauses (trace_clause_boundary of trace.h
// unless replaced): called at a clause boundary, before the instruction there
// runs (OP_END included, OP_INTERPRET_END not), when the level traces clauses
// (trace bits A, C, I, L or R) or is interactive. It may move the location
// (re-running a clause, starting typed input). Null: clauses are not traced.
using ClauseTraceHook = void (*)(RunContext* ctx);
extern ClauseTraceHook clause_trace_hook;

// The run being interpreted on this thread (innermost when runs nest), or null.
RunContext* current_run();

// A new routine level as a copy of the current one (its caller), made current:
// its arguments are the top argc stack values, call depth + 1. The caller sets
// its return location.
Activation* enter_routine(RunContext* ctx, InvocationType type, uint32_t argc);

// The return sequence of a routine level; unwind_level discards a level's
// INTERPRET blocks, stack values and loop frames but keeps the level.
void leave_routine(RunContext* ctx);
void unwind_level(RunContext* ctx);

// Offset of the first label called name (exact comparison; labels are upper
// case). Missing: the "+++" line with the name unless SYNTAX is trapped, then
// error 16.
uint32_t label_offset(RunContext* ctx, std::string_view name);

// The statement entry of the current location of the current level: in the
// innermost INTERPRET block with a statement table, else the program's; a
// shared empty entry without any table.
const StatementEntry* current_statement(RunContext* ctx);
// The first source line of the current clause (0 without a statement table).
uint32_t current_line(RunContext* ctx);

// SIGL := line of the current clause; RESULT := v (absent drops RESULT).
void set_sigl(RunContext* ctx);
void set_result(RunContext* ctx, const ValueDesc* v);

// The program's name and source of a run (from its RunSetup).
const RunSetup& run_setup(const RunContext* ctx);

// The texts of PARSE SOURCE (system, invocation word, program name) and PARSE
// VERSION for a run.
std::string parse_source_text(const RunContext* ctx);
extern const char* const kParseVersionText;

// ---- for the tracing module -------------------------------------------------

// The code the current level executes: its innermost INTERPRET block's, else
// the program's.
const uint8_t* current_code(RunContext* ctx);

// Whether the current level runs INTERPRET code that has no statement table
// of its own (its clauses are not traced).
bool in_untabled_interpret(RunContext* ctx);

// The text whose lines statement s of the current level numbers: the
// program's source, or the interpreted text (at most 256 characters) for a
// statement of an INTERPRET block's own table. *first_line receives the
// number of the text's first line.
std::string_view statement_source(RunContext* ctx, const StatementEntry* s, uint32_t* first_line);

// Starts executing a line typed at a pause as INTERPRET code on the current
// level, resuming at the current location when it ends; the level is marked
// as running typed input meanwhile. A compile error is raised with nothing
// changed.
void begin_debug_input(RunContext* ctx, std::string_view text);

// Abandons the typed input running on the current level after an error:
// ends its INTERPRET blocks up to and including the typed one, drops the
// values and loop frames the input left, and sets the location back to the
// paused point.
void abandon_debug_input(RunContext* ctx);

// For re-running clause s: ends the current level's innermost INTERPRET
// block when clause s started it, and pops the loop frame of s when s is a
// repetitive DO.
void undo_clause_effects(RunContext* ctx, const StatementEntry* s);
