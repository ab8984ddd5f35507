// The host side of a run: console lines, the session queue, commands, the
// halt check point, the start and end of a run.
//
// Console I/O, the halt check point and the start and end of a run go
// through the exit services (exits.h): the run's system exit first, then the
// console, which decides where lines end up. Reads wait with the engine lock
// given up, so programs on other threads run meanwhile. The session queue is
// process storage shared by every run of the process. Commands go to the
// command dispatcher (commands.h), external routines and the argument prompt
// to their own modules.
#include "engine/runtime/host_services.h"

#include <string>

#include "engine/api/commands.h"
#include "engine/api/console.h"
#include "engine/api/exits.h"
#include "engine/api/external_routines.h"
#include "engine/api/queues.h"
#include "engine/api/task.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/clause_budget.h"
#include "engine/runtime/run_context.h"
#include "include/rexxsaa.h"

void host_say(std::string_view line) { say_output(line); }

void host_trace_line(std::string_view line) { trace_output(line); }

bool host_linein(std::string* line) { return terminal_read(line); }

// The queue exit (RXMSQ) is accepted in a run's exit list but never called:
// queue lines go straight to the queues.
bool host_pull(std::string* line) {
    if (queue_pull(line) == QUEUE_OK) return true;
    return host_linein(line);
}

void host_queue_push(std::string_view line, bool lifo) {
    // A server failure has been reported; the line is not queued.
    queue_add(line, lifo);
}

// A server that failed the count (and has reported it) holds no line the
// program could pull: 0, never an engine code read as a count.
uint32_t host_queue_count() {
    int32_t n = queue_count();
    return n > 0 ? uint32_t(n) : 0;
}

static_assert(int(COMMAND_OK) == COMMAND_CONDITION_NONE && int(COMMAND_ERROR) == COMMAND_CONDITION_ERROR &&
              int(COMMAND_FAILURE) == COMMAND_CONDITION_FAILURE);

CommandOutcome host_command(std::string_view env, std::string_view command, ValueDesc* rc) {
    uint16_t condition = COMMAND_CONDITION_NONE;
    execute_command(env, command, rc, &condition);
    return CommandOutcome(condition);
}

bool host_call_external(RunContext*, std::string_view name, int argc, const ValueDesc* last,
                        int mode, ValueDesc* result) {
    return call_external_routine(argc, last, name, mode, result);
}

bool host_halt_check() {
    clause_budget_check();
    return halt_check_point();
}

void host_run_start(RunContext* ctx) {
    halt_watch_start(&ctx->halt_watch);
    call_init_exit();
}

void host_run_end(RunContext*) { call_term_exit(); }

bool host_argument_prompt(std::string* line) { return prompt_for_arguments(line); }
