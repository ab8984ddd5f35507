// Tracing and interactive debug: the trace settings of a routine level, the
// clause, value and return-code lines, and the pauses of interactive tracing.
//
// A level's setting is its trace bits (one letter at a time) and its state
// bits, both in the Activation and copied to called routines. The
// interpreter calls in at three places: at a clause boundary while the level
// traces clauses or is interactive (trace_clause_boundary), for the TRACE
// instruction (trace_instruction), and after a command that returned an
// error or failure (trace_command). Value lines come through the value hook
// of variables.h, which points at trace_value during a run.
//
// Output goes through host_trace_line. Debug input is read from the console
// with the engine lock given up; the prompt "? " is written first.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/runtime/host_services.h"
#include "engine/runtime/run_context.h"

struct RunSetup;

// Trace bits (Activation::trace_bits).
enum : uint8_t {
    TRACE_OFF = 0x00,
    TRACE_ALL = 0x80,            // A: all clauses
    TRACE_COMMANDS = 0x40,       // C: command clauses
    TRACE_ERRORS = 0x20,         // E: commands that return an error or failure
    TRACE_INTERMEDIATES = 0x10,  // I: all clauses and every intermediate value
    TRACE_LABELS = 0x08,         // L: label clauses
    TRACE_NORMAL = 0x04,         // N (and F): commands that fail; the default
    TRACE_RESULTS = 0x02,        // R: all clauses and their results
};

// The trace bits under which the clause boundary is watched.
constexpr uint8_t kTraceClauseBits =
    TRACE_ALL | TRACE_COMMANDS | TRACE_INTERMEDIATES | TRACE_LABELS | TRACE_RESULTS;

// State bits (Activation::state_bits). SUPPRESSED and TRACED describe the
// current clause only and are reset whenever another clause becomes current.
enum : uint8_t {
    TSTATE_SUPPRESSED = 0x80,   // the current clause was swallowed by a negative skip count
    TSTATE_INTERACTIVE = 0x40,  // "?": pause after traced clauses
    TSTATE_INHIBIT = 0x20,      // "!": commands are not executed, RC := 0
    TSTATE_PAUSE_DUE = 0x10,    // a pause follows the clause in traced_statement
    TSTATE_DISCARD = 0x08,      // "$": trace lines are discarded
    TSTATE_DEBUG_INPUT = 0x04,  // a line typed at a pause is being executed
    TSTATE_BANNER = 0x02,       // the interactive banner is still to be shown
    TSTATE_TRACED = 0x01,       // the current clause's "*-*" line has been written
};

// Longest value shown in a value line, and longest RC text in an RC line.
constexpr uint32_t kTraceValueMax = 512;
constexpr uint32_t kTraceRcMax = 20;

// Parses a letter setting: prefixes "?", "!" and "$" (each toggles its state
// bit; "?" also asks for the banner), then optionally a letter A C E F I L N
// O R in either case; what follows the letter is ignored, so "Results" and
// "off" are settings. False (and nothing changed) for an invalid setting, or
// for interactive mode in a run without a statement table or source text.
// Letter O also clears the state bits and the skip count. R or L in code
// compiled without trace instructions emits the Error 173 warning and still
// applies.
bool set_trace(Activation* a, std::string_view setting);

// A setting as the TRACE instruction and the TRACE built-in take it: a whole
// number sets the skip count, anything else goes to set_trace. An empty
// setting is N with interactive mode off. False for an invalid setting.
bool trace_apply(Activation* a, std::string_view setting);

// OP_TRACE: ignored while the level is interactive unless the instruction
// comes from input typed at a pause (and then the pause ends once the input
// has run); an invalid setting is error 24 with the old setting kept.
void trace_instruction(RunContext* ctx, const ValueDesc* value);

// The setting as the TRACE built-in shows it: "?", "!", "$" as their state
// bits are on, then the letter. Returns the length written into out.
int trace_setting_text(const Activation* a, char out[4]);

// The setting a run starts with: the /TR letters, else RXTRACE when that
// variable exists. An invalid setting is ignored.
void trace_initial(RunContext* ctx, const RunSetup& setup);

// A value line "       tag   \"value\"" for level a; nothing while the skip
// count is negative, the clause is suppressed, typed input runs or "$" is on.
void trace_value(Activation* a, const char* tag, const char* text, uint32_t length);

// The clause boundary: the interactive pause after the traced clause, when
// due, then the "*-*" line of the clause now reached when the setting traces
// it. A pause may move the location ("=" re-runs the paused clause, typed
// input runs as an INTERPRET block); the caller refetches it.
void trace_clause_boundary(RunContext* ctx);

// After a command that returned an error or failure: the clause and the
// command string under E (and N for a failure), then the RC line when the
// clause was traced or a pause is due. Nothing while the level traps the
// condition the command raises.
void trace_command(RunContext* ctx, std::string_view command, CommandOutcome outcome,
                   const ValueDesc* rc);

// A run-time error while typed input runs on the current level or a level
// below it: discards the levels above the paused one (tracing their clauses
// with "+++"), abandons the typed input, reports
// "      +++ Interactive trace. Error n: text" and leaves the location at the
// paused point so that the prompt comes again. False when no typed input is
// running.
bool trace_debug_input_error(RunContext* ctx, int n);
