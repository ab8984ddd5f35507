// Commands and ADDRESS environments.
//
// execute_command decides who carries out a command, in this order: the
// run's command exit, a registered subcommand handler (for the commands
// LISTFILE, EXECIO and GLOBALV under a shell environment, the handler of that
// word's name), the engine's own commands CLS, SET, CD and a drive change, and
// for the shell environments CMD, DOS and COMMAND a system process. It hands
// back RC and the condition the interpreter raises (ERROR or FAILURE).
//
// Also here: the engine's access to environment variables for VALUE, and the
// argument prompt of a main program that was given no argument.
//
// All of these are called with the engine lock held; every call out of the
// engine (handlers, child processes, the prompt function) gives the lock up
// for the call and saves and restores the current pointers around it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/compiler/value.h"

// Condition indicator of a command.
enum : uint16_t {
    COMMAND_CONDITION_NONE = 0,
    COMMAND_CONDITION_ERROR = 1,
    COMMAND_CONDITION_FAILURE = 2,
};

// RC for an environment nobody serves (no handler, not a shell environment,
// or a module name given).
constexpr int32_t kRcNoEnvironment = 30;

// Longest command text a system process is started for; a longer one is
// refused with kRcCommandRefused.
constexpr size_t kMaxSystemCommand = 1024;

// Results of run_system_command below 0.
constexpr int32_t kRcCommandRefused = -1;   // too long, empty, or could not be started
constexpr int32_t kRcCommandNotFound = -2;  // no such program, or an invalid name
// A process ended by signal n gives -(kRcSignalBase + n): distinct from the
// codes above and from every exit status.
constexpr int32_t kRcSignalBase = 128;

// Sends command to the environment named environment ("NAME" or
// "NAME.MODULE"). *rc receives RC (an owned value the caller frees; integer
// results stay integers), *condition the COMMAND_CONDITION_... the interpreter
// raises. May raise error 48 (the command exit failed), 96 or 97 (a handler's
// module or procedure is missing).
void execute_command(std::string_view environment, std::string_view command, ValueDesc* rc,
                     uint16_t* condition);

// Starts a system process for command and waits for it; call it with the
// engine lock released. A leading "@" is dropped; a first word COMMAND, CMD
// or DOS is dropped and the rest goes to the shell; otherwise the shell is
// used only when the text needs one (platform/process.h), else the words are
// started directly. Returns the exit status, or a negative code above.
int32_t run_system_command(std::string_view command);

// Whether environment names one of the shell environments (ignoring case).
bool is_shell_environment(std::string_view environment);

// VALUE(name, [new], selector) for the environment selectors ENVIRONMENT,
// DOSENVIRONMENT and OS2ENVIRONMENT (ignoring case; any other selector is
// error 40). *result receives the variable's value before the change, or ""
// when it was not set; then, when new_value is not null, the variable is set
// to it (an empty name is ignored).
void environment_value(std::string_view name, const std::string_view* new_value,
                       std::string_view selector, ValueDesc* result);

// Whether selector is one of the environment selectors of VALUE.
bool is_environment_selector(std::string_view selector);

// The argument prompt of a main program given no argument: at most once per
// run, never for a nested run or with NoAutoArgPrompt, and only when a
// function "PromptBox" is registered. True with the text the user gave in
// *line; false when there is no prompt.
bool prompt_for_arguments(std::string* line);

// Unloads the library of the LISTFILE, EXECIO and GLOBALV handler, kept
// loaded between commands: called when the last thread detaches.
void release_handler_library();
