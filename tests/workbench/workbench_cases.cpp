// The workbench with the real engine and the real window, offscreen: runs,
// error reports, stopping, program files with object code, dropped files,
// the run-only load of large files, and the texts the workbench parses.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QProcess>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/window_messages.h"
#include "workbench/editor.h"
#include "workbench/fonts.h"
#include "workbench/main_window.h"
#include "workbench/options.h"
#include "workbench/settings.h"

using namespace orvane;

namespace {

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, so a check that
// looks for text in a program's output simply fails when the output was never written.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier content. The stream closes when the function returns, so the bytes are in
// the file before the next step loads or runs it.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The boxes a window showed, answered as told.
struct Boxes {
    // In the order shown. Cases clear it between steps, so that a later check sees only the boxes
    // of its own step.
    std::vector<std::string> texts;
    Answer question = Answer::Yes;     // YesNo boxes
    Answer prompt = Answer::No;        // YesNoCancel boxes
    // The hook keeps a pointer to this object, so a Boxes must outlive the window it serves. The
    // cases declare it before their MainWindow, which is therefore destroyed first. The destructor
    // removes the hook without restoring an earlier one, so only one Boxes may exist at a time.
    Boxes() {
        set_box_hook([this](BoxKind, Buttons b, const std::string& text) {
            texts.push_back(text);
            if (b == Buttons::YesNo) return question;
            if (b == Buttons::YesNoCancel) return prompt;
            return Answer::Ok;
        });
    }
    ~Boxes() { set_box_hook(nullptr); }
    // Matches a part of a text, so a case can look for a message number such as ORV509 without the
    // whole wording.
    bool any(const std::string& part) const {
        for (const auto& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

// Qt puts U+2029 between the lines of a selection instead of a newline, so comparing with plain
// text works only for a selection within one line.
std::string selected_text(MainWindow& w) { return w.editor()->textCursor().selectedText().toStdString(); }

}  // namespace

// Qt Test calls the private slots as test cases, initTestCase first. Each case builds its own
// windows, but all of them share dir_ and the settings store that main sets up. A setting written
// in one case is still there in the next, and the cases keep their file names apart.
class WorkbenchCases : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Gives a full path in the shared directory and creates nothing.
    std::string path(const char* name) { return (dir_.path() + "/" + name).toStdString(); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Written before the first window is built. No case below writes it again.
        write_number(kExecOptions, "SaveObjectAlways", 1);
    }

    void quiet_command_line_runs_and_exits_without_prompt() {
        // The real program: -E, a path with a blank, an argument text.
        std::string program = path("with blank.rex");
        // REXX joins the two terms of SAY with one blank, so the argument hello must give the line
        // "got hello".
        write_file(program, "parse arg a\nsay 'got' a\n");
        // The console's log shows what the console window showed.
        std::string log = path("console.log");
        // The child process inherits the environment set in main and so reads this same settings
        // store. The log settings must be in place before it starts.
        write_number(kExecOptions, "LoggingOn", 1);
        write_text(kExecOptions, "LogFileName", log);
        QProcess p;
        p.setProgram(QStringLiteral(ORVANE_PROGRAM));
        // The arguments go to the program without a shell, so the path stays one argument in spite
        // of its blank.
        p.setArguments({"-E", QString::fromStdString(program), "hello"});
        p.start();
        // A prompt would keep the process waiting with nobody to answer it. The wait would then
        // end after 20 seconds and return false, which fails the case.
        QVERIFY(p.waitForFinished(20000));
        // Switched off ahead of the checks below, because a failing check returns from the
        // function at once and would leave logging on for later cases.
        write_number(kExecOptions, "LoggingOn", 0);
        QCOMPARE(p.exitCode(), 0);
        // SAY writes to the console, so its text must turn up in the log and not in the standard
        // output of the process.
        QVERIFY(!p.readAllStandardOutput().contains("got hello"));
        QVERIFY2(read_file(log).find("got hello\n") != std::string::npos, read_file(log).c_str());
    }

    void execute_on_empty_editor_never_calls_the_engine() {
        Boxes boxes;
        MainWindow w;
        w.command(IDM_EXECUTE);
        QVERIFY(boxes.any("ORV550"));
        QCOMPARE(w.workbench().run_count(), 0);
    }

    void error_reports_select_their_line() {
        Boxes boxes;
        MainWindow w;
        w.set_editor_text("say 1\nsay 2\nsignal nowhere\nsay 4\n");
        w.command(IDM_EXECUTE);
        QCOMPARE(w.workbench().run_count(), 1);
        // The report is shown in two places: the box has its head, ending in a newline, and the
        // status line has the message that follows the colon and blank.
        QVERIFY(boxes.any("Error 16 on line 3 of Untitled\n"));
        QCOMPARE(selected_text(w), std::string("signal nowhere"));
        QCOMPARE(w.status_text(), QString("Label not found"));
        QCOMPARE(w.editor()->error_line(), 3);
        QCOMPARE(w.workbench().state().last_error, 16);

        // The same report for another program only shows the box; a line the
        // editor lacks selects nothing; error 4 selects without a box.
        struct Case {
            const char* report;
            bool box;
            const char* selected;
        } cases[] = {
            {"Error 16 on line 2 of OTHER: Label not found", true, ""},
            {"Error 16 on line 99 of Untitled: Label not found", true, ""},
            {"Error 4 on line 2 of untitled: Program interrupted", false, "say 2"},
            {"no colon-blank here", false, ""},
        };
        // The editor still holds the four-line program. The third report says "untitled" while the
        // window is "Untitled", and its line is still selected, so the case of the name does not
        // matter. The last report cannot be split and must change nothing.
        for (const Case& c : cases) {
            // Without this the selection left by the step before would be taken for the result of
            // this report.
            w.clear_selection();
            boxes.texts.clear();
            w.window_message(zw::WM_RX_ERROR_REPORT, 0, reinterpret_cast<intptr_t>(c.report));
            QCOMPARE(!boxes.texts.empty(), c.box);
            QCOMPARE(selected_text(w), std::string(c.selected));
        }
    }

    void stop_during_a_run_cancels_then_restores_the_title() {
        // A busy loop stops at a halt check; a PULL wait first gets Enter
        // from the console.
        for (const char* program : {"do forever\n  nop\nend\n", "pull answer\ndo forever\n  nop\nend\n"}) {
            Boxes boxes;
            MainWindow w;
            w.set_editor_text(program);
            const QString before = w.windowTitle();
            QString during, cancelled;
            bool console = false;
            // Must be armed before Execute, which returns only when the run is over. The timer can
            // fire in between because the window handles events during a run. The lambda may refer
            // to local variables since they live until after that call.
            QTimer::singleShot(150, &w, [&] {
                during = w.windowTitle();
                console = zw_find_window(zw::kConsoleClass, nullptr) != 0;
                w.command(IDM_EXECUTE);  // a second run is refused
                w.command(IDM_STOP);
                cancelled = w.windowTitle();
            });
            w.command(IDM_EXECUTE);
            QCOMPARE(during, before + " (RUNNING)");
            // Read inside the timer, straight after Stop. Once Execute has returned, the plain
            // title is back and this state can no longer be seen.
            QCOMPARE(cancelled, QString("Untitled (CANCELLED)"));
            QCOMPARE(w.windowTitle(), before);
            // rfind with position 0 tests whether the text starts with "pull".
            if (std::string(program).rfind("pull", 0) == 0) QVERIFY(console);  // PULL waits in the console
            QVERIFY(boxes.any("ORV509"));
            QVERIFY(!boxes.any("Error 4"));  // the halt report shows no box
            // The error number is recorded although no box reported it.
            QCOMPARE(w.workbench().state().last_error, 4);
            QCOMPARE(w.workbench().run_count(), 1);
        }
    }

    void closing_asks_as_the_state_requires() {
        {  // during a run: ORV510, Yes stops the program and closes after it
            Boxes boxes;
            MainWindow w;
            bool closed = false;
            connect(&w, &MainWindow::closed, [&] { closed = true; });
            w.set_editor_text("do forever\n  nop\nend\n");
            // The QVERIFY inside the lambda leaves only the lambda when it fails. The window must
            // still be open right after close(), as the program has yet to stop.
            QTimer::singleShot(100, &w, [&] {
                w.close();
                QVERIFY(!closed);
            });
            w.command(IDM_EXECUTE);
            QVERIFY(boxes.any("ORV510"));
            QCOMPARE(w.workbench().state().last_error, 4);
            // The closed signal may come only after Execute has returned, so this keeps handling
            // events until it arrives or the time limit passes.
            QTRY_VERIFY(closed);
        }
        // Edited text: the save prompt; Cancel keeps the window, No closes it.
        for (Answer answer : {Answer::Cancel, Answer::No}) {
            Boxes boxes;
            // Has to be set before close(), which shows the prompt and acts on the answer at once.
            boxes.prompt = answer;
            MainWindow w;
            bool closed = false;
            connect(&w, &MainWindow::closed, [&] { closed = true; });
            w.editor()->setPlainText("say 'edited'");
            w.close();
            QVERIFY(boxes.any("Save current changes: Untitled"));
            QCOMPARE(closed, answer == Answer::No);
        }
    }

    void nested_program_keeps_the_outer_run() {
        Boxes boxes;
        std::string inner = path("inner prog.rex");
        // The inner program leaves its trace in a file, which can be checked after both runs are
        // over.
        write_file(inner, "call lineout '" + path("inner.out") + "', 'inner ran'\n");
        MainWindow w;
        // This loop never ends by itself. It keeps the outer run alive until the poll below
        // cancels it.
        w.set_editor_text("do forever\n  nop\nend\n");
        bool running_after = false;
        std::string path_after;
        QTimer::singleShot(50, &w, [&] { w.post_atom_exec(quote_path(inner)); });
        // Once the nested run is over, the outer one is still running.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            // The outer loop cannot complete before it is cancelled, so the first completion
            // counted here can only be that of the nested run.
            if (w.workbench().phase_count(3) < 1) return;  // the nested run has finished
            poll.stop();
            // Copied now, while the outer program is still looping. After Execute returns, the
            // state would no longer show whether the nested run had disturbed it.
            running_after = w.workbench().state().running;
            path_after = w.workbench().state().file_path;
            w.workbench().state().cancelled = true;  // stops the loop whatever the flag says
        });
        poll.start(20);
        w.command(IDM_EXECUTE);
        QVERIFY(running_after);
        // The outer program came from the editor and has no file, so the path must be empty again
        // and not that of the inner program.
        QCOMPARE(path_after, std::string());
        QVERIFY(!w.workbench().state().run_from_disk);
        QCOMPARE(w.workbench().run_count(), 2);
        QVERIFY(read_file(path("inner.out")).find("inner ran") != std::string::npos);
    }

    void saved_object_code_is_used_without_compiling() {
        Boxes boxes;
        std::string program = path("objprog.rex");
        {
            MainWindow w;
            // Answers the file dialog of Save As. It is removed again after the save so that no
            // later dialog gets this path.
            set_path_hook([&](bool, const std::string&) { return program; });
            w.set_editor_text("say 'from object'\nexit 7\n");
            w.command(IDM_EXECUTE);
            QCOMPARE(w.workbench().phase_count(1), 1);
            QVERIFY(w.workbench().state().object.strptr);
            w.command(IDM_SAVEAS);
            set_path_hook(nullptr);
            QVERIFY(!w.workbench().state().edited);
            QVERIFY(!w.workbench().state().object_unsaved);
        }
        const std::string bytes = read_file(program);
        const std::string source = "say 'from object'\nexit 7\n";
        // The source is 25 bytes long, so the first 0x1A byte must be at offset 25 with at least
        // one byte of object code after it. A file of 27 bytes or more passes the size test.
        QVERIFY(bytes.size() > source.size() + 1 && bytes.find('\x1a') == source.size());  // then the object
        // A new window, so the object code it holds can only have come from the file.
        MainWindow w;
        QVERIFY(w.workbench().load_file(program));
        QCOMPARE(w.editor_text(), std::string("say 'from object'\nexit 7\n"));
        QVERIFY(w.workbench().state().object.strptr);
        w.command(IDM_EXECUTE);
        QCOMPARE(w.workbench().run_count(), 1);
        QCOMPARE(w.workbench().phase_count(2), 1);
        QCOMPARE(w.workbench().phase_count(1), 0);  // it did not compile
        // The exit code 7 is a result and not an error, so it brings up no box either.
        QVERIFY(boxes.texts.empty());
    }

    void dropped_files_run_one_after_another() {
        Boxes boxes;
        MainWindow w;
        w.set_editor_text("say 'edited program'\n");
        w.command(IDM_EXECUTE);
        // The edited program leaves its object code behind. The last check of this case needs
        // that, to show that the dropped files replaced it.
        QVERIFY(w.workbench().state().object.strptr);
        QList<QUrl> urls;
        for (const char* name : {"drop one.rex", "drop2.rex", "drop3.rex"}) {
            std::string p = path(name);
            write_file(p, "call lineout '" + p + ".out', 'ran'\n");
            urls.append(QUrl::fromLocalFile(QString::fromStdString(p)));
        }
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // In a real drag the drop arrives only at a widget that accepted the enter event, so both
        // events are sent, in that order.
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        // One run of the edited program and three of the dropped files. The wait allows for runs
        // that start after the drop event has returned.
        QTRY_COMPARE(w.workbench().run_count(), 4);
        for (const char* name : {"drop one.rex", "drop2.rex", "drop3.rex"})
            QCOMPARE(read_file(path(name) + ".out"), std::string("ran\n"));
        QVERIFY(boxes.texts.empty());
        // The last file is now the program, run from disk, and no image of
        // another program is held for it.
        QCOMPARE(w.workbench().state().file_path, path("drop3.rex"));
        QVERIFY(w.workbench().state().run_from_disk);
        QVERIFY(!w.workbench().state().object.strptr);
    }

    void bytes_round_trip() {
        Boxes boxes;
        std::string high;
        // The counter is an int because an unsigned char could never exceed 0xFF and the loop
        // would not end.
        for (int c = 0x80; c <= 0xFF; ++c) high += char(c);
        struct Case {
            const char* name;
            std::string bytes;
        } cases[] = {
            {"high.rex", "say '" + high + "'\n"},
            {"ctrlz.rex", "say 1\n\x1a"},
            {"crlf.rex", "say 1\r\nsay 2\r\n"},
            {"lf.rex", "say 1\nsay 2"},
            {"mixed.rex", "say 1\r\nsay 2\nsay 3\r\n"},
            {"lonecr.rex", "say 1\rsay 2\r\n"},
            {"nbsp.rex", "say '\xa0\t'\n"},
        };
        // Each file is loaded and saved without an edit and must come back byte for byte. This
        // covers a final 0x1A with no object code after it, a missing last newline, different line
        // ends in one file and a lone CR. The 0xA0 byte is there because Qt's plain text turns a
        // no-break space into a blank.
        for (const Case& c : cases) {
            std::string p = path(c.name);
            write_file(p, c.bytes);
            MainWindow w;
            QVERIFY(w.workbench().load_file(p));
            QVERIFY(w.workbench().save_file());
            QVERIFY2(read_file(p) == c.bytes, c.name);
        }
        QVERIFY(boxes.texts.empty());
    }

    void failed_save_leaves_the_original() {
        Boxes boxes;
        const std::string original = "say 'original'\n";
        std::string p = path("keep.rex");
        write_file(p, original);
        MainWindow w;
        QVERIFY(w.workbench().load_file(p));
        // Far more than the 4096 bytes allowed below, so the write is sure to fail part of the
        // way.
        w.editor()->setPlainText(QString(100000, 'x'));
        // A file size limit stops the write half-way (for every user, root too).
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        // Only the soft limit is lowered. A process without privileges could not raise the hard
        // limit again.
        small.rlim_cur = 4096;
        // By default this signal ends the process. When it is ignored, the write returns an error
        // that the save can report.
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        bool saved = w.workbench().save_file();
        // The limit applies to the whole process, so it is lifted before any check can return from
        // the function.
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!saved);
        QVERIFY(boxes.any("Error writing Source to"));
        QCOMPARE(read_file(p), original);
        // The text still counts as edited, since the file does not hold it.
        QVERIFY(w.workbench().state().edited);
        if (geteuid() != 0) {  // a read-only directory stops only other users
            boxes.texts.clear();
            chmod(dir_.path().toLocal8Bit().constData(), 0555);
            saved = w.workbench().save_file();
            // Restored before the checks, because later cases write their files in this directory.
            chmod(dir_.path().toLocal8Bit().constData(), 0755);
            QVERIFY(!saved);
            QVERIFY(boxes.any("ORV535"));
            QCOMPARE(read_file(p), original);
        }
        // No partly written file may remain beside the original. The Hidden flag is needed because
        // names that begin with a dot are otherwise left out.
        QCOMPARE(QDir(dir_.path()).entryList({".keep.rex.*"}, QDir::Hidden | QDir::Files).size(), 0);
    }

    void large_files_load_for_running_only() {
        std::string p = path("large.rex");
        std::string body = "say 'large' length(x)\n";
        while (body.size() <= kEditorMaximum) body += "x = 'padding padding padding padding padding'\n";
        write_file(p, body);
        struct Case {
            int pseudo;
            Answer answer;
            bool loaded;
            const char* box;
        } cases[] = {
            {1, Answer::Yes, true, "(ORV518)"},
            {1, Answer::No, false, "(ORV518)"},
            {0, Answer::Yes, false, "(ORV520)"},
        };
        // The answer Yes loads the file only while the setting allows it. With the setting at 0
        // the load is refused with a different box, even though the answer is again Yes.
        for (const Case& c : cases) {
            Boxes boxes;
            boxes.question = c.answer;
            MainWindow w;
            // Changed in this window's own settings, after it is built and before the load that
            // consults it.
            w.workbench().settings().allow_pseudo_source = c.pseudo;
            QCOMPARE(w.workbench().load_file(p), c.loaded);
            QVERIFY(boxes.any(c.box));
            QCOMPARE(w.workbench().state().run_from_disk, c.loaded);
            if (!c.loaded) continue;
            std::string shown = w.editor_text();
            // The editor shows a notice that names the file, then a line of 71 dashes and the
            // beginning of the program, in place of the editable source.
            QVERIFY(shown.rfind("The file '" + p + "'\nis ", 0) == 0);
            QVERIFY(shown.find("(ORV519)" + std::string(71, '-') + "\nsay 'large'") != std::string::npos);
            QVERIFY(w.editor()->isReadOnly());
            // Execute runs the file on disk.
            w.command(IDM_EXECUTE);
            QTRY_COMPARE(w.workbench().run_count(), 1);
            // A save in this mode with no object held writes nothing and says so.
            boxes.texts.clear();
            // The run above may have left object code that a save could write, so it is dropped
            // first.
            w.workbench().discard_object();
            QVERIFY(!w.workbench().save_file());
            QVERIFY(boxes.any("nothing was written"));
            QCOMPARE(read_file(p), body);
        }
    }

    void context_help_opens_pages() {
        MainWindow w;
        w.set_editor_text("  say 'hi'\n");
        QTextCursor c = w.editor()->textCursor();
        // The text starts with two blanks, so position 4 lies between the "a" and the "y" of say.
        // The cursor need not be at the start of the word.
        c.setPosition(4);
        w.editor()->setTextCursor(c);
        w.context_help();
        QVERIFY(w.help_browser());
        QVERIFY(w.help_browser()->source().toString().endsWith("/say.html"));
        QVERIFY(w.help_browser()->toPlainText().contains("SAY"));
        // A page not named after its word is found through the index.
        w.set_editor_text("x = filespec('N', name)");
        // Taken again because the text was replaced. Position 6 falls inside filespec, which
        // starts at 4.
        c = w.editor()->textCursor();
        c.setPosition(6);
        w.editor()->setTextCursor(c);
        w.context_help();
        QCOMPARE(w.help_browser()->source().fileName(), QString("file_parts.html"));
        QVERIFY(w.help_browser()->toPlainText().contains("FILESPEC(option, filename)"));
        // A help context stored under the word names the page through the
        // index's table of contexts.
        write_number(kOrvaneSection, "greet", 200);
        w.set_editor_text("call greet");
        // The cursor now stands behind the last letter of greet, and that word must still be
        // found.
        w.editor()->moveCursor(QTextCursor::End);
        w.context_help();
        QCOMPARE(w.help_browser()->source().fileName(), QString("abbrev.html"));
        // A recorded error comes before the word at the cursor, which would open abbrev.html
        // again. Showing its help also resets the number to 0, so the next request goes by the
        // word once more.
        w.workbench().state().last_error = 16;
        w.context_help();
        QCOMPARE(w.help_browser()->source().fileName(), QString("messages.html"));
        QCOMPARE(w.help_browser()->source().fragment(), QString("error16"));
        QCOMPARE(w.workbench().state().last_error, 0);
    }

    void texts_the_workbench_parses() {
        bool quiet = false;
        // The switch works in lower case too, and both blanks after it are dropped.
        QCOMPARE(parse_command_line("-e  prog.rex a b", &quiet), std::string("prog.rex a b"));
        QVERIFY(quiet);
        struct Atom {
            const char* text;
            const char* path;
            const char* args;
        } atoms[] = {
            {"prog.rex", "prog.rex", ""},
            {"prog.rex one two", "prog.rex", "one two"},
            {"\"/a b/c d.rex\" x y", "/a b/c d.rex", "x y"},
            {"\"/a \"\"q\"\".rex\"", "/a \"q\".rex", ""},
        };
        // A quoted path may hold blanks, and a doubled quote inside it stands for one quote. The
        // second half of the loop checks that quote_path and split_atom_text undo each other, with
        // an argument behind the path.
        for (const Atom& a : atoms) {
            std::string p, args;
            split_atom_text(a.text, &p, &args);
            QCOMPARE(p, std::string(a.path));
            QCOMPARE(args, std::string(a.args));
            std::string back;
            split_atom_text(quote_path(a.path) + " z", &back, &args);
            QCOMPARE(back, std::string(a.path));
        }
        // The .rex ending is removed in either case and the rest keeps its letters as they are.
        // Another ending such as .CMD stays.
        QCOMPARE(display_name_for("/x/MYPROG.REX"), std::string("MYPROG"));
        QCOMPARE(display_name_for("/x/myprog.rex"), std::string("myprog"));
        QCOMPARE(display_name_for("MYPROG.CMD"), std::string("MYPROG.CMD"));
        // A name of 60 characters is cut to 43, which makes the whole status text 61 characters
        // long.
        QCOMPARE(phase_status(0, std::string(60, 'n')), "Initializing for " + std::string(43, 'n') + ".");
        QCOMPARE(phase_status(3, "p"), std::string("p complete."));

        int l, t, wd, h;
        bool size_ok;
        QVERIFY(parse_window_rect("10 10 200 400", &l, &t, &wd, &h, &size_ok));
        // The return value and size_ok are separate results: the text is read and its position
        // taken, while its size is turned down.
        QVERIFY(!size_ok);
        QCOMPARE(l, 10);
        QVERIFY(!parse_window_rect("1 2 3 4", &l, &t, &wd, &h, &size_ok));  // 9 characters or fewer

        FontDescription d;
        // The face name may contain blanks, and the number after it is the height. The values
        // checked below are the defaults for the fields left out.
        QVERIFY(parse_font_description("Courier New -13", &d));
        QCOMPARE(d.face, std::string("Courier New"));
        QCOMPARE(d.height, -13);
        QCOMPARE(d.charset, 255);
        QCOMPARE(d.pitch_and_family, 0);
        QCOMPARE(d.weight, 400);
        // Without a height the text is not a font description.
        QVERIFY(!parse_font_description("Courier New", &d));
        QVERIFY(parse_font_description("Mono 12 0 305 700 1", &d));
        // Only the low byte is kept: 305 is 0x131, which leaves 0x31, or 49.
        QCOMPARE(d.pitch_and_family, 305 & 0xFF);
    }

    void stock_fonts_follow_same_as_edit() {
        MainWindow w;
        write_number(kExecOptions, "SameStockFonts", 1);
        w.command(IDM_IOFONT_OEM);  // turns "same as edit" off
        QVERIFY(!w.action(IDM_IOFONT_SAME)->isChecked());
        w.command(IDM_IOFONT_SAME);
        // With "same as edit" on again, one choice of edit font must set both stored fonts and
        // tick the entry in both menus.
        w.command(IDM_FONT_SYSTEM);
        QCOMPARE(read_number(kExecOptions, "SourceFont", 0), kStockSystemFixed);
        QCOMPARE(read_number(kExecOptions, "ConsoleFont", 0), kStockSystemFixed);
        QVERIFY(w.action(IDM_FONT_SYSTEM)->isChecked());
        QVERIFY(w.action(IDM_IOFONT_SYSTEM)->isChecked());
    }
};

int main(int argc, char** argv) {
    // A private settings store for the whole suite.
    QTemporaryDir settings;
    // The variables are set before the application and any window exist, and the program started
    // by the first case inherits them. The directories are declared before app and cases, so they
    // are removed only after those are gone.
    qputenv("ZENDRIK_REGISTRY_DIR", settings.path().toLocal8Bit());
    QTemporaryDir runtime;  // the shared registration area of these runs alone
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // Qt chooses its platform when QApplication is constructed, so this would have no effect any
    // later.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WorkbenchCases cases;
    // Returns the number of failed cases, so the exit code is 0 only when none failed.
    return QTest::qExec(&cases, argc, argv);
}

#include "workbench_cases.moc"
