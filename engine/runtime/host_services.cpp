// The host side of a run: console lines, the session queue, commands, the
// halt check point, the start and end of a run.
//
// Console I/O goes through console.h, which decides where it ends up. Reads
// wait with the engine lock given up, so programs on other threads run
// meanwhile. The session queue is process storage shared by every run of the
// process. Commands go to the subcommand handler a Rexx() caller supplied
// for the environment, else, for the shell environments, to a system
// process; any other environment answers RC 30.
#include "engine/runtime/host_services.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "engine/api/console.h"
#include "engine/api/task.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/run_context.h"
#include "include/rexxsaa.h"
#include "platform/process.h"

namespace {

// ---- the session queue -----------------------------------------------------

std::deque<std::string>& session_queue() {
    static std::deque<std::string>* queue = new std::deque<std::string>;
    return *queue;
}

// ---- commands ----------------------------------------------------------------

constexpr size_t kReturnBufferBytes = 256;  // the Retstr buffer a handler gets
constexpr int32_t kRcNoEnvironment = 30;     // no handler and not a shell environment

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool is_shell_environment(std::string_view env) {
    return same_name(env, "COMMAND") || same_name(env, "CMD") || same_name(env, "DOS");
}

// The handler a Rexx() call supplied for env, looked for from the current
// run outward.
RexxSubcomHandler* run_handler_for(std::string_view env) {
    for (TaskBlock* t = current_task; t; t = t->outer)
        if (t->subcom_handler && t->subcom_environment && same_name(env, t->subcom_environment))
            return t->subcom_handler;
    return nullptr;
}

void set_rc_int(int32_t n, ValueDesc* rc) { value_int(n, rc); }

CommandOutcome outcome_of(int32_t rc) {
    if (rc < 0) return COMMAND_FAILURE;
    return rc > 0 ? COMMAND_ERROR : COMMAND_OK;
}

// Calls a subcommand handler with the lock given up. Its condition flags
// become the outcome; a non-zero result is RC as a number, else RC is the
// text it left in Retstr (0 when none).
CommandOutcome call_subcom_handler(RexxSubcomHandler* handler, std::string_view command,
                                   ValueDesc* rc) {
    std::string text(command);  // the handler may expect a NUL behind the text
    RXSTRING cmd = {text.size(), text.data()};
    char buffer[kReturnBufferBytes] = {};  // a handler that sets no text leaves no garbage
    RXSTRING retstr = {sizeof buffer, buffer};
    USHORT flags = 0;
    ULONG result;
    {
        platform::CallOutGuard out(engine_lock());
        result = handler(&cmd, &flags, &retstr);
    }
    if (result != 0) {
        set_rc_int(int32_t(result), rc);
    } else if (retstr.strptr) {
        size_t n = retstr.strlength;
        if (retstr.strptr == buffer && n > sizeof buffer) n = sizeof buffer;
        value_set(retstr.strptr, uint32_t(n), rc, true);
        if (retstr.strptr != buffer) RexxFreeMemory(retstr.strptr);
    } else {
        set_rc_int(0, rc);
    }
    if (flags & RXSUBCOM_FAILURE) return COMMAND_FAILURE;
    if (flags & RXSUBCOM_ERROR) return COMMAND_ERROR;
    return COMMAND_OK;
}

// Runs a command as a system process and folds the outcome into RC: the exit
// status, 128 + the signal that ended it, -2 when there is no such program,
// -1 when it could not be started or waited for.
int32_t run_system_command(std::string_view command) {
    if (!command.empty() && command.front() == '@') command.remove_prefix(1);
    platform::ProcessStatus status = platform::run_command(command);
    switch (status.outcome) {
    case platform::ProcessOutcome::Exited: return status.code;
    case platform::ProcessOutcome::Signaled: return 128 + status.code;
    case platform::ProcessOutcome::NotStarted: return status.code == ENOENT ? -2 : -1;
    case platform::ProcessOutcome::Lost: return -1;
    }
    return -1;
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

CommandOutcome host_command(std::string_view env, std::string_view command, ValueDesc* rc) {
    if (RexxSubcomHandler* handler = run_handler_for(env))
        return call_subcom_handler(handler, command, rc);
    if (!is_shell_environment(env)) {
        set_rc_int(kRcNoEnvironment, rc);
        return COMMAND_OK;
    }
    console_flush();  // the command's output comes after what the program wrote
    int32_t status;
    {
        platform::CallOutGuard out(engine_lock());
        status = run_system_command(command);
    }
    set_rc_int(status, rc);
    return outcome_of(status);
}

bool host_call_external(RunContext*, std::string_view, int, const ValueDesc*, int, ValueDesc*) {
    // Registered functions and other program files come with external
    // routine resolution; until then no external routine exists.
    return false;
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

bool host_argument_prompt(std::string*) { return false; }
