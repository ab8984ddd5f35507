// The utility functions (entry RxWinUtilities): profile files, the
// clipboard, the shell, window messages and show states, sounds, version and
// path queries, and file copying.
//
// Every call holds the package lock from start to end. The arguments are
// copied cut to 259, 79, 127 and 255 characters, as the functions have
// always taken them; a first argument starting "ORVAN.INI" stands for the
// system's profile file. Paths, programs and parameters handed to a program
// are never cut: a longer one is refused with the function's failure result
// and the code for a name that is too long. Wrong argument counts are
// message results with -1, so the engine raises error 40.
//
// Windows are the display's (X window ids) or, for windows of this process
// registered in the window table, the table's handles. Message parameters
// are plain numbers to every receiver: a message whose parameter a receiver
// of this process would read as a pointer is not delivered from here.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/detached_process.h"
#include "platform/environment.h"
#include "platform/file_copy.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "platform/user_directories.h"
#include "platform/window_messages.h"
#include "platform/window_table_access.h"
#include "platform/x11/display_access.h"
#include "winfuncs/package.h"
#include "winfuncs/program_arguments.h"
#include "winfuncs/win_sound.h"

extern char** environ;

namespace fendel {

namespace {

// The argument buffers.
constexpr size_t kArgumentLimits[] = {259, 79, 127, 255};
constexpr size_t kArguments = std::size(kArgumentLimits);
constexpr char kSystemProfile[] = "ORVAN.INI";

// Fixed answers.
constexpr char kStackStatus[] = "Program stack is large under NT!";
constexpr unsigned long kMemoryFigure = 1048576;
constexpr int kVersionMajor = 4;  // the system answers as Windows NT 4.0
constexpr int kVersionMinor = 0;

// Shell results (negated in the function results): file not found, access
// denied, out of memory, no program for the file.
constexpr int kShellFileNotFound = 2;
constexpr int kShellAccessDenied = 5;
constexpr int kShellNoMemory = 8;
constexpr int kShellNoAssociation = 31;

// Texts.
constexpr char kNoArgsAllowed[] = "No args allowed, %i supplied.";
constexpr char kOneArgRequired[] = "One arg required, %i supplied.";
constexpr char kArgsRequired[] = "%s args required, %i supplied.";
constexpr char kNoFileName[] = "No args, no file name.";
constexpr char kNotFound[] = "not-found";
constexpr char kSetProfileFormat[] = "%s Section [%s] Key %s = %s";
constexpr char kNoClipboard[] = "Unable to open Clipboard";
constexpr char kNoClipboardRead[] = "Unable to open Clipboard.";
constexpr char kInvalidWindow[] = "Window Handle Not valid";

// The entry's answer when a result could not be stored in new memory.
constexpr ULONG kEntryNoMemory = 20;

struct Call {
    ULONG argc;
    const RXSTRING* args;
    std::string arg[kArguments];  // the cut copies
    PRXSTRING result;
    bool system_profile = false;  // arg[0] is the system's profile file

    std::string_view full(size_t i) const { return argument(argc, args, i); }
    bool given(size_t i) const { return argument_given(argc, args, i) && !full(i).empty(); }
    bool all_given(size_t n) const {
        for (size_t i = 0; i < n; ++i)
            if (!given(i)) return false;
        return true;
    }
    // The argument uncut, for a path or command: false when it is longer than
    // its buffer.
    bool path(size_t i, std::string* out) const {
        if (i == 0 && system_profile) {
            *out = arg[0];
            return true;
        }
        if (full(i).size() > kArgumentLimits[i]) return false;
        *out = std::string(full(i));
        return true;
    }
};

std::string format_count(const char* text, int count) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, text, count);
    return buffer;
}

std::string format_required(const char* required, int count) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, kArgsRequired, required, count);
    return buffer;
}

ULONG answer(Call& call, std::string_view text) { return set_result(call.result, text) ? kEntryOk : kEntryNoMemory; }

ULONG refuse(Call& call, const std::string& text) {
    set_result(call.result, text);
    return kEntryFailed;
}

std::string number_text(long value) { return std::to_string(value); }

// ---- profile files ---------------------------------------------------------

ULONG get_profile(Call& call) {
    if (call.argc != 3 || !call.all_given(3)) return refuse(call, format_required("3", int(call.argc)));
    std::string file;
    if (!call.path(0, &file)) return answer(call, kNotFound);
    std::optional<std::string> value = platform::ini_read(file, call.arg[1], call.arg[2]);
    return answer(call, value ? *value : kNotFound);
}

// The system's profile file lives in a directory of ours: made (0700, with
// its parents) on the first write.
void make_profile_directory() { platform::make_private_directories(profile_directory()); }

ULONG set_profile(Call& call) {
    if (call.argc != 4 || !call.all_given(4)) return refuse(call, format_required("4", int(call.argc)));
    if (call.system_profile) make_profile_directory();
    std::string file;
    if (!call.path(0, &file) || platform::ini_write(file, call.arg[1], call.arg[2], call.arg[3]) != platform::kIniSuccess)
        return answer(call, "0");
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, kSetProfileFormat, file.c_str(), call.arg[1].c_str(), call.arg[2].c_str(),
                  call.arg[3].c_str());
    return answer(call, buffer);
}

// ---- fixed answers and the package's own file -------------------------------

ULONG no_args(Call& call, const std::string& text) {
    if (call.argc != 0) return refuse(call, format_count(kNoArgsAllowed, int(call.argc)));
    return answer(call, text);
}

std::string package_file() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&package_file), &info) || !info.dli_fname) return {};
    char resolved[4096];
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

ULONG stack_status(Call& call) { return no_args(call, kStackStatus); }
ULONG rexx_file_name(Call& call) { return no_args(call, package_file()); }
ULONG rexx_directory(Call& call) {
    std::string file = package_file();
    size_t slash = file.rfind('/');
    return no_args(call, slash == std::string::npos ? std::string() : file.substr(0, slash));
}
ULONG win_mem(Call& call) { return no_args(call, std::to_string(kMemoryFigure)); }
ULONG win_version(Call& call) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d.%02d", kVersionMajor, kVersionMinor);
    return no_args(call, buffer);
}

ULONG win_sound(Call& call) {
    if (call.argc != 1) return refuse(call, format_count(kOneArgRequired, int(call.argc)));
    play_sound(call.arg[0]);
    return answer(call, "0");
}

// ---- the shell -----------------------------------------------------------------

int shell_start_error(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return kShellFileNotFound;
    case EACCES:
    case EPERM: return kShellAccessDenied;
    case ENOMEM: return kShellNoMemory;
    default: return kShellNoAssociation;
    }
}

bool has_scheme(const std::string& text) {
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    return std::all_of(text.begin(), text.begin() + long(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool executable_program(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A file name that no program can take for an option.
std::string as_operand(const std::string& file) { return !file.empty() && file[0] == '-' ? "./" + file : file; }

// Opens a document or address with the desktop's program for it, or starts a
// program with its parameters.
int shell_open(const std::string& file, const std::string& parameters) {
    bool local_program = file.find('/') != std::string::npos && executable_program(file);
    bool listed_program = !exists(file) && !platform::program_on_path(file).empty();
    if (local_program || listed_program) {
        std::vector<std::string> argv{file};
        append_program_words(parameters, &argv);
        int error = platform::start_detached(argv);
        return error ? -shell_start_error(error) : 0;
    }
    if (!has_scheme(file) && !exists(file)) return -kShellFileNotFound;
    int error = platform::start_detached({"xdg-open", has_scheme(file) ? file : as_operand(file)});
    return error ? -kShellNoAssociation : 0;
}

int shell_print(const std::string& file) {
    if (!exists(file)) return -kShellFileNotFound;
    platform::ProcessStatus status = platform::spawn_and_wait({"lp", as_operand(file)});
    if (status.outcome == platform::ProcessOutcome::Exited && status.code == 0) return 0;
    return -kShellNoAssociation;
}

// The standard output of a program run with argv, without its final line end;
// empty when it fails.
std::string program_output(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc;
    {
        std::lock_guard<std::mutex> guard(platform::environment_mutex());
        rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) out.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (rc != 0) return {};
    platform::ProcessStatus status = platform::wait_process(pid);
    if (status.outcome != platform::ProcessOutcome::Exited || status.code != 0) return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The program a desktop entry starts: the first word of its Exec line.
std::string desktop_entry_program(const std::string& id) {
    std::vector<std::string> dirs;
    const char* home = getenv("XDG_DATA_HOME");
    if (home && *home) {
        dirs.push_back(home);
    } else if (const char* user = getenv("HOME")) {
        dirs.push_back(std::string(user) + "/.local/share");
    }
    const char* data = getenv("XDG_DATA_DIRS");
    std::string list = data && *data ? data : "/usr/local/share:/usr/share";
    for (size_t start = 0;;) {
        size_t end = list.find(':', start);
        dirs.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (const std::string& dir : dirs) {
        FILE* entry = std::fopen((dir + "/applications/" + id).c_str(), "r");
        if (!entry) continue;
        char line[4096];
        std::string program;
        while (std::fgets(line, sizeof line, entry)) {
            std::string text(line);
            if (text.rfind("Exec=", 0) != 0) continue;
            std::vector<std::string> words = platform::command_words(text.substr(5));
            if (!words.empty()) program = words[0];
            break;
        }
        std::fclose(entry);
        if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
            program = program.substr(1, program.size() - 2);
        if (program.empty()) return {};
        if (program.find('/') != std::string::npos) return program;
        return platform::program_on_path(program);
    }
    return {};
}

std::string shell_find(const std::string& file) {
    if (!exists(file)) return number_text(-kShellFileNotFound);
    if (executable_program(file)) {
        char resolved[4096];
        return realpath(file.c_str(), resolved) ? resolved : file;
    }
    std::string type = program_output({"xdg-mime", "query", "filetype", as_operand(file)});
    std::string entry = type.empty() ? std::string() : program_output({"xdg-mime", "query", "default", type});
    std::string program = entry.empty() ? std::string() : desktop_entry_program(entry);
    return program.empty() ? number_text(-kShellNoAssociation) : program;
}

// The file argument of a one-file shell function; false when the call is
// answered already (*rc).
bool one_file(Call& call, std::string* file, ULONG* rc) {
    if (call.argc == 0 || (call.argc == 1 && !call.given(0))) {
        *rc = refuse(call, kNoFileName);
    } else if (call.argc != 1) {
        *rc = refuse(call, format_count(kOneArgRequired, int(call.argc)));
    } else if (!call.path(0, file)) {
        *rc = answer(call, number_text(-kErrorNameTooLong));
    } else {
        return true;
    }
    return false;
}

ULONG win_shell_print(Call& call) {
    std::string file;
    ULONG rc = kEntryOk;
    if (!one_file(call, &file, &rc)) return rc;
    return answer(call, number_text(shell_print(file)));
}

ULONG win_shell_find(Call& call) {
    std::string file;
    ULONG rc = kEntryOk;
    if (!one_file(call, &file, &rc)) return rc;
    return answer(call, shell_find(file));
}

ULONG win_shell_execute(Call& call) {
    if (call.argc == 0 || !call.given(0)) return refuse(call, kNoFileName);
    if (call.argc > 2) return refuse(call, format_required("1 or 2", int(call.argc)));
    std::string file, parameters;
    if (!call.path(0, &file) || !call.path(1, &parameters)) return answer(call, number_text(-kErrorNameTooLong));
    return answer(call, number_text(shell_open(file, parameters)));
}

// ---- the clipboard -------------------------------------------------------------

ULONG copy_to_clipboard(Call& call) {
    if (call.argc != 1 || !call.given(0)) return refuse(call, format_required("1", int(call.argc)));
    switch (platform::copy_text_to_clipboard(call.arg[0])) {
    case ZX_CLIPBOARD_DONE: return answer(call, "1");
    case ZX_CLIPBOARD_NO_DISPLAY: return answer(call, kNoClipboard);
    default: return answer(call, "0");
    }
}

ULONG get_from_clipboard(Call& call) {
    if (call.argc != 0) return refuse(call, format_required("0", int(call.argc)));
    std::string text;
    // No text on the clipboard is an empty result, never what the buffer
    // held before.
    if (platform::read_text_from_clipboard(&text) == ZX_CLIPBOARD_NO_DISPLAY)
        return answer(call, kNoClipboardRead);
    return answer(call, text);
}

// ---- windows ----------------------------------------------------------------------

// Messages whose lparam receivers of this process read as a pointer (a text,
// a record): from a REXX program it is only ever a number.
constexpr uint32_t kPointerMessages[] = {
    0x0001,  // create
    0x000C,  // set text
    0x000D,  // get text
    0x0024,  // min/max info
    0x002B, 0x002C, 0x002D, 0x0039,  // owner-drawn items
    0x0046, 0x0047,  // window position changing / changed
    0x004A,  // copy data
    0x004E,  // notify
    0x007C, 0x007D,  // style changing / changed
    0x0081, 0x0083,  // non-client create, calculate size
    zw::WM_RX_RUN_PHASE,
    zw::WM_RX_ERROR_REPORT,
};

bool pointer_message(uint32_t message) {
    return std::find(std::begin(kPointerMessages), std::end(kPointerMessages), message) != std::end(kPointerMessages);
}

struct MessageCall {
    unsigned long window;
    uint32_t message;
    uint32_t wparam;
    uint32_t lparam;
};

MessageCall message_call(const Call& call) {
    long window = leading_number(call.arg[0]);
    return {window > 0 ? static_cast<unsigned long>(window) : 0, uint32_t(leading_number(call.arg[1])),
            uint32_t(leading_number(call.arg[2])), uint32_t(leading_number(call.arg[3]))};
}

// Sends (wait) or posts a message. False when the window does not exist.
bool deliver_message(const MessageCall& m, bool wait, uint32_t* result) {
    *result = 0;
    if (m.window == 0) return false;
    if (const platform::WindowTableEntries* table = platform::zw_loaded_table(); table && table->is_window(m.window)) {
        if (pointer_message(m.message)) return true;
        // Parameters as the 32-bit values they were given as: lparam keeps
        // its sign.
        intptr_t lparam = intptr_t(int32_t(m.lparam));
        if (wait) {
            *result = uint32_t(table->send_message(m.window, m.message, m.wparam, lparam));
        } else {
            *result = uint32_t(table->post_message(m.window, m.message, m.wparam, lparam));
        }
        return true;
    }
    platform::DisplaySession display;
    if (!display.window_exists(m.window)) return false;
    if (display.takes_window_messages(m.window)) {
        if (wait) {
            display.send_window_message(m.window, m.message, m.wparam, m.lparam, result);
        } else {
            *result = display.post_window_message(m.window, m.message, m.wparam, m.lparam);
        }
        return true;
    }
    bool done = display.deliver_to_foreign_window(m.window, m.message, m.wparam);
    if (!wait) *result = done;
    return true;
}

ULONG window_message(Call& call, bool wait) {
    if (call.argc != 4 || !call.all_given(4)) return refuse(call, format_required("4", int(call.argc)));
    uint32_t result = 0;
    if (!deliver_message(message_call(call), wait, &result)) return refuse(call, kInvalidWindow);
    return answer(call, wait ? std::to_string(result) : std::string(result ? "1" : "0"));
}

ULONG win_send_message(Call& call) { return window_message(call, true); }
ULONG win_post_message(Call& call) { return window_message(call, false); }

ULONG win_show_window(Call& call) {
    if (call.argc != 2) return refuse(call, format_required("2", int(call.argc)));
    long window = leading_number(call.arg[0]);
    int code = int(leading_number(call.arg[1]));
    platform::DisplaySession display;
    if (window <= 0 || !display.window_exists(window)) return answer(call, "0");
    return answer(call, display.show_window(window, code) ? "1" : "0");
}

// ---- files ---------------------------------------------------------------------------

ULONG dos_copy(Call& call) {
    if (call.argc != 2) return refuse(call, format_required("2", int(call.argc)));
    std::string source, target;
    if (!call.path(0, &source) || !call.path(1, &target)) return answer(call, number_text(kErrorNameTooLong));
    return answer(call, number_text(platform::copy_file_replacing(source, target)));
}

// ---- the table ---------------------------------------------------------------------

struct Utility {
    const char* name;
    ULONG (*run)(Call&);
};

constexpr Utility kUtilities[] = {
    {"GetProfile", get_profile},           {"SetProfile", set_profile},
    {"Stack86Status", stack_status},       {"GetREXXFileName", rexx_file_name},
    {"GetREXXDirectory", rexx_directory},  {"WinMem", win_mem},
    {"WinVersion", win_version},           {"WinSound", win_sound},
    {"WinShellPrint", win_shell_print},    {"WinShellExecute", win_shell_execute},
    {"WinShellFind", win_shell_find},      {"CopyToClipboard", copy_to_clipboard},
    {"GetFromClipboard", get_from_clipboard}, {"WinSendMessage", win_send_message},
    {"WinPostMessage", win_post_message},  {"WinShowWindow", win_show_window},
    {"DosCopy", dos_copy},                 {"_Copy", dos_copy},
};

}  // namespace

}  // namespace fendel

FENDEL_EXPORT ULONG RxWinUtilities(PUCHAR name, ULONG argc, PRXSTRING args, PSZ, PRXSTRING result) {
    using namespace fendel;
    try {
        PackageLockHold hold;
        std::string_view called = name ? reinterpret_cast<const char*>(name) : "";
        const Utility* utility = nullptr;
        for (const Utility& u : kUtilities)
            if (same_caseless(called, u.name)) utility = &u;
        if (!utility) return kEntryFailed;
        Call call{argc, args, {}, result, false};
        for (size_t i = 0; i < kArguments; ++i) call.arg[i] = argument_cut(argc, args, i, kArgumentLimits[i]);
        if (begins_caseless(call.arg[0], kSystemProfile)) {
            call.arg[0] = profile_file();
            call.system_profile = true;
        }
        return utility->run(call);
    } catch (...) {
        return kEntryFailed;
    }
}
