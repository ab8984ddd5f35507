// Command dispatch, the system command runner, environment variables for
// VALUE and the argument prompt.
//
// The dispatch order is fixed: command exit, handler, the engine's own
// commands, then RC 30 or a system process. The shell rule is the platform's
// one (command_needs_shell); this module only adds the leading "@" and the
// first words COMMAND, CMD and DOS, which ask for the shell outright.
//
// Environment variables and the current directory belong to the whole
// process: every change and read goes through platform/environment.h (or
// holds its mutex, as CD does), and a child process is started under that
// same mutex, so it always sees one consistent environment.
#include "engine/api/commands.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "engine/api/console.h"
#include "engine/api/exits.h"
#include "engine/api/registration.h"
#include "engine/api/standard_input.h"
#include "engine/api/task.h"
#include "engine/api/variable_pool.h"
#include "engine/compiler/errors.h"
#include "include/rexxsaa.h"
#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/module_loader.h"
#include "platform/process.h"

namespace {

constexpr int kErrorIncorrectCall = 40;
constexpr int kErrorNoProcedure = 96;  // "Registered DLL Get Procedure Address failure"
constexpr int kErrorNoModule = 97;     // "Registered DLL load failure"
constexpr size_t kReturnBufferBytes = RXAUTOBUFLEN;
constexpr int32_t kClsLines = 80;
constexpr size_t kPromptBufferBytes = 250;
constexpr char kPromptFunction[] = "PromptBox";
constexpr char kPromptTitle[] = "Execution ARG Prompt.";

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool begins_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// ---- the command exit ----------------------------------------------------------

enum ExitAnswer { EXIT_HANDLED, EXIT_NOT_HANDLED };

// The run's RXCMD exit (exits.h): when it handles the command, RC and the
// condition are its answer; otherwise the command goes on to the handlers.
ExitAnswer call_command_exit(std::string_view name, std::string_view module,
                             std::string_view command, ValueDesc* rc, uint16_t* condition) {
    return exit_command(name, module, command, rc, condition) ? EXIT_HANDLED : EXIT_NOT_HANDLED;
}

// ---- subcommand handlers ---------------------------------------------------------

// The library of the LISTFILE, EXECIO or GLOBALV handler that answered first:
// kept loaded so that the library keeps its state from one command to the
// next (each call still loads and frees it, which only counts references).
std::mutex handler_library_mutex;
platform::Module* handler_library = nullptr;

// The word a command under a shell environment begins with that has a
// handler of its own name, or empty.
std::string_view shell_handler_word(std::string_view command) {
    for (std::string_view word : {"LISTFILE", "EXECIO", "GLOBALV"})
        if (begins_ignoring_case(command, word)) return word;
    return {};
}

// The handler a Rexx() call supplied for the environment, looked for from the
// current run outward; it serves before any registration of the name.
bool find_run_handler(std::string_view name, RegistrationCopy* out) {
    for (TaskBlock* t = current_task; t; t = t->outer) {
        if (t->subcom_handler && t->subcom_environment &&
            same_ignoring_case(name, t->subcom_environment)) {
            out->kind = REG_SUBCOM;
            out->by_module = false;
            out->entry_point = reinterpret_cast<PFN>(t->subcom_handler);
            return true;
        }
    }
    return false;
}

// Calls a handler with the lock given up; its flags give the condition. A
// non-zero result is RC as a (32-bit) number, else RC is the text the handler
// left in Retstr, or 0 when it left none.
void run_handler(const RegistrationCopy& handler, std::string_view command, ValueDesc* rc,
                 uint16_t* condition) {
    std::string text(command);  // a handler may expect a NUL behind the text
    RXSTRING cmd = {text.size(), text.data()};
    char buffer[kReturnBufferBytes] = {};  // a handler that writes nothing leaves no stale bytes
    RXSTRING retstr = {sizeof buffer, buffer};
    USHORT flags = *condition;
    ULONG result = 0;
    uint32_t status = call_subcom_handler(handler, &cmd, &flags, &retstr, &result);
    if (status == REG_NO_MODULE) raise_error(kErrorNoModule);
    if (status != REG_OK) raise_error(kErrorNoProcedure);
    *condition = uint16_t(subcom_condition(flags));
    if (result != 0) {
        value_int(int32_t(uint32_t(result)), rc);
    } else if (retstr.strptr) {
        size_t n = retstr.strlength > kMaxTextLength ? kMaxTextLength : retstr.strlength;
        value_set(retstr.strptr, uint32_t(n), rc, true);
    } else {
        value_int(0, rc);
    }
    if (retstr.strptr && retstr.strptr != buffer) RexxFreeMemory(retstr.strptr);
}

void keep_handler_library(const RegistrationCopy& handler) {
    if (!handler.by_module) return;
    std::lock_guard<std::mutex> hold(handler_library_mutex);
    if (handler_library) return;
    platform::Module m = platform::load_module(handler.module);
    if (m) handler_library = new platform::Module(std::move(m));
}

// ---- the engine's own commands ---------------------------------------------------

constexpr int32_t kNotOwnCommand = -1;

// SET name=value: the value ends at the next "=", no value deletes the
// variable. Leading blanks before the name are the command's spacing.
int32_t set_command(std::string_view rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    size_t eq = rest.find('=');
    std::string name(rest.substr(0, eq));
    if (name.empty()) return kNotOwnCommand;
    std::string_view value;
    if (eq != std::string_view::npos) {
        value = rest.substr(eq + 1);
        value = value.substr(0, value.find('='));
    }
    bool ok = value.empty() ? platform::unset_environment(name)
                            : platform::set_environment(name, std::string(value));
    return ok ? 0 : kNotOwnCommand;
}

bool change_directory(std::string_view path) {
    // A child started meanwhile sees the directory before or after, never
    // a start in between.
    std::lock_guard<std::mutex> hold(platform::environment_mutex());
    return platform::change_directory(path);
}

// CLS, SET, CD and a drive change: the result (0 done, above 0 done with an
// error), or kNotOwnCommand.
int32_t engine_command(std::string_view command) {
    if (same_ignoring_case(command, "CLS")) {
        char lines[kClsLines];
        std::memset(lines, '\n', sizeof lines);
        console_write(lines, kClsLines, 0);
        return 0;
    }
    if (begins_ignoring_case(command, "SET ")) return set_command(command.substr(4));
    if (begins_ignoring_case(command, "CD ") && change_directory(command.substr(3))) return 0;
    // There are no drives: making one current always fails.
    if (command.size() == 2 && command[1] == ':' && upper(command[0]) >= 'A' &&
        upper(command[0]) <= 'Z')
        return 1;
    return kNotOwnCommand;
}

uint16_t condition_of(int32_t status) {
    if (status < 0) return COMMAND_CONDITION_FAILURE;
    return status > 0 ? COMMAND_CONDITION_ERROR : COMMAND_CONDITION_NONE;
}

}  // namespace

bool is_shell_environment(std::string_view environment) {
    return same_ignoring_case(environment, "CMD") || same_ignoring_case(environment, "DOS") ||
           same_ignoring_case(environment, "COMMAND");
}

void execute_command(std::string_view environment, std::string_view command, ValueDesc* rc,
                     uint16_t* condition) {
    *condition = COMMAND_CONDITION_NONE;
    varpool_reset_walk(current_task);  // a handler's next-variable walk starts afresh
    size_t dot = environment.find('.');
    std::string_view name = environment.substr(0, dot);
    std::string_view module = dot == std::string_view::npos ? std::string_view()
                                                            : environment.substr(dot + 1);
    if (call_command_exit(name, module, command, rc, condition) == EXIT_HANDLED) return;

    bool shell = is_shell_environment(name);
    std::string module_text(module);
    RegistrationCopy handler;
    bool found = false;
    if (shell) {
        std::string word(shell_handler_word(command));
        if (!word.empty() && find_subcom_handler(word.c_str(), module_text.c_str(), &handler)) {
            found = true;
            keep_handler_library(handler);
        }
    }
    if (!found && module.empty()) found = find_run_handler(name, &handler);
    if (!found) found = find_subcom_handler(std::string(name).c_str(), module_text.c_str(), &handler);
    if (found) {
        run_handler(handler, command, rc, condition);
        return;
    }

    int32_t own;
    {
        platform::CallOutGuard out(engine_lock());
        own = engine_command(command);
    }
    if (own >= 0) {
        value_int(own, rc);
        *condition = own > 0 ? COMMAND_CONDITION_ERROR : COMMAND_CONDITION_NONE;
        return;
    }
    if (!module.empty() || !shell) {
        value_int(kRcNoEnvironment, rc);
        return;
    }
    console_flush();  // what the program wrote comes before the command's output
    int32_t status;
    {
        platform::CallOutGuard out(engine_lock());
        status = run_system_command(command);
    }
    value_int(status, rc);
    *condition = condition_of(status);
}

int32_t run_system_command(std::string_view command) {
    if (!command.empty() && command.front() == '@') command.remove_prefix(1);
    bool shell = false;
    for (std::string_view word : {"COMMAND ", "CMD ", "DOS "}) {
        if (begins_ignoring_case(command, word)) {
            command.remove_prefix(word.size());
            shell = true;
            break;
        }
    }
    if (command.size() > kMaxSystemCommand) return kRcCommandRefused;
    if (!shell) shell = platform::command_needs_shell(command);
    // The text is the program's own command: running it is the job. Plain
    // words are started as they were split, with no shell to reinterpret
    // them.
    standard_input_give_back();
    platform::ProcessStatus status;
    if (shell) {
        status = platform::shell_and_wait(command);
    } else {
        std::vector<std::string> words = platform::command_words(command);
        if (words.empty()) return kRcCommandRefused;
        status = platform::spawn_and_wait(words);
    }
    switch (status.outcome) {
    case platform::ProcessOutcome::Exited: return status.code;
    case platform::ProcessOutcome::Signaled: return -(kRcSignalBase + status.code);
    case platform::ProcessOutcome::NotStarted:
        if (status.code == ENOENT || status.code == ENAMETOOLONG || status.code == EINVAL)
            return kRcCommandNotFound;
        return kRcCommandRefused;
    case platform::ProcessOutcome::Lost: return status.code > 0 ? -status.code : kRcCommandRefused;
    }
    return kRcCommandRefused;
}

bool is_environment_selector(std::string_view selector) {
    return same_ignoring_case(selector, "ENVIRONMENT") ||
           same_ignoring_case(selector, "DOSENVIRONMENT") ||
           same_ignoring_case(selector, "OS2ENVIRONMENT");
}

void environment_value(std::string_view name, const std::string_view* new_value,
                       std::string_view selector, ValueDesc* result) {
    if (!is_environment_selector(selector)) raise_error(kErrorIncorrectCall);
    std::string key(name);
    std::optional<std::string> old = platform::get_environment(key);
    if (old && old->size() > kMaxTextLength) raise_error(kErrorIncorrectCall);
    if (old)
        value_set(old->data(), uint32_t(old->size()), result, true);
    else
        value_set("", 0, result, true);
    // A name the system cannot hold (with "=" or NUL) is left alone, as an
    // empty one is.
    if (new_value && !key.empty()) platform::set_environment(key, std::string(*new_value));
}

bool prompt_for_arguments(std::string* line) {
    TaskBlock* task = current_task;
    if (!task || (task->start_flags & TASK_NO_ARG_PROMPT)) return false;
    task->start_flags |= TASK_NO_ARG_PROMPT;
    const char* program = task->program_name ? task->program_name : "";
    RXSTRING args[2] = {
        {std::strlen(kPromptTitle), const_cast<char*>(kPromptTitle)},
        {std::strlen(program), const_cast<char*>(program)},
    };
    char buffer[kPromptBufferBytes];
    RXSTRING answer = {sizeof buffer, buffer};
    USHORT function_rc = 0;
    APIRET r = RexxCallFunction(const_cast<char*>(kPromptFunction), 2, args, &function_rc, &answer,
                                nullptr);
    bool answered = r == RXFUNC_OK && function_rc == 0 && answer.strptr;
    if (answered) line->assign(answer.strptr, answer.strlength);
    if (answer.strptr && answer.strptr != buffer) RexxFreeMemory(answer.strptr);
    return answered;
}

void release_handler_library() {
    std::lock_guard<std::mutex> hold(handler_library_mutex);
    delete handler_library;
    handler_library = nullptr;
}
