// The task table and the task block.
//
// Every thread that uses the engine has one TaskEntry in the task table; every
// RexxStart or Rexx call (and every nested external program) gets one
// TaskBlock, a zeroed record on the caller's stack that run_program makes the
// current task for the run. Nested runs on one thread chain their blocks
// through the outer and inner links.
//
// The engine lock serialises all engine work in the process. The current
// task and the current Activation (and the compiler's current state,
// compiler_state.h) belong to the calling thread and are used only under the
// lock; every call-out (a CallOutGuard on engine_lock()) saves the first two
// before giving the lock up and puts them back after taking it again, so
// whatever ran meanwhile -- a nested run on this thread included -- leaves
// them as they were.
#pragma once

#include <cstdint>

#include "engine/runtime/variables.h"
#include "include/rexxsaa.h"
#include "platform/engine_lock.h"

struct Activation;
struct CompilerState;
struct RunContext;
struct RunHeap;
struct RegistrationRecord;  // a subcommand, exit or function registration

// ---------------------------------------------------------------------------
// The task block

// Start flags, set by the entry points before run_program.
enum : uint8_t {
    TASK_WORKBENCH_ACTIVE = 0x08,  // the workbench window was active at the call
    TASK_NO_ARG_PROMPT = 0x80,     // no automatic ARG prompt in this run
};

// Run options, byte A (reset to kRunOptionsDefault at each run).
enum : uint8_t {
    OPT_OBJECT_LOOKUP = 0x80,     // look for object code behind a source file
    OPT_COMPILE_ONLY = 0x40,      // compile and stop: the program is not run
    OPT_KEEP_LINE_COUNT = 0x20,   // keep the source line count in the image
    OPT_STATEMENTS_SAVE = 0x10,   // with compile-only: build the statement table
    OPT_STATEMENTS = 0x08,        // with object lookup: build the statement table;
                                  // statement tables for INTERPRET code
    OPT_TRACE_ON = 0x04,          // compile trace instructions; accept /TR
};
constexpr uint8_t kRunOptionsDefault = 0xB8;  // OPT_TRACE_ON comes from its setting

// Run options, byte C.
enum : uint8_t {
    OPT_DEV_DEBUG = 0x40,       // diagnostic output
    OPT_16BIT_OBJECT = 0x08,    // write object code in the 16-bit layout
};

// Phase of a run; the error report form depends on it.
enum TaskPhase : uint8_t {
    PHASE_LOADING = 0,
    PHASE_COMPILING = 1,
    PHASE_RUNNING = 2,
};

constexpr int kExitSlots = 11;  // exit function codes 0 to 10
constexpr int kExitUserAreaBytes = 8;

// One entry of a run's exit table: the handler registered under the name the
// caller listed for that exit code, and a copy of its registration's user
// area (what the start and end exits are given). Copied when the table is
// built, so a registration dropped during the run leaves the slot intact.
struct ExitSlot {
    RexxExitHandler* handler;  // null: nothing to call for this code
    uint8_t user_area[kExitUserAreaBytes];
};

struct TaskBlock {
    // Set by the entry points.
    uint8_t start_flags;       // TASK_...
    char trace_letters[2];     // letters of a /TR switch; inherited by nested runs
    TaskBlock* outer;          // the block current when this nested run began
    TaskBlock* inner;          // the block of a run nested in this one

    // Set by run_program.
    RunContext* context;
    uint8_t options_a;         // OPT_... byte A
    uint8_t options_c;         // OPT_... byte C
    bool no_arg_prompt;        // NoArgPrompts or /NARGS
    bool bounds_messages;      // BoundsMessages: start and end lines on the console
    bool halt_suspended;       // halt check points do not yield or test (paused debug)
    int32_t halt_interval;     // check points between halt tests (100 / HaltCheckPercent)
    int32_t halt_countdown;    // check points left before the next halt test
    uint8_t phase;             // TaskPhase
    bool in_run;               // between the driver's catch point and its clean-up
    int16_t invocation;        // 0 command, 1 subroutine, 2 function
    uint32_t process_id;
    uint32_t thread_id;        // also the owner thread for emit_message
    const char* program_name;  // the driver's copy, for messages and PARSE SOURCE
    const char* environment;   // the default ADDRESS environment (driver's copy)
    const RXSYSEXIT* exit_list; // the caller's exit list, or null
    ExitSlot exits[kExitSlots];
    bool term_exit_done;       // the end exit has been called for this run
    void* console_window;      // the console bound for this run (0: none)
    RunHeap* heap;             // the private value heap of this run

    // The subcommand handler a Rexx() call supplied: it serves commands to
    // subcom_environment in this run and the runs nested in it.
    const char* subcom_environment;
    RexxSubcomHandler* subcom_handler;

    // Where the variable pool's next-variable walk of this run stands, and
    // the routine level it walks (variable_pool.h). Zero: not started.
    VarWalk pool_walk;
    Activation* pool_walk_level;
};

// ---------------------------------------------------------------------------
// The task table

struct TaskEntry {
    TaskEntry* next;           // null ends the table
    uint32_t thread_id;
    TaskBlock* task;           // the outermost run now active on the thread
    RegistrationRecord* subcoms;   // the thread's entry-point registrations
    RegistrationRecord* exits;
    RegistrationRecord* functions;
    int32_t running;           // 1 while RexxStart or Rexx is active on the thread
};

// The calling thread's id as the task table keys it.
uint32_t task_thread_id();

// All of these require the engine lock.
TaskEntry* find_task_entry(uint32_t thread_id);
// Makes an entry for the thread and puts it at the head; null when memory is
// short. The entry is removed again when the thread ends without detaching.
TaskEntry* create_task_entry(uint32_t thread_id);
// Unlinks and frees the thread's entry, first freeing its registration lists
// when asked. Returns 1 when other entries remain, 0 when the table is now
// empty, -1 when the thread had no entry.
int remove_task_entry(uint32_t thread_id, bool free_registrations);
// Number of entries (tests and diagnostics).
int task_entry_count();
// The first entry of the table (null when empty); follow `next` from it.
TaskEntry* task_table_head();

// The registration module frees an entry's three lists through this hook
// (installed at its start-up); without one the lists are left alone.
using RegistrationRelease = void (*)(TaskEntry* entry);
void set_registration_release(RegistrationRelease release);

// ---------------------------------------------------------------------------
// The engine lock and the current pointers

platform::EngineLock& engine_lock();

// Scoped hold of the engine lock.
struct EngineLockHold {
    EngineLockHold() { engine_lock().lock(); }
    ~EngineLockHold() { engine_lock().unlock(); }
    EngineLockHold(const EngineLockHold&) = delete;
    EngineLockHold& operator=(const EngineLockHold&) = delete;
};

// Constant-initialised, so that other files read them without a TLS init call,
// and in the initial-exec model, so that a read is a load from the thread
// block rather than a call into the TLS resolver. That model marks the whole
// library for static TLS: a host that loads the engine with dlopen must find
// room for all of its thread-local data (about 320 bytes) in what the C
// library keeps for such libraries, so that data stays small
// (abi/load_at_run_time loads the engine that way).
extern constinit thread_local TaskBlock* current_task [[gnu::tls_model("initial-exec")]];
extern constinit thread_local Activation* current_activation [[gnu::tls_model("initial-exec")]];

// Clears the current task and Activation: done when an outermost run ends, so
// that an export called outside any run finds no stale records. (The compiler
// clears its own pointer when a compilation ends.)
void clear_current_pointers();

// Whether the library finished its process start-up.
bool engine_initialised();
