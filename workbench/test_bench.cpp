// The test bench: ShowVars (test function, RexxSourceWindow, RexxConsole),
// the test command environment, the standard I/O trapping and the prompt.
//
// Every text written into a buffer is bounded by that buffer: result blocks
// hold kResultBlock bytes, names kTestNameChars, the last answer
// kPreviousAnswerChars, and the prompt's answer the caller's buffer. The
// window-control functions work on the main window (the view's widget) and
// on the console window found through the window table; what they change is
// recorded and undone when the run ends.
#include "workbench/test_bench.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "console/qt_window_binding.h"
#include "platform/window_messages.h"
#include "platform/window_table.h"
#include "workbench/settings.h"
#include "workbench/text_format.h"

namespace orvane {
namespace {

// Lets a running REXX program be tried out from the workbench through callbacks the engine makes:
// external functions, a command environment and the I/O exit. ShowVars serves three function names
// and branches on the name it was called by, either to window control or to the questions about
// arguments and variables. Answers typed by the user come through prompt_box, which calls the REXX
// function PromptBox and remembers the last answer. Window changes push closures onto a shared
// undo list, which test_bench_run_ended plays back and empties, so it has to be called after each
// run.
constexpr const char* kTitle = "Orvane";
constexpr size_t kTitleTextChars = 127;
constexpr size_t kIconFileChars = 259;
constexpr size_t kIconNumberChars = 11;
constexpr size_t kSayShownHead = 75;  // a longer SAY text shows this much and " ..."
constexpr ULONG kNoPool = 127;
constexpr ULONG kIncorrectCall = ULONG(-1);
constexpr ULONG kNoResultBlock = 20;
constexpr ULONG kEnvironmentNoMemory = 1002;

// Shared by every prompt: prompt_box offers it as the third argument of PromptBox and replaces it
// after each accepted answer.
std::string previous;  // the last answer of a prompt

std::string cut(const std::string& text, size_t n) { return text.substr(0, n); }

// An RXSTRING is counted and need not end in zero, so the length is used; a null pointer reads as
// empty text.
std::string text_of(const RXSTRING& s) { return s.strptr ? std::string(s.strptr, s.strlength) : std::string(); }

// Any leading part of the keyword, ignoring case, over the word's own length.
bool selects(const std::string& word, const char* keyword) {
    // An empty word passes as a leading part of every keyword. Callers that must not accept that
    // test for empty text first.
    size_t n = std::strlen(keyword);
    if (word.size() > n) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) !=
            std::tolower(static_cast<unsigned char>(keyword[i])))
            return false;
    return true;
}

// A SAY or trace text as a box shows it.
std::string shown_line(const std::string& text) {
    if (text.size() <= kShownTextChars) return text;
    return text.substr(0, kSayShownHead) + " ...";
}

// What the window-control functions changed, undone at the end of the run.
std::vector<std::function<void()>> undo_list;

// Saves the flags as they are now, so it has to run before the change. The QPointer turns null if
// the widget is deleted before the run ends, and the undo step then does nothing. Qt hides a
// window when its flags are set, hence the saved visibility and the show() at the end.
void remember_flags(QWidget* w) {
    Qt::WindowFlags flags = w->windowFlags();
    QPointer<QWidget> p(w);
    undo_list.push_back([p, flags] {
        if (!p || p->windowFlags() == flags) return;
        bool visible = p->isVisible();
        Qt::WindowStates state = p->windowState();
        p->setWindowFlags(flags);
        p->setWindowState(state);
        if (visible) p->show();
    });
}

void set_flag(QWidget* w, Qt::WindowType flag, bool on) {
    // Leaving early when the flag already has the wanted value avoids both a needless undo entry
    // and the hide and show that changing flags brings.
    if (w->windowFlags().testFlag(flag) == on) return;
    remember_flags(w);
    bool visible = w->isVisible();
    Qt::WindowStates state = w->windowState();
    w->setWindowFlag(flag, on);
    w->setWindowState(state);
    if (visible) w->show();
}

// Without a widget in this process the request goes through the window table by handle; with one,
// Qt is asked directly.
void set_show_state(QWidget* w, ZwHandle handle, int state) {
    if (!w) {
        zw_set_show_state(handle, state);
        return;
    }
    if (state == ZW_MINIMIZED) w->showMinimized();
    else if (state == ZW_MAXIMIZED) w->showMaximized();
    else w->showNormal();
}

struct Target {
    bool main;          // RexxSourceWindow, else RexxConsole
    QWidget* widget;    // null when the window lives in another process
    ZwHandle handle;
    Workbench* workbench;
    WorkbenchView* view;
};

// The result text and return value of a window-control call.
struct Outcome {
    std::string text = "0";
    ULONG rc = 0;
};

// Matches the first argument against the keywords in a fixed order and acts on the first hit. The
// outcome's text becomes the function's result and its rc the return value of ShowVars. A default
// Outcome, "0" with rc 0, stands for success; some mistakes give an error text with rc 0, so the
// calling program can read the message from the result.
Outcome window_control(const Target& t, ULONG argc, PRXSTRING argv) {
    const char* own = t.main ? "RexxSourceWindowControl" : "RexxConsoleControl";
    if (argc == 0) return {format("ERROR: No arguments to '%s'.", own), kIncorrectCall};
    if (!t.main && !t.handle) return {"Rexx Console not found.", 0};
    const std::string word = text_of(argv[0]);
    const std::string arg2 = argc >= 2 ? text_of(argv[1]) : std::string();
    const std::string shown = cut(word, kErrorTextChars);
    auto invalid = [](const char* keyword, ULONG rc) {
        return Outcome{format("ERROR: Invalid number of parameters for %s.", keyword), rc};
    };
    auto bad = [&](const char* keyword) {
        return Outcome{format("ERROR: Bad parameter %s for %s.", cut(arg2, kErrorTextChars).c_str(), keyword), 0};
    };

    // Title is tested first, so an empty first argument, which selects accepts for any keyword, is
    // taken as Title.
    if (selects(word, "Title")) {
        if (argc != 2) return {"ERROR: A title must be specified with Title.", kIncorrectCall};
        std::string title = cut(arg2, kTitleTextChars);
        if (t.main) t.view->set_title(title);
        else if (t.widget) t.widget->setWindowTitle(QString::fromLocal8Bit(title.c_str()));
        else zw_set_window_title(t.handle, title.c_str());
        return {};
    }
    if (selects(word, "SetIcon")) {
        if (argc > 3) return invalid("SetIcon", kIncorrectCall);
        // An icon can be set only on a widget of this process; for other windows the call changes
        // nothing and still answers "0".
        if (!t.widget) return {};
        // The old icon is recorded before the file is examined. If the file then turns out to be
        // unusable, the undo step merely sets the icon the window already has.
        QIcon old = t.widget->windowIcon();
        QPointer<QWidget> p(t.widget);
        undo_list.push_back([p, old] { if (p) p->setWindowIcon(old); });
        if (argc == 1) {
            t.widget->setWindowIcon(QIcon());
            return {};
        }
        std::string file = cut(arg2, kIconFileChars);
        std::string number_text = argc == 3 ? cut(text_of(argv[2]), kIconNumberChars) : "0";
        // Text that does not start with a number gives 0, the first image, which is also the
        // default when no number is passed.
        int number = std::atoi(number_text.c_str());
        QImageReader reader(QString::fromLocal8Bit(file.c_str()));
        if (!reader.canRead())
            return {format("ERROR: The file %s is not a .ICO, .EXE or .DLL file.", file.c_str()), 0};
        // imageCount() is 0 for formats that cannot count their images. Raising it to 1 lets
        // number 0 through for those, while number 1 is still refused.
        if (number < 0 || number >= std::max(1, reader.imageCount()))
            return {format("ERROR: Icon number %i does not exist in the file %s.", number, file.c_str()), 0};
        reader.jumpToImage(number);
        t.widget->setWindowIcon(QIcon(QPixmap::fromImageReader(&reader)));
        return {};
    }
    struct Box {
        const char* keyword;
        Qt::WindowType flag;  // the title-bar button Disable/Enable works on
        // -1 marks Close, which has no show state; the loop below tests for it with `state < 0`.
        int state;            // the show state the word alone asks for
    };
    // Order decides between shared abbreviations: "M" and "Mi" pick Minimize, and Maximize needs
    // at least "Ma".
    static const Box boxes[] = {
        {"Close", Qt::WindowCloseButtonHint, -1},
        {"Minimize", Qt::WindowMinimizeButtonHint, ZW_MINIMIZED},
        {"Maximize", Qt::WindowMaximizeButtonHint, ZW_MAXIMIZED},
        {"Restore", Qt::WindowMinMaxButtonsHint, ZW_SHOWN},
    };
    for (const Box& b : boxes) {
        if (!selects(word, b.keyword)) continue;
        const bool close = b.state < 0;
        if (argc >= 3) return invalid(b.keyword, close ? kIncorrectCall : 0);
        if (argc == 1) {
            // With the word alone, the three show states are applied at once. Close is refused for
            // the main window, and for the console it is posted as a message, so this call does
            // not wait for the window to close.
            if (!close) set_show_state(t.widget, t.handle, b.state);
            else if (t.main) return invalid("Close", kIncorrectCall);
            else zw_post_message(t.handle, zw::WM_CLOSE, 0, 0);
            return {};
        }
        // The empty check is needed because selects accepts an empty word, which would otherwise
        // count as Disable.
        bool disable = !arg2.empty() && selects(arg2, "Disable");
        bool enable = !arg2.empty() && selects(arg2, "Enable");
        if (!disable && !enable) return bad(b.keyword);
        // Title-bar buttons are changed through Qt window flags, so a console without a widget
        // here is left as it is.
        if (!t.widget) return {};
        // Restore stands for two buttons. Enable turns both on; Disable turns off only the one
        // that matches the present state, Maximize for a maximized window and Minimize for a
        // minimized one. In the normal state Disable changes nothing.
        if (b.flag == Qt::WindowMinMaxButtonsHint) {
            if (enable) {
                set_flag(t.widget, Qt::WindowMinimizeButtonHint, true);
                set_flag(t.widget, Qt::WindowMaximizeButtonHint, true);
            } else if (t.widget->isMaximized()) {
                set_flag(t.widget, Qt::WindowMaximizeButtonHint, false);
            } else if (t.widget->isMinimized()) {
                set_flag(t.widget, Qt::WindowMinimizeButtonHint, false);
            }
        } else {
            set_flag(t.widget, b.flag, enable);
        }
        return {};
    }
    // "Close" and anything shorter has already been taken by the table above, so this keyword
    // needs at least "CloseA". The flag is set before the argument count is looked at: extra
    // parameters bring a warning, but the request still holds.
    if (t.main && selects(word, "CloseAtExit")) {
        t.workbench->state().quiet_exit = true;
        if (argc > 1) return {"WARNING: No additional parameters allowed with CloseAtExit.", 0};
        return {};
    }
    return {format("ERROR: The argument %s is not valid.", shown.c_str()), kIncorrectCall};
}

// Shows each variable of the caller: name as title, value as text.
void list_variables(WorkbenchView* view) {
    for (;;) {
        // A zeroed block on each pass leaves the name and value pointers null, which asks the
        // engine to allocate both. RXSHV_NEXTV then steps to the next variable with each call.
        SHVBLOCK b{};
        b.shvcode = RXSHV_NEXTV;
        ULONG rc = RexxVariablePool(&b);
        // The engine's storage belongs to this function once the call returns, so each way out of
        // the loop body releases it first.
        auto release = [&b] {
            if (b.shvname.strptr) RexxFreeMemory(b.shvname.strptr);
            if (b.shvvalue.strptr) RexxFreeMemory(b.shvvalue.strptr);
        };
        if (rc == kNoPool || rc == RXSHV_NOAVL) {
            release();
            view->message_box(BoxKind::Error, Buttons::Ok,
                              format("ORV504: Variable Pool interface not found, RC = %i.", int(rc)), kTitle);
            return;
        }
        // ULONG is unsigned; the cast makes a failure code such as -1 visible as negative.
        if (LONG(rc) < 0) {
            release();
            view->message_box(BoxKind::Error, Buttons::Ok,
                              format("ORV505: Variable Pool interface call failed with RC = %i.", int(rc)), kTitle);
            return;
        }
        // RXSHV_LVAR ends the listing, and the block that carries it is not shown.
        if (b.shvret & RXSHV_LVAR) {
            release();
            return;
        }
        // The lengths returned never exceed the storage the engine gave.
        auto returned = [](const RXSTRING& s, ULONG length, size_t limit) {
            if (!s.strptr) return std::string();
            return std::string(s.strptr, std::min({size_t(length), size_t(s.strlength), limit}));
        };
        std::string name = returned(b.shvname, b.shvnamelen, kListedNameChars);
        std::string value = returned(b.shvvalue, b.shvvaluelen, kListedValueChars);
        // Name and value have been copied into strings by now, so the storage can go before the
        // message box waits for the user.
        release();
        view->message_box(BoxKind::Information, Buttons::Ok, value, name);
    }
}

// Prompts for names and values and sets them in the caller's variables.
void set_variables(Workbench& workbench, WorkbenchView* view) {
    const std::string& title = workbench.state().display_name;
    char name[kVariableNameBuffer];
    char value[kVariableValueBuffer];
    for (;;) {
        size_t name_length = 0, value_length = 0;
        // A failed prompt and an empty name both end the loop, and the same goes for the value
        // below. An empty value therefore cannot be assigned from here.
        if (!prompt_box(view, title, "Enter Variable Name", name, sizeof name, &name_length) || name_length == 0)
            return;
        std::string shown_name(name, name_length);
        if (!prompt_box(view, title, format("Enter Value for %s", shown_name.c_str()), value, sizeof value,
                        &value_length) ||
            value_length == 0)
            return;
        SHVBLOCK b{};
        // RXSHV_SYSET treats the name as a symbol, as an assignment in the program would. The
        // lengths are passed along because prompt_box does not end the buffers with a zero.
        b.shvcode = RXSHV_SYSET;
        b.shvname = {name_length, name};
        b.shvnamelen = ULONG(name_length);
        b.shvvalue = {value_length, value};
        b.shvvaluelen = ULONG(value_length);
        ULONG rc = RexxVariablePool(&b);
        if (rc == kNoPool || rc == RXSHV_NOAVL) {
            view->message_box(BoxKind::Error, Buttons::Ok,
                              format("ORV504: Variable Pool interface not found, RC = %i.", int(rc)), kTitle);
            return;
        }
        const char* pattern = "%s Updated\r\n(RxVar RC = %x)\r\n\nSet Another Variable?";
        // The flags are tested in order of weight: an invalid name overrides the rest, then a new
        // variable is told from an existing one. With neither flag the text says the variable was
        // updated.
        if (b.shvret & RXSHV_BADN) pattern = "%s Is An Invalid Variable Name\r\n(RxVar RC = %x)\r\n\nTry Again?";
        else if (b.shvret & RXSHV_NEWV) pattern = "%s Added\r\n(RxVar RC = %x)\r\n\nSet Another Variable?";
        // Closing the box counts as No here, because only Yes goes round again.
        if (view->message_box(BoxKind::Question, Buttons::YesNo,
                              format(pattern, shown_name.c_str(), unsigned(b.shvret)), kTitle) != Answer::Yes)
            return;
    }
}

// Three independent questions in a fixed order; a No skips just that step. Listing comes before
// setting, so the list shows the variables as the program left them.
void test_function(Workbench& workbench, WorkbenchView* view, const std::string& name, ULONG argc,
                   PRXSTRING argv) {
    auto ask = [view](const std::string& text) {
        return view->message_box(BoxKind::Error, Buttons::YesNo, text, kTitle) == Answer::Yes;
    };
    if (ask(format("ShowVars FunctionName is ==>%s\r\n\r\nArgCount is %i\r\n\r\nShow Passed Vars?", name.c_str(),
                   int(argc))))
        for (ULONG i = 0; i < argc; ++i)
            view->message_box(BoxKind::Information, Buttons::Ok,
                              format("Argument %i is %s.", int(i + 1), cut(text_of(argv[i]), kShownTextChars).c_str()),
                              kTitle);
    if (ask("List all current Variables and Values?")) list_variables(view);
    if (ask("Set New Variables and/or Values?")) set_variables(workbench, view);
}

}  // namespace

std::string test_environment_name() { return cut(read_text(kExecOptions, "UserEnviron", "UserEnviron"), kTestNameChars); }

std::string test_function_name() { return cut(read_text(kExecOptions, "UserFunction", "SHOWVARS"), kTestNameChars); }

bool register_test_environment(WorkbenchView* view) {
    std::string name = test_environment_name();
    // An empty name in the settings means no environment is wanted, and that counts as success.
    if (name.empty()) return true;
    APIRET rc = RexxRegisterSubcomExe(name.data(), reinterpret_cast<PFN>(UserCallBack), nullptr);
    // RXSUBCOM_DUP means the name is registered already, so calling this again is not treated as a
    // failure.
    if (rc == RXSUBCOM_OK || rc == RXSUBCOM_DUP) return true;
    view->message_box(BoxKind::Warning, Buttons::Ok, format("Unable to Register %s as a REXX Environment.", name.c_str()),
                      kTitle);
    return false;
}

bool register_test_functions(WorkbenchView* view) {
    // All the names lead to the same entry point, ShowVars, which tells them apart by the name it
    // is called with. Registration stops at the first failure, and names registered before it stay
    // registered.
    std::vector<std::string> names;
    std::string user = test_function_name();
    if (!user.empty()) names.push_back(user);
    names.push_back("RexxSourceWindow");
    names.push_back("RexxConsole");
    for (std::string& name : names) {
        APIRET rc = RexxRegisterFunctionExe(name.data(), reinterpret_cast<PFN>(ShowVars));
        if (rc == RXFUNC_OK || rc == RXFUNC_DEFINED) continue;
        view->message_box(BoxKind::Warning, Buttons::Ok,
                          format("Unable to Register Function %s with ORVAN.", name.c_str()), kTitle);
        return false;
    }
    return true;
}

// Gives the result a block from the engine's allocator, since the engine takes over the result and
// frees it. At most kResultBlock - 1 characters are copied, leaving room for the ending zero,
// which strlength does not count. On false the result is untouched.
bool set_result(PRXSTRING result, const std::string& text) {
    char* block = static_cast<char*>(RexxAllocateMemory(kResultBlock));
    if (!block) return false;
    size_t n = std::min(text.size(), kResultBlock - 1);
    std::memcpy(block, text.data(), n);
    block[n] = '\0';
    result->strptr = block;
    result->strlength = n;
    return true;
}

const std::string& previous_answer() { return previous; }
void reset_previous_answer() { previous.clear(); }

// True means `buffer` holds *length characters with no ending zero added. On false, *length and
// the remembered answer keep their values, though the buffer may have been written to.
bool prompt_box(WorkbenchView* view, const std::string& title, const std::string& text, char* buffer,
                size_t capacity, size_t* length) {
    RXSTRING args[3] = {{text.size(), const_cast<char*>(text.data())},
                        {title.size(), const_cast<char*>(title.data())},
                        {previous.size(), previous.data()}};
    // The previous answer is passed only when there is one; its slot in the array is filled either
    // way and the count hides it.
    ULONG argc = previous.empty() ? 2 : 3;
    // The caller's buffer is offered as the place for the answer, so a short answer may arrive
    // there without a copy.
    RXSTRING answer{capacity, buffer};
    USHORT function_rc = 0;
    APIRET rc = RexxCallFunction(const_cast<PSZ>("PromptBox"), argc, args, &function_rc, &answer, nullptr);
    if (rc != 0) {
        view->message_box(BoxKind::Warning, Buttons::Ok,
                          format("ORV506: Unable to Execute REXX %s Function, RC=%i.", "PromptBox", int(rc)), kTitle);
        return false;
    }
    size_t n = answer.strptr ? std::min<size_t>(answer.strlength, capacity) : 0;
    // The engine may return a block of its own in place of the one offered. It is copied within
    // the capacity and then freed, and this happens before function_rc is tested so that a refused
    // prompt releases it too.
    if (answer.strptr && answer.strptr != buffer) {
        std::memcpy(buffer, answer.strptr, n);
        RexxFreeMemory(answer.strptr);
    }
    if (function_rc != 0) return false;
    // An empty answer clears the remembered one, so the next prompt goes back to two arguments.
    previous.assign(buffer, std::min(n, kPreviousAnswerChars));
    *length = n;
    return true;
}

// The order matters when one window changed twice. With Minimize turned off and then Maximize, the
// second entry holds the flags without Minimize and the first the original flags; playing them
// backwards ends on the original. The list is emptied so that the next run does not undo these
// changes again.
void test_bench_run_ended() {
    // Undone newest first, so each window ends as it was before the run.
    for (auto it = undo_list.rbegin(); it != undo_list.rend(); ++it) (*it)();
    undo_list.clear();
}

// Handles one I/O request of the engine, with `sub` telling which structure `parm` points to. When
// the matching setting is off, RXEXIT_NOT_HANDLED leaves the request to the engine's own input or
// output.
LONG test_bench_io_exit(Workbench& workbench, WorkbenchView* view, LONG sub, PEXIT parm) {
    const WorkbenchSettings& s = workbench.settings();
    switch (sub) {
    case RXSIOSAY:
    case RXSIOLOT:
    case RXSIOCOT: {
        if (!s.say_exit) return RXEXIT_NOT_HANDLED;
        auto* p = reinterpret_cast<RXSIOSAY_PARM*>(parm);
        view->message_box(BoxKind::Warning, Buttons::Ok, shown_line(text_of(p->rxsio_string)), kTitle);
        return RXEXIT_HANDLED;
    }
    case RXSIOTRC: {
        // A trace line "   3 *-* ..." selects its source line as it goes by.
        auto* p = reinterpret_cast<RXSIOTRC_PARM*>(parm);
        std::string line = shown_line(text_of(p->rxsio_string));
        // Leading blanks are skipped before the number is read. Only numbers above 0 select a
        // line.
        size_t i = line.find_first_not_of(' ');
        int number = 0;
        if (i != std::string::npos && std::sscanf(line.c_str() + i, "%i *-* ", &number) == 1 && number > 0)
            view->select_line(number);
        // Tested after the selection above, so the editor follows the trace even when trace lines
        // are not shown in boxes.
        if (!s.trace_out_exit) return RXEXIT_NOT_HANDLED;
        view->message_box(BoxKind::Warning, Buttons::Ok, line, kTitle);
        return RXEXIT_HANDLED;
    }
    case RXSIOTRD:
    case RXSIOLIN:
    case RXSIOCIN: {
        // Console reads of all three kinds share this path and are read through the same parameter
        // structure.
        if (!s.pull_exit) return RXEXIT_NOT_HANDLED;
        auto* p = reinterpret_cast<RXSIOTRD_PARM*>(parm);
        const std::string& name = workbench.state().display_name;
        size_t n = 0;
        // The engine presets its buffer; the answer never runs past it, which
        // also keeps a character read to the count asked for.
        bool ok = p->rxsiotrd_retc.strptr &&
                  prompt_box(view, name, format("%s PULL", name.c_str()), p->rxsiotrd_retc.strptr,
                             p->rxsiotrd_retc.strlength, &n);
        // A missing buffer, a failed call and a prompt that PromptBox ended with a nonzero code
        // all land here, and the program gets an error instead of an empty line.
        if (!ok) {
            view->message_box(BoxKind::Warning, Buttons::Ok,
                              format("ORV508: RXSIO PULL Exit Fatal error %s.", "CallPromptBox()"), kTitle);
            return RXEXIT_RAISE_ERROR;
        }
        // The length changes from the buffer's capacity to the number of characters entered, which
        // is how the engine learns where the answer ends.
        p->rxsiotrd_retc.strlength = n;
        return RXEXIT_HANDLED;
    }
    case RXSIODTR: {
        if (!s.trace_pull_exit) return RXEXIT_NOT_HANDLED;
        auto* p = reinterpret_cast<RXSIODTR_PARM*>(parm);
        static const char kTraceOff[] = "trace off";
        // The trace command is written only on No and only if all 9 characters of "trace off" fit;
        // sizeof counts the ending zero, hence the - 1.
        if (view->message_box(BoxKind::Question, Buttons::YesNo, "Continue Trace?", kTitle) == Answer::No &&
            p->rxsiodtr_retc.strptr && p->rxsiodtr_retc.strlength >= sizeof kTraceOff - 1) {
            std::memcpy(p->rxsiodtr_retc.strptr, kTraceOff, sizeof kTraceOff - 1);
            p->rxsiodtr_retc.strlength = sizeof kTraceOff - 1;
        } else {
            // A null string hands the engine no trace command, so tracing goes on as before.
            p->rxsiodtr_retc = {0, nullptr};
        }
        return RXEXIT_HANDLED;
    }
    default:
        return RXEXIT_HANDLED;
    }
}

// The result gets its block first, so each later path only has to overwrite the text. Without a
// workbench the call still succeeds with "0".
extern "C" ULONG APIENTRY ShowVars(PUCHAR name, ULONG argc, PRXSTRING argv, PSZ, PRXSTRING result) {
    Workbench* workbench = Workbench::instance();
    if (!set_result(result, "0")) return kNoResultBlock;
    if (!workbench) return 0;
    WorkbenchView* view = workbench->view();
    const std::string called = name ? reinterpret_cast<const char*>(name) : "";
    const bool main = same_ignoring_case(called, "RexxSourceWindow");
    if (main || same_ignoring_case(called, "RexxConsole")) {
        Target t{main, nullptr, 0, workbench, view};
        if (main) {
            // The view is an interface, and the cast reaches the widget behind it; it gives null
            // when the view is not a widget, and window_control allows for that.
            t.widget = dynamic_cast<QWidget*>(view);
            t.handle = zw_find_window(zw::kWorkbenchClass, nullptr);
        } else {
            t.handle = zw_find_window(zw::kConsoleClass, nullptr);
            // The widget is looked up only for a console that was found. A handle with a null
            // widget is a console that can be reached only through the window table.
            t.widget = t.handle ? zwqt::WindowBinding::widget_of(t.handle) : nullptr;
        }
        Outcome o = window_control(t, argc, argv);
        // Reuses the block from set_result, so the text is held to kResultBlock - 1 characters and
        // the last byte stays free for the zero.
        std::memcpy(result->strptr, o.text.data(), std::min(o.text.size(), kResultBlock - 1));
        result->strlength = std::min(o.text.size(), kResultBlock - 1);
        result->strptr[result->strlength] = '\0';
        return o.rc;
    }
    // The text is exactly 22 characters, and strlength tells the engine so. It is stored before
    // the questions are asked, and test_function does not change it.
    std::memcpy(result->strptr, "AOK from UserFunction!", 22);
    result->strlength = 22;
    test_function(*workbench, view, called, argc, argv);
    return 0;
}

// Receives each command the program sends to the test environment and lets the user choose its
// outcome: the flag tells the engine success, error or failure, and the return value is 0, 1 or 2
// to match. With no view to ask, the command succeeds.
extern "C" ULONG APIENTRY UserCallBack(PRXSTRING command, PUSHORT flags, PRXSTRING result) {
    Workbench* workbench = Workbench::instance();
    WorkbenchView* view = workbench ? workbench->view() : nullptr;
    if (view) {
        std::string shown = command ? cut(text_of(*command), kShownTextChars) : std::string();
        Answer a = view->message_box(
            BoxKind::Question, Buttons::YesNoCancel,
            format("Command received by %s Environment:\r\n\r\n%s\r\n\r\nYES for Success!\r\nNO for ERROR.\r\nCANCEL "
                   "for FAILURE.",
                   test_environment_name().c_str(), shown.c_str()),
            format("%s Instance #%i ", kTitle, 1));
        // No and Cancel return before set_result, so the result is left as the engine passed it;
        // only success supplies the text "0".
        if (a == Answer::No) {
            *flags = RXSUBCOM_ERROR;
            return 1;
        }
        if (a == Answer::Cancel) {
            *flags = RXSUBCOM_FAILURE;
            return 2;
        }
    }
    if (!set_result(result, "0")) return kEnvironmentNoMemory;
    *flags = RXSUBCOM_OK;
    return 0;
}

}  // namespace orvane
