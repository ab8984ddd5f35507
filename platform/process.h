// Starting programs and waiting for them.
//
// A program runs from an argument vector through posix_spawnp, found on PATH,
// with no shell in between; a command text runs through "/bin/sh -c" only
// when the caller asks for the shell or the text needs one. The child gets
// the process's environment, standard handles and current directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ProcessOutcome {
    Exited,      // code: the exit status, 0 to 255
    Signaled,    // code: the number of the signal that ended it
    NotStarted,  // code: the errno of the failed start (ENOENT: no such program)
    Lost,        // started, but its end could not be collected (code: errno)
};

struct ProcessStatus {
    ProcessOutcome outcome = ProcessOutcome::NotStarted;
    int code = 0;
};

// Runs argv[0] (searched on PATH unless it holds "/") with argv, and waits.
ProcessStatus spawn_and_wait(const std::vector<std::string>& argv);
// Runs the text through "/bin/sh -c" and waits.
ProcessStatus shell_and_wait(std::string_view command);

// Starts without waiting; *pid gets the child's id. A NotStarted status on
// failure, else Exited with code 0.
ProcessStatus start_process(const std::vector<std::string>& argv, pid_t* pid);
// Waits for a child started by start_process.
ProcessStatus wait_process(pid_t pid);

// Whether a command text needs the shell: anything but plain words separated
// by blanks (quotes, redirections, pipes, variables, wildcards, ...), or a
// first word the shell carries out itself (cd, exit, export, ...).
bool command_needs_shell(std::string_view command);
// The blank-separated words of a plain command.
std::vector<std::string> command_words(std::string_view command);
// Runs a command text: as words through spawn_and_wait when it is plain,
// else through the shell. An empty command does not start.
ProcessStatus run_command(std::string_view command);

// run_command folded into one number: the exit status, 128 + the signal for
// a program a signal ended, -1 when it could not start or was lost.
int32_t run_system_command(std::string_view command);

}  // namespace platform
