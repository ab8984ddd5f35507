// The main window of the workbench.
//
// Menus and actions are made in one place (build_menus) from the command
// numbers of options.h; every action ends in command(), which handles the
// window's own commands (edit, fonts, view, help) and passes the rest to the
// Workbench. Popups update their items as they open, as the program state
// allows.
#include "workbench/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include "console/qt_window_binding.h"
#include "platform/window_messages.h"
#include "workbench/editor.h"
#include "workbench/find_dialog.h"
#include "workbench/fonts.h"
#include "workbench/option_dialogs.h"
#include "workbench/options.h"
#include "workbench/print_job.h"
#include "workbench/settings.h"

namespace orvane {
namespace {

// Joins the program editor, the menus and the status strip to the Workbench, which calls back into
// the window for text, boxes, cursor and title. Control arrives by menu actions and shortcuts, by
// engine and console messages through window_message, and by Qt events such as close and drop.
// Work that must not start inside the current handler is queued with post_command, post_atom_exec
// or request_close. Fonts, view switches, recent files and window place are read from the settings
// at construction and written back as they change or as the window closes.
BoxHook box_hook;
PathHook path_hook;

constexpr uint32_t WM_COMMAND = 0x0111;   // a menu command posted to the window
constexpr uintptr_t VK_F4 = 0x73;
constexpr uint32_t WM_EDITOR_LINE = zw::WM_USER + 126;  // and +127: the caret's line
constexpr uint32_t WM_CONSOLE_WINDOW_CLOSED = zw::WM_USER + 31;
constexpr int kStatusMinChars = 64;  // the status strip is at least this many average characters wide
constexpr int kDefaultTabs = 5;
constexpr const char* kFileFilter =
    "REXX Files (*.REX *.rex);;Command Files (*.CMD *.cmd);;Text Files (*.TXT *.txt);;All Files (*)";

QString from_bytes(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }
std::string to_bytes(const QString& text) {
    QByteArray b = text.toLocal8Bit();
    return std::string(b.constData(), size_t(b.size()));
}

// Windows line breaks in the system's texts become plain ones on screen.
QString box_text(const std::string& text) {
    QString s = from_bytes(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

}  // namespace

// The hook is shared by all windows of the process. While it tests false, message_box shows a real
// box.
void set_box_hook(BoxHook hook) { box_hook = std::move(hook); }
// The hook stands in for both file dialogs; its first argument is true for saving and false for
// opening.
void set_path_hook(PathHook hook) { path_hook = std::move(hook); }

// The help pages beside the program, where the build copies them; the
// source tree the program was built from only when they are not there.
QString help_directory() {
    // The presence of index.html alone decides which directory is used, so a help copy without it
    // counts as absent.
    QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
    if (QFileInfo::exists(beside + QStringLiteral("/index.html"))) return beside;
    return QStringLiteral(ORVANE_SOURCE_HELP_DIR);
}

MainWindow::MainWindow() {
    setObjectName("Orvane");
    setAcceptDrops(true);
    editor_ = new ProgramEditor(this);
    setCentralWidget(editor_);
    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_->setMinimumWidth(fontMetrics().averageCharWidth() * kStatusMinChars);
    status_->setContentsMargins(3, 1, 3, 1);
    statusBar()->addWidget(status_, 1);
    statusBar()->setSizeGripEnabled(true);

    // build_menus ends by updating the File and Run menus from the workbench's state and settings,
    // so the workbench has to exist first. The check marks set further down need the actions that
    // build_menus creates.
    workbench_ = std::make_unique<Workbench>(this);
    search_ = new SearchCommands(this, editor_, this);
    printer_ = std::make_unique<ProgramPrinter>(this, this);
    build_menus();

    editor_->set_tab_stops(read_number(kExecOptions, "EditTabs", kDefaultTabs));
    editor_->set_colouring(read_number(kOrvaneSection, "SyntaxColours", 1) != 0);
    editor_->set_line_numbers(read_number(kOrvaneSection, "LineNumbers", 1) != 0);
    editor_->set_error_marking(read_number(kOrvaneSection, "MarkErrorLine", 1) != 0);
    // setChecked does not emit triggered, so bringing the ticks in line with the editor runs no
    // command and writes no setting.
    actions_[IDM_VIEW_COLOURS]->setChecked(editor_->colouring());
    actions_[IDM_VIEW_LINENUMBERS]->setChecked(editor_->line_numbers());
    actions_[IDM_VIEW_ERRORMARK]->setChecked(read_number(kOrvaneSection, "MarkErrorLine", 1) != 0);

    // The editor font: a description, else a stock number (0 reads as 11).
    FontDescription d;
    std::string source_font = read_text(kExecOptions, "SourceFont", "");
    // SourceFont holds either a description or a stock number. A value such as "11" has no face
    // name, fails to parse and is then read as a number in the other branch.
    if (parse_font_description(source_font, &d)) {
        d.pitch_and_family = 1;
        editor_->setFont(font_from_description(d));
        custom_font_ = true;
    } else {
        editor_stock_ = read_number(kExecOptions, "SourceFont", kDefaultEditorStock);
        if (editor_stock_ == 0) editor_stock_ = kDefaultEditorStock;
        apply_editor_font();
    }
    console_stock_ = read_number(kExecOptions, "ConsoleFont", kStockOemFixed);
    same_as_edit_ = read_number(kExecOptions, "SameStockFonts", 1) != 0;
    editor_->set_tab_stops(read_number(kExecOptions, "EditTabs", kDefaultTabs));

    // The window's own blocked flag is tested, not the editor's. set_editor_text raises it while
    // it loads a program, so a load does not count as an edit, yet other listeners of the editor
    // still hear the change.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (!signalsBlocked()) workbench_->editor_changed();
    });
    connect(editor_, &ProgramEditor::key_released, this,
            [this](int line) { set_status("Editing Line " + std::to_string(line) + "."); });
    // Another program can change the clipboard at any moment, so Paste is updated here and not
    // just when the Edit menu opens.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { update_edit_menu(); });
    // These connections belong to the document and not to the editor; an editor given a different
    // document would leave Undo and Redo following the old one.
    connect(editor_->document(), &QTextDocument::undoAvailable, actions_[IDM_UNDO], &QAction::setEnabled);
    connect(editor_->document(), &QTextDocument::redoAvailable, actions_[IDM_REDO], &QAction::setEnabled);

    std::string recent = read_text(kOrvaneSection, "RecentFiles", "");
    // The paths are kept in one setting, parted by line feeds. Skipping empty parts makes an
    // absent setting an empty list instead of a list with one nameless file.
    recent_files_ = from_bytes(recent).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    update_recent_menu();

    workbench_->state().display_name = "Untitled";
    set_title("(untitled) Orvane Program");
    restore_geometry();
    atom_exec_message_ = zw_register_message(zw::kRxAtomExecMessage);
    // From here on messages can reach window_message, which uses the workbench and the search
    // commands, so the binding is made after both.
    binding_ = std::make_unique<zwqt::WindowBinding>(
        this, zw::kWorkbenchClass,
        [this](uint32_t message, uintptr_t wparam, intptr_t lparam) { return window_message(message, wparam, lparam); });
    // handle() gives 0 until the binding exists, so the registration with the engine comes last.
    // main ends the program at once when the window has not started.
    started_ = workbench_->register_with_engine();
}

// Gives 0 before the binding is made and after the destructor has dropped it; post_atom_exec tests
// for that.
ZwHandle MainWindow::handle() const { return binding_ ? binding_->handle() : 0; }

ZwHandle MainWindow::console_window() {
    // The cached handle is reused while zw_is_window confirms it. Otherwise the console is looked
    // up again by its class, and the answer replaces the cache even when no window was found, so
    // callers test the result for zero.
    if (console_ && zw_is_window(console_)) return console_;
    console_ = zw_find_window(zw::kConsoleClass, nullptr);
    return console_;
}

intptr_t MainWindow::window_message(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Just the run phase and error report messages carry a text pointer in lparam. For the others
    // it may be a plain number, such as the caret's line, and must not be read through.
    const char* text = reinterpret_cast<const char*>(lparam);
    // The message number is handed out at run time, so it cannot be a case label below. The test
    // against 0 keeps an unregistered number from matching message 0.
    if (message == atom_exec_message_ && atom_exec_message_ != 0) {
        auto it = atoms_.find(wparam);
        if (it == atoms_.end()) {
            message_box(BoxKind::Error, Buttons::Ok,
                        "ORV503: Unable to GlobalGetAtomName( " + std::to_string(wparam) +
                            " ) of EXECMESSAGE REXX Procedure.",
                        "Orvane");
            return 0;
        }
        // The text is copied out and its entry erased before the run starts, so an atom serves
        // once and nothing that happens during the run can upset the iterator.
        std::string program = it->second;
        atoms_.erase(it);
        workbench_->atom_exec(program);
        return 0;
    }
    switch (message) {
    case zw::WM_RX_RUN_PHASE:
        workbench_->run_phase(int(wparam), text ? text : "");
        return 0;
    case zw::WM_RX_FRONT_QUERY:
        return workbench_->state().batch_mode ? 1 : 0;
    case zw::WM_RX_ERROR_REPORT:
        if (text) workbench_->error_report(text);
        return 0;
    case zw::WM_RX_CONSOLE_WINDOW:
    case WM_CONSOLE_WINDOW_CLOSED:
        // Both messages bring the handle to remember in wparam. A zero clears the cache, and
        // console_window searches again when next asked.
        console_ = ZwHandle(wparam);
        return 0;
    case WM_EDITOR_LINE:
    case WM_EDITOR_LINE + 1:
        set_status("Editing Line " + std::to_string(lparam) + ".");
        return 0;
    case zw::WM_CHAR:
        workbench_->key_character(int(wparam));
        return 0;
    case zw::WM_KEYDOWN:
        // Help and the console focus act at once, while the other keys are queued, so this message
        // has returned before their command begins.
        if (wparam == zw::VK_F1) context_help();
        else if (wparam == zw::VK_F3) post_command(IDM_FINDNEXT);
        else if (wparam == VK_F4) post_command(IDM_FINDPREV);
        else if (wparam == zw::VK_F5) post_command(IDM_EXECUTE);
        else if (wparam == zw::VK_F6) post_console_key(0);
        return 0;
    case WM_COMMAND:
        // Just the low 16 bits hold the command number: 0x100CE gives 0xCE, which is 206. An id
        // from here is therefore never negative and cannot set off the refusal in command().
        command(int(wparam & 0xFFFF));
        return 0;
    case zw::WM_CLOSE:
        // Goes through closeEvent, so the workbench can still refuse.
        close();
        return 0;
    default:
        return 0;
    }
}

MainWindow::~MainWindow() {
    // Does nothing after an accepted close, which has already stored the rectangle and cleared it,
    // unless the window has moved or changed size since.
    store_geometry();
    delete search_;  // its dialog before the editor it marks
    search_ = nullptr;
    // The binding goes before the workbench, so that no message can arrive in window_message when
    // the workbench is gone.
    binding_.reset();
    workbench_.reset();
    // The help window is made without a parent, so Qt does not delete it along with this window.
    // It is null if help was never opened.
    delete help_;
}

// Makes a menu item whose trigger ends in command(id) and files it in actions_ under that id. The
// update methods and view_command look items up there without a test, so an id they use has to be
// added here first.
QAction* MainWindow::add(QMenu* menu, int id, const QString& text, const QKeySequence& key) {
    QAction* a = menu->addAction(text);
    a->setData(id);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    connect(a, &QAction::triggered, this, [this, id] { command(id); });
    actions_[id] = a;
    return a;
}

void MainWindow::build_menus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(tr("&File"));
    add(file, IDM_NEW, tr("&New"), QKeySequence::New);
    add(file, IDM_OPEN, tr("&Open..."), QKeySequence::Open);
    add(file, IDM_SAVE, tr("&Save"), QKeySequence::Save);
    add(file, IDM_SAVEAS, tr("Save &As..."));
    add(file, IDM_SAVEOBJECT, tr("Save with O&bject"));
    add(file, IDM_PRINT, tr("&Print"));
    recent_ = file->addMenu(tr("&Recent Files"));
    file->addSeparator();
    add(file, IDM_EXIT, tr("E&xit"));

    QMenu* edit = bar->addMenu(tr("&Edit"));
    // Undo and Redo start gray because a new document has nothing to undo; the undoAvailable and
    // redoAvailable signals switch them from then on.
    add(edit, IDM_UNDO, tr("&Undo"), QKeySequence(Qt::ALT | Qt::Key_Backspace))->setEnabled(false);
    add(edit, IDM_REDO, tr("&Redo"), QKeySequence::Redo)->setEnabled(false);
    edit->addSeparator();
    add(edit, IDM_CUT, tr("Cu&t"), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    add(edit, IDM_COPY, tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    add(edit, IDM_PASTE, tr("&Paste"), QKeySequence(Qt::SHIFT | Qt::Key_Insert))->setEnabled(false);
    add(edit, IDM_CLEAR, tr("&Delete"))->setEnabled(false);
    edit->addSeparator();
    add(edit, IDM_SELECTALL, tr("&Select All"));

    QMenu* search = bar->addMenu(tr("&Search"));
    add(search, IDM_FIND, tr("&Find..."));
    add(search, IDM_REPLACE, tr("&Replace..."));

    QMenu* options = bar->addMenu(tr("&Options"));
    add(options, IDM_OPTIONS, tr("&Execution..."));
    add(options, IDM_OUTPUTOPTIONS, tr("&Output..."));
    add(options, IDM_APIOPTIONS, tr("&API..."));
    options->addSeparator();
    QMenu* edit_font = options->addMenu(tr("Edit &Font..."));
    add(edit_font, IDM_FONT_OEM, tr("OEM Font"))->setCheckable(true);
    add(edit_font, IDM_FONT_ANSI, tr("ANSI Font"))->setCheckable(true);
    add(edit_font, IDM_FONT_SYSTEM, tr("System Font"))->setCheckable(true);
    add(edit_font, IDM_FONT_DEVICE, tr("Device Default"))->setCheckable(true);
    edit_font->addSeparator();
    add(edit_font, IDM_CHOOSEFONT, tr("Choose..."));
    QMenu* io_font = options->addMenu(tr("I/O Fon&t..."));
    add(io_font, IDM_IOFONT_SAME, tr("Same As Edit"))->setCheckable(true);
    add(io_font, IDM_IOFONT_OEM, tr("OEM"))->setCheckable(true);
    add(io_font, IDM_IOFONT_ANSI, tr("ANSI"))->setCheckable(true);
    add(io_font, IDM_IOFONT_SYSTEM, tr("System"))->setCheckable(true);
    add(io_font, IDM_IOFONT_DEVICE, tr("Device Default"))->setCheckable(true);
    io_font->addSeparator();
    add(io_font, IDM_CHOOSEIOFONT, tr("Choose..."));

    QMenu* view = bar->addMenu(tr("&View"));
    add(view, IDM_VIEW_COLOURS, tr("Syntax &Colours"))->setCheckable(true);
    add(view, IDM_VIEW_LINENUMBERS, tr("&Line Numbers"))->setCheckable(true);
    add(view, IDM_VIEW_ERRORMARK, tr("Mark &Error Line"))->setCheckable(true);

    QMenu* run = bar->addMenu(tr("&Run"));
    // The key named after the tab is just shown in the menu. The QShortcut made further down is
    // what answers it.
    add(run, IDM_EXECUTE, tr("E&xecute\tF5"));
    add(run, IDM_NOARGS, tr("&No ARG Prompts"));
    add(run, IDM_TRACE, tr("with &Trace"));
    add(run, IDM_SYNTAX, tr("Syntax &Check"));
    add(run, IDM_FROMDISK, tr("from &Disk File"))->setEnabled(false);
    run->addSeparator();
    add(run, IDM_SHOWIO, tr("Show I/&O Window"))->setEnabled(false);
    run->addSeparator();
    add(run, IDM_STOP, tr("Sto&p Execution\tCtrl+C"))->setEnabled(false);

    QMenu* help = bar->addMenu(tr("&Help"));
    add(help, IDM_HELP_CONTENTS, tr("&Contents"));
    add(help, IDM_HELP_LEARN, tr("&Learn"));
    add(help, IDM_HELP_MESSAGES, tr("&Messages"));
    add(help, IDM_HELP_API32, tr("&API to use REXX"));
    add(help, IDM_HELP_USING, tr("&Using Help"));
    help->addSeparator();
    add(help, IDM_ABOUT, tr("A&bout Zendrik Rexx..."));

    // The order counts: set_run_menus_enabled switches entries 0 to 2, which are File, Edit and
    // Search, and leaves Options and Run alone.
    menus_[0] = file;
    menus_[1] = edit;
    menus_[2] = search;
    menus_[3] = options;
    menus_[4] = run;
    connect(file, &QMenu::aboutToShow, this, [this] { update_file_menu(); });
    connect(edit, &QMenu::aboutToShow, this, [this] {
        // The number behind the minus sign is not used, since command() meets every negative id
        // with the same box.
        if (workbench_->state().running) command(-IDM_UNDO);  // the ORV509 refusal
        update_edit_menu();
    });
    connect(options, &QMenu::aboutToShow, this, [this] { update_options_menu(); });
    connect(run, &QMenu::aboutToShow, this, [this] { update_run_menu(); });
    connect(edit_font, &QMenu::aboutToShow, this, [this] { update_font_menus(); });
    connect(io_font, &QMenu::aboutToShow, this, [this] { update_font_menus(); });

    // Keys of the editor and the window that have no menu item.
    auto key = [this](QKeySequence k, std::function<void()> f) {
        auto* s = new QShortcut(k, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, f);
    };
    // F5 and Ctrl+C work whatever state the Run menu was last shown in; the
    // workbench refuses or ignores them as its state requires. In the
    // editor, Ctrl+C copies.
    key(QKeySequence(Qt::Key_F5), [this] { post_command(IDM_EXECUTE); });
    key(QKeySequence(Qt::CTRL | Qt::Key_C), [this] {
        if (workbench_->state().running) post_command(IDM_STOP);
    });
    key(QKeySequence(Qt::Key_F1), [this] { context_help(); });
    key(QKeySequence(Qt::Key_F3), [this] { post_command(IDM_FINDNEXT); });
    key(QKeySequence(Qt::Key_F4), [this] { post_command(IDM_FINDPREV); });
    key(QKeySequence(Qt::Key_F6), [this] { post_console_key(0); });

    // Gives these menus a correct state before they are first opened. The Edit items got theirs
    // one by one as they were added.
    update_file_menu();
    update_run_menu();
    update_font_menus();
}

void MainWindow::update_file_menu() {
    const WorkbenchState& s = workbench_->state();
    actions_[IDM_SAVEOBJECT]->setVisible(workbench_->settings().save_object_always == 0);
    actions_[IDM_SAVEAS]->setEnabled(!s.run_from_disk);
}

// Copy needs just a selection, while Cut, Delete and Paste also need an editor that can be written
// to. Called when the Edit menu opens and when the clipboard changes.
void MainWindow::update_edit_menu() {
    bool selection = editor_->textCursor().hasSelection();
    actions_[IDM_CUT]->setEnabled(selection && !editor_->isReadOnly());
    actions_[IDM_COPY]->setEnabled(selection);
    actions_[IDM_CLEAR]->setEnabled(selection && !editor_->isReadOnly());
    // Tests for text, so a clipboard that holds just a picture leaves Paste gray.
    actions_[IDM_PASTE]->setEnabled(!QApplication::clipboard()->text().isEmpty() && !editor_->isReadOnly());
    actions_[IDM_UNDO]->setEnabled(editor_->document()->isUndoAvailable());
    actions_[IDM_REDO]->setEnabled(editor_->document()->isRedoAvailable());
}

void MainWindow::update_options_menu() {
    bool idle = !workbench_->state().running;
    // The three option dialogs stay shut during a run; the font menus and their items are not
    // touched here.
    for (int id : {IDM_OPTIONS, IDM_OUTPUTOPTIONS, IDM_APIOPTIONS}) actions_[id]->setEnabled(idle);
}

// Most items need an idle workbench; Stop is the reverse and also needs halt_exit to be set. The
// F5 and Ctrl+C shortcuts do not look at these items, so graying one here does not stop its key.
void MainWindow::update_run_menu() {
    const WorkbenchState& s = workbench_->state();
    const WorkbenchSettings& set = workbench_->settings();
    actions_[IDM_NOARGS]->setEnabled(!s.running);
    actions_[IDM_SYNTAX]->setEnabled(!s.running);
    actions_[IDM_FROMDISK]->setEnabled(!s.running && !s.file_path.empty());
    actions_[IDM_EXECUTE]->setEnabled(!s.running && !s.run_from_disk);
    actions_[IDM_TRACE]->setEnabled(!s.running && set.trace_on != 0);
    actions_[IDM_STOP]->setEnabled(s.running && set.halt_exit != 0);
    ZwHandle console = console_window();
    // The handle is tested before its show state is asked for. A console that is already open on
    // screen leaves the item gray, as there is nothing to bring back.
    actions_[IDM_SHOWIO]->setEnabled(console && zw_show_state(console) == ZW_MINIMIZED);
}

void MainWindow::update_font_menus() {
    // The array follows the order of the command numbers, which must be consecutive in both menus.
    // An editor stock number of 16 matches at k = 2 and ticks System Font. With a custom font no
    // entry of the edit menu is ticked.
    const int stock[] = {kStockOemFixed, kStockAnsiFixed, kStockSystemFixed, kStockDeviceDefault};
    for (int k = 0; k < 4; ++k) {
        actions_[IDM_FONT_OEM + k]->setChecked(!custom_font_ && editor_stock_ == stock[k]);
        actions_[IDM_IOFONT_OEM + k]->setChecked(console_stock_ == stock[k]);
    }
    actions_[IDM_IOFONT_SAME]->setChecked(same_as_edit_);
}

void MainWindow::update_recent_menu() {
    recent_->clear();
    for (int k = 0; k < recent_files_.size() && k < kRecentFiles; ++k) {
        // The handler keeps its own copy of the path, so a later change to the list cannot alter
        // what this item opens. The number in front is its access key: the first entry starts with
        // "&1".
        QString path = recent_files_[k];
        QAction* a = recent_->addAction(QStringLiteral("&%1 %2").arg(k + 1).arg(path));
        connect(a, &QAction::triggered, this, [this, path] {
            if (workbench_->state().running) {
                command(-IDM_OPEN);  // refused while running
                return;
            }
            // Cancel leaves before load_file, so the text in the editor stays as it is.
            if (workbench_->save_prompt() == PromptResult::Cancel) return;
            workbench_->load_file(to_bytes(path));
        });
    }
    recent_->setEnabled(!recent_files_.isEmpty());
}

void MainWindow::remember_file(const std::string& path) {
    // The absolute path is what is compared, so one file reached by a relative and by a full name
    // gives a single entry. Removing before prepending moves a known file to the top: A, B, C
    // becomes C, A, B when C is remembered. Entries beyond kRecentFiles drop off the end.
    QString full = QFileInfo(from_bytes(path)).absoluteFilePath();
    recent_files_.removeAll(full);
    recent_files_.prepend(full);
    while (recent_files_.size() > kRecentFiles) recent_files_.removeLast();
    write_text(kOrvaneSection, "RecentFiles", to_bytes(recent_files_.join(QLatin1Char('\n'))));
    update_recent_menu();
}

void MainWindow::command(int id) {
    if (id < 0) {  // a popup opened during a run
        beep();
        message_box(BoxKind::Error, Buttons::Ok, "ORV509: A Rexx Program is running\r\nWait for its completion.",
                    "Orvane");
        return;
    }
    switch (id) {
    case IDM_UNDO: editor_->undo(); break;
    case IDM_REDO: editor_->redo(); break;
    case IDM_CUT:
        editor_->cut();
        // Nothing is selected after a cut, so both items turn gray now instead of at the next
        // opening of the menu.
        actions_[IDM_CUT]->setEnabled(false);
        actions_[IDM_COPY]->setEnabled(false);
        break;
    case IDM_COPY: editor_->copy(); break;
    case IDM_PASTE: editor_->paste(); break;
    // A text cursor edits the document without regard to the editor's read-only flag, so the test
    // for that lies in update_edit_menu. The clipboard is not changed.
    case IDM_CLEAR: editor_->textCursor().removeSelectedText(); break;
    case IDM_SELECTALL: editor_->selectAll(); break;
    case IDM_HELP_CONTENTS: open_help(QStringLiteral("index.html")); break;
    case IDM_HELP_USING: open_help(QStringLiteral("using.html")); break;
    case IDM_HELP_LEARN: open_help(QStringLiteral("learn.html")); break;
    case IDM_HELP_MESSAGES: open_help(QStringLiteral("messages.html")); break;
    case IDM_HELP_API:
    case IDM_HELP_API32: open_help(QStringLiteral("api.html")); break;
    case IDM_ABOUT:
        message_box(BoxKind::Information, Buttons::Ok,
                    "Orvane, the REXX workbench of Zendrik Rexx.\r\nEngine: libtamrin.so", "About Zendrik Rexx");
        break;
    case IDM_OPTIONS:
    case IDM_APIOPTIONS:
        // The object is dropped before the dialog opens, so it is gone even if the user then
        // cancels. The output options skip this step and keep it.
        workbench_->discard_object();
        [[fallthrough]];
    case IDM_OUTPUTOPTIONS:
        open_options_dialog(id);
        break;
    case IDM_SHOWIO:
        // A console that is already on screen is left as it is. The box appears just when no
        // console window exists.
        if (ZwHandle console = console_window()) {
            if (zw_show_state(console) == ZW_MINIMIZED)
                if (QWidget* w = zwqt::WindowBinding::widget_of(console)) w->showNormal();
        } else {
            message_box(BoxKind::Information, Buttons::Ok, "Output Not Available", "Orvane");
        }
        break;
    case IDM_PRINT: {
        // The job holds the editor's current text, saved or not, and the tab and heading settings
        // as they stand at this moment.
        PrintRequest job{editor_->program_text(), workbench_->state().display_name, editor_->font(),
                         read_number(kExecOptions, "EditTabs", kDefaultTabs),
                         read_number(kExecOptions, "PrintHeadAndFoot", 0) != 0};
        printer_->print(job);
        break;
    }
    case IDM_PRINTSETUP: printer_->setup(); break;
    case IDM_FIND:
    case IDM_REPLACE:
    case IDM_FINDNEXT:
    case IDM_FINDPREV: search_->command(id); break;
    case IDM_VIEW_COLOURS:
    case IDM_VIEW_LINENUMBERS:
    case IDM_VIEW_ERRORMARK:
        view_command(id);
        break;
    default:
        // Both stock font menus are recognised by this one range, so their ids, Same As Edit
        // included, must lie within it and no other command may. What the window does not know
        // goes to the workbench.
        if (id >= IDM_FONT_OEM && id <= IDM_IOFONT_DEVICE) font_command(id);
        else if (id == IDM_CHOOSEFONT || id == IDM_CHOOSEIOFONT) font_command(id);
        else workbench_->command(id);
        break;
    }
}

void MainWindow::view_command(int id) {
    // Qt flips a checkable item before it emits triggered, so this is already the new state. A
    // command that arrives as a posted message flips nothing and just applies the present state
    // again.
    bool on = actions_[id]->isChecked();
    if (id == IDM_VIEW_COLOURS) {
        editor_->set_colouring(on);
        write_number(kOrvaneSection, "SyntaxColours", on);
    } else if (id == IDM_VIEW_LINENUMBERS) {
        editor_->set_line_numbers(on);
        write_number(kOrvaneSection, "LineNumbers", on);
    } else {
        editor_->set_error_marking(on);
        write_number(kOrvaneSection, "MarkErrorLine", on);
    }
}

void MainWindow::apply_editor_font() {
    editor_->setFont(stock_font(editor_stock_));
    // The tab stops are set again after each change of the editor's font, here, in the constructor
    // and in font_command. A new place that changes the font has to do the same.
    editor_->set_tab_stops(read_number(kExecOptions, "EditTabs", kDefaultTabs));
}

void MainWindow::tell_console_font() {
    // The message just tells the console to read its settings again, so the new font must be
    // written before this is called. Without a console nothing is sent, and the setting stays for
    // later.
    if (ZwHandle console = console_window()) zw_post_message(console, zw::WM_RX_REREAD_SETTINGS, zw::kRereadFont, 0);
}

void MainWindow::font_command(int id) {
    const int stock[] = {kStockOemFixed, kStockAnsiFixed, kStockSystemFixed, kStockDeviceDefault};
    if (id >= IDM_FONT_OEM && id <= IDM_FONT_DEVICE) {
        custom_font_ = false;
        // The position within the menu picks the stock number, so the array and the ids must keep
        // the same order.
        editor_stock_ = stock[id - IDM_FONT_OEM];
        apply_editor_font();
        write_number(kExecOptions, "SourceFont", editor_stock_);
        if (same_as_edit_) {
            console_stock_ = editor_stock_;
            write_number(kExecOptions, "ConsoleFont", console_stock_);
            tell_console_font();
        }
    } else if (id == IDM_IOFONT_SAME) {
        same_as_edit_ = !same_as_edit_;
        // A custom editor font has no stock number to hand over, so the console then keeps the one
        // it has.
        if (same_as_edit_ && !custom_font_) console_stock_ = editor_stock_;
        write_number(kExecOptions, "SameStockFonts", same_as_edit_ ? 1 : 0);
        write_number(kExecOptions, "ConsoleFont", console_stock_);
        tell_console_font();
    } else if (id >= IDM_IOFONT_OEM && id <= IDM_IOFONT_DEVICE) {
        console_stock_ = stock[id - IDM_IOFONT_OEM];
        same_as_edit_ = false;
        write_number(kExecOptions, "ConsoleFont", console_stock_);
        tell_console_font();
    } else if (id == IDM_CHOOSEFONT || id == IDM_CHOOSEIOFONT) {
        QFont start = editor_->font();
        if (id == IDM_CHOOSEIOFONT) {
            FontDescription d;
            std::string text = read_text(kExecOptions, "ConsoleFont", "");
            // A ConsoleFont that holds a stock number does not parse as a description, and the
            // dialog then starts from that stock font.
            start = parse_font_description(text, &d) ? font_from_description(d) : stock_font(console_stock_);
        }
        bool ok = false;
        QFont chosen = QFontDialog::getFont(&ok, start, this, tr("Font"), QFontDialog::MonospacedFonts);
        // Cancel leaves before any font or setting is touched.
        if (!ok) return;
        std::string text = font_description_text(description_of(chosen));
        if (id == IDM_CHOOSEFONT) {
            // The editor takes the chosen font itself; the text form is for the next start, when
            // the constructor parses it.
            editor_->setFont(chosen);
            editor_->set_tab_stops(read_number(kExecOptions, "EditTabs", kDefaultTabs));
            custom_font_ = true;
            write_text(kExecOptions, "SourceFont", text);
        } else {
            write_text(kExecOptions, "ConsoleFont", text);
            tell_console_font();
        }
    }
    // A click has already flipped the tick of the chosen item, which would untick a stock font
    // picked twice. Working the ticks out again from the fields puts that right.
    update_font_menus();
}

void MainWindow::open_help(const QString& page, const QString& anchor) {
    if (!help_) {
        help_ = new QTextBrowser;
        help_->setObjectName("help");
        // Closing the window just hides it, so help_ stays valid and the next call shows the same
        // browser again.
        help_->setAttribute(Qt::WA_DeleteOnClose, false);
        help_->setWindowTitle(tr("Orvane Help"));
        help_->setSearchPaths({help_directory()});
        help_->setOpenExternalLinks(false);
        help_->resize(640, 560);
    }
    QUrl url = QUrl::fromLocalFile(help_directory() + QLatin1Char('/') + page);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    help_->setSource(url);
    help_->show();
    help_->raise();
}

// Tries the most specific help first: the last error, then the word at the caret by its context
// number, by a page of its own name and by a link in the index. The index page is shown when none
// of them fits.
void MainWindow::context_help() {
    WorkbenchState& s = workbench_->state();
    if (s.last_error != 0) {
        // Errors below 101 have an anchor each, so 5 opens at "error5"; higher numbers such as 503
        // share the anchor "orv". The error is then cleared, so the next F1 looks at the word
        // under the caret.
        open_help(QStringLiteral("messages.html"),
                  s.last_error < 101 ? QStringLiteral("error%1").arg(s.last_error) : QStringLiteral("orv"));
        s.last_error = 0;
        s.last_error_line = 0;
        return;
    }
    QString word = editor_->word_at_caret();
    if (!word.isEmpty()) {
        // A setting named after the word can give it a context number; 0 stands for none and goes
        // on to the page names.
        int context = read_number(kOrvaneSection, to_bytes(word).c_str(), 0);
        if (context != 0) {
            // Help contexts name pages through the index's table.
            QFile map(help_directory() + QStringLiteral("/contexts.txt"));
            if (map.open(QIODevice::ReadOnly)) {
                while (!map.atEnd()) {
                    QList<QByteArray> f = map.readLine().trimmed().split(' ');
                    // A line counts if it has exactly two parts, number and page, with a single
                    // space between them. Without a match the search goes on below.
                    if (f.size() == 2 && f[0].toInt() == context) {
                        open_help(QString::fromLatin1(f[1]));
                        return;
                    }
                }
            }
        }
        QString page = word.toLower() + QStringLiteral(".html");
        if (QFileInfo::exists(help_directory() + QLatin1Char('/') + page)) {
            open_help(page);
            return;
        }
        // A page named otherwise is the one the index links to the word.
        QFile index(help_directory() + QStringLiteral("/index.html"));
        if (index.open(QIODevice::ReadOnly)) {
            QByteArray text = index.readAll();
            // The word is sought in capitals as the whole text of a link, together with the end of
            // the tag before it, so a longer word that contains it does not match.
            QByteArray link = QByteArray("\">") + word.toUpper().toLatin1() + QByteArray("</a>");
            qsizetype end = text.indexOf(link);
            qsizetype start = end < 0 ? -1 : text.lastIndexOf("href=\"", end);
            if (start >= 0) {
                // Takes what stands between the quotes; href=" is 6 characters long. With start at
                // 100 and the closing quote at 114, it copies 8 characters from 106, enough for
                // "say.html".
                open_help(QString::fromLatin1(text.mid(start + 6, end - start - 6)));
                return;
            }
        }
    }
    open_help(QStringLiteral("index.html"));
}

Answer MainWindow::message_box(BoxKind kind, Buttons buttons, const std::string& text, const std::string& title) {
    // With a hook set no box appears, and its answer is returned as it comes. The title is not
    // passed on.
    if (box_hook) return box_hook(kind, buttons, text);
    QMessageBox box(this);
    box.setWindowTitle(title.empty() ? QStringLiteral("Orvane") : from_bytes(title));
    box.setText(box_text(text));
    switch (kind) {
    case BoxKind::Error: box.setIcon(QMessageBox::Critical); break;
    case BoxKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxKind::Information: box.setIcon(QMessageBox::Information); break;
    case BoxKind::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (buttons == Buttons::Ok) box.setStandardButtons(QMessageBox::Ok);
    if (buttons == Buttons::YesNo) box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    if (buttons == Buttons::YesNoCancel)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (buttons == Buttons::OkCancel) box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
}

void MainWindow::beep() { QApplication::beep(); }

// The callbacks hold a pointer to this window, so the host must not outlive it. The dialogs here
// are modal and gone before open_options_dialog returns.
OptionsHost MainWindow::options_host() {
    OptionsHost host;
    host.view = this;
    host.workbench = workbench_.get();
    host.console = [this] { return console_window(); };
    host.apply_tabs = [this](int tabs) { editor_->set_tab_stops(tabs); };
    host.help = [this](int) {
        // Without an index page the callback reports false and opens nothing, so the dialog learns
        // that no help was shown. The number it passes is not used.
        if (!QFileInfo::exists(help_directory() + QStringLiteral("/index.html"))) return false;
        open_help(QStringLiteral("index.html"));
        return true;
    };
    return host;
}

void MainWindow::open_options_dialog(int id) {
    std::unique_ptr<OptionDialog> dialog;
    if (id == IDM_OPTIONS) dialog = std::make_unique<ExecOptionsDialog>(options_host(), this);
    else if (id == IDM_OUTPUTOPTIONS) dialog = std::make_unique<OutputOptionsDialog>(options_host(), this);
    else dialog = std::make_unique<ApiOptionsDialog>(options_host(), this);
    dialog->exec();
    // The File menu depends on the settings, so it is brought up to date now and not just when it
    // next opens.
    update_file_menu();
}

std::string MainWindow::editor_text() { return editor_->program_text(); }

void MainWindow::set_editor_text(const std::string& text) {
    // Blocks this window and not the editor; the textChanged handler reads the flag. Signals of
    // the window itself, closed among them, would be lost meanwhile, so the block covers this one
    // call.
    blockSignals(true);
    editor_->set_program_text(text);
    blockSignals(false);
    set_status("Editing Line 1.");
}

void MainWindow::set_editor_enabled(bool enabled) { editor_->setEnabled(enabled); }
void MainWindow::set_editor_read_only(bool read_only) { editor_->setReadOnly(read_only); }
bool MainWindow::select_line(int line) { return editor_->select_line(line); }

void MainWindow::clear_selection() {
    // textCursor returns a copy, so the change has to be put back with setTextCursor. The caret
    // stays where it was.
    QTextCursor c = editor_->textCursor();
    c.clearSelection();
    editor_->setTextCursor(c);
}

void MainWindow::mark_error_line(int line) { editor_->set_error_line(line); }
void MainWindow::focus_editor() { editor_->setFocus(); }
void MainWindow::set_title(const std::string& title) { setWindowTitle(from_bytes(title)); }
std::string MainWindow::title() { return to_bytes(windowTitle()); }

void MainWindow::set_status(const std::string& text) {
    // Text beyond kStatusChars is cut off.
    status_->setText(from_bytes(text.substr(0, kStatusChars)));
    // Draws at once, so the message is seen even if the caller keeps the event loop waiting.
    status_->repaint();
}

void MainWindow::set_run_menus_enabled(bool enabled) {
    for (int k = 0; k < 3; ++k) menus_[k]->menuAction()->setEnabled(enabled);
}

void MainWindow::set_wait_cursor(bool on) {
    if (on) {
        // Calls may nest: for on, on, off, off the first sets the cursor and the last restores it.
        // An off without an on is ignored, which keeps the count from going below zero.
        if (wait_depth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (wait_depth_ > 0 && --wait_depth_ == 0) {
        QApplication::restoreOverrideCursor();
    }
}

// User input is handled too, so a command or a close can run before this returns, and the caller
// must be ready for changed state.
void MainWindow::process_events() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void MainWindow::post_command(int id) {
    // Runs from the event loop after the current handler has returned. If the window is destroyed
    // first, Qt drops the call.
    QMetaObject::invokeMethod(this, [this, id] { command(id); }, Qt::QueuedConnection);
}

void MainWindow::post_atom_exec(const std::string& text) {
    // The text waits under an atom number that the posted message carries.
    uintptr_t atom = next_atom_++;
    // The entry is made before the message is posted, because window_message looks it up by the
    // number in wparam.
    atoms_[atom] = text;
    // Without a window handle, or when posting fails, the entry is taken back so that it does not
    // linger, and the run goes through Qt's own queue. Either way it starts after this call
    // returns.
    if (!handle() || !zw_post_message(handle(), atom_exec_message_, atom, 0)) {
        atoms_.erase(atom);
        QMetaObject::invokeMethod(this, [this, text] { workbench_->atom_exec(text); }, Qt::QueuedConnection);
    }
}

void MainWindow::request_close() {
    // Queued, so that the window does not close underneath the code that asks for it.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

// Returns false on cancel or an empty answer and then leaves *path as it was; on success *path is
// replaced. The path passed in is where the dialog starts.
bool MainWindow::choose_save_path(std::string* path) {
    QString chosen;
    if (path_hook) {
        chosen = from_bytes(path_hook(true, *path));
    } else {
        QFileDialog dialog(this, tr("Save As"), from_bytes(*path), QString::fromLatin1(kFileFilter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog takes the name of an existing file without a question, so a true result does
        // not mean the user agreed to overwrite it.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // A name typed without an extension gets one: "test" becomes "test.rex". An answer from
        // the hook is used as given.
        dialog.setDefaultSuffix(QStringLiteral("rex"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty()) return false;
    *path = to_bytes(chosen);
    return true;
}

bool MainWindow::choose_open_path(std::string* path) {
    QString chosen = path_hook ? from_bytes(path_hook(false, *path))
                               : QFileDialog::getOpenFileName(this, tr("Open"), from_bytes(*path),
                                                              QString::fromLatin1(kFileFilter));
    // As with saving, a cancelled dialog leaves *path untouched.
    if (chosen.isEmpty()) return false;
    *path = to_bytes(chosen);
    return true;
}

// Returns false when there is no console. Key 0 stands for no character and brings the console to
// the front; any other key is posted to it as a typed character.
bool MainWindow::post_console_key(int key) {
    ZwHandle console = console_window();
    if (!console) return false;
    if (key == 0) {  // F6: the console gets the focus
        if (QWidget* w = zwqt::WindowBinding::widget_of(console)) {
            w->show();
            w->raise();
            w->activateWindow();
        }
        return true;
    }
    return zw_post_message(console, zw::WM_CHAR, uintptr_t(key), 0) != 0;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The workbench may refuse, and the window then stays open with nothing stored.
    if (workbench_->close_requested()) {
        store_geometry();
        // The help window stands on its own and would otherwise stay on screen.
        if (help_) help_->close();
        event->accept();
        // main connects this to quit, as it has switched off quitting with the last window;
        // without the signal the program would run on unseen.
        emit closed();
    } else {
        event->ignore();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The event comes on losing the focus as well, so the second test lets just the gain through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) workbench_->window_focused();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Moves while minimised or maximised are passed over, so the rectangle stays that of the
    // normal window. resizeEvent keeps the same rule.
    if (windowState() == Qt::WindowNoState) normal_rect_ = frameGeometry();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (windowState() == Qt::WindowNoState) normal_rect_ = frameGeometry();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    // Each local file is posted as a run of its own, by the same route as a program named on the
    // command line. Other URLs are skipped, even though dragEnterEvent lets them in.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) post_atom_exec(quote_path(to_bytes(url.toLocalFile())));
    event->acceptProposedAction();
}

void MainWindow::restore_geometry() {
    int l, t, w, h;
    bool size_ok = false;
    // With LastPosition at 0, or a rectangle that does not parse, the window gets a default size
    // and its place is left to the system. A rectangle whose size is not usable still sets the
    // position.
    if (read_number(kExecOptions, "LastPosition", 1) != 0 &&
        parse_window_rect(read_text(kExecOptions, "MainWndRect", ""), &l, &t, &w, &h, &size_ok)) {
        if (size_ok) resize(w, h);
        move(l, t);
    } else {
        resize(720, 520);
    }
}

void MainWindow::store_geometry() {
    // A window closed while minimised or maximised writes nothing, so the stored rectangle from
    // before remains.
    if (windowState() != Qt::WindowNoState || normal_rect_.isNull()) return;
    QRect r = normal_rect_;
    // QRect::right() is the last column inside, so 1 is added to store the edge: left 100 and
    // width 720 give right() 819 and the stored value 820. The bottom is treated alike.
    write_text(kExecOptions, "MainWndRect",
               std::to_string(r.left()) + " " + std::to_string(r.top()) + " " + std::to_string(r.right() + 1) +
                   " " + std::to_string(r.bottom() + 1));
    // Marks the rectangle as stored, so the call from the destructor after closeEvent does not
    // write it twice.
    normal_rect_ = QRect();
}

}  // namespace orvane
