// Process starts over posix_spawnp and waitpid. posix_spawnp reads environ
// while it starts the child, so the start holds the environment mutex.
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/environment.h"

// Starts child programs, waits for them and reports how they ended as a ProcessStatus. run_command
// sends a command text either through the shell or, split by command_words, straight to
// spawn_and_wait. Both ways end in start_process followed by wait_process, and run_system_command
// folds the result into one number.
extern char** environ;

namespace platform {

static constexpr const char* kShell = "/bin/sh";

ProcessStatus start_process(const std::vector<std::string>& argv, pid_t* pid) {
    // An empty command text arrives here as an empty vector and reports ENOENT.
    if (argv.empty() || argv[0].empty()) return {ProcessOutcome::NotStarted, ENOENT};
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow the strings of argv, which outlive the call; the cast only meets the
    // char* type that posix_spawnp asks for.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end with a null pointer.
    args.push_back(nullptr);
    int rc;
    {
        std::lock_guard<std::mutex> guard(environment_mutex());
        rc = posix_spawnp(pid, args[0], nullptr, nullptr, args.data(), environ);
    }
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) return {ProcessOutcome::NotStarted, rc};
    return {ProcessOutcome::Exited, 0};
}

ProcessStatus wait_process(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal handler may interrupt the wait while the child still runs; other errors, such
        // as ECHILD for a child already collected, end it.
        if (errno != EINTR) return {ProcessOutcome::Lost, errno};
    }
    if (WIFEXITED(status)) return {ProcessOutcome::Exited, WEXITSTATUS(status)};
    if (WIFSIGNALED(status)) return {ProcessOutcome::Signaled, WTERMSIG(status)};
    return {ProcessOutcome::Lost, 0};
}

ProcessStatus spawn_and_wait(const std::vector<std::string>& argv) {
    pid_t pid;
    ProcessStatus started = start_process(argv, &pid);
    // pid is set only by a successful start, so it must not be waited for otherwise.
    if (started.outcome == ProcessOutcome::NotStarted) return started;
    return wait_process(pid);
}

ProcessStatus shell_and_wait(std::string_view command) {
    return spawn_and_wait({kShell, "-c", std::string(command)});
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Words the shell itself carries out; no program of that name need exist.
static constexpr std::string_view kShellWords[] = {
    ".",     "alias", "bg",     "case",    "cd",       "command", "do",    "eval",   "exec",  "exit",
    "export", "fg",   "for",    "getopts", "hash",     "if",      "jobs",  "local",  "read",  "readonly",
    "return", "set",  "shift",  "source",  "times",    "trap",    "type",  "ulimit", "umask", "unalias",
    "unset",  "until", "wait",  "while",
};

bool command_needs_shell(std::string_view command) {
    // Characters the shell gives a meaning; "=" because a leading NAME=value
    // word sets a variable, "~" for the home directory.
    static constexpr std::string_view kSpecial = "|&;<>()$`\\\"'*?[]#~=!{}\n\r";
    // This test precedes the split because command_words knows nothing of quotes: "a 'b c'" would
    // become three words.
    if (command.find_first_of(kSpecial) != std::string_view::npos) return true;
    std::vector<std::string> words = command_words(command);
    if (words.empty()) return false;
    // Only the first word counts: "cd x" needs the shell, "echo cd" does not.
    for (std::string_view word : kShellWords)
        if (words[0] == word) return true;
    return false;
}

std::vector<std::string> command_words(std::string_view command) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && is_blank(command[i])) ++i;
        size_t start = i;
        while (i < command.size() && !is_blank(command[i])) ++i;
        if (i > start) words.emplace_back(command.substr(start, i - start));
    }
    return words;
}

ProcessStatus run_command(std::string_view command) {
    if (command_needs_shell(command)) return shell_and_wait(command);
    return spawn_and_wait(command_words(command));
}

int32_t run_system_command(std::string_view command) {
    ProcessStatus status = run_command(command);
    // Exit status 3 gives 3, and a program ended by signal 9 gives 137.
    switch (status.outcome) {
    case ProcessOutcome::Exited: return status.code;
    case ProcessOutcome::Signaled: return 128 + status.code;
    default: return -1;
    }
}

}  // namespace platform
