// The box functions (entry OrvBoxFunctions): MessageBox, QuestionBox,
// CancelBox, PromptBox and ChoiceBox, and the warning box the Orvane
// environment shows.
//
// A box is shown in the first place that can show it:
//   1. a Qt application on the calling thread (the workbench): the Qt module
//      libfendel_qt.so, loaded only when the Qt libraries are in the process
//      already, shows it modal to the active window;
//   2. a display: the program fendel-dialog beside the package, started with
//      an argument vector, shows it and writes the answer on its standard
//      output; the engine lets other programs run while this call waits;
//   3. standard input and output on a terminal: a plain text prompt;
//   4. nowhere: the function's failure text, and a non-zero answer, so that
//      neither a program nor a host takes the failure text for an answer.
// Every text is cut to its limit before it reaches a box, and every answer
// is read whole and cut here, whatever the box or the program sent back.
// A halt request for the program (RexxSetHalt, Ctrl-C at the tamrin
// command) ends every wait for a box as if it were cancelled; the program
// halts at its next halt test.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/module_loader.h"
#include "winfuncs/dialogs/box_request.h"
#include "winfuncs/package.h"

extern char** environ;
extern "C" int TamrinHaltPending();

namespace fendel {

namespace {

constexpr char kPromptNotFound[] = "Prompt Dialog Not Found.";
constexpr char kChoiceFailed[] = "Choice Dialog Failed.";
constexpr char kMessageFailed[] = "Message Box Failed.";
constexpr char kChoiceEmpty[] = "Choice list is empty.";
constexpr char kNoChoice[] = "No ChoiceBox Choice or Choice too long";
constexpr char kStemRequired[] = "ChoiceBox Requires Stem Variable as Third Argument.";
constexpr char kPoolErrorCaption[] = "Fendel";
constexpr char kQtCoreLibrary[] = "libQt6Core.so.6";
constexpr ULONG kChoiceEmptyAnswer = ULONG(-26);
constexpr ULONG kPoolNotAvailable = 127;
constexpr size_t kPoolNameChars = 128;
// Bytes of a terminal line kept; the rest of a longer line is read and dropped.
constexpr size_t kTerminalLineBytes = 4096;
// How often a wait looks for a halt request.
constexpr int kHaltPollMs = 100;

struct Answer {
    FendelBoxStatus status = FENDEL_BOX_NOT_SHOWN;
    std::string text;
};

// A box request with the texts it points at.
struct Box {
    FendelBoxKind kind;
    std::string text, title, answer;
    std::vector<std::string> items;
};

bool halted() { return TamrinHaltPending() != 0; }

// Waits until fd can be read; false when a halt request came first.
bool readable_unless_halted(int fd) {
    for (;;) {
        if (halted()) return false;
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, kHaltPollMs);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // let the read report it
    }
}

// ---- 1. the Qt module -----------------------------------------------------------------

bool qt_in_process() {
    void* core = dlopen(kQtCoreLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (!core) return false;
    dlclose(core);
    return true;
}

// The module's entry. The module is never unloaded, even when the package
// is: Qt keeps pointers into it (its resources, its dialog classes) once it
// has shown a box.
FendelQtBoxEntry qt_box_entry() {
    static FendelQtBoxEntry entry = [] {
        for (const std::string& file : platform::map_module_candidates(kQtBoxModule, platform::engine_directory())) {
            void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (module) return reinterpret_cast<FendelQtBoxEntry>(dlsym(module, kQtBoxEntry));
        }
        return FendelQtBoxEntry(nullptr);
    }();
    return entry;
}

void append_reply(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
}

Answer show_in_qt(const Box& box) {
    if (!qt_in_process()) return {};
    FendelQtBoxEntry entry = qt_box_entry();
    if (!entry) return {};
    std::vector<const char*> items;
    for (const std::string& item : box.items) items.push_back(item.c_str());
    FendelBoxRequest request{box.kind,    box.text.c_str(), box.title.c_str(), box.answer.c_str(),
                             items.data(), items.size(),     TamrinHaltPending};
    Answer answer;
    answer.status = FendelBoxStatus(entry(&request, append_reply, &answer.text));
    return answer;
}

// ---- 2. the dialog program --------------------------------------------------------------

bool display_available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::string directory_of(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// fendel-dialog beside the package, else beside the engine; empty when
// neither holds it.
std::string dialog_program() {
    std::vector<std::string> directories;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&dialog_program), &info) && info.dli_fname)
        directories.push_back(directory_of(info.dli_fname));
    directories.push_back(platform::engine_directory());
    for (const std::string& directory : directories) {
        if (directory.empty()) continue;
        std::string file = directory + "/" + kDialogProgram;
        if (access(file.c_str(), X_OK) == 0) return file;
    }
    return {};
}

// Closes a file descriptor on every path.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

Answer show_by_program(const Box& box) {
    if (!display_available()) return {};
    std::string program = dialog_program();
    if (program.empty()) return {};
    std::vector<std::string> argv = {program, kBoxKindWords[box.kind], box.text, box.title};
    if (box.kind == FENDEL_BOX_PROMPT) argv.push_back(box.answer);
    argv.insert(argv.end(), box.items.begin(), box.items.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    Descriptor reader{pipe_fds[0]}, writer{pipe_fds[1]};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The terminal stays the program's: the box never reads it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writer.fd, STDOUT_FILENO);
    // A group of its own: Ctrl-C at the terminal halts the program, which
    // then ends the box, rather than killing the box behind its back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {};
    close(writer.fd);
    writer.fd = -1;

    // The answer is read whole, however long; it is cut by the caller.
    Answer answer;
    char chunk[4096];
    bool stopped = false;
    for (;;) {
        if (!readable_unless_halted(reader.fd)) {
            kill(pid, SIGTERM);
            stopped = true;
            break;
        }
        ssize_t n = read(reader.fd, chunk, sizeof chunk);
        if (n > 0) {
            answer.text.append(chunk, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    int code = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : FENDEL_BOX_NOT_SHOWN;
    answer.status = code == FENDEL_BOX_ANSWERED || code == FENDEL_BOX_CANCELLED ? FendelBoxStatus(code)
                                                                                 : FENDEL_BOX_NOT_SHOWN;
    if (stopped) answer.status = FENDEL_BOX_CANCELLED;
    if (answer.status != FENDEL_BOX_ANSWERED) answer.text.clear();
    return answer;
}

// ---- 3. the terminal --------------------------------------------------------------------

bool on_terminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

void terminal_write(std::string_view text) {
    std::fflush(stdout);
    while (!text.empty()) {
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(size_t(n));
    }
}

// One line from the terminal without its line end; false at the end of
// input with nothing read, or at a halt request.
bool terminal_line(std::string* line) {
    line->clear();
    bool any = false;
    char c;
    for (;;) {
        if (!readable_unless_halted(STDIN_FILENO)) return false;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        any = true;
        if (c == '\n') break;
        if (line->size() < kTerminalLineBytes) line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

std::string heading(const Box& box) {
    std::string text = "\n";
    if (!box.title.empty()) text += box.title + "\n";
    return text + box.text + "\n";
}

struct TerminalButtons {
    FendelBoxKind kind;
    std::vector<const char*> names;  // the last one is the answer at the end of input
};

const TerminalButtons kTerminalButtons[] = {
    {FENDEL_BOX_MESSAGE, {"OK"}},
    {FENDEL_BOX_QUESTION, {"Yes", "No"}},
    {FENDEL_BOX_CANCEL, {"Yes", "No", "Cancel"}},
};

Answer ask_buttons(const Box& box, const std::vector<const char*>& names) {
    std::string choices;
    for (size_t i = 0; i < names.size(); ++i)
        choices += (i ? "  " : "") + std::to_string(i + 1) + ") " + names[i];
    terminal_write(heading(box));
    std::string line;
    for (;;) {
        terminal_write(choices + ": ");
        if (!terminal_line(&line)) {
            terminal_write("\n");
            if (halted()) return {FENDEL_BOX_CANCELLED, {}};
            return {FENDEL_BOX_ANSWERED, names.back()};
        }
        if (names.size() == 1 && line.empty()) return {FENDEL_BOX_ANSWERED, names[0]};
        for (size_t i = 0; i < names.size(); ++i)
            if (line == std::to_string(i + 1) || same_caseless(line, names[i]) ||
                (line.size() == 1 && same_caseless(line, std::string_view(names[i], 1))))
                return {FENDEL_BOX_ANSWERED, names[i]};
    }
}

Answer ask_line(const Box& box) {
    terminal_write(heading(box));
    terminal_write(box.answer.empty() ? "> " : "[" + box.answer + "] > ");
    std::string line;
    if (!terminal_line(&line)) {
        terminal_write("\n");
        return {FENDEL_BOX_CANCELLED, {}};
    }
    return {FENDEL_BOX_ANSWERED, line.empty() ? box.answer : line};
}

Answer ask_choice(const Box& box) {
    std::string text = heading(box);
    for (size_t i = 0; i < box.items.size(); ++i) text += "  " + std::to_string(i + 1) + ". " + box.items[i] + "\n";
    terminal_write(text);
    std::string line;
    for (;;) {
        terminal_write("Number (Return: 1, 0: cancel): ");
        if (!terminal_line(&line)) {
            terminal_write("\n");
            return {FENDEL_BOX_CANCELLED, {}};
        }
        if (line.empty()) return {FENDEL_BOX_ANSWERED, box.items.front()};
        long n = leading_number(line);
        if (n == 0 && line.find_first_not_of(" 0") == std::string::npos) return {FENDEL_BOX_CANCELLED, {}};
        if (n >= 1 && size_t(n) <= box.items.size()) return {FENDEL_BOX_ANSWERED, box.items[size_t(n) - 1]};
    }
}

Answer show_on_terminal(const Box& box) {
    if (!on_terminal()) return {};
    if (box.kind == FENDEL_BOX_PROMPT) return ask_line(box);
    if (box.kind == FENDEL_BOX_CHOICE) return ask_choice(box);
    for (const TerminalButtons& b : kTerminalButtons)
        if (b.kind == box.kind) return ask_buttons(box, b.names);
    return {};  // warnings and errors go to standard error instead
}

// ---- choosing the place -----------------------------------------------------------------

Answer show_box(const Box& box) {
    for (Answer (*place)(const Box&) : {show_in_qt, show_by_program, show_on_terminal}) {
        if (halted()) return {FENDEL_BOX_CANCELLED, {}};
        Answer answer = place(box);
        if (answer.status != FENDEL_BOX_NOT_SHOWN) return answer;
    }
    return {};
}

// Whether any place may show a box (the Qt module is asked only on showing).
bool some_place_to_show() { return qt_in_process() || display_available() || on_terminal(); }

// A warning or error box; false when none could be shown.
bool show_notice(FendelBoxKind kind, std::string_view caption, std::string_view text) {
    Box box{kind, std::string(text.substr(0, kBoxTextChars)), std::string(caption.substr(0, kBoxTitleChars)), {}, {}};
    return show_box(box).status != FENDEL_BOX_NOT_SHOWN;
}

// ---- the functions ----------------------------------------------------------------------

bool text_given(ULONG argc, const RXSTRING* args) { return !argument(argc, args, 0).empty(); }

Box box_of(FendelBoxKind kind, ULONG argc, const RXSTRING* args) {
    return {kind, argument_cut(argc, args, 0, kBoxTextChars), argument_cut(argc, args, 1, kBoxTitleChars), {}, {}};
}

ULONG answer_with(PRXSTRING result, std::string_view text, ULONG code) {
    return set_result(result, text) ? code : kEntryFailed;
}

constexpr const char* kButtonNames[] = {"OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};

bool button_name(std::string_view text) {
    return std::find(std::begin(kButtonNames), std::end(kButtonNames), text) != std::end(kButtonNames);
}

ULONG message_box(FendelBoxKind kind, ULONG argc, PRXSTRING args, PRXSTRING result) {
    if (argc < 1 || argc > 2 || !text_given(argc, args)) return kEntryFailed;
    Answer answer = show_box(box_of(kind, argc, args));
    if (answer.status == FENDEL_BOX_CANCELLED) answer.text = "Cancel";
    // Whatever else the box sent back is no button: the box failed.
    if (answer.status == FENDEL_BOX_NOT_SHOWN || !button_name(answer.text))
        return answer_with(result, kMessageFailed, kEntryFailed);
    return answer_with(result, answer.text, kEntryOk);
}

ULONG prompt_box(ULONG argc, PRXSTRING args, PRXSTRING result) {
    if (argc < 1 || argc > 3 || !text_given(argc, args)) return kEntryFailed;
    Box box = box_of(FENDEL_BOX_PROMPT, argc, args);
    // The answer field holds no more, so a longer default never reaches it.
    box.answer = argument_cut(argc, args, 2, kBoxAnswerChars);
    Answer answer = show_box(box);
    if (answer.status == FENDEL_BOX_NOT_SHOWN) return answer_with(result, kPromptNotFound, kEntryFailed);
    return answer_with(result, std::string_view(answer.text).substr(0, kBoxAnswerChars), kEntryOk);
}

// Takes a variable for the choice list when its name begins with the stem
// and a period ends the stem (given as COLORS or COLORS.).
bool stem_member(std::string_view name, std::string_view stem) {
    if (!begins_caseless(name, stem)) return false;
    return (name.size() > stem.size() && name[stem.size()] == '.') || stem.back() == '.';
}

void report_pool_failure(ULONG rc) {
    std::string text = rc == RXSHV_NOAVL || rc == kPoolNotAvailable ? message(MSG_POOL_NOT_FOUND, int(rc))
                                                                     : message(MSG_POOL_FAILED, int(LONG(rc)));
    if (!show_notice(FENDEL_BOX_ERROR, kPoolErrorCaption, text))
        std::fprintf(stderr, "%s: %s\n", kPoolErrorCaption, text.c_str());
}

std::vector<std::string> choice_items(std::string_view stem) {
    std::vector<std::string> items;
    ULONG rc = for_each_variable([&](const std::string& name, const std::string& value) {
        std::string_view shown_name = std::string_view(name).substr(0, kPoolNameChars);
        if (!value.empty() && stem_member(shown_name, stem)) items.push_back(value.substr(0, kChoiceItemChars));
        return true;
    });
    if (rc == RXSHV_NOAVL || rc == kPoolNotAvailable || LONG(rc) < 0) report_pool_failure(rc);
    // The list is sorted as a list box sorts: without regard to case.
    std::stable_sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
    return items;
}

ULONG choice_box(ULONG argc, PRXSTRING args, PRXSTRING result) {
    std::string_view stem = argument(argc, args, 2);
    if (argc != 3 || stem.empty()) return answer_with(result, kStemRequired, kEntryFailed);
    if (!some_place_to_show()) return answer_with(result, kChoiceFailed, kEntryFailed);
    Box box = box_of(FENDEL_BOX_CHOICE, argc, args);
    box.items = choice_items(stem);
    if (box.items.empty()) return answer_with(result, kChoiceEmpty, kChoiceEmptyAnswer);
    Answer answer = show_box(box);
    if (answer.status == FENDEL_BOX_NOT_SHOWN) return answer_with(result, kChoiceFailed, kEntryFailed);
    if (answer.status == FENDEL_BOX_CANCELLED) return answer_with(result, "", kEntryOk);
    // Only an item of the list is a choice, whatever the box sent back.
    bool listed = std::find(box.items.begin(), box.items.end(), answer.text) != box.items.end();
    if (!listed || answer.text.size() >= kBoxAnswerChars) return answer_with(result, kNoChoice, kEntryOk);
    return answer_with(result, answer.text, kEntryOk);
}

struct Function {
    const char* name;
    ULONG (*run)(ULONG argc, PRXSTRING args, PRXSTRING result);
};

constexpr Function kFunctions[] = {
    {"MessageBox", [](ULONG c, PRXSTRING a, PRXSTRING r) { return message_box(FENDEL_BOX_MESSAGE, c, a, r); }},
    {"QuestionBox", [](ULONG c, PRXSTRING a, PRXSTRING r) { return message_box(FENDEL_BOX_QUESTION, c, a, r); }},
    {"CancelBox", [](ULONG c, PRXSTRING a, PRXSTRING r) { return message_box(FENDEL_BOX_CANCEL, c, a, r); }},
    {"PromptBox", prompt_box},
    {"ChoiceBox", choice_box},
};

}  // namespace

}  // namespace fendel

FENDEL_EXPORT ULONG OrvBoxFunctions(PUCHAR name, ULONG argc, PRXSTRING args, PSZ, PRXSTRING result) {
    using namespace fendel;
    try {
        std::string_view called = name ? reinterpret_cast<const char*>(name) : "";
        for (const Function& f : kFunctions)
            if (same_caseless(called, f.name)) return f.run(argc, args, result);
        return kEntryFailed;
    } catch (...) {
        return kEntryFailed;
    }
}

// The Orvane environment's warning, shown as a box where one can be shown.
extern "C" bool fendel_show_warning_box(const char* caption, const char* text) {
    try {
        return fendel::show_notice(FENDEL_BOX_WARNING, caption ? caption : "", text ? text : "");
    } catch (...) {
        return false;
    }
}
