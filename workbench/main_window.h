// The workbench's main window: menu, editor, status strip, keys, dropped
// files and the help viewer. The window does what the Workbench asks of a
// view and passes every command on to it; it holds no program state.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <map>
#include <functional>
#include <memory>
#include <string>

#include "platform/window_table.h"
#include "workbench/workbench.h"

namespace zwqt {
class WindowBinding;
}

class QAction;
class QMenu;
class QTextBrowser;

namespace orvane {

class ProgramEditor;
class ProgramPrinter;
class SearchCommands;
struct OptionsHost;

// Answers message boxes in place of the user (tests install one).
using BoxHook = std::function<Answer(BoxKind, Buttons, const std::string& text)>;
void set_box_hook(BoxHook hook);
// Answers the file dialogs in place of the user: the path, or "" for Cancel.
using PathHook = std::function<std::string(bool save, const std::string& start)>;
void set_path_hook(PathHook hook);

// Where the help pages are: the "help" folder beside the program, else the
// source tree's docs/help.
QString help_directory();

class MainWindow : public QMainWindow, public WorkbenchView {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    Workbench& workbench() { return *workbench_; }
    ProgramEditor* editor() const { return editor_; }
    QString status_text() const { return status_->text(); }
    QAction* action(int command) const { return actions_.value(command); }
    QTextBrowser* help_browser() const { return help_; }
    SearchCommands* search() const { return search_; }
    ProgramPrinter* printing() const { return printer_.get(); }
    // Whether start-up succeeded (the registrations with the engine).
    bool started() const { return started_; }
    // The window's handle in the process's window table.
    ZwHandle handle() const;
    // A message sent or posted to the window through the table.
    intptr_t window_message(uint32_t message, uintptr_t wparam, intptr_t lparam);

    // WorkbenchView
    Answer message_box(BoxKind kind, Buttons buttons, const std::string& text, const std::string& title) override;
    void beep() override;
    std::string editor_text() override;
    void set_editor_text(const std::string& text) override;
    void set_editor_enabled(bool enabled) override;
    void set_editor_read_only(bool read_only) override;
    bool select_line(int line) override;
    void clear_selection() override;
    void mark_error_line(int line) override;
    void focus_editor() override;
    void set_title(const std::string& title) override;
    std::string title() override;
    void set_status(const std::string& text) override;
    void set_run_menus_enabled(bool enabled) override;
    void set_wait_cursor(bool on) override;
    void process_events() override;
    void post_command(int command) override;
    void post_atom_exec(const std::string& text) override;
    void request_close() override;
    bool choose_save_path(std::string* path) override;
    bool choose_open_path(std::string* path) override;
    void remember_file(const std::string& path) override;
    bool post_console_key(int key) override;
    // The settings and windows an option dialog works with.
    OptionsHost options_host();

signals:
    // The window accepted a close: the workbench ends (its console with it).
    void closed();

public slots:
    void command(int id);
    void context_help();
    void open_help(const QString& page, const QString& anchor = QString());

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build_menus();
    QAction* add(QMenu* menu, int id, const QString& text, const QKeySequence& key = QKeySequence());
    void update_file_menu();
    void update_edit_menu();
    void update_options_menu();
    void update_run_menu();
    void update_font_menus();
    void update_recent_menu();
    void font_command(int id);
    void open_options_dialog(int id);
    void view_command(int id);
    void apply_editor_font();
    void tell_console_font();
    void restore_geometry();
    void store_geometry();

    ZwHandle console_window();

    std::unique_ptr<Workbench> workbench_;
    std::unique_ptr<zwqt::WindowBinding> binding_;
    ZwHandle console_ = 0;                  // learnt from the console, else found by class
    uint32_t atom_exec_message_ = 0;        // the registered "RxAtomExec"
    std::map<uintptr_t, std::string> atoms_;  // texts posted with "RxAtomExec", by atom
    uintptr_t next_atom_ = 0xC000;
    ProgramEditor* editor_ = nullptr;
    QLabel* status_ = nullptr;
    QTextBrowser* help_ = nullptr;
    SearchCommands* search_ = nullptr;  // Find, Replace, F3 and F4
    std::unique_ptr<ProgramPrinter> printer_;
    QMap<int, QAction*> actions_;
    QMenu* menus_[5] = {};  // File, Edit, Search, Options, Run
    QMenu* recent_ = nullptr;
    QStringList recent_files_;
    QRect normal_rect_;
    int editor_stock_ = kDefaultEditorStock;
    bool custom_font_ = false;
    int console_stock_ = 10;
    bool same_as_edit_ = true;
    int wait_depth_ = 0;
    bool started_ = false;
    static constexpr int kDefaultEditorStock = 11;
};

}  // namespace orvane
