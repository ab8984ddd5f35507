// The workbench's program state, run cycle and program files.
//
// A run calls RexxStart on the window's thread and returns when the program
// ends; while it runs, the halt exit handles the window's pending events, so
// every command that needs the idle state checks the running flag first.
// Program files are written to a temporary file beside the original and
// renamed over it, so a failed save never leaves a cut-off program.
#include "workbench/workbench.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"
#include "platform/replace_file.h"
#include "workbench/options.h"
#include "workbench/package_registration.h"
#include "workbench/settings.h"
#include "workbench/test_bench.h"

namespace orvane {
namespace {

constexpr const char* kTitle = "Orvane";
constexpr const char* kEngineFile = "libtamrin.so";
constexpr int kCtrlC = 3;
constexpr int kEscape = 27;
constexpr int kEnter = 13;
constexpr int kNoObjectErrorBox = 4;  // error 4 (halt) selects its line without a box

// The engine calls the exit entries as plain functions, so this pointer is how they reach the
// workbench. The constructor sets it, and the destructor clears it only while it still names the
// object being destroyed.
Workbench* the_workbench = nullptr;

// printf into a std::string.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    // The first call only measures. The second may write size() + 1 bytes because the terminating
    // zero lands on the string's own terminator. A negative count, an encoding error, gives an
    // empty string.
    int n = std::snprintf(nullptr, 0, pattern, args...);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, pattern, args...);
    return out;
}

std::string last_chars(const std::string& text, size_t n) {
    return text.size() > n ? text.substr(text.size() - n) : text;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char holding a non-ASCII byte can have.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The open-file error code of an errno value, as the open error messages
// number them.
int open_error_code(int err) {
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case EISDIR: return 5;
    case ENOMEM: return 8;
    default: return err;
    }
}

// Exit entries registered with the engine.
LONG APIENTRY RxHaltCallBack(LONG code, LONG sub, PEXIT parm) {
    // Without a workbench the exit declines, which leaves the engine to its default action.
    return the_workbench ? the_workbench->halt_exit(code, sub, parm) : RXEXIT_NOT_HANDLED;
}
// One entry serves RxSio, RxCmd and RxFnc; io_exit() tells them apart by code.
LONG APIENTRY RxExitCallBack(LONG code, LONG sub, PEXIT parm) {
    return the_workbench ? the_workbench->io_exit(code, sub, parm) : RXEXIT_NOT_HANDLED;
}

struct ExitName {
    const char* name;
    RexxExitHandler* handler;
};

}  // namespace

WorkbenchSettings read_workbench_settings() {
    WorkbenchSettings s;
    s.save_object_always = read_number(kExecOptions, "SaveObjectAlways", 1);
    s.show_at_end = read_number(kExecOptions, "ShowAtEnd", 1);
    s.trace_on = read_number(kExecOptions, "TRACE_ON", 1);
    s.trace_interactive = read_number(kExecOptions, "TraceInteractive", 1);
    s.trace_printer = read_number(kExecOptions, "TracePrinter", 0);
    s.command_inhibit = read_number(kExecOptions, "CommandInhibit", 0);
    s.trace_option = read_text(kExecOptions, "TraceOption", "R");
    // An empty setting must not get through, because the trace command takes the first character
    // of this text.
    if (s.trace_option.empty()) s.trace_option = "R";
    s.halt_exit = read_number(kExecOptions, "HaltExit", 1);
    s.sio_exits = read_number(kExecOptions, "SioExits", 0);
    s.cmd_exit = read_number(kExecOptions, "CmdExit", 0);
    s.fnc_exit = read_number(kExecOptions, "FncExit", 0);
    s.allow_pseudo_source = read_number(kExecOptions, "AllowPseudoSource", 1);
    s.trace_out_exit = read_number(kExecOptions, "TraceOutExit", 0);
    s.say_exit = read_number(kExecOptions, "SayExit", 0);
    s.pull_exit = read_number(kExecOptions, "PullExit", 0);
    s.trace_pull_exit = read_number(kExecOptions, "TracePullExit", 0);
    s.editor_maximum = read_number(kExecOptions, "SmallEditor", 0) ? kEditorMaximum95 : kEditorMaximum;
    return s;
}

// quiet is only ever set to true here, so the caller must initialise it. Without the switch the
// whole line comes back.
std::string parse_command_line(const std::string& line, bool* quiet) {
    size_t i = 0;
    if (line.size() >= 2 && (line[0] == '-' || line[0] == '/') && (line[1] == 'E' || line[1] == 'e')) {
        *quiet = true;
        while (i < line.size() && line[i] != ' ') ++i;
        while (i < line.size() && line[i] == ' ') ++i;
    }
    return line.substr(i);
}

// Wraps a path holding a blank, tab or quote and doubles the inner quotes, the form
// split_atom_text() takes apart again: my "a".rex becomes "my ""a"".rex".
std::string quote_path(const std::string& path) {
    if (path.find_first_of(" \t\"") == std::string::npos) return path;
    std::string out = "\"";
    for (char c : path) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string command_line_from_argv(int argc, char** argv, bool* quiet) {
    int i = 1;
    if (i < argc) {
        std::string first = argv[i];
        // The word must be exactly two characters long, so a path such as /extra/a.rex is not
        // taken for the switch.
        if (first.size() == 2 && (first[0] == '-' || first[0] == '/') && (first[1] == 'E' || first[1] == 'e')) {
            *quiet = true;
            ++i;
        }
    }
    if (i >= argc) return "";
    // Only the program path is quoted, so that its end can be found again; the arguments are
    // joined with single blanks as they are. The words -e, my prog.rex, a and b give "my prog.rex"
    // a b, with quiet set.
    std::string text = quote_path(argv[i++]);
    for (; i < argc; ++i) text += std::string(" ") + argv[i];
    return text;
}

// Takes the path up to the first blank, or up to the closing quote when the text starts with one.
// A quote that is never closed makes the rest of the text the path and leaves args empty.
void split_atom_text(const std::string& text, std::string* path, std::string* args) {
    path->clear();
    args->clear();
    size_t i = 0;
    if (!text.empty() && text[0] == '"') {
        for (i = 1; i < text.size(); ++i) {
            if (text[i] == '"') {
                // Two quotes in a row stand for one quote inside the path; a single one ends it.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    *path += '"';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            *path += text[i];
        }
    } else {
        i = text.find(' ');
        if (i == std::string::npos) i = text.size();
        *path = text.substr(0, i);
    }
    // Only one blank counts as the separator. Further blanks belong to the arguments, so "a.rex
    // x" yields the argument text " x".
    if (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size()) *args = text.substr(i);
}

std::string display_name_for(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The length test keeps a file named just ".rex" from ending up with an empty name.
    // "/p/Test.rex" gives "Test".
    if (name.size() > 4 && equal_ignoring_case(name.substr(name.size() - 4), ".REX"))
        name.resize(name.size() - 4);
    return name;
}

// Long names lose their beginning, so the file name at the end of a path stays readable. The cuts
// give every phase the same longest text of 61 characters: 17 + 43 + 1 for phase 0, 10 + 50 + 1
// for phases 1 and 2, and 51 + 10 for phase 3.
std::string phase_status(int phase, const std::string& name) {
    switch (phase) {
    case 0: return format("Initializing for %s.", last_chars(name, 43).c_str());
    case 1: return format("Compiling %s.", last_chars(name, 50).c_str());
    case 2: return format("Executing %s.", last_chars(name, 50).c_str());
    case 3: return format("%s complete.", last_chars(name, 51).c_str());
    default: return "";
    }
}

ErrorReport parse_error_report(const std::string& report) {
    ErrorReport r;
    std::string text = report.substr(0, kErrorReportChars);
    size_t colon = text.find(": ");
    if (colon == std::string::npos) return r;
    r.valid = true;
    r.tail = text.substr(colon + 2);
    // The line feed breaks the message for the box and also ends the file name for the scan below,
    // since %s stops at white space. With the colon left in place it would become part of the
    // name.
    text.replace(colon, 2, "\n");
    r.text = text;
    char file[kErrorReportChars + 1] = "";
    int error = 0, line = 0;
    int fields = std::sscanf(text.c_str(), "Error %i on line %i of %255s", &error, &line, file);
    // A report that has the separator but not this wording stays valid: its text is still shown,
    // and the number and line keep their initial values.
    if (fields >= 2) {
        r.error = error;
        r.line = line;
    }
    if (fields >= 3) r.file = file;
    return r;
}

// Reports CR LF only when every line feed has a carriage return before it. "a\r\nb\n" counts two
// feeds but one pair, so it is left byte for byte, and saving it does not turn its ends into one
// kind.
std::string split_line_ends(const std::string& bytes, bool* crlf) {
    size_t feeds = 0, pairs = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        ++feeds;
        if (i > 0 && bytes[i - 1] == '\r') ++pairs;
    }
    *crlf = feeds > 0 && feeds == pairs;
    if (!*crlf) return bytes;
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only the carriage return of a pair is dropped; one standing alone is content and stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    return out;
}

// The inverse of split_line_ends(). It must get the flag that call stored, because it puts a
// carriage return before every line feed without looking at what is there.
std::string join_line_ends(const std::string& text, bool crlf) {
    if (!crlf) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The text holds left, top, right and bottom: "10 20 650 500" gives position 10, 20 and size 640
// by 480. The outputs are untouched when it returns false. A rectangle that is too small still
// returns true, with size_ok false, so its position stays usable.
bool parse_window_rect(const std::string& text, int* left, int* top, int* width, int* height,
                       bool* size_ok) {
    // The length is tested before the numbers, so "0 0 99 99", nine characters long, is refused
    // although it holds four of them.
    if (text.size() <= 9) return false;
    int l, t, r, b;
    if (std::sscanf(text.c_str(), "%i %i %i %i", &l, &t, &r, &b) != 4) return false;
    *left = l;
    *top = t;
    *width = r - l;
    *height = b - t;
    *size_ok = *width >= kMinRestoredWidth && *height >= kMinRestoredHeight;
    return true;
}

Workbench::Workbench(WorkbenchView* view) : view_(view) {
    the_workbench = this;
    // The settings have to be in place before register_with_engine(), which decides by them which
    // exits to register.
    settings_ = read_workbench_settings();
}

Workbench::~Workbench() {
    discard_object();
    // All four names are deregistered whether or not the settings had RxCmd and RxFnc registered;
    // the return codes are ignored for that reason.
    for (const char* name : {"RxSio", "RxHalt", "RxCmd", "RxFnc"}) RexxDeregisterExit(const_cast<PSZ>(name), nullptr);
    if (the_workbench == this) the_workbench = nullptr;
}

Workbench* Workbench::instance() { return the_workbench; }

// Stops at the first step that fails. The steps show their own warnings, so the caller only has to
// end start-up on false.
bool Workbench::register_with_engine() {
    if (!register_test_environment(view_) || !register_environments(view_)) return false;
    // RxSio is registered whatever the settings say, because a trace run uses it even with
    // SioExits off. The optional two depend on the same settings that run() tests, so a run names
    // only exits registered here.
    std::vector<ExitName> exits = {{"RxSio", RxExitCallBack}, {"RxHalt", RxHaltCallBack}};
    if (settings_.cmd_exit) exits.push_back({"RxCmd", RxExitCallBack});
    if (settings_.fnc_exit) exits.push_back({"RxFnc", RxExitCallBack});
    for (const ExitName& e : exits) {
        APIRET rc = RexxRegisterExitExe(const_cast<PSZ>(e.name), reinterpret_cast<PFN>(e.handler), nullptr);
        // A name that is already registered counts as success.
        if (rc != RXEXIT_OK && rc != RXEXIT_DUP) {
            view_->message_box(BoxKind::Warning, Buttons::Ok,
                               format("Unable to Register %s as a REXX Environment.", e.name), kTitle);
            return false;
        }
    }
    return register_test_functions(view_) && register_external_functions(view_) && register_packages(view_);
}

// Zero means no error. run_phase() relies on this being reset before each run to decide whether
// the completion text may replace an error message.
void Workbench::reset_error() {
    state_.last_error = 0;
    state_.last_error_line = 0;
    state_.last_error_file.clear();
    view_->mark_error_line(0);
}

void Workbench::set_program_title() {
    // The path decides, not the display name: new_program() sets the latter to "Untitled" while
    // the title shows "(untitled)".
    const std::string name = state_.file_path.empty() ? "(untitled)" : state_.display_name;
    view_->set_title(format("%s %s Program", name.c_str(), kTitle));
}

// Returns true when the command must be dropped. Callers test it before any prompt or file dialog,
// so the user is not asked about something that cannot be done.
bool Workbench::refuse_while_running() {
    if (!state_.running) return false;
    view_->beep();
    view_->message_box(BoxKind::Error, Buttons::Ok, "ORV509: A Rexx Program is running\r\nWait for its completion.",
                       kTitle);
    return true;
}

// Takes over ownership of image. The pointer test matters: for the block already held,
// discard_object() would free the very memory about to be kept.
void Workbench::hold_object(RXSTRING image) {
    if (image.strptr == state_.object.strptr) return;
    discard_object();
    state_.object = image;
}

// The image is the engine's memory, hence RexxFreeMemory. May be called with nothing held.
// Clearing the unsaved flag along with it keeps save_prompt() from offering to save an image that
// no longer exists.
void Workbench::discard_object() {
    if (state_.object.strptr) RexxFreeMemory(state_.object.strptr);
    state_.object = RXSTRING{0, nullptr};
    state_.object_unsaved = false;
}

// The image was compiled from the text before the change. If it were kept, run() would pass it
// along with the new source, and the old program could run.
void Workbench::editor_changed() {
    discard_object();
    state_.edited = true;
    reset_error();
}

// Trace, no-arguments and syntax check do not run anything themselves: they store the options and
// the command, then post IDM_EXECUTE. execute() consumes both and resets them afterwards, so they
// hold for one run.
void Workbench::command(int id) {
    switch (id) {
    case IDM_EXECUTE:
        execute();
        break;
    case IDM_TRACE:
        if (refuse_while_running() || !settings_.trace_on) break;
        // With no image held, run() passes the source alone and the engine has to compile it again
        // under the trace options.
        discard_object();
        // The order of the characters is fixed: prefix, flags, then the trace letter. The default
        // settings give "/TR?R"; with all three flags on it is "/TR?$!R".
        state_.run_options = "/TR";
        if (settings_.trace_interactive) state_.run_options += '?';
        if (settings_.trace_printer) state_.run_options += '$';
        if (settings_.command_inhibit) state_.run_options += '!';
        state_.run_options += settings_.trace_option[0];
        state_.has_run_options = true;
        state_.run_command = IDM_TRACE;
        view_->post_command(IDM_EXECUTE);
        break;
    case IDM_NOARGS:
        if (state_.running) break;
        state_.run_options = "/NARGS";
        state_.has_run_options = true;
        state_.run_command = IDM_NOARGS;
        view_->post_command(IDM_EXECUTE);
        break;
    case IDM_SYNTAX:
        if (state_.running) break;
        // A held image would spare the engine the compilation that this command is meant to check.
        discard_object();
        state_.run_options = "/O";
        state_.has_run_options = true;
        state_.run_command = IDM_SYNTAX;
        view_->post_command(IDM_EXECUTE);
        break;
    case IDM_FROMDISK:
        run_from_disk_command();
        break;
    case IDM_STOP:
        if (!state_.running) break;
        // Stopping is a request, not an interruption: halt_exit() passes the flag on at the
        // engine's next halt test, so it takes effect only when the run was started with the halt
        // exit.
        state_.cancelled = true;
        view_->set_title(format("%s (CANCELLED)", state_.display_name.c_str()));
        view_->post_console_key(kEnter);
        break;
    case IDM_NEW:
        if (refuse_while_running() || save_prompt() == PromptResult::Cancel) break;
        new_program();
        break;
    case IDM_OPEN: {
        if (refuse_while_running() || save_prompt() == PromptResult::Cancel) break;
        std::string path = state_.file_path;
        if (view_->choose_open_path(&path)) load_file(path);
        break;
    }
    case IDM_SAVEOBJECT:
        // Makes the save below go ahead even when nothing was edited. The flag is cleared once the
        // object has been written.
        state_.object_save_requested = true;
        [[fallthrough]];
    case IDM_SAVE:
        if (refuse_while_running()) break;
        // A program with a file is written only if there is something to write. One without a file
        // falls through to ask for a name.
        if (!state_.file_path.empty()) {
            if (state_.edited || state_.object_unsaved || state_.object_save_requested) save_file();
            break;
        }
        [[fallthrough]];
    case IDM_SAVEAS: {
        // In run-from-disk mode the editor holds a notice and the head of the file, so saving it
        // under another name would not save the program.
        if (refuse_while_running() || state_.run_from_disk) break;
        std::string path = state_.file_path;
        if (!view_->choose_save_path(&path)) break;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 &&
            view_->message_box(BoxKind::Question, Buttons::YesNo,
                               format("%s\r\nThis file already exists.\r\nReplace existing file?", path.c_str()),
                               kTitle) != Answer::Yes)
            break;
        // save_file() takes its target from the state, so the path has to be set before the call.
        state_.file_path = path;
        state_.display_name = display_name_for(path);
        set_program_title();
        save_file();
        break;
    }
    case IDM_EXIT:
        view_->request_close();
        break;
    default:
        break;
    }
}

void Workbench::new_program() {
    state_.file_path.clear();
    state_.display_name = "Untitled";
    set_program_title();
    view_->set_editor_text("");
    discard_object();
    // Cleared after the editor text is set, so that a change reported by the editor for that text
    // cannot leave the empty program marked as edited.
    state_.edited = false;
    state_.crlf = false;
    state_.run_from_disk = false;
    reset_error();
    view_->set_editor_read_only(false);
    view_->set_editor_enabled(true);
    view_->focus_editor();
}

void Workbench::execute() {
    // The editor does not hold the full program in this mode. The stored options are left alone,
    // so run_from_disk_command() picks them up.
    if (state_.run_from_disk) {
        view_->post_command(IDM_FROMDISK);
        return;
    }
    if (refuse_while_running()) return;
    std::string source = view_->editor_text();
    if (source.empty()) {
        view_->message_box(BoxKind::Warning, Buttons::Ok,
                           "ORV550: Source window is empty,\r\nThere is no REXX program to run.", kTitle);
        // Dropped here as well, or the next plain run would inherit the options of a trace or
        // syntax check that never started.
        state_.has_run_options = false;
        state_.run_command = 0;
        return;
    }
    // Must be set before the engine starts: the halt exit handles window events during the run,
    // and the commands arriving that way test this flag.
    state_.running = true;
    state_.cancelled = false;
    view_->set_run_menus_enabled(false);
    view_->set_editor_enabled(false);
    // run() hands the engine a pointer into this text, so it uses a local copy that outlives the
    // call and does not change with the state.
    std::string options = state_.run_options;
    run(state_.display_name, &source, state_.has_run_options ? &options : nullptr);
    view_->set_editor_enabled(true);
    if (settings_.show_at_end) view_->focus_editor();
    state_.run_options.clear();
    state_.has_run_options = false;
    state_.run_command = 0;
    state_.running = false;
    view_->set_run_menus_enabled(true);
}

// Runs the file under its full path and passes no source text. error_report() can then match a
// report against file_path.
void Workbench::run_from_disk_command() {
    if (refuse_while_running() || state_.file_path.empty()) return;
    state_.running = true;
    state_.cancelled = false;
    std::string options = state_.run_options;
    run(state_.file_path, nullptr, state_.has_run_options ? &options : nullptr);
    state_.running = false;
    state_.run_options.clear();
    state_.has_run_options = false;
    state_.run_command = 0;
}

void Workbench::atom_exec(const std::string& text) {
    // A program may arrive while another runs (it then runs nested inside
    // it): the outer run's flag, path and mode come back afterwards.
    const bool was_running = state_.running;
    const std::string outer_path = state_.file_path;
    const bool outer_from_disk = state_.run_from_disk;
    std::string path, args;
    split_atom_text(text, &path, &args);
    if (path.empty()) return;
    // The held image is the edited program's, not this file's: a later save
    // in run-from-disk mode must not put it behind the file.
    if (!was_running) discard_object();
    state_.running = true;
    state_.file_path = path;
    state_.run_from_disk = true;
    // Empty argument text means no argument at all, not one empty argument.
    run(path, nullptr, args.empty() ? nullptr : &args);
    state_.running = was_running;
    // Only a nested call puts the path and mode back. After a call made while idle they stay, so a
    // later Execute runs this file again from disk.
    if (was_running) {
        state_.file_path = outer_path;
        state_.run_from_disk = outer_from_disk;
    }
}

// Shared by the three ways to start a program; the caller sets and resets the running flag. A null
// source means the program is on disk, and null args means an argument count of zero. Both strings
// are passed by pointer without copying, so they must live until the call returns.
void Workbench::run(const std::string& name, const std::string* source, const std::string* args) {
    RXSTRING arg{0, nullptr};
    LONG argc = 0;
    if (args) {
        arg.strptr = const_cast<PCH>(args->data());
        arg.strlength = args->size();
        argc = 1;
    }
    RXSTRING instore[2] = {{0, nullptr}, {0, nullptr}};
    if (source) {
        instore[0].strptr = const_cast<PCH>(source->c_str());
        instore[0].strlength = std::strlen(source->c_str());  // up to the terminating zero
    }
    // Remembered so that after the run an image made by the engine can be told from the one passed
    // in; only the former may be freed or newly adopted below.
    const PCH held = state_.object.strptr;
    if (held) {
        instore[1] = state_.object;
    } else {
        // Set ahead of the outcome: each branch after the run corrects it when no new image was
        // kept.
        state_.object_unsaved = true;
    }
    // Room for the four possible exits and the RXENDLST entry that ends the list.
    RXSYSEXIT exits[5];
    int n = 0;
    if (state_.run_command == IDM_TRACE || settings_.sio_exits) exits[n++] = {const_cast<PSZ>("RxSio"), RXSIO};
    if (settings_.halt_exit) exits[n++] = {const_cast<PSZ>("RxHalt"), RXHLT};
    if (settings_.cmd_exit) exits[n++] = {const_cast<PSZ>("RxCmd"), RXCMD};
    if (settings_.fnc_exit) exits[n++] = {const_cast<PSZ>("RxFnc"), RXFNC};
    exits[n] = {nullptr, RXENDLST};

    std::string kept_title = view_->title().substr(0, kTitleChars);
    view_->set_title(format("%s (RUNNING)", kept_title.c_str()));
    // Done before the start so that the error fields describe this run alone.
    reset_error();
    view_->set_wait_cursor(true);

    SHORT rc = 0;
    RXSTRING result{0, nullptr};
    ++run_count_;
    // The engine calls back into this object during the call, through the exits, run_phase() and
    // error_report(), so state read after it may differ from before.
    LONG ret = RexxStart(argc, argc ? &arg : nullptr, const_cast<PSZ>(name.c_str()), instore,
                         const_cast<PSZ>("COMMAND"), RXCOMMAND, n ? exits : nullptr, &rc, &result);

    view_->set_wait_cursor(false);
    view_->set_title(kept_title);
    // A new image handed out by this run (the held one comes back as given).
    const bool new_image = instore[1].strptr && instore[1].strptr != held;
    // A positive value means the engine could not run at all, a negative one is a Rexx error in
    // the program. In both cases a new image has no other owner and is freed here.
    if (ret > 0) {
        view_->message_box(BoxKind::Information, Buttons::Ok,
                           format("ORV501: REXX Not Found.  %s must be in\r\nthe Current Directory, the WINdows "
                                  "Directory,\r\nor the Execution Path.", kEngineFile),
                           kTitle);
        if (new_image) RexxFreeMemory(instore[1].strptr);
        state_.object_unsaved = false;
    } else if (ret < 0) {
        if (new_image) RexxFreeMemory(instore[1].strptr);
        state_.object_unsaved = false;
    } else {
        // When the held image comes back unchanged neither branch applies, so an image that was
        // unsaved before the run is still unsaved after it.
        if (new_image) {
            hold_object(instore[1]);
            state_.object_unsaved = true;
        } else if (!instore[1].strptr) {
            state_.object_unsaved = false;
        }
        if (state_.run_command == IDM_SYNTAX)
            view_->message_box(BoxKind::Information, Buttons::Ok,
                               format("%s Syntax Checks OK. (ORV514)", name.c_str()), kTitle);
        if (state_.run_command == IDM_TRACE) view_->clear_selection();
    }
    // The result string is not used, but its storage came from the engine and has to be given
    // back.
    if (result.strptr) RexxFreeMemory(result.strptr);
    // Reached on every outcome, so window changes made by the program do not outlast a failed run.
    test_bench_run_ended();
    // A close asked for during the run waits until here, when RexxStart has returned.
    if (state_.close_after_run || state_.quiet_exit) view_->request_close();
}

void Workbench::run_phase(int phase, const std::string& name) {
    if (!state_.running) return;
    // The test keeps the index within the four phases that phase_status() knows.
    if (phase >= 0 && phase < 4) ++phase_counts_[phase];
    // The message of an error report stays on the status line past the end.
    if (phase == 3 && state_.last_error != 0) return;
    state_.status = phase_status(phase, name);
    view_->set_status(state_.status);
}

void Workbench::error_report(const std::string& report) {
    ErrorReport r = parse_error_report(report);
    if (!r.valid) return;
    view_->beep();
    if (r.error != kNoObjectErrorBox) view_->message_box(BoxKind::Error, Buttons::Ok, r.text, kTitle);
    // Programs run from the editor go by their display name, those run from disk by their path, so
    // both are compared. A report about some other file, such as a called routine, must not mark a
    // line in this editor.
    if (r.line != 0 && (equal_ignoring_case(r.file, state_.display_name) ||
                        (!state_.file_path.empty() && r.file == state_.file_path))) {
        // A line the editor does not have selects nothing.
        if (view_->select_line(r.line)) {
            view_->mark_error_line(r.line);
            state_.status = r.tail.substr(0, kStatusChars);
            view_->set_status(state_.status);
        }
    }
    // Recorded even when no line was selected, because run_phase() uses the error number to hold
    // back the completion text.
    state_.last_error = r.error;
    state_.last_error_line = r.line;
    state_.last_error_file = r.file;
}

// Ctrl+C stops a run and is ignored when idle. Escape acts only in batch mode, where it also ends
// the window. The stop is posted, so it goes through command() like the menu entry.
void Workbench::key_character(int ch) {
    if (ch == kCtrlC) {
        if (!state_.running) return;
        view_->post_command(IDM_STOP);
        if (state_.batch_mode) state_.close_after_run = true;
    } else if (ch == kEscape && state_.batch_mode) {
        if (state_.running) {
            view_->post_command(IDM_STOP);
            state_.close_after_run = true;
        } else {
            state_.quiet_exit = true;  // the window goes without a prompt
            view_->request_close();
        }
    }
}

// Returns whether the window may close now. During a run the answer is always false: a Yes only
// posts the stop and sets close_after_run, and run() asks for the close again once the engine is
// done.
bool Workbench::close_requested() {
    if (state_.running) {
        view_->beep();
        if (view_->message_box(BoxKind::Question, Buttons::YesNo,
                               "ORV510: A Rexx Program is running\r\nDo you really want to End Orvane?",
                               kTitle) == Answer::Yes) {
            view_->post_command(IDM_STOP);
            state_.close_after_run = true;
        }
        return false;
    }
    return save_prompt() != PromptResult::Cancel;
}

PromptResult Workbench::save_prompt() {
    // A quiet exit skips the question, so unsaved work is let go.
    if (!(state_.edited || state_.object_unsaved) || state_.quiet_exit) return PromptResult::GoOn;
    // Changed text takes precedence over a new image in the wording. Both patterns must keep
    // exactly one %s for the name.
    std::string text = format(state_.edited ? "Save current changes: %s" : "Save new object code: %s",
                              state_.display_name.c_str());
    Answer a = view_->message_box(BoxKind::Warning, Buttons::YesNoCancel, text, kTitle);
    if (a == Answer::Cancel) return PromptResult::Cancel;
    if (a == Answer::Yes) {
        if (state_.file_path.empty()) {
            std::string path;
            // Cancelling the file dialog cancels the command that asked, so the program is not
            // lost for want of a name.
            if (!view_->choose_save_path(&path)) return PromptResult::Cancel;
            state_.file_path = path;
            state_.display_name = display_name_for(path);
            set_program_title();
        }
        save_file();
    }
    discard_object();
    return PromptResult::GoOn;
}

void Workbench::window_focused() {
    // Once the user has turned to the window it no longer closes by itself: outside batch mode
    // Escape does nothing and Ctrl+C only stops the run.
    state_.batch_mode = false;
    if (!state_.running) view_->focus_editor();
}

// err is an errno value, which callers pass before any further system call can overwrite it.
void Workbench::open_error(int err, const std::string& path) {
    int code = open_error_code(err);
    const char* p = path.c_str();
    std::string text;
    switch (code) {
    case 2: text = format("ORV532: File not found\r\n%s", p); break;
    case 3: text = format("ORV533: Path to file not found\r\n%s", p); break;
    case 4: text = format("ORV534: Too many files open\r\n%s", p); break;
    case 5: text = format("ORV535: File access denied for\r\n%s", p); break;
    case 8: text = format("ORV538: Not enough memory to open\r\n%s", p); break;
    default: text = format("ORV530: Open Error %u for\r\n%s", unsigned(code), p); break;
    }
    view_->message_box(BoxKind::Warning, Buttons::Ok, text, kTitle);
}

bool Workbench::load_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        open_error(errno, path);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        open_error(errno, path);
        ::close(fd);
        return false;
    }
    const size_t size = size_t(st.st_size);
    RXSTRING image{0, nullptr};
    // Gives the number of bytes the compiled image takes up behind the source. A file of 10000
    // bytes with an object part of 4000 has 6000 bytes of source. The call uses the same
    // descriptor, hence the seek back to the start before the source is read.
    ULONG object_part = RexxGetObjectFromFile(fd, &image);
    // A part larger than the file cannot be right, and the unsigned subtraction below would wrap
    // to a huge length.
    if (object_part > size) object_part = 0;
    const size_t source_length = size - object_part;
    ::lseek(fd, 0, SEEK_SET);

    bool loaded = false;
    // Only the source counts against the limit, so a large object part does not keep a small
    // program out of the editor.
    if (source_length <= settings_.editor_maximum) {
        std::string bytes(source_length, '\0');
        size_t got = 0;
        view_->set_wait_cursor(true);
        // read() may deliver less than asked for or be interrupted by a signal, so it is repeated.
        // Zero bytes or a real error ends the loop with got below the expected length.
        while (got < source_length) {
            ssize_t n = ::read(fd, bytes.data() + got, source_length - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        view_->set_wait_cursor(false);
        if (got < source_length) {
            view_->message_box(BoxKind::Warning, Buttons::Ok, format("Error reading %s.", path.c_str()), "");
            // Drops the zero bytes that were never filled.
            bytes.resize(got);
        }
        // The flag stored here is what save_file() later uses to write the same line ends back.
        view_->set_editor_text(split_line_ends(bytes, &state_.crlf));
        state_.run_from_disk = false;
        view_->set_editor_read_only(false);
        view_->set_editor_enabled(true);
        loaded = true;
    } else if (settings_.allow_pseudo_source) {
        long max = long(settings_.editor_maximum);
        Answer a = view_->message_box(
            BoxKind::Question, Buttons::YesNo,
            format("Can't edit %s, its %ld byte size exceeds editor maximum of %ld.  Load for "
                   "Compile/Execution only?(ORV518)",
                   path.c_str(), long(size), max),
            "");
        if (a == Answer::Yes) {
            std::string text = format("The file '%s'\r\nis %ld bytes long, larger than the %ld byte editor "
                                      "maximum.\r\n\r\nOK to compile and run. (ORV519)",
                                      path.c_str(), long(size), max);
            text += std::string(71, '-') + "\r\n";
            std::string head(kPseudoSourceHead, '\0');
            ssize_t n = ::read(fd, head.data(), head.size());
            // A failed read returns -1, which becomes an empty head; the notice alone is then
            // shown.
            head.resize(n > 0 ? size_t(n) : 0);
            text += head;
            if (text.size() > kPseudoSourceBlock - 1) text.resize(kPseudoSourceBlock - 1);
            // The editor shows the text's lines; the file's bytes are its own.
            std::string shown;
            for (size_t i = 0; i < text.size(); ++i)
                if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
            view_->set_editor_text(shown);
            state_.crlf = false;
            // From here on Execute runs the file itself, and saving adds only an object part
            // instead of writing the editor text over the program.
            state_.run_from_disk = true;
            view_->set_editor_read_only(true);
            view_->set_editor_enabled(false);
            loaded = true;
        }
    } else {
        view_->message_box(BoxKind::Warning, Buttons::Ok,
                           format("Not enough memory to load %s.\r\nIts %ld byte size exceeds %ld byte maximum. "
                                  "(ORV520)",
                                  path.c_str(), long(size), long(settings_.editor_maximum)),
                           kTitle);
    }
    ::close(fd);
    // Declined or too large: the image just read belongs to nobody yet and is freed. The program
    // that was open before keeps its path, image and edit state.
    if (!loaded) {
        if (image.strptr) RexxFreeMemory(image.strptr);
        return false;
    }
    // The old image goes only now that the new program is certain to replace it. The state then
    // owns the new one, which is null for a file without an object part.
    discard_object();
    state_.object = image;
    state_.object_unsaved = false;
    state_.object_save_requested = false;
    state_.file_path = path;
    state_.display_name = display_name_for(path);
    state_.edited = false;
    reset_error();
    set_program_title();
    view_->remember_file(path);
    view_->focus_editor();
    return true;
}

bool Workbench::append_object(int fd) {
    // Having no image counts as success, so a source-only save passes through here without a
    // special case.
    if (!state_.object.strptr) return true;
    // The engine call reports failure as zero.
    if (RexxAppendObjectToFile(fd, &state_.object) == 0) {
        view_->message_box(BoxKind::Error, Buttons::Ok,
                           format("Error writing REXX Object to %s.", state_.file_path.c_str()), kTitle);
        return false;
    }
    state_.object_unsaved = false;
    return true;
}

bool Workbench::write_source_atomically(const std::string& bytes) {
    const std::string& path = state_.file_path;
    // The new file keeps the old one's mode; a new program gets the usual
    // mode of a created file.
    struct stat st;
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        // Drops the file type bits and keeps the permission, set-id and sticky bits.
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is set to zero and put back at once. A
        // mask of 022 gives 0666 & ~022 = 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    platform::ReplaceResult result = platform::replace_file(path, mode, [&](int fd) {
        view_->set_wait_cursor(true);
        bool written = platform::file_write(fd, bytes.data(), bytes.size()) == bytes.size();
        view_->set_wait_cursor(false);
        if (!written) return false;
        // Any one of the three is enough: the setting, an image not yet written, or an explicit
        // request.
        if (settings_.save_object_always || state_.object_unsaved || state_.object_save_requested) {
            if (append_object(fd)) {
                // If the object cannot be written, the file is cut back to the length of the
                // source, so no partial object follows it, and the save goes on with the source
                // alone. Only a failed cut fails the whole save.
                state_.object_save_requested = false;
            } else if (::ftruncate(fd, off_t(bytes.size())) != 0) {
                return false;
            }
        }
        return true;
    });
    if (result == platform::ReplaceResult::NotCreated) {
        open_error(errno, path);
        return false;
    }
    if (result != platform::ReplaceResult::Done) {
        view_->message_box(BoxKind::Error, Buttons::Ok, format("Error writing Source to %s.", path.c_str()), kTitle);
        return false;
    }
    // Reached only after the replacement is done; after a failure the text still counts as edited.
    state_.edited = false;
    return true;
}

bool Workbench::save_file() {
    const std::string& path = state_.file_path;
    if (state_.run_from_disk) {
        // Only the object part goes behind the program on disk; with no image
        // held there is nothing to write, and the user is told so.
        if (!state_.object.strptr) {
            view_->message_box(BoxKind::Warning, Buttons::Ok,
                               format("ORV551: No object code to save,\r\nnothing was written to %s.", path.c_str()),
                               kTitle);
            return false;
        }
        // Opened without truncation, since the program in the file is to stay and only its object
        // part is written.
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            open_error(errno, path);
            return false;
        }
        bool ok = append_object(fd);
        if (ok) state_.object_save_requested = false;
        ::close(fd);
        return ok;
    }
    bool ok = write_source_atomically(join_line_ends(view_->editor_text(), state_.crlf));
    if (ok) view_->remember_file(path);
    return ok;
}

// The engine's link to the window during a run. Clearing and testing are handled here; anything
// else is unexpected and raises an error in the program.
LONG Workbench::halt_exit(LONG code, LONG sub, PEXIT parm) {
    if (code == RXHLT && sub == RXHLTCLR) {
        state_.cancelled = false;
        return RXEXIT_HANDLED;
    }
    if (code == RXHLT && sub == RXHLTTST) {
        // Events come first, so that a stop already waiting in the queue counts in this very test.
        view_->process_events();
        auto* p = reinterpret_cast<RXHLTTST_PARM*>(parm);
        p->rxhlt_flags.rxfhhalt = state_.cancelled ? 1 : 0;
        // Reset once reported, so one stop request raises one halt.
        state_.cancelled = false;
        return RXEXIT_HANDLED;
    }
    view_->message_box(BoxKind::Warning, Buttons::Ok,
                       format("RxHaltCallBack entered for Func %ld, SubFunc %ld", long(code), long(sub)), kTitle);
    return RXEXIT_RAISE_ERROR;
}

LONG Workbench::io_exit(LONG code, LONG sub, PEXIT parm) {
    // Declined, so that the engine carries out the function call or command itself.
    if (code == RXFNC || code == RXCMD) return RXEXIT_NOT_HANDLED;
    if (code != RXSIO) {
        view_->message_box(BoxKind::Warning, Buttons::Ok,
                           format("RxExitCallBack entered for Func %ld, SubFunc %ld", long(code), long(sub)), kTitle);
        return RXEXIT_RAISE_ERROR;
    }
    return test_bench_io_exit(*this, view_, sub, parm);
}

}  // namespace orvane
