// The run-time records: one RunContext per run (value stack, location
// counter, DO-loop registers, result) and one Activation per routine level
// (NUMERIC settings, trace setting, ADDRESS environments, condition traps,
// arguments, variable trees).
#pragma once

#include <cstdint>

#include "engine/compiler/program_image.h"
#include "engine/compiler/value.h"

// The value stack's slots: address space reserved whole at the start of a
// run and backed by memory only as deep as the stack has reached, so a deep
// recursion costs what it uses and the 10,000-level routine count, not the
// stack, is what normally ends a runaway one. One slot less is usable; a
// push beyond is error 39.
constexpr int kValueStackSlots = 1 << 20;
constexpr int kConditionCount = 6;  // 1 ERROR .. 6 SYNTAX

enum ConditionNumber : uint8_t {
    COND_ERROR = 1,
    COND_FAILURE = 2,
    COND_HALT = 3,
    COND_NOTREADY = 4,
    COND_NOVALUE = 5,
    COND_SYNTAX = 6,
};

// RunContext state bits.
enum : uint8_t {
    RUN_FINISHED = 0x80,
    RUN_EXECUTING = 0x20,
    RUN_OWN_STACK = 0x10,
};

// Activation level bits.
enum : uint8_t {
    LEVEL_PROCEDURE = 0x80,
    LEVEL_INTERPRET = 0x20,
    LEVEL_DISCARD_RESULT = 0x04,
};

enum InvocationType : uint8_t {
    INVOKE_MAIN = 0,
    INVOKE_SUBROUTINE = 1,
    INVOKE_FUNCTION = 2,
};

enum NumericForm : uint8_t {
    FORM_SCIENTIFIC = 1,
    FORM_ENGINEERING = 2,
};

struct ConditionTrap {
    uint8_t state;  // 0 off, 1 on, 2 delayed, 3 pending
    uint8_t mode;   // 1 CALL, 2 SIGNAL
    uint32_t target;  // handler offset; 0 = the label named like the condition
    uint32_t saved_location;
};

namespace platform {
class EngineLock;
}

struct InterpretBlock;  // an active INTERPRET code block
struct RunContext;
struct RunSetup;        // per-run facts from the driver (interpreter.h)

struct Activation {
    uint8_t trace_bits;
    uint8_t state_bits;  // 0x04: executing interactive-trace input (trace.h)
    int32_t trace_skip;  // > 0: pauses to skip; < 0: traced clauses to suppress
    // The clause whose "*-*" line was written last and where it was entered:
    // the clause a pause follows and "=" re-runs.
    const StatementEntry* traced_statement;
    uint32_t traced_location;
    Activation* caller;
    char* pending_signal;
    uint8_t invocation;  // InvocationType
    RunContext* context;
    int32_t digits;
    uint8_t form;
    int32_t fuzz;
    uint8_t option_bits;
    ValueDesc address_current;
    ValueDesc address_previous;
    Variable* simple_root;
    Variable* stem_root;
    struct CacheSave* cache_saves;  // symbol caches to restore when the tree owner ends (variables.h)
    uint8_t level_bits;
    uint32_t argc;
    ValueDesc* args;
    uint32_t return_location;
    uint32_t do_depth;
    ValueDesc* stack_at_entry;
    InterpretBlock* interprets;
    const StatementEntry* statement;
    uint32_t level;
    ConditionTrap traps[kConditionCount + 1];  // indexed 1..6
    // The elapsed-time clock of TIME('E') and TIME('R').
    bool elapsed_started;   // a new routine level starts with it unset
    int64_t elapsed_millis; // start, on the monotonic clock
    uint8_t handled_condition;
    uint8_t handled_mode;
    ValueDesc condition_description;
};

struct LoopRegisters {
    ValueDesc step;
    ValueDesc for_count;  // integer; -1 when the loop has no FOR
    ValueDesc compare;    // integer 14 or 15
    ValueDesc limit;
    ValueDesc control;    // integer symbol index; VF_ABSENT without control variable
};

// What the halt check points of a run look at before the full test
// (host_halt_quiet): set when the run starts. A null lock sends every check
// point to the full test (the run has a halt exit, or runs outside a task).
struct HaltWatch {
    const platform::EngineLock* lock;  // the engine lock, asked whether anyone waits
    uint32_t thread_id;                // the run's thread as the check points record it
};

struct RunContext {
    ValueDesc* stack_memory;
    Activation* current;
    ValueDesc* stack_top;  // the stack grows toward stack_low
    ValueDesc* stack_low;
    ValueDesc result;
    uint32_t location;
    ProgramImage* image;
    uint32_t argc;
    ValueDesc* args;
    int16_t invocation;
    uint8_t state;
    LoopRegisters loop;
    int16_t return_code;
    uint32_t call_depth;
    Activation* main;
    const StatementEntry* statement;
    uint8_t driver_flags;  // 0x80: compiled with trace instructions
    ValueDesc pending[kConditionCount + 1];  // indexed by condition number
    uint32_t pending_count;
    const RunSetup* setup;    // set by interpret for the run
    uint32_t halt_countdown;  // clause boundaries left before the next halt check
    HaltWatch halt_watch;
    uint32_t interpret_depth; // active INTERPRET blocks of the run, all levels together
    uint8_t test_clock;       // DATE/TIME: 0 not looked for yet, 1 none in this run, 2 set
    struct InterpretCache* interpret_cache;  // compiled INTERPRET texts; made at the first one
};

// Reserves the value stack of a run (stack_memory, stack_low, stack_top);
// error 5 when the address space is not there. value_stack_release gives it
// back (nothing to do for a context without one).
void value_stack_reserve(RunContext* ctx);
void value_stack_release(RunContext* ctx);

// A fresh main-level activation: DIGITS 9, FORM SCIENTIFIC, FUZZ 0, normal
// tracing.
void activation_init_main(Activation* a, RunContext* context);
