// The workbench's program state and what it does with it: the run cycle over
// RexxStart, loading and saving program files with their object code, the
// engine's run-phase and error reports, the command line and the programs
// that arrive to be run from disk.
//
// The logic here knows no widget. It talks to its window through
// WorkbenchView, which the main window implements (and a test may drive
// through the real window). There is one workbench per process: the exit
// handlers the engine calls reach it through a process-wide pointer, and a
// run is synchronous on the thread that owns the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/rexxsaa.h"

namespace orvane {

enum class BoxKind { Error, Warning, Information, Question };
enum class Buttons { Ok, YesNo, YesNoCancel, OkCancel };
enum class Answer { Ok, Yes, No, Cancel };

// Limits.
constexpr size_t kEditorMaximum = 0x40000;      // largest source loaded into the editor
constexpr size_t kEditorMaximum95 = 0xE000;     // the same in the small-editor mode
constexpr size_t kPseudoSourceHead = 2048;      // file bytes shown in the run-only text
constexpr size_t kPseudoSourceBlock = 4096;     // the run-only text's block
constexpr size_t kStatusChars = 63;             // status text
constexpr size_t kErrorReportChars = 255;       // error report text kept
constexpr size_t kTitleChars = 127;             // window title kept around a run
constexpr int kMinRestoredWidth = 300;          // MainWndRect sizes below these are not restored
constexpr int kMinRestoredHeight = 200;

// What the logic asks of its window.
class WorkbenchView {
public:
    virtual ~WorkbenchView() = default;
    virtual Answer message_box(BoxKind kind, Buttons buttons, const std::string& text,
                               const std::string& title) = 0;
    virtual void beep() = 0;
    // The editor's text: bytes 0-255 as characters, line ends as "\n" (the
    // file's own line-end form is the state's business).
    virtual std::string editor_text() = 0;
    virtual void set_editor_text(const std::string& text) = 0;
    virtual void set_editor_enabled(bool enabled) = 0;
    virtual void set_editor_read_only(bool read_only) = 0;
    // Selects the whole line (from 1); false, selecting nothing, when the
    // editor has no such line.
    virtual bool select_line(int line) = 0;
    virtual void clear_selection() = 0;
    virtual void mark_error_line(int line) = 0;  // 0 clears the mark
    virtual void focus_editor() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual std::string title() = 0;
    virtual void set_status(const std::string& text) = 0;
    // Grays or enables the File, Edit and Search popups.
    virtual void set_run_menus_enabled(bool enabled) = 0;
    virtual void set_wait_cursor(bool on) = 0;
    // Handles whatever waits in the thread's event queue, without waiting.
    virtual void process_events() = 0;
    // Queues a command or a program to run for the window's event loop.
    virtual void post_command(int command) = 0;
    virtual void post_atom_exec(const std::string& text) = 0;
    virtual void request_close() = 0;
    // The save dialog starting from *path; false on Cancel.
    virtual bool choose_save_path(std::string* path) = 0;
    virtual bool choose_open_path(std::string* path) = 0;
    // The file was opened or saved under this path.
    virtual void remember_file(const std::string& path) = 0;
    // Posts a key to the console window, when there is one.
    virtual bool post_console_key(int key) = 0;
};

// Result of the save prompt.
enum class PromptResult { GoOn, Cancel };

struct WorkbenchState {
    std::string file_path;
    std::string display_name = "Untitled";
    RXSTRING object{0, nullptr};  // engine storage, freed with RexxFreeMemory
    bool edited = false;
    bool object_unsaved = false;
    bool object_save_requested = false;
    bool run_from_disk = false;
    bool running = false;
    bool cancelled = false;
    bool close_after_run = false;
    bool batch_mode = false;
    bool quiet_exit = false;
    bool crlf = false;             // the file's lines end in CR LF
    std::string run_options;       // argument text for the next run (run switches)
    bool has_run_options = false;
    int run_command = 0;
    int last_error = 0;
    int last_error_line = 0;
    std::string last_error_file;
    std::string status;
};

// Settings the workbench reads at start-up and around runs.
struct WorkbenchSettings {
    int32_t save_object_always = 1;
    int32_t show_at_end = 1;
    int32_t trace_on = 1;
    int32_t trace_interactive = 1;
    int32_t trace_printer = 0;
    int32_t command_inhibit = 0;
    std::string trace_option = "R";
    int32_t halt_exit = 1;
    int32_t sio_exits = 0;
    int32_t cmd_exit = 0;
    int32_t fnc_exit = 0;
    int32_t allow_pseudo_source = 1;
    int32_t trace_out_exit = 0;
    int32_t say_exit = 0;         // the test bench traps SAY, PULL and debug reads
    int32_t pull_exit = 0;
    int32_t trace_pull_exit = 0;
    size_t editor_maximum = kEditorMaximum;
};
WorkbenchSettings read_workbench_settings();

// The command line: a leading "-E"/"/E" word sets *quiet; the rest, when not
// empty, is the program to run (path, optionally a blank and arguments).
std::string parse_command_line(const std::string& line, bool* quiet);
// The command line of the program's argv: argv[1] (quoted when it holds a
// blank) and the arguments after it, joined with blanks, "-E" handled.
std::string command_line_from_argv(int argc, char** argv, bool* quiet);
// A path as it goes into the text of an "RxAtomExec": quoted when it holds a
// blank, a quote or a tab.
std::string quote_path(const std::string& path);
// Splits an "RxAtomExec" text into program path and argument text; a path
// that starts with a double quote runs to the next one.
void split_atom_text(const std::string& text, std::string* path, std::string* args);
// The display name of a path: its last component with a final ".REX" (any
// case) removed.
std::string display_name_for(const std::string& path);
// The status text of a run-phase report.
std::string phase_status(int phase, const std::string& name);

// One parsed error report.
struct ErrorReport {
    bool valid = false;   // it held ": "
    std::string text;     // as shown in the box: the first ": " is a line break
    std::string tail;     // the message after it
    int error = 0;
    int line = 0;
    std::string file;
};
ErrorReport parse_error_report(const std::string& report);

// The file's text with its line-end form decided: "\r\n" lines become "\n"
// lines when every line feed has a carriage return before it; any other
// carriage return stays as kKeptReturn so that it comes back on save.
constexpr char32_t kKeptReturn = 0xE00D;
std::string split_line_ends(const std::string& bytes, bool* crlf);
std::string join_line_ends(const std::string& text, bool crlf);

// The window rectangle MainWndRect asks for; false when the system should
// choose. *size_ok false: keep only the position.
bool parse_window_rect(const std::string& text, int* left, int* top, int* width, int* height,
                       bool* size_ok);

class Workbench {
public:
    explicit Workbench(WorkbenchView* view);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    WorkbenchState& state() { return state_; }
    WorkbenchSettings& settings() { return settings_; }
    WorkbenchView* view() { return view_; }
    // Reads the settings again after an option dialog stored new ones.
    void reload_settings() { settings_ = read_workbench_settings(); }
    static Workbench* instance();

    // Registers the test bench, the exits and the packages of the settings
    // with the engine; false (after a box) when start-up must end.
    bool register_with_engine();

    // One menu command; the numbers of options.h.
    void command(int id);
    // "RxAtomExec": runs the program of the text from disk, nested when a
    // run is in progress.
    void atom_exec(const std::string& text);
    // The engine's reports.
    void run_phase(int phase, const std::string& name);
    void error_report(const std::string& report);
    // A change in the editor.
    void editor_changed();
    // Ctrl+C and Esc from the console or the keyboard.
    void key_character(int ch);

    // The close request of the window; true when the window may close.
    bool close_requested();
    PromptResult save_prompt();
    void window_focused();

    // File operations (the Open command after its dialog, and tests).
    bool load_file(const std::string& path);
    bool save_file();
    // Installs a compiled image as the held object (takes ownership).
    void hold_object(RXSTRING image);
    void discard_object();

    // Exit handlers the engine calls.
    LONG halt_exit(LONG code, LONG sub, PEXIT parm);
    LONG io_exit(LONG code, LONG sub, PEXIT parm);

    // Engine calls and run-phase reports since start-up (the status line
    // shows only the last).
    int run_count() const { return run_count_; }
    int phase_count(int phase) const { return phase >= 0 && phase < 4 ? phase_counts_[phase] : 0; }

private:
    void execute();
    void run(const std::string& name, const std::string* source, const std::string* args);
    void run_from_disk_command();
    bool refuse_while_running();
    void open_error(int err, const std::string& path);
    bool append_object(int fd);
    bool write_source_atomically(const std::string& bytes);
    void new_program();
    void set_program_title();
    void reset_error();

    WorkbenchView* view_;
    WorkbenchState state_;
    WorkbenchSettings settings_;
    int run_count_ = 0;
    int phase_counts_[4] = {};
};

}  // namespace orvane
