// What the interpreter asks of the host side of a run: console lines, the
// external data queue, commands, external routines, the halt check and the
// start and end exits. The interpreter (engine/runtime) only declares these;
// the run driver side (engine/api) implements them, deciding there whether a
// system exit, a registered handler or the console serves each request.
//
// Every function here is called with the engine lock held; an implementation
// that calls out of the engine gives the lock up around the call itself. Any
// of them may raise a REXX error (RexxError) for a fault it finds, such as
// error 48 when an exit handler fails; none lets any other exception out.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/compiler/value.h"
#include "engine/runtime/clause_budget.h"
#include "engine/runtime/run_context.h"
#include "platform/engine_lock.h"

struct RunContext;

// SAY: writes one line (the host adds the line end).
void host_say(std::string_view line);

// A trace or error-report line (tracing output, "+++" traceback lines).
void host_trace_line(std::string_view line);

// PULL and PARSE PULL: the next line of the session queue, or when the queue
// is empty a line from the default input. False at end of input (the caller
// then uses the empty string).
bool host_pull(std::string* line);

// PARSE LINEIN and the default input stream: a line from the default input,
// not the queue. False at end of input.
bool host_linein(std::string* line);

// PUSH (lifo) and QUEUE (fifo) onto the session queue; the number of lines
// queued.
void host_queue_push(std::string_view line, bool lifo);
uint32_t host_queue_count();

// Command outcome.
enum CommandOutcome : uint8_t {
    COMMAND_OK = 0,
    COMMAND_ERROR = 1,    // the command ran and reported an error (RC not 0)
    COMMAND_FAILURE = 2,  // the command could not be run (no such command, no such environment)
};

// Sends command to environment env. *rc receives the return code value (an
// owned value the caller frees). The interpreter assigns RC, traces and raises
// ERROR or FAILURE from the outcome.
CommandOutcome host_command(std::string_view env, std::string_view command, ValueDesc* rc);

// Calls an external routine (registered function, function package, another
// program file). Argument k (1-based) is last[argc - k]; mode 1 is a CALL, 2
// a function call. *result receives the routine's value (owned), or NullValue
// when it returned none. Returns false when no routine of that name exists
// (the interpreter raises error 43). The routine may record a label on the
// calling level (Activation::pending_signal) for the interpreter to SIGNAL to
// once the call returns.
bool host_call_external(RunContext* ctx, std::string_view name, int argc, const ValueDesc* last,
                        int mode, ValueDesc* result);

// The halt check point, reached every RunSetup::halt_interval clause
// boundaries: lets other threads in (releasing and retaking the engine lock)
// and reports whether a halt was requested for this run.
bool host_halt_check();

// What the halt check point reads first, kept by the exit services: a
// RexxSetHalt request waiting to be taken, and the thread of the program
// that passed a check point last.
extern std::atomic<bool> halt_request;
extern std::atomic<uint32_t> last_check_thread;

// Whether host_halt_check would find nothing to do for this run: no halt
// request, nobody waiting for the engine lock, no clause budget to count, and
// this run's thread already recorded as the last at a check point. A few
// loads, so the interpreter makes the call only when one of them shows
// something; a run whose watch has no lock always makes it.
inline bool host_halt_quiet(const RunContext* ctx) {
    const HaltWatch& w = ctx->halt_watch;
    return w.lock && !clause_budget_active && !halt_request.load(std::memory_order_relaxed) &&
           !w.lock->has_waiters() && last_check_thread.load(std::memory_order_relaxed) == w.thread_id;
}

// The start exit (called once when the main level exists, before the first
// clause) and the end exit (after the last clause unless a halt ended the
// run). Either may raise error 48.
void host_run_start(RunContext* ctx);
void host_run_end(RunContext* ctx);

// The argument prompt of PARSE ARG at the main level when the program was
// given no argument: false when no line is supplied (the default).
bool host_argument_prompt(std::string* line);
