// The option dialogs, the test bench and start-up registration, with the
// real window, engine and settings store, offscreen: each dialog is driven
// by its controls' numbers and its OK button; REXX programs run in the
// workbench call the test bench; the settings name the libraries to
// register, among them the test package libmypkg.so.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "console/qt_window_binding.h"
#include "platform/settings_store.h"
#include "platform/window_messages.h"
#include "workbench/main_window.h"
#include "workbench/option_dialogs.h"
#include "workbench/options.h"
#include "workbench/settings.h"
#include "workbench/test_bench.h"

using namespace orvane;

namespace {

// Boxes answered by the first rule whose text part the box holds; without
// one, questions get Yes and the rest OK.
struct Boxes {
    // Texts in the order shown. A test that runs several programs clears this between them, so
    // that a match belongs to the latest run.
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, Answer>> rules;
    // The hook keeps a pointer to this object, so it must stay where it is while installed. The
    // tests declare it before their MainWindow: the window is then destroyed first, and a box
    // shown while it closes still finds its answers.
    Boxes() {
        set_box_hook([this](BoxKind, Buttons b, const std::string& text) {
            // Recorded before a rule is looked for, so boxes answered by default are listed too.
            texts.push_back(text);
            for (const auto& [part, answer] : rules)
                if (text.find(part) != std::string::npos) return answer;
            // Only questions with Yes among their buttons reach the last branch; an OK/Cancel box
            // counts as accepted.
            return b == Buttons::Ok ? Answer::Ok : b == Buttons::OkCancel ? Answer::Ok : Answer::Yes;
        });
    }
    ~Boxes() { set_box_hook(nullptr); }
    bool any(const std::string& part) const {
        for (const auto& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    // Brackets keep the texts apart in a failure message, where one text may span several lines.
    std::string all() const {
        std::string s;
        for (const auto& t : texts) s += "[" + t + "]";
        return s;
    }
};

// Both results are ignored: a section that does not exist is already clear.
void clear_section(const char* section) {
    platform::SettingsKey root;
    platform::open_key(platform::Hive::CurrentUser, "Software\\Zendrik\\Rexx", &root);
    platform::delete_tree(root, section);
}

// Values the tests expect by name: what read_text gives, "-" when missing.
std::string stored(const char* name, const char* section = kExecOptions) { return read_text(section, name, "-"); }

// The dialogs carry each control's number as its object name. The search goes by type as well, so
// a control of another class counts as missing, and qFatal ends the program there instead of
// handing a null pointer to the test.
template <typename T>
T* find(QWidget* dialog, int id) {
    T* w = dialog->findChild<T*>(QString::number(id));
    if (!w) qFatal("no control %d", id);
    return w;
}

// Button 1 is OK; menu_commands_open_the_dialogs uses button 2, Cancel.
void press_ok(QDialog* d) { QTest::mouseClick(find<QPushButton>(d, 1), Qt::LeftButton); }

// The stand-in for the function package's PromptBox: answers from a script
// and records what it was asked.
struct PromptScript {
    // Taken from the front, one for each call.
    std::vector<std::string> answers;
    // The arguments of each call, in call order; calls[2][2] is the third argument of the third
    // prompt.
    std::vector<std::vector<std::string>> calls;
} prompt_script;

ULONG APIENTRY TestPromptBox(PUCHAR, ULONG argc, PRXSTRING argv, PSZ, PRXSTRING result) {
    std::vector<std::string> args;
    for (ULONG i = 0; i < argc; ++i) args.emplace_back(argv[i].strptr, argv[i].strlength);
    prompt_script.calls.push_back(args);
    std::string answer;
    // Once the script is used up the answer stays empty, so an unexpected extra prompt gets an
    // empty string and shows up in the count of calls.
    if (!prompt_script.answers.empty()) {
        answer = prompt_script.answers.front();
        prompt_script.answers.erase(prompt_script.answers.begin());
    }
    // A long answer comes back in storage of its own, as a real function does.
    if (answer.size() > result->strlength) result->strptr = static_cast<char*>(RexxAllocateMemory(answer.size()));
    // On entry strlength is the room in the caller's buffer, so it may be overwritten with the
    // answer's length only after the size test above. The bytes are counted and no NUL is added.
    std::memcpy(result->strptr, answer.data(), answer.size());
    result->strlength = answer.size();
    return 0;
}

}  // namespace

// Each private slot except init() is a test that QTest runs in the order declared. Settings and
// REXX function registrations outlast a single test: init() clears the settings, but a test that
// registers a function has to remove it itself.
class OptionsCases : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // The directory is shared by all the tests and goes away with this object, so file names must
    // differ between tests or be unlinked first.
    std::string path(const char* name) { return (dir_.path() + "/" + name).toStdString(); }

    // Covers the sections the tests write. A test that writes to another section must add it here,
    // or its values reach the tests after it.
    void reset_settings() {
        for (const char* s : {kExecOptions, "Colors", "Debugging", "Environments", "ExternalFunctions", "Register"})
            clear_section(s);
    }

    // The stand-in PromptBox in place of the package's, which a run would
    // otherwise register again at its start.
    void install_prompt_fixture() {
        write_text(kExecOptions, "InitORVternals", "1");
        // The name must be free, or the registration below would not answer RXFUNC_OK. The result
        // is ignored because there may be nothing to remove.
        RexxDeregisterFunction(const_cast<PSZ>("PromptBox"));
        QCOMPARE(RexxRegisterFunctionExe(const_cast<PSZ>("PromptBox"), reinterpret_cast<PFN>(TestPromptBox)),
                 APIRET(RXFUNC_OK));
        // A prompt offers the answer given before it. Without this reset the first prompt of a
        // test could carry an extra argument left by an earlier test.
        reset_previous_answer();
        prompt_script = {};
    }

    // Runs a program in the workbench.
    void run(MainWindow& w, const std::string& program) {
        w.workbench().discard_object();  // the editor text is set without an edit
        w.set_editor_text(program);
        // The callers look at boxes, files and windows straight after this, so they rely on the
        // command coming back when the program has ended.
        w.command(IDM_EXECUTE);
    }

private slots:
    // QTest calls this before each test. Tests that loop over cases call reset_settings() again
    // for each case, since init() does not run between them.
    void init() { reset_settings(); }

    // Each case starts from empty settings, changes the same controls, and presses OK with another
    // tabs text. "x" reads as 0 and is refused with the same message as "0". 5 is what the dialog
    // showed, so it is accepted but not written, while 8 is written.
    void exec_dialog_stores_before_checking_tabs() {
        struct Case {
            const char* tabs;
            const char* box;       // "" when none
            bool closes;
            const char* stored_tabs;
        } cases[] = {
            {"0", "ORV543: Tabs value (0) must be between 1 and 10.", false, "-"},
            {"11", "ORV543: Tabs value (11) must be between 1 and 10.", false, "-"},
            {"x", "ORV543: Tabs value (0) must be between 1 and 10.", false, "-"},
            {"5", "", true, "-"},  // unchanged: nothing stored
            {"8", "", true, "8"},
        };
        for (const Case& c : cases) {
            reset_settings();
            Boxes boxes;
            MainWindow w;
            ExecOptionsDialog d(w.options_host(), &w);
            d.show();
            // The defaults with nothing stored. The case with tabs 5 depends on the first one, as
            // it must count as unchanged.
            QCOMPARE(find<QLineEdit>(&d, 641)->text(), QString("5"));
            QCOMPARE(find<QComboBox>(&d, 106)->currentText(), QString("Results"));
            QCOMPARE(find<QComboBox>(&d, 622)->currentText(), QString("25"));
            QVERIFY(find<QCheckBox>(&d, 613)->isChecked());
            find<QCheckBox>(&d, 621)->setChecked(false);
            find<QCheckBox>(&d, 613)->setChecked(false);
            find<QCheckBox>(&d, 612)->setChecked(false);
            find<QComboBox>(&d, 106)->setCurrentText("Labels");
            find<QComboBox>(&d, 622)->setCurrentText("100");
            find<QLineEdit>(&d, 641)->setText(c.tabs);
            press_ok(&d);
            // A case without a box text requires that no box was shown at all, not just that a
            // particular one is absent.
            QVERIFY2(*c.box ? boxes.any(c.box) : boxes.texts.empty(), boxes.all().c_str());
            QCOMPARE(d.isVisible(), !c.closes);
            // Everything before the tab check is stored either way.
            QCOMPARE(stored("HaltExit"), std::string("0"));
            // Stored the other way round: the three check boxes were all cleared, yet this value
            // becomes 1 while HaltExit becomes 0.
            QCOMPARE(stored("NoAutoArgPrompt"), std::string("1"));
            QCOMPARE(stored("TraceOption"), std::string("Labels"));
            QCOMPARE(stored("HaltCheckPercent"), std::string("100"));
            QCOMPARE(stored("EditTabs"), std::string(c.stored_tabs));
            // The change also reaches the settings of the open workbench, not just the store.
            QCOMPARE(w.workbench().settings().save_object_always, 0);
            QCOMPARE(w.workbench().settings().halt_exit, 0);
        }
    }

    // "r" finds Results, so case does not matter. "1" shows 10, the first percentage that begins
    // with it. Tabs 0 and 99 lie outside 1 to 10 and "abc" is no number, so these show the
    // defaults 5 and 25.
    void exec_dialog_shows_what_the_readers_use() {
        // Stored texts select the first item they begin; values of the wrong
        // kind or out of range show the defaults.
        struct Case {
            const char* trace;
            const char* percent;
            const char* tabs;
            const char* shown_trace;
            const char* shown_percent;
            const char* shown_tabs;
        } cases[] = {
            {"I", "1", "10", "Intermediates", "10", "10"},
            {"r", "50", "0", "Results", "50", "5"},
            {"Zebra", "abc", "99", "", "25", "5"},
        };
        for (const Case& c : cases) {
            reset_settings();
            write_text(kExecOptions, "TraceOption", c.trace);
            write_text(kExecOptions, "HaltCheckPercent", c.percent);
            write_text(kExecOptions, "EditTabs", c.tabs);
            Boxes boxes;
            MainWindow w;
            ExecOptionsDialog d(w.options_host(), &w);
            QCOMPARE(find<QComboBox>(&d, 106)->currentText(), QString(c.shown_trace));
            QCOMPARE(find<QComboBox>(&d, 622)->currentText(), QString(c.shown_percent));
            QCOMPARE(find<QLineEdit>(&d, 641)->text(), QString(c.shown_tabs));
            d.show();
            // OK without a change still writes the full item text over an abbreviation: "I"
            // becomes "Intermediates".
            press_ok(&d);
            // No item selected: the stored text stays as it was.
            QCOMPARE(stored("TraceOption"), std::string(*c.shown_trace ? c.shown_trace : c.trace));
        }
        // A binary value of the wrong size reads as the default.
        platform::SettingsKey key;
        platform::create_key(platform::Hive::CurrentUser, "Software\\Zendrik\\Rexx\\ExecOptions", &key);
        // The explicit length keeps the zero byte in the string. Read as a little-endian number
        // the two bytes would be 7, a valid tabs value, so the 5 shown below can come only from
        // the size being wrong.
        platform::set_value(key, "EditTabs", platform::kRegBinary, std::string("\x07\x00", 2));
        MainWindow w;
        ExecOptionsDialog d(w.options_host(), &w);
        QCOMPARE(find<QLineEdit>(&d, 641)->text(), QString("5"));
    }

    // A refused value is replaced in its field, 24 lines by 500 and width 30 by 80, and the dialog
    // stays open with nothing stored for it. 300 lines and width 120 are accepted with a notice.
    // 500 and 250 are what the dialog starts with, so they are not written.
    void output_dialog_checks_in_order() {
        struct Case {
            const char* name;
            const char* lines;
            const char* width;
            bool logging;
            // Null leaves the field empty in the cases that do not log.
            const char* log;        // file name in the temp dir, "" for blank, "/" for a directory
            const char* box;        // a box the case must show
            bool closes;
            const char* lines_field;  // the field after OK
            const char* width_field;
            const char* stored_lines;
            const char* stored_width;
        } cases[] = {
            {"lines 24", "24", "250", false, nullptr, "ORV540: Output Buffer lines value (24) must be between 25 and 500.",
             false, "500", "250", "-", "-"},
            {"lines 300", "300", "250", false, nullptr, "ORV541: Output Buffer will be (300) lines when", true, "300",
             "250", "300", "-"},
            {"width 30", "500", "30", false, nullptr, "ORV552: Console line width (30) must be between 40 and 250.",
             false, "500", "80", "-", "-"},
            {"width 120", "500", "120", false, nullptr, "ORV553: Console line width will be 120 when", true, "500",
             "120", "-", "120"},
            {"blank log", "500", "250", true, "", "ORV542: `blank'\r\nis not a valid file name.", false, "500", "250",
             "-", "-"},
            {"directory log", "500", "250", true, "/", "is not a valid file name.", false, "500", "250", "-", "-"},
            {"new log", "500", "250", true, "out.log", "ORV544: I/O Messages will be logged to", true, "500", "250",
             "-", "-"},
        };
        for (const Case& c : cases) {
            reset_settings();
            Boxes boxes;
            MainWindow w;
            OutputOptionsDialog d(w.options_host(), &w);
            d.show();
            QCOMPARE(find<QLineEdit>(&d, 117)->text(), QString("250"));  // width not stored
            find<QCheckBox>(&d, 202)->setChecked(true);
            // The only exit box this test checks; it is enough to store SioExits as 1 together
            // with TracePullExit.
            find<QCheckBox>(&d, 605)->setChecked(true);
            find<QLineEdit>(&d, 116)->setText(c.lines);
            find<QLineEdit>(&d, 117)->setText(c.width);
            find<QCheckBox>(&d, 631)->setChecked(c.logging);
            std::string log;
            // "/" stands for the temporary directory itself, a path that exists but cannot be a
            // log file; another non-empty name becomes a file inside that directory.
            if (c.log) log = *c.log == '/' ? dir_.path().toStdString() : *c.log ? path(c.log) : "";
            // Removes a file left by an earlier run, so that the access() check below proves OK
            // created it. For the blank name and the directory the call fails without effect.
            if (c.log) ::unlink(log.c_str());
            find<QLineEdit>(&d, 632)->setText(QString::fromStdString(log));
            press_ok(&d);
            QVERIFY2(boxes.any(c.box), (std::string(c.name) + boxes.all()).c_str());
            QCOMPARE(d.isVisible(), !c.closes);
            QCOMPARE(find<QLineEdit>(&d, 116)->text(), QString(c.lines_field));
            QCOMPARE(find<QLineEdit>(&d, 117)->text(), QString(c.width_field));
            QCOMPARE(stored("ShowAtSay"), std::string("1"));  // always stored first
            QCOMPARE(stored("ConsoleBufferLines"), std::string(c.stored_lines));
            QCOMPARE(stored("ConsoleLineWidth"), std::string(c.stored_width));
            // The trapping boxes come after every check.
            QCOMPARE(stored("SioExits"), std::string(c.closes ? "1" : "-"));
            QCOMPARE(stored("TracePullExit"), std::string(c.closes ? "1" : "-"));
            if (c.log && *c.log && *c.log != '/') {
                QCOMPARE(stored("LogFileName"), log);
                QVERIFY(::access(log.c_str(), F_OK) == 0);  // created, empty
            }
        }
    }

    void output_dialog_trapping_and_colours() {
        write_text(kExecOptions, "SayExit", "1");  // shown only while SioExits is set
        write_text("Colors", "UserBkRGB", "1 2 3");  // read only with a text colour
        write_text("Colors", "TextHiRGB", "0 0 0");  // 0 reads as green
        Boxes boxes;
        MainWindow w;
        {
            OutputOptionsDialog d(w.options_host(), &w);
            QVERIFY(!find<QCheckBox>(&d, 602)->isChecked());
            // No UserTextRGB is stored yet, so the output colour is the default and the stored
            // background 1 2 3 is passed over for black.
            QCOMPARE(d.output_colour(), QColor(0, 0x80, 0xFF));
            QCOMPARE(d.background_colour(), QColor(Qt::black));
            QCOMPARE(d.input_colour(), QColor(0, 255, 0));
            // The output colour chooser picks red; the background one is cancelled.
            set_colour_hook([](const QColor& start, QColor* chosen) {
                // The two choosers are told apart by the colour they start from: the background's
                // is black, the output's is not. Returning false means cancelled.
                if (start == QColor(Qt::black)) return false;
                *chosen = QColor(255, 0, 0);
                return true;
            });
            d.show();
            QTest::mouseClick(find<QPushButton>(&d, 108), Qt::LeftButton);
            QTest::mouseClick(find<QPushButton>(&d, 112), Qt::LeftButton);
            // The hook is global and would otherwise answer choosers opened by later tests.
            set_colour_hook(nullptr);
            for (int id : {602, 603, 604, 605}) find<QCheckBox>(&d, id)->setChecked(false);
            press_ok(&d);
            QVERIFY(!d.isVisible());
        }
        // OK writes the colours as the dialog shows them. The cancelled background is still black
        // and replaces 1 2 3 with 0 0 0, and the green shown for 0 0 0 is written as 0 255 0.
        QCOMPARE(stored("UserTextRGB", "Colors"), std::string("255 0 0"));
        QCOMPARE(stored("UserBkRGB", "Colors"), std::string("0 0 0"));
        QCOMPARE(stored("TextHiRGB", "Colors"), std::string("0 255 0"));
        QCOMPARE(stored("SioExits"), std::string("0"));
        QCOMPARE(stored("SayExit"), std::string("0"));
        // Stored again they read back as stored; a garbled text as the default.
        write_text("Colors", "UserBkRGB", "10 20 30");
        write_text("Colors", "TextHiRGB", "300 1 1");
        // UserTextRGB is stored by now, so the background is read: 10 20 30 appears where 1 2 3
        // was ignored before. In "300 1 1" the first part is above 255, which makes the whole text
        // unusable and gives green again.
        OutputOptionsDialog again(w.options_host(), &w);
        QCOMPARE(again.output_colour(), QColor(255, 0, 0));
        QCOMPARE(again.background_colour(), QColor(10, 20, 30));
        QCOMPARE(again.input_colour(), QColor(0, 255, 0));
    }

    void output_dialog_talks_to_the_console() {
        // A run leaves the console open; unchecking logging and answering Yes
        // closes its log at once while the console stays.
        std::string log = path("console.log");
        write_text(kExecOptions, "LoggingOn", "1");
        write_text(kExecOptions, "LogFileName", log);
        Boxes boxes;
        MainWindow w;
        // This run opens the console and, with LoggingOn set, its log; the dialog below needs both
        // to be open.
        run(w, "say 'before'\n");
        ZwHandle console = zw_find_window(zw::kConsoleClass, nullptr);
        QVERIFY(console);
        OutputOptionsDialog d(w.options_host(), &w);
        d.show();
        find<QCheckBox>(&d, 631)->setChecked(false);
        press_ok(&d);
        // No rule is set, so Boxes answers this question with Yes, and the log is closed.
        QVERIFY2(boxes.any("ORV548: Stop I/O Window message logging now?"), boxes.all().c_str());
        QCOMPARE(stored("LoggingOn"), std::string("0"));
        run(w, "say 'after'\n");
        // The same window must have served both runs; a new console would prove nothing about a
        // log closed while the old one stays.
        QVERIFY(zw_is_window(console));
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        QVERIFY(text.str().find("before") != std::string::npos);
        QVERIFY(text.str().find("after") == std::string::npos);

        // Logging to a new file with the console open asks to close it; Yes does.
        std::string next_log = path("next.log");
        // A second dialog object, which starts from the settings the first one stored, with
        // logging off.
        OutputOptionsDialog again(w.options_host(), &w);
        again.show();
        find<QCheckBox>(&again, 631)->setChecked(true);
        find<QLineEdit>(&again, 632)->setText(QString::fromStdString(next_log));
        press_ok(&again);
        QVERIFY2(boxes.any("ORV549: Close I/O Window to start logging to\r\n" + next_log), boxes.all().c_str());
        // The window may close only once the event loop runs, so the check is repeated with events
        // processed until it holds or times out.
        QTRY_VERIFY(!zw_is_window(console));
        QCOMPARE(stored("LogFileName"), next_log);
    }

    // With nothing stored the fields show the default names. The first dialog makes changes that
    // need no notice; the second gives the test function another name, which is stored but takes
    // effect at the next start.
    void api_dialog_stores_names() {
        Boxes boxes;
        MainWindow w;
        {
            ApiOptionsDialog d(w.options_host(), &w);
            QCOMPARE(find<QLineEdit>(&d, 650)->text(), QString("ShowVars"));
            QCOMPARE(find<QLineEdit>(&d, 663)->text(), QString("UserEnviron"));
            QVERIFY(find<QCheckBox>(&d, 102)->isChecked());
            QVERIFY(find<QCheckBox>(&d, 652)->isHidden());
            find<QLineEdit>(&d, 650)->setText("SHOWVARS");  // a change of case only
            find<QLineEdit>(&d, 662)->setText("Second");
            d.show();
            press_ok(&d);
            QVERIFY(boxes.texts.empty());
            // Names are compared without regard to case, so SHOWVARS counts as the default
            // ShowVars: no box, and nothing written.
            QCOMPARE(stored("UserFunction"), std::string("-"));
            QCOMPARE(stored("UserEnviron2"), std::string("Second"));
            QCOMPARE(stored("DEV_DEBUG", "Debugging"), std::string("0"));
        }
        ApiOptionsDialog d(w.options_host(), &w);
        QCOMPARE(find<QLineEdit>(&d, 650)->maxLength(), kApiNameChars);
        find<QLineEdit>(&d, 650)->setText("MyTest");
        d.show();
        press_ok(&d);
        QVERIFY(boxes.any("ORV546: Test Function name will be\r\nMyTest\r\nnext time Zendrik REXX is started."));
        QCOMPARE(stored("UserFunction"), std::string("MyTest"));
    }

    void menu_commands_open_the_dialogs() {
        // Through the menu: each dialog opens modal; Cancel stores nothing.
        struct Case {
            int command;
            const char* name;
        } cases[] = {{IDM_OPTIONS, "OptionsBox"}, {IDM_OUTPUTOPTIONS, "OutputOptionsBox"},
                     {IDM_APIOPTIONS, "ApiOptionsBox"}};
        for (const Case& c : cases) {
            Boxes boxes;
            MainWindow w;
            QString seen;
            // command() does not return until the modal dialog closes, so the click has to be
            // queued beforehand; the timer fires inside the dialog's own event loop. If no dialog
            // is up, seen stays empty and the comparison below fails.
            QTimer::singleShot(0, &w, [&] {
                QWidget* d = QApplication::activeModalWidget();
                if (!d) return;
                seen = d->objectName();
                QTest::mouseClick(find<QPushButton>(d, 2), Qt::LeftButton);
            });
            w.command(c.command);
            QCOMPARE(seen, QString(c.name));
            QVERIFY(!boxes.any("ORV521"));
        }
        platform::SettingsKey key;
        // init() deleted this section, so its absence shows that neither opening the windows nor
        // Cancel wrote a value into it.
        QCOMPARE(platform::open_key(platform::Hive::CurrentUser, "Software\\Zendrik\\Rexx\\ExecOptions", &key),
                 platform::kErrorFileNotFound);
    }

    // The programs check the results themselves. When a result differs they call RexxSourceWindow
    // with 'bad', an unknown action that raises error 40 and so shows an error box. A case with a
    // null box text therefore passes when no box holds "Error".
    void window_control_functions() {
        // A plain text file is no icon.
        const std::string text_file = path("notes.txt");
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the program names the file.
        std::ofstream(text_file) << "just text\n";
        struct Case {
            std::string program;
            const char* box;  // the box the run must show
        } cases[] = {
            {"say 'x'\ncall RexxConsole 'T', 'My output'\n", nullptr},
            {"call RexxSourceWindow 'Close'\n", "Error 40 on line 1"},
            {"say 'x'\nr = RexxConsole('SetIcon', '" + text_file + "')\nif r <> 'ERROR: The file " + text_file +
                 " is not a .ICO, .EXE or .DLL file.' then call RexxSourceWindow 'bad' r\n",
             nullptr},
            {"r = RexxSourceWindow('CloseAtExit', 'now')\nif r <> 'WARNING: No additional parameters allowed with "
             "CloseAtExit.' then call RexxSourceWindow 'bad'\n",
             nullptr},
            {"call RexxSourceWindow\n", "Error 40 on line 1"},
            {"call RexxSourceWindow 'Frobnicate'\n", "Error 40 on line 1"},
        };
        for (const Case& c : cases) {
            Boxes boxes;
            MainWindow w;
            run(w, c.program);
            if (c.box) QVERIFY2(boxes.any(c.box), boxes.all().c_str());
            else QVERIFY2(!boxes.any("Error"), (c.program + boxes.all()).c_str());
            // The extra parameter of CloseAtExit brings a warning as the result, but the setting
            // takes effect all the same.
            if (c.program.find("CloseAtExit") != std::string::npos) QVERIFY(w.workbench().state().quiet_exit);
        }
    }

    void console_title_and_buttons() {
        Boxes boxes;
        MainWindow w;
        run(w, "say 'x'\ncall RexxConsole 'T', 'My output'\ncall RexxConsole 'Minimize', 'Dis'\n");
        ZwHandle console = zw_find_window(zw::kConsoleClass, nullptr);
        QVERIFY(console);
        // Goes from the console's window handle to the Qt widget behind it, since title and
        // buttons are read through Qt.
        QWidget* widget = zwqt::WindowBinding::widget_of(console);
        QVERIFY(widget);
        // The title set by the program outlasts the run, unlike the disabled minimise box checked
        // next.
        QCOMPARE(widget->windowTitle(), QString("My output"));
        // The minimise box came back when the run ended.
        QVERIFY(widget->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!boxes.any("Error"));
    }

    // The test function lists its arguments and the program's variables, then asks for a name and
    // a value until "Set Another Variable?" is answered No. The script gives two such pairs, and
    // the rules answer Yes after NEWVAR and No after COUNT.
    void test_function_lists_and_sets_variables() {
        install_prompt_fixture();
        // Names and values alternate. The 300-byte value is longer than both the 256 bytes kept
        // for a value and the 127 characters offered to the next prompt.
        prompt_script.answers = {"NEWVAR", std::string(300, 'v'), "COUNT", "7"};
        write_text(kExecOptions, "SioExits", "1");
        write_text(kExecOptions, "SayExit", "1");  // SAY shows as a box
        Boxes boxes;
        boxes.rules = {{"NEWVAR Updated", Answer::Yes}, {"COUNT Updated", Answer::No}};
        MainWindow w;
        run(w, "count = 1; name = 'alpha'\nr = showvars('one', 'two')\nsay r length(newvar) count\n");
        RexxDeregisterFunction(const_cast<PSZ>("PromptBox"));
        QVERIFY2(boxes.any("ShowVars FunctionName is ==>SHOWVARS\r\n\r\nArgCount is 2"), boxes.all().c_str());
        QVERIFY(boxes.any("Argument 2 is two."));
        QVERIFY(boxes.any("alpha"));  // the listing shows values
        // A set never reports a new variable.
        QVERIFY2(boxes.any("NEWVAR Updated\r\n(RxVar RC = 0)\r\n\nSet Another Variable?"), boxes.all().c_str());
        QVERIFY(boxes.any("COUNT Updated\r\n(RxVar RC = 0)"));
        // The value is cut to the 256-byte buffer; the result is the block's.
        QVERIFY2(boxes.any("AOK from UserFunction! 256 7"), boxes.all().c_str());
        // Each prompt offers the answer before it, at most 127 characters.
        QCOMPARE(prompt_script.calls.size(), size_t(4));
        // Message and title only: the first prompt has no earlier answer to offer as a third
        // argument.
        QCOMPARE(prompt_script.calls[0].size(), size_t(2));
        QCOMPARE(prompt_script.calls[0][1], std::string("Untitled"));
        // The prompt for the second name follows the 300-byte value, so that value is offered, cut
        // to 127.
        QCOMPARE(prompt_script.calls[2][2], std::string(127, 'v'));
        QCOMPARE(prompt_script.calls[1][0], std::string("Enter Value for NEWVAR"));
    }

    void prompts_fail_without_prompt_box() {
        // No PromptBox: setting variables stops after ORV506; a trapped PULL
        // shows ORV508 and the exit's failure ends the program.
        write_text(kExecOptions, "SioExits", "1");
        write_text(kExecOptions, "PullExit", "1");
        Boxes boxes;
        MainWindow w;
        run(w, "call showvars\n");
        QVERIFY2(boxes.any("ORV506: Unable to Execute REXX PromptBox Function, RC="), boxes.all().c_str());
        // Drops the boxes of the first run, so the ones checked below come from PULL.
        boxes.texts.clear();
        run(w, "pull x\n");
        QVERIFY2(boxes.any("ORV508: RXSIO PULL Exit Fatal error CallPromptBox()."), boxes.all().c_str());
        QVERIFY(boxes.any("Error 48"));
    }

    // Both prompts carry "Untitled PULL" and the name "Untitled"; the second adds "first", the
    // answer before it, as a third argument. SAY shows a text of 100 characters as its first 75
    // followed by " ...".
    void pull_prompt_uses_the_display_name_and_last_answer() {
        install_prompt_fixture();
        prompt_script.answers = {"first", "second"};
        write_text(kExecOptions, "SioExits", "1");
        write_text(kExecOptions, "PullExit", "1");
        write_text(kExecOptions, "SayExit", "1");
        Boxes boxes;
        MainWindow w;
        run(w, "parse pull a\nparse pull b\nsay a b\nsay copies('z', 100)\n");
        RexxDeregisterFunction(const_cast<PSZ>("PromptBox"));
        QVERIFY2(boxes.any("first second"), boxes.all().c_str());
        QCOMPARE(prompt_script.calls.size(), size_t(2));
        QCOMPARE(prompt_script.calls[0], (std::vector<std::string>{"Untitled PULL", "Untitled"}));
        QCOMPARE(prompt_script.calls[1], (std::vector<std::string>{"Untitled PULL", "Untitled", "first"}));
        QVERIFY(boxes.any(std::string(75, 'z') + " ..."));
    }

    // The answer to the box decides how the command ends. Yes gives return code 0 and the program
    // goes on to its own SAY; No raises ERROR with code 1; Cancel raises FAILURE with code 2.
    void test_environment_answers() {
        write_text(kExecOptions, "SioExits", "1");
        write_text(kExecOptions, "SayExit", "1");
        struct Case {
            Answer answer;
            const char* said;
        } cases[] = {
            {Answer::Yes, "rc 0"},
            {Answer::No, "ERROR 1"},
            {Answer::Cancel, "FAILURE 2"},
        };
        for (const Case& c : cases) {
            Boxes boxes;
            boxes.rules = {{"Command received by", c.answer}};
            MainWindow w;
            // Both conditions are trapped to their own labels, so the word shown tells which one
            // was raised. Each part ends with exit, which keeps it from running on into the next
            // label.
            run(w, "signal on error; signal on failure\naddress UserEnviron 'copy a b'\nsay 'rc' rc; exit\n"
                   "error: say 'ERROR' rc; exit\nfailure: say 'FAILURE' rc; exit\n");
            QVERIFY2(boxes.any("Command received by UserEnviron Environment:\r\n\r\ncopy a b\r\n\r\nYES for "
                               "Success!\r\nNO for ERROR.\r\nCANCEL for FAILURE."),
                     boxes.all().c_str());
            QVERIFY2(boxes.any(c.said), boxes.all().c_str());
        }
    }

    void start_up_registers_the_settings_packages() {
        Boxes boxes;
        // A comma separates entry and library here, a blank does in AfterFaults; both forms must
        // register.
        write_text("ExternalFunctions", "SysSleep", "SysSleepEntry,MyLib");
        write_text("ExternalFunctions", "Lonely", "MyEntry");
        write_text("ExternalFunctions", "Empty", "");
        write_text("ExternalFunctions", "AfterFaults", "Entry MyLib");
        write_text("Register", "mypkg", "1");
        write_text("Register", "tamrin", "1");   // a library without a registration procedure
        write_text("Register", "nosuchpkg", "1");
        write_text("Register", "skipped", "0");
        {
            MainWindow w;
            // Four entries are faulty, but each question gets Yes by default, so start-up goes on
            // to the end.
            QVERIFY(w.started());
        }
        QVERIFY2(boxes.any("ORV562: No DLL name in:\r\n\r\n[ExternalFunctions]\r\nLonely=MyEntry\r\n\r\nfor function "
                           "`MyEntry',\r\nContinue?"),
                 boxes.all().c_str());
        QVERIFY(boxes.any("ORV563: No definition in:\r\n\r\n[ExternalFunctions]\r\nEmpty=\r\n"));
        QVERIFY(boxes.any("ORV564: Can not find Self Registering DLL nosuchpkg.DLL."));
        QVERIFY(boxes.any("ORV565: Can not find Registration Procedure `tamrinRexxRegister' in Self Registering DLL "
                          "tamrin.DLL."));
        // One box each for Lonely, Empty, nosuchpkg and tamrin. The exact count also shows that
        // "skipped", set to 0, was not looked for.
        QCOMPARE(boxes.texts.size(), size_t(4));  // skipped and the good entries show nothing
        // Only the registration is checked; the function is not called here, so MyLib need not
        // exist.
        QCOMPARE(RexxQueryFunction(const_cast<PSZ>("SysSleep")), APIRET(RXFUNC_OK));
        QCOMPARE(RexxQueryFunction(const_cast<PSZ>("AfterFaults")), APIRET(RXFUNC_OK));
        // The package's procedure ran: its function is registered and answers.
        QCOMPARE(RexxQueryFunction(const_cast<PSZ>("MyPkgHello")), APIRET(RXFUNC_OK));
        write_text(kExecOptions, "SioExits", "1");
        write_text(kExecOptions, "SayExit", "1");
        boxes.texts.clear();
        // With both sections empty the next window registers nothing from them. The call still
        // works because the first window's registration of MyPkgHello has remained.
        clear_section("ExternalFunctions");
        clear_section("Register");
        {
            MainWindow w;
            run(w, "say MyPkgHello()\n");
        }
        QVERIFY2(boxes.any("hello from mypkg"), boxes.all().c_str());
        // With 0 the package is not loaded.
        RexxDeregisterFunction(const_cast<PSZ>("MyPkgHello"));
        // The function was deregistered just before, so if it is found again after this start, the
        // package was loaded in spite of the 0.
        write_text("Register", "mypkg", "0");
        {
            MainWindow w;
            QVERIFY(w.started());
        }
        QCOMPARE(RexxQueryFunction(const_cast<PSZ>("MyPkgHello")), APIRET(RXFUNC_NOTREG));
    }

    void exits_follow_the_settings() {
        // RxCmd and RxFnc only when their values ask; a trapped debug read
        // answered No turns tracing off; character output is trapped as SAY.
        write_text(kExecOptions, "FncExit", "1");
        write_text(kExecOptions, "SioExits", "1");
        write_text(kExecOptions, "SayExit", "1");
        write_text(kExecOptions, "TracePullExit", "1");
        Boxes boxes;
        boxes.rules = {{"Continue Trace?", Answer::No}};
        MainWindow w;
        struct Case {
            const char* exit;
            bool registered;
        } cases[] = {{"RxSio", true}, {"RxHalt", true}, {"RxFnc", true}, {"RxCmd", false}};
        for (const Case& c : cases) {
            USHORT flag = 0;
            // The result is ignored; flag starts at 0 and is left nonzero when the exit is
            // registered.
            RexxQueryExit(const_cast<PSZ>(c.exit), nullptr, &flag, nullptr);
            QCOMPARE(flag != 0, c.registered);
        }
        run(w, "trace ?r\nx = 1\ny = 2\ncall charout , 'chars'\n");
        // Interactive trace would pause again after y = 2. One question in all shows that the No
        // to the first pause ended the tracing.
        QCOMPARE(std::count(boxes.texts.begin(), boxes.texts.end(), std::string("Continue Trace?")), 1L);
        QVERIFY2(boxes.any("chars"), boxes.all().c_str());
        QVERIFY(!boxes.any("Error"));
    }

    // Each case stores a single faulty entry in a different section. The rule matches the common
    // start "ORV56" of the start-up messages, and Cancel must leave the window not started after
    // that one box.
    void cancel_ends_start_up() {
        struct Case {
            const char* section;
            const char* name;
            const char* value;
        } cases[] = {
            {"ExternalFunctions", "Lonely", "MyEntry"},
            {"Environments", "ENV", ""},
            {"Register", "nosuchpkg", "1"},
        };
        for (const Case& c : cases) {
            reset_settings();
            write_text(c.section, c.name, c.value);
            Boxes boxes;
            boxes.rules = {{"ORV56", Answer::Cancel}};
            MainWindow w;
            QVERIFY(!w.started());
            QCOMPARE(boxes.texts.size(), size_t(1));
        }
    }

    void registration_texts_are_bounded() {
        // Names longer than 31 characters are cut for registration; a
        // definition is read to 79 characters.
        write_text(kExecOptions, "UserFunction", std::string(40, 'F'));
        write_text(kExecOptions, "UserEnviron", std::string(40, 'E'));
        QCOMPARE(test_function_name(), std::string(31, 'F'));
        QCOMPARE(test_environment_name(), std::string(31, 'E'));
        // The 78 characters and the blank fill the 79 that are read, so MyLib begins just past the
        // end and the entry looks like one without a library name.
        write_text("ExternalFunctions", "Long", std::string(78, 'x') + " MyLib");
        Boxes boxes;
        MainWindow w;
        // The ORV562 question gets Yes by default, so the shortened entry does not stop the start.
        QVERIFY(w.started());
        // The temporary string lives until the end of the whole expression, so its pointer stays
        // valid for the call.
        QCOMPARE(RexxQueryFunction(const_cast<PSZ>(std::string(31, 'F').c_str())), APIRET(RXFUNC_OK));
        QVERIFY2(boxes.any("ORV562"), boxes.all().c_str());  // the library name fell past 79 characters
    }
};

int main(int argc, char** argv) {
    // Declared before the application and the tests, so this directory is removed after both are
    // gone.
    QTemporaryDir settings;
    qputenv("ZENDRIK_REGISTRY_DIR", settings.path().toLocal8Bit());
    QTemporaryDir runtime;  // the shared registration area of these runs alone
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // Must be set before QApplication is constructed, which picks the platform plugin; offscreen
    // lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    OptionsCases cases;
    // The result is 0 when no test failed, so it can serve as the exit status.
    return QTest::qExec(&cases, argc, argv);
}

#include "options_cases.moc"
