// Spawn (entry OrvaneProcess): starts a program, optionally waiting for it.
//
// Spawn(program [,parameters [,show [,wait]]]). The command runs from an
// argument vector: the words of the program text and of the parameters
// (blanks separate words, double quotes group them). Only a command the
// command interpreter must read goes through the shell, "/bin/sh -c": one
// whose program text holds a redirection or pipe (>, <, |), or that names the
// command interpreter itself ("CMD.EXE /c ..."), whose command is then given
// to the shell. A wait of "sync..." waits for the program and sets RC to its
// exit code; otherwise the program is started detached, so no process of
// ours lingers after it ends. Program and parameters are never cut: longer
// than their buffers, they are refused (-2 for the program, -253 for the
// parameters). The show code is read and checked but has no meaning for the
// programs started here.
#include <cerrno>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detached_process.h"
#include "platform/process.h"
#include "winfuncs/package.h"
#include "winfuncs/program_arguments.h"

namespace fendel {

namespace {

constexpr ULONG kMaxArguments = 4;
constexpr size_t kProgramLimit = 127;
constexpr size_t kParametersLimit = 127;
constexpr char kInterpreter[] = "CMD.EXE";
constexpr char kShell[] = "/bin/sh";
constexpr std::string_view kShellCharacters = "><|";

// Show codes.
constexpr long kShowHide = 0;
constexpr long kShowNormal = 1;
constexpr long kShowMinimized = 2;
constexpr long kShowMaximized = 3;

// Results.
constexpr long kFileNotFound = -2;
constexpr long kPathNotFound = -3;
constexpr long kAccessDenied = -5;
constexpr long kNoMemory = -8;
constexpr long kBadFormat = -11;
constexpr long kStartFailed = -253;
constexpr long kNoExitCode = -254;
constexpr long kDetachedFailed = -31;

long show_code(ULONG argc, const RXSTRING* args) {
    std::string_view text = argument(argc, args, 2);
    if (text.empty()) return kShowNormal;
    if (text.size() <= 2) return leading_number(text);
    if (text.size() >= 4 && begins_caseless(text, "Norm")) return kShowNormal;
    if (begins_caseless(text, "Min")) return kShowMinimized;
    if (begins_caseless(text, "Max")) return kShowMaximized;
    if (text.size() >= 4 && begins_caseless(text, "Hide")) return kShowHide;
    return kShowNormal;
}

// The argument vector of a command: through the shell when it needs one.
std::vector<std::string> command_vector(const std::string& program, const std::string& parameters) {
    std::vector<std::string> argv;
    std::string_view text = program;
    if (begins_caseless(text, kInterpreter) &&
        (text.size() == std::size(kInterpreter) - 1 || text[std::size(kInterpreter) - 1] == ' ')) {
        // The interpreter named itself: its "/c" command goes to the shell.
        text.remove_prefix(std::size(kInterpreter) - 1);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text.size() >= 2 && text[0] == '/' && (text[1] == 'c' || text[1] == 'C') &&
            (text.size() == 2 || text[2] == ' '))
            text.remove_prefix(2);
        std::string command(text);
        if (!parameters.empty()) command += " " + parameters;
        return {kShell, "-c", command};
    }
    if (program.find_first_of(kShellCharacters) != std::string::npos) {
        std::string command = program;
        if (!parameters.empty()) command += " " + parameters;
        return {kShell, "-c", command};
    }
    append_program_words(program, &argv);
    append_program_words(parameters, &argv);
    return argv;
}

long start_error(int error) {
    switch (error) {
    case ENOENT:
    case ENAMETOOLONG:
    case EINVAL: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM: return kAccessDenied;
    case ENOMEM: return kNoMemory;
    default: return kStartFailed;
    }
}

long detached_error(int error) {
    switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM: return kAccessDenied;
    case ENOMEM: return kNoMemory;
    case ENOEXEC: return kBadFormat;
    default: return kDetachedFailed;
    }
}

long spawn_and_wait(const std::vector<std::string>& argv) {
    pid_t pid = 0;
    platform::ProcessStatus started = platform::start_process(argv, &pid);
    if (started.outcome == platform::ProcessOutcome::NotStarted) return start_error(started.code);
    platform::ProcessStatus status = platform::wait_process(pid);
    long code;
    switch (status.outcome) {
    case platform::ProcessOutcome::Exited: code = status.code; break;
    case platform::ProcessOutcome::Signaled: code = 128 + status.code; break;
    case platform::ProcessOutcome::Lost: return -long(status.code);
    default: return kNoExitCode;
    }
    if (!set_variable_ok(set_variable("RC", std::to_string(code)))) return kNoExitCode;
    return 0;
}

}  // namespace

}  // namespace fendel

FENDEL_EXPORT ULONG OrvaneProcess(PUCHAR, ULONG argc, PRXSTRING args, PSZ, PRXSTRING result) {
    using namespace fendel;
    try {
        if (argc > kMaxArguments) return kEntryFailed;
        if (argc == 0) {
            set_result(result, message_text(MSG_SPAWN_NO_PROGRAM));
            return kEntryFailed;
        }
        if (argument(argc, args, 0).empty()) return kEntryFailed;
        std::string program, parameters;
        long code;
        if (!argument_within(argc, args, 0, kProgramLimit, &program)) {
            code = kFileNotFound;
        } else if (!argument_within(argc, args, 1, kParametersLimit, &parameters)) {
            code = kStartFailed;
        } else {
            (void)show_code(argc, args);
            std::vector<std::string> argv = command_vector(program, parameters);
            std::string_view wait = argument(argc, args, 3);
            bool sync = argc == kMaxArguments && wait.size() >= 4 && begins_caseless(wait, "sync");
            if (argv.empty()) {
                code = kFileNotFound;
            } else if (sync) {
                code = spawn_and_wait(argv);
            } else {
                int error = platform::start_detached(argv);
                code = error ? detached_error(error) : 0;
            }
        }
        return set_result(result, std::to_string(code)) ? kEntryOk : kEntryFailed;
    } catch (...) {
        return kEntryFailed;
    }
}
