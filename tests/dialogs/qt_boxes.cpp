// The box functions in a Qt program (offscreen): each call shows its dialog
// through the package's Qt module, the test answers it with keys as a user
// would, and the function's result is what those keys must give.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/rexxsaa.h"

extern "C" ULONG OrvBoxFunctions(PUCHAR name, ULONG argc, PRXSTRING args, PSZ queue, PRXSTRING result);
extern "C" bool fendel_show_warning_box(const char* caption, const char* text);

namespace {

struct Call {
    ULONG code;
    std::string result;
};

// Calls a box function as the engine does: a 256-byte result buffer.
Call call(const char* function, const std::vector<const char*>& args) {
    std::vector<RXSTRING> list;
    for (const char* a : args) list.push_back({a ? std::strlen(a) : 0, const_cast<char*>(a)});
    char buffer[RXAUTOBUFLEN];
    RXSTRING result = {sizeof buffer, buffer};
    ULONG code = OrvBoxFunctions(reinterpret_cast<PUCHAR>(const_cast<char*>(function)), ULONG(list.size()),
                                 list.data(), nullptr, &result);
    Call c{code, std::string(result.strptr, result.strlength)};
    if (result.strptr != buffer) RexxFreeMemory(result.strptr);
    return c;
}

// Runs act on the next modal dialog once it is shown.
void when_shown(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start(10);
}

// Types keys into the dialog's focus widget.
void keys(QWidget* box, std::initializer_list<Qt::Key> list) {
    for (Qt::Key k : list) QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, k);
}

class QtBoxes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "qt_boxes_test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static QApplication* app;
};
QApplication* QtBoxes::app = nullptr;

TEST_F(QtBoxes, PromptShowsItsDefaultsAndGivesWhatWasTyped) {
    // The default answer is there, all of it selected; OK gives it back.
    QString label, title;
    bool selected = false;
    when_shown([&](QWidget* box) {
        label = box->findChild<QLabel*>("text")->text();
        title = box->windowTitle();
        auto* edit = box->findChild<QLineEdit*>("answer");
        selected = edit->selectedText() == "Smith" && box->focusWidget() == edit;
        keys(box, {Qt::Key_Return});
    });
    Call c = call("PromptBox", {"Name:", nullptr, "Smith"});
    EXPECT_EQ(c.code, 0u);
    EXPECT_EQ(c.result, "Smith");
    EXPECT_EQ(label, "Name:");
    EXPECT_EQ(title.trimmed(), "");
    EXPECT_TRUE(selected);

    // 251 characters typed: the field holds 250, and so does the answer.
    when_shown([](QWidget* box) {
        QTest::keyClicks(box->focusWidget(), QString(251, 'x'));
        keys(box, {Qt::Key_Return});
    });
    EXPECT_EQ(call("PromptBox", {"Name:"}).result, std::string(250, 'x'));

    // Escape is Cancel: an empty answer, whatever was typed.
    when_shown([](QWidget* box) {
        QTest::keyClicks(box->focusWidget(), "Jones");
        keys(box, {Qt::Key_Escape});
    });
    c = call("PromptBox", {"Name:", "Who", "Smith"});
    EXPECT_EQ(c.code, 0u);
    EXPECT_EQ(c.result, "");
}

TEST_F(QtBoxes, LongTextsAreCutToTheirLimits) {
    std::string text(300, 't'), title(80, 'c'), answer(400, 'a');
    QString shown_text, shown_title, shown_answer;
    when_shown([&](QWidget* box) {
        shown_text = box->findChild<QLabel*>("text")->text();
        shown_title = box->windowTitle();
        shown_answer = box->findChild<QLineEdit*>("answer")->text();
        keys(box, {Qt::Key_Return});
    });
    Call c = call("PromptBox", {text.c_str(), title.c_str(), answer.c_str()});
    EXPECT_EQ(shown_text.size(), 255);
    EXPECT_EQ(shown_title.size(), 50);
    EXPECT_EQ(shown_answer.size(), 250);
    EXPECT_EQ(c.result, std::string(250, 'a'));

    when_shown([&](QWidget* box) {
        shown_text = static_cast<QMessageBox*>(box)->text();
        keys(box, {Qt::Key_Return});
    });
    EXPECT_EQ(call("MessageBox", {text.c_str()}).result, "OK");
    EXPECT_EQ(shown_text.size(), 255);
}

TEST_F(QtBoxes, MessageBoxesNameTheButtonPressed) {
    struct Case {
        const char* function;
        QMessageBox::Icon icon;
        Qt::Key key;
        const char* result;
    } cases[] = {
        {"MessageBox", QMessageBox::Information, Qt::Key_Return, "OK"},
        {"QuestionBox", QMessageBox::Question, Qt::Key_N, "No"},
        {"QuestionBox", QMessageBox::Question, Qt::Key_Y, "Yes"},
        {"CancelBox", QMessageBox::Question, Qt::Key_Escape, "Cancel"},
        {"cancelbox", QMessageBox::Question, Qt::Key_N, "No"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.function) + " " + k.result);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        when_shown([&](QWidget* box) {
            icon = static_cast<QMessageBox*>(box)->icon();
            title = box->windowTitle();
            QTest::keyClick(box, k.key);
        });
        Call c = call(k.function, {"Go on?", "Asking"});
        EXPECT_EQ(c.code, 0u);
        EXPECT_EQ(c.result, k.result);
        EXPECT_EQ(icon, k.icon);
        EXPECT_EQ(title, "Asking");
    }
}

TEST_F(QtBoxes, TheOrvaneWarningIsAWarningBox) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    when_shown([&](QWidget* box) {
        icon = static_cast<QMessageBox*>(box)->icon();
        title = box->windowTitle();
        text = static_cast<QMessageBox*>(box)->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_TRUE(fendel_show_warning_box("Orvane", "Unrecognized sub-command received"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(title, "Orvane");
    EXPECT_EQ(text, "Unrecognized sub-command received");
}

TEST_F(QtBoxes, ChoiceWithNoProgramShowsThePoolFailure) {
    // Called with no program running, the variable pool is not there: the
    // error box says so, and the list stays empty.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    when_shown([&](QWidget* box) {
        icon = static_cast<QMessageBox*>(box)->icon();
        title = box->windowTitle();
        text = static_cast<QMessageBox*>(box)->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    Call c = call("ChoiceBox", {"Pick", "Colors", "colors"});
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(title, "Fendel");
    EXPECT_EQ(text, QString("ORV304: Variable Pool interface not found, RC = %1.").arg(RXSHV_NOAVL));
    EXPECT_NE(c.code, 0u);
    EXPECT_EQ(c.result, "Choice list is empty.");
}

TEST_F(QtBoxes, WrongCallsAreIncorrectWithoutABox) {
    struct Case {
        const char* function;
        std::vector<const char*> args;
        const char* result;  // the result text left, where there is one
    } cases[] = {
        {"MessageBox", {}, nullptr},
        {"MessageBox", {""}, nullptr},
        {"MessageBox", {nullptr, "Title"}, nullptr},
        {"MessageBox", {"Hi", "Title", "x"}, nullptr},
        {"QuestionBox", {}, nullptr},
        {"CancelBox", {"Hi", "Title", "x"}, nullptr},
        {"PromptBox", {}, nullptr},
        {"PromptBox", {""}, nullptr},
        {"PromptBox", {"Name:", "T", "d", "x"}, nullptr},
        {"ChoiceBox", {"Pick", "Colors"}, "ChoiceBox Requires Stem Variable as Third Argument."},
        {"ChoiceBox", {"Pick", "Colors", ""}, "ChoiceBox Requires Stem Variable as Third Argument."},
        {"ChoiceBox", {"Pick", "Colors", "c", "x"}, "ChoiceBox Requires Stem Variable as Third Argument."},
        {"NoSuchBox", {"Hi"}, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.function) + " with " + std::to_string(k.args.size()));
        Call c = call(k.function, k.args);
        EXPECT_NE(c.code, 0u);
        if (k.result) {
            EXPECT_EQ(c.result, k.result);
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// ---- ChoiceBox, over the variables of a running program ------------------------------------

Call last_choice;

ULONG choice_from_program(PUCHAR, ULONG argc, PRXSTRING args, PSZ queue, PRXSTRING result) {
    char name[] = "ChoiceBox";
    ULONG code = OrvBoxFunctions(reinterpret_cast<PUCHAR>(name), argc, args, queue, result);
    last_choice = {code, std::string(result->strptr, result->strlength)};
    return code;
}

// Runs the program text; its RESULT, or "error N".
std::string run(const std::string& source) {
    char name[] = "choices";
    RXSTRING instore[2] = {{source.size(), const_cast<char*>(source.data())}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT rc = 0;
    LONG status = RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result);
    std::string text = status ? "error " + std::to_string(-status) : std::string(result.strptr, result.strlength);
    RexxFreeMemory(result.strptr);
    RexxFreeMemory(instore[1].strptr);
    return text;
}

ULONG prompt_from_program(PUCHAR, ULONG argc, PRXSTRING args, PSZ queue, PRXSTRING result) {
    char name[] = "PromptBox";
    return OrvBoxFunctions(reinterpret_cast<PUCHAR>(name), argc, args, queue, result);
}

class QtChoices : public QtBoxes {
protected:
    void SetUp() override {
        RexxRegisterFunctionExe(const_cast<char*>("PICK"), reinterpret_cast<PFN>(choice_from_program));
        RexxRegisterFunctionExe(const_cast<char*>("ASK"), reinterpret_cast<PFN>(prompt_from_program));
    }
    void TearDown() override {
        RexxDeregisterFunction(const_cast<char*>("PICK"));
        RexxDeregisterFunction(const_cast<char*>("ASK"));
    }
};

TEST_F(QtChoices, AHaltRequestEndsTheBoxAndTheProgram) {
    // No key is pressed: the box must end by itself. Should it not, the box
    // is closed after a while so that the test ends, and that is the fault.
    bool shown = false;
    auto closed_by_test = std::make_shared<bool>(false);
    when_shown([&](QWidget* box) {
        shown = true;
        RexxSetHalt(0, 0);
        QPointer<QWidget> guarded(box);
        QTimer::singleShot(60000, [guarded, closed_by_test] {
            if (!guarded) return;
            *closed_by_test = true;
            QTest::keyClick(guarded, Qt::Key_Escape);
        });
    });
    // The program halts at its next halt test, so it loops until then.
    EXPECT_EQ(run("x = ask('Name:'); do forever; nop; end"), "error 4");
    EXPECT_TRUE(shown);
    EXPECT_FALSE(*closed_by_test);
}

constexpr char kColors[] = "colors.1 = 'red'; colors.2 = 'blue'; colors.0 = 2; other = 'green'; colorsx = 'x'\n";

TEST_F(QtChoices, ListsTheStemSortedWithTheFirstSelected) {
    struct Case {
        const char* stem;
        std::vector<Qt::Key> keys;
        const char* result;
    } cases[] = {
        {"colors", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "red"},
        {"COLORS.", {Qt::Key_Return}, "2"},
        {"colors", {Qt::Key_Down, Qt::Key_Escape}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stem);
        QStringList items;
        int row = -1;
        QString title, text;
        when_shown([&](QWidget* box) {
            auto* list = box->findChild<QListWidget*>("choices");
            for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
            row = list->currentRow();
            title = box->windowTitle();
            text = box->findChild<QLabel*>("text")->text();
            for (Qt::Key key : k.keys) QTest::keyClick(box->focusWidget(), key);
        });
        EXPECT_EQ(run(std::string(kColors) + "return pick('Pick', 'Colors', '" + k.stem + "')"), k.result);
        EXPECT_EQ(items, QStringList({"2", "blue", "red"}));
        EXPECT_EQ(row, 0);
        EXPECT_EQ(title, "Colors");
        EXPECT_EQ(text, "Pick");
    }
}

TEST_F(QtChoices, OtherProgramsRunWhileABoxWaits) {
    // A program on another thread runs to its end while this program's box
    // is open: the box does not hold the engine. (The wait only guards
    // against a hang; it is no measure of speed.)
    std::future_status other_ran = std::future_status::timeout;
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> other = done->get_future();
    when_shown([&](QWidget* box) {
        // Detached, so that a program stuck behind the box cannot hang the test.
        std::thread([done] { done->set_value(run("return 'other'")); }).detach();
        other_ran = other.wait_for(std::chrono::seconds(60));
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(run(std::string(kColors) + "return pick('Pick', 'Colors', 'colors')"), "2");
    ASSERT_EQ(other_ran, std::future_status::ready);
    EXPECT_EQ(other.get(), "other");
}

TEST_F(QtChoices, DoubleClickChoosesAndAnEmptyListIsAnError) {
    when_shown([](QWidget* box) {
        auto* list = box->findChild<QListWidget*>("choices");
        QRect blue = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, blue.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, blue.center());
    });
    EXPECT_EQ(run(std::string(kColors) + "return pick('Pick', 'Colors', 'colors')"), "blue");

    // An item of 250 characters or more is no answer.
    when_shown([](QWidget* box) { QTest::keyClick(box->focusWidget(), Qt::Key_Return); });
    EXPECT_EQ(run("long.1 = copies('z', 300)\nreturn pick('Pick', 'Long', 'long')"),
              "No ChoiceBox Choice or Choice too long");

    // No such variables: no box, the text, and error 40 in the program.
    EXPECT_EQ(run(std::string(kColors) + "return pick('Pick', 'Colors', 'nostem')"), "error 40");
    EXPECT_EQ(last_choice.result, "Choice list is empty.");
    EXPECT_NE(last_choice.code, 0u);
}

}  // namespace
