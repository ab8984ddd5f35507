// The console window under a Qt application (offscreen): typed lines and
// their limits, recall, Esc, the workbench handshake, the message colour on
// screen, closing during a read, and the halt it gives a run of the engine.
#include <QApplication>
#include <QFontDatabase>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "console/console_core.h"
#include "console/lanto.h"
#include "console/qt_window_binding.h"
#include "include/rexxsaa.h"
#include "platform/settings_store.h"
#include "platform/window_messages.h"

namespace {

// Drives a console window beside a bound widget that plays the workbench and records what the
// console tells it. The cases run in declaration order and share one console, its settings, its
// log and its rows, so moving one can break a later one. Reads block, so their keys are queued
// beforehand and run from the event loop inside the read. The case that closes the console ends
// its use, and the last one has the engine open another.
struct Sent { uint32_t message; uintptr_t wparam; };

void set_text(const char* section, const char* name, const std::string& value) {
    platform::SettingsKey key;
    QCOMPARE(platform::create_key(platform::Hive::CurrentUser, std::string("Software\\Zendrik\\Rexx\\") + section, &key),
             platform::kErrorSuccess);
    // The ending NUL is part of the stored value, so "1" is stored as two bytes.
    QCOMPARE(platform::set_value(key, name, platform::kRegSz, value + '\0'), platform::kErrorSuccess);
}

std::string file_text(const QString& path) {
    QFile f(path);
    // A log that can't be opened reads as empty, which makes a search for an expected line fail.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

QWidget* console_widget() {
    // No title is given because it changes while a read is waiting.
    return zwqt::WindowBinding::widget_of(zw_find_window(zw::kConsoleClass, nullptr));
}

// Reads one line while keys run against the console from its event loop.
int read_with(const std::function<void(QWidget*)>& keys, char* buffer, int capacity) {
    // Queued before the read starts, since RxWinGets returns only when the line is done. The keys
    // are copied into the timer's function, and the widget is looked up when the timer fires.
    QTimer::singleShot(0, [keys] { keys(console_widget()); });
    return RxWinGets(0, buffer, capacity);
}

// Run after reads so that a message box still open doesn't stay up into the next case.
void close_boxes() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
}

// Pixels of the console's drawing close to an RGB colour.
int pixels_of(const QImage& image, int r, int g, int b) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Eight steps each way allow for small drawing differences. Green 128 accepts 120 to
            // 136 and green 64 accepts 56 to 72, so no pixel counts as both the text and the
            // message colour.
            if (std::abs(c.red() - r) <= 8 && std::abs(c.green() - g) <= 8 && std::abs(c.blue() - b) <= 8) ++n;
        }
    return n;
}

}  // namespace

class QtConsoleCases : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // A widget member needs a running QApplication; QTEST_MAIN creates that before it creates this
    // object.
    QWidget workbench_;
    zwqt::WindowBinding* binding_ = nullptr;
    // Grows through all the cases, so a case that looks for new messages clears it first.
    std::vector<Sent> got_;
    // Valid until closingDuringAReadEndsItWithMinusTwo closes the window.
    ZwHandle console_ = 0;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Must come before the first set_text, so that the settings are written to and read from
        // the temporary directory.
        qputenv("ZENDRIK_REGISTRY_DIR", (dir_.path() + "/registry").toUtf8());
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
        set_text("ExecOptions", "LoggingOn", "1");
        set_text("ExecOptions", "LogFileName", (dir_.path() + "/console.log").toStdString());
        workbench_.setWindowTitle("Workbench");
        workbench_.resize(800, 600);
        // Bound before the console is created, because the console looks for its workbench during
        // CreateRxWindow and both handshake messages must have arrived when that returns.
        binding_ = new zwqt::WindowBinding(&workbench_, zw::kWorkbenchClass, [this](uint32_t m, uintptr_t w, intptr_t) {
            got_.push_back({m, w});
            // Only the front query is answered with 1; the other messages get 0.
            return intptr_t(m == zw::WM_RX_FRONT_QUERY ? 1 : 0);
        });
        workbench_.show();
        console_ = CreateRxWindow("REXX I/O", 0, kDefaultPosition, kDefaultPosition, 600, 300, 0, nullptr, 0);
        QVERIFY(console_ != 0);
        QVERIFY(console_widget() != nullptr);
        console_widget()->resize(600, 300);
        // The handshake: the console's handle, then the front query.
        QCOMPARE(got_.size(), size_t(2));
        QCOMPARE(got_[0].message, zw::WM_RX_CONSOLE_WINDOW);
        QCOMPARE(got_[0].wparam, console_);
        QCOMPARE(got_[1].message, zw::WM_RX_FRONT_QUERY);
        QCOMPARE(CreateRxWindow("other", 0, 0, 0, 1, 1, 0, nullptr, 0), console_);  // one per process
    }

    void typedLines() {
        struct Case { const char* name; const char* typed; bool recall; int capacity; int result; const char* line; };
        // The rows depend on their order: recall brings back the "abc" typed by the first row.
        // With capacity 5, two bytes are kept for the newlines, so "abcdef" is cut to "abc" and
        // the result is 4, which counts one newline.
        const Case cases[] = {
            {"a line", "abc", false, 100, 4, "abc\n\n"},
            {"recall", "", true, 100, 4, "abc\n\n"},
            {"past capacity - 2", "abcdef", false, 5, 4, "abc\n\n"},
            {"Enter alone", "", false, 100, 1, "\n\n"},
        };
        for (const Case& c : cases) {
            char buffer[128];
            // The filler shows which bytes the read wrote.
            std::memset(buffer, 'Z', sizeof buffer);
            int n = read_with([&c](QWidget* w) {
                QTest::keyClicks(w, c.typed);
                if (c.recall) QTest::keyClick(w, Qt::Key_F3);
                QTest::keyClick(w, Qt::Key_Return);
            }, buffer, c.capacity);
            QCOMPARE(n, c.result);
            // Compares one byte past the count: for "abc" the result is 4, and the fifth byte must
            // be a second newline, not the filler.
            QCOMPARE(std::string(buffer, size_t(n + 1)), std::string(c.line));
            close_boxes();
        }
    }

    void titleWhileAwaitingInput() {
        QString during;
        char buffer[16];
        read_with([&during](QWidget* w) {
            // The title has to be taken here, inside the read, because it is back to normal once
            // RxWinGets returns.
            during = w->windowTitle();
            QTest::keyClick(w, Qt::Key_Return);
        }, buffer, sizeof buffer);
        QCOMPARE(during, QString("REXX I/O - Awaiting Input"));
        QCOMPARE(console_widget()->windowTitle(), QString("REXX I/O"));
    }

    void messageRowsAreDrawnInTheMessageColour() {
        QWidget* w = console_widget();
        RxWinPuts("plain text line\n", -1, 0);
        QImage before = w->grab().toImage();
        QVERIFY(pixels_of(before, 0, 128, 255) > 0);  // the default text colour
        // No pixel has the message colour yet, so any found later come from the ORV600 row.
        QCOMPARE(pixels_of(before, 0, 64, 255), 0);
        RxWinPuts("\nORV600: prog.rex beginning execution.\n", -1, 0);
        RxWinPuts("more plain text\n", -1, 0);
        QImage after = w->grab().toImage();
        QVERIFY(pixels_of(after, 0, 64, 255) > 0);
    }

    // The workbench's messages: close the log, re-read the colours.
    void messagesFromTheWorkbench() {
        const QString log = dir_.path() + "/console.log";
        RxWinPuts("logged line\n", -1, 0);
        // The console still has the log open here, so a written line must reach the file without
        // waiting for the close.
        QVERIFY(file_text(log).find("logged line\n") != std::string::npos);
        zw_send_message(console_, zw::WM_RX_CLOSE_LOG, 0, 0);
        RxWinPuts("after the log closed\n", -1, 0);
        QVERIFY(file_text(log).find("after the log closed") == std::string::npos);

        set_text("Colors", "UserTextRGB", "200 100 50");
        // Sent, not posted, so the new colours are in force when the call returns.
        zw_send_message(console_, zw::WM_RX_REREAD_SETTINGS, zw::kRereadColors, 0);
        char out[64];
        std::string which = "Text";
        RXSTRING arg{which.size(), which.data()};
        // Offers the 64-byte buffer to the function, which sets strlength to the length of its
        // answer; the comparison goes by that length.
        RXSTRING result{sizeof out, out};
        QCOMPARE(RxWinColors("RXWINCOLORS", 1, &arg, "SESSION", &result), ULONG(0));
        QCOMPARE(std::string(result.strptr, result.strlength), std::string("200 100 50"));
        // A row keeps the colour it was started with: the next row takes the new one.
        RxWinPuts("still the old colour", -1, 0);
        QCOMPARE(pixels_of(console_widget()->grab().toImage(), 200, 100, 50), 0);
        // The leading newline ends the row begun in the old colour, so the text after it starts a
        // row in the new one.
        RxWinPuts("\nin the new colour\n", -1, 0);
        QVERIFY(pixels_of(console_widget()->grab().toImage(), 200, 100, 50) > 0);
    }

    void verticalKeysScrollBack() {
        QWidget* w = console_widget();
        // Enough rows to overflow the window; the check that maximum is above 0 confirms it.
        for (int i = 0; i < 40; ++i) RxWinPuts("filler line\n", -1, 0);
        // A reference to the live model, so it shows the new position after each key without being
        // read again.
        int& s = lanto::core().model.scroll_back;
        struct Step { Qt::Key key; int want; };  // -1: the maximum
        // Up twice and Down once leave 1, End returns to 0, and Down stays there. Home goes to the
        // oldest rows and Up can't pass them. The -2 asks only for a position below the maximum,
        // as the size of a page isn't fixed here.
        const Step steps[] = {{Qt::Key_Up, 1}, {Qt::Key_Up, 2}, {Qt::Key_Down, 1}, {Qt::Key_End, 0},
                              {Qt::Key_Down, 0}, {Qt::Key_Home, -1}, {Qt::Key_Up, -1}, {Qt::Key_PageDown, -2}};
        int maximum = 0;
        for (const Step& step : steps) {
            QTest::keyClick(w, step.key);
            // The maximum is taken from where Home lands, so it is the Up after it that proves the
            // limit.
            if (step.key == Qt::Key_Home) maximum = s;
            if (step.want == -1) QCOMPARE(s, maximum);
            else if (step.want == -2) QVERIFY(s < maximum);
            else QCOMPARE(s, step.want);
        }
        QVERIFY(maximum > 0);
        RxWinPuts("x\n", -1, 0);
        QCOMPARE(s, 0);  // a write shows the newest line again
    }

    // ConsoleFont: a known face, an unknown one (the system's fixed font), a
    // stock font number; re-read on the workbench's message.
    void fontsFollowTheSetting() {
        // Asked of the system because the fixed font differs between machines.
        const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        struct Case { const char* setting; QString family; int pixels; bool bold; };
        // In a description -15 means 15 pixels high and 700 means bold. An unknown face loses only
        // its name: "Nosuchface Mono" still gives 14 pixels. A pixel count of -1 leaves the size
        // unchecked.
        const Case cases[] = {
            {"Noto Mono -15 0 49 700 0", "Noto Mono", 15, true},
            {"DejaVu Sans Mono -15 0 49 700 0", fixed, -1, false},  // three words: not a description
            {"Nosuchface Mono -14 0 49 400 0", fixed, 14, false},
            {"12", fixed, -1, false},
        };
        for (const Case& c : cases) {
            set_text("ExecOptions", "ConsoleFont", c.setting);
            zw_send_message(console_, zw::WM_RX_REREAD_SETTINGS, zw::kRereadFont, 0);
            QFont f = console_widget()->font();
            QCOMPARE(f.family(), c.family);
            if (c.pixels > 0) QCOMPARE(f.pixelSize(), c.pixels);
            QCOMPARE(f.bold(), c.bold);
        }
    }

    void escapeMinimisesAndTellsTheOwner() {
        got_.clear();
        QWidget* w = console_widget();
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(w->isMinimized());
        // The message comes through the event loop, so the test waits for it, while the minimising
        // is checked at once.
        QTRY_VERIFY(!got_.empty());
        QCOMPARE(got_.back().message, zw::WM_CHAR);
        QCOMPARE(got_.back().wparam, zw::CHAR_ESCAPE);
        // Puts the window back for the cases that follow.
        w->showNormal();
    }

    void closingDuringAReadEndsItWithMinusTwo() {
        got_.clear();
        char buffer[16];
        int n = read_with([](QWidget* w) { w->close(); }, buffer, sizeof buffer);
        QCOMPARE(n, -2);
        QCOMPARE(zw_find_window(zw::kConsoleClass, nullptr), ZwHandle(0));
        bool forgotten = false;
        // The handshake message with a zero handle tells the workbench that the console is gone.
        // Every message is searched, since others may come before or after it.
        for (const Sent& s : got_) forgotten |= s.message == zw::WM_RX_CONSOLE_WINDOW && s.wparam == 0;
        QVERIFY(forgotten);
        char more[16];
        QCOMPARE(RxWinGets(0, more, sizeof more), 0);  // no console any more
        close_boxes();
    }

    // The engine binds the console library (UseOSConsole is 0 in the private
    // settings) and makes a new window; closing it during PULL halts the run.
    void closingDuringPullHaltsTheRun() {
        // RexxStart blocks and creates the window itself, so a repeating timer looks for the
        // console from the event loop.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget* w = console_widget()) {
                // Waits for the title of a pending read; closing earlier would not test a halt
                // during PULL.
                if (w->windowTitle().endsWith("Awaiting Input")) w->close();
            }
        });
        closer.start(10);
        const char program[] = "say 'before'\npull x\nsay 'after'\nreturn 0";
        // The first entry is the source, its length without the ending NUL. The second starts
        // empty and may receive the tokenised program, which the caller must free.
        RXSTRING instore[2] = {{sizeof program - 1, const_cast<char*>(program)}, {0, nullptr}};
        short rc = 0;
        RXSTRING result{0, nullptr};
        char name[] = "halted.rex";
        LONG status = RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result);
        // The timer is stopped and the memory freed before QCOMPARE, which leaves the function on
        // a mismatch.
        closer.stop();
        if (result.strptr) RexxFreeMemory(result.strptr);
        if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
        QCOMPARE(status, LONG(-4));  // Program interrupted
    }
};

QTEST_MAIN(QtConsoleCases)
#include "qt_console_cases.moc"
