// The host side of a run: console lines, the session queue, commands, the
// halt check point, the start and end of a run.
//
// Console I/O goes through console.h, which decides where it ends up. Reads
// wait with the engine lock given up, so programs on other threads run
// meanwhile. The session queue is process storage shared by every run of the
// process. Commands go to the command dispatcher (commands.h), external
// routines and the argument prompt to their own modules.
#include "engine/runtime/host_services.h"

#include <deque>
#include <string>

#include "engine/api/commands.h"
#include "engine/api/console.h"
#include "engine/api/external_routines.h"
#include "engine/api/task.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/run_context.h"
#include "include/rexxsaa.h"

namespace {

// ---- the session queue -----------------------------------------------------

std::deque<std::string>& session_queue() {
    static std::deque<std::string>* queue = new std::deque<std::string>;
    return *queue;
}

}  // namespace

void host_say(std::string_view line) {
    console_write(line.data(), int32_t(line.size()), 0);
    console_write("\n", 1, 0);
}

void host_trace_line(std::string_view line) {
    console_write(line.data(), int32_t(line.size()), 0);
    console_write("\n", 1, 0);
}

bool host_linein(std::string* line) {
    platform::CallOutGuard out(engine_lock());
    return console_read_line(line);
}

bool host_pull(std::string* line) {
    auto& queue = session_queue();
    if (!queue.empty()) {
        *line = std::move(queue.front());
        queue.pop_front();
        return true;
    }
    return host_linein(line);
}

void host_queue_push(std::string_view line, bool lifo) {
    if (lifo)
        session_queue().emplace_front(line);
    else
        session_queue().emplace_back(line);
}

uint32_t host_queue_count() { return uint32_t(session_queue().size()); }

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
    // Let a waiting thread have its turn; the lock's hooks put this run's
    // current pointers back afterwards.
    if (engine_lock().has_waiters()) {
        platform::CallOutGuard out(engine_lock());
    }
    return false;
}

void host_run_start(RunContext*) {}

void host_run_end(RunContext*) {}

bool host_argument_prompt(std::string* line) { return prompt_for_arguments(line); }
