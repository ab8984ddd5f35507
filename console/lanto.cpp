// Lanto's exports and the console rules shared by its views (lanto.h,
// console_core.h).
//
// The view is chosen when the console is first created: the Qt window when a
// Qt application runs on the calling thread (the module liblanto_qt.so beside
// this library, loaded only then, so a process without Qt never maps the Qt
// libraries), else standard input and output.
#include "console/lanto.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "console/console_core.h"
#include "platform/window_messages.h"

namespace lanto {

// The definition is in console_stdio_view.cpp and must stay in namespace lanto with this
// signature, because a changed name shows up only when linking.
std::unique_ptr<ConsoleView> make_stdio_view();

namespace {

constexpr const char* kAutoTitle = "REXX I/O";
constexpr int kAutoWidth = 400;
constexpr int kAutoHeight = 200;
constexpr const char* kQtCoreLibrary = "/libQt6Core.so.6";
constexpr const char* kQtViewModule = "liblanto_qt.so";
constexpr const char* kQtViewEntry = "lanto_qt_view";

constexpr const char* kNoWindowToPull = "ORV401: Error - PULL issued and no window to PULL from.";
constexpr const char* kLineFull = "ORV402: The input is longer than the work area; it was cut.";
constexpr const char* kRepeatCut = "ORV403: The input is longer than the PULL buffer; the rest was dropped.";
constexpr const char* kPullTitle = "ORV PULL";
constexpr const char* kOpenLogTitle = "REXX Output Log";
constexpr const char* kCannotOpenLog = "Unable to open Output Log File\nContinuing without log.";
constexpr const char* kCannotWriteLog = "Unable to write Output Log File\nClosing file.";
constexpr const char* kTestLogTitle = "REXX Test Log";
constexpr const char* kCannotWriteTestLog = "Unable to write Test Log File\nClosing file.";

// The directory this library was loaded from, with a final "/".
std::string own_directory() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&own_directory), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the Qt core library is mapped into the process. Walks the loaded
// objects instead of asking the loader by name, which would open files.
bool qt_core_loaded() {
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void*) {
                   // A non-zero return stops the walk and becomes the result of dl_iterate_phdr,
                   // so the first match answers the question. The search is for a substring, so
                   // any directory before the name and any version digits after it match as well.
                   return info->dlpi_name && std::strstr(info->dlpi_name, kQtCoreLibrary) ? 1 : 0;
               },
               nullptr) != 0;
}

// The Qt view when a Qt application runs on this thread; null otherwise.
std::unique_ptr<ConsoleView> make_qt_view() {
    if (!qt_core_loaded()) return nullptr;  // no Qt in the process: never load it
    std::string dir = own_directory();
    if (dir.empty()) return nullptr;
    // Stays loaded: the view's code is in it.
    void* module = dlopen((dir + kQtViewModule).c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes unresolved symbols fail at this point, where null still leads to the standard
    // input and output view, rather than at some later call.
    if (!module) return nullptr;
    using Entry = ConsoleView* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, kQtViewEntry));
    // The module's entry may itself answer null, which CreateRxWindow handles like a missing
    // module. A view that is returned belongs to the unique_ptr from here on.
    return std::unique_ptr<ConsoleView>(entry ? entry() : nullptr);
}

bool window_exists(ZwHandle w) { return w && zw_is_window(w); }

}  // namespace

ConsoleCore& core() {
    // Never destroyed: a host may write during its exit.
    alignas(ConsoleCore) static unsigned char storage[sizeof(ConsoleCore)];
    // The static pointer is initialised once, on the first call. Since only a pointer is static,
    // no destructor of the core runs at exit.
    static ConsoleCore* c = new (storage) ConsoleCore;
    return *c;
}

// Takes program output and echoed input alike. The model goes first because the line count it
// returns is handed to the view; the log comes last and gets the same bytes. A length of 0 or less
// means the text ends at its NUL, so text with embedded zeros needs its real length.
void ConsoleCore::write(const char* text, int32_t length, bool is_echo) {
    size_t n = length <= 0 ? std::strlen(text) : size_t(length);
    int lines = model.write(text, int32_t(std::min<size_t>(n, INT32_MAX)));
    if (view) view->written(text, n, is_echo, lines);
    if (log.is_open() && !log.append(text, n) && view)
        view->notice(kTestLogTitle, kCannotWriteTestLog, true);
}

// Only records the outcome. The view's wait_for_line sees wait_ended, leaves its loop and returns
// wait_result, which RxWinGets passes to its caller.
void ConsoleCore::end_wait(int32_t result) {
    wait_ended = true;
    wait_result = result;
}

// One entry for characters typed in a window, read from standard input or posted as WM_CHAR.
// During a wait the input line handles the character and fills shown with what has to be echoed.
// Outside a wait, or once it has ended, only Escape and Ctrl-C have an effect and other characters
// are dropped.
void ConsoleCore::type_char(char c, int repeat) {
    std::string shown;
    if (input.active() && !wait_ended) {
        switch (static_cast<unsigned char>(c)) {
        case zw::CHAR_BACKSPACE:
            if (input.backspace(&shown) == InputResult::Beep) view->beep();
            echo(shown);
            return;
        case zw::CHAR_CTRL_C:
            // The workbench is told first, then the case runs on into Enter: Ctrl-C ends the wait
            // with whatever was typed so far, not with an error value.
            if (window_exists(workbench)) zw_post_message(workbench, zw::WM_CHAR, zw::CHAR_CTRL_C, 0);
            echo(" ^C");
            [[fallthrough]];
        case zw::CHAR_ENTER:
            input.enter(&shown);
            echo(shown);
            // The length is read after enter() has added the line end, so "abc" gives 4.
            end_wait(input.length());
            return;
        default: {
            // The repeat count of a posted WM_CHAR comes from its lparam and may be 0, so it is
            // raised to 1 to keep the character from being lost.
            InputResult r = input.type(c, std::max(1, repeat), &shown);
            echo(shown);
            // The full-line notice appears once in a wait; RxWinGets clears the flag for the next
            // one. Without it every further key would bring up the notice again.
            if (r == InputResult::LineFull && !line_full_told) {
                line_full_told = true;
                view->notice(kPullTitle, kLineFull, false);
            } else if (r == InputResult::RepeatCut) {
                view->notice(kPullTitle, kRepeatCut, false);
            }
            return;
        }
        }
    }
    if (static_cast<unsigned char>(c) == zw::CHAR_ESCAPE && window_exists(owner)) {
        zw_post_message(owner, zw::WM_CHAR, zw::CHAR_ESCAPE, 0);
        view->minimise();
    } else if (static_cast<unsigned char>(c) == zw::CHAR_CTRL_C) {
        if (window_exists(workbench)) zw_post_message(workbench, zw::WM_CHAR, zw::CHAR_CTRL_C, 0);
        echo(" ^C");
        echo("\n\r");
    }
}

// Uses view without a check, so a caller must have one, as message() makes sure. F3 works only
// during a wait; F1, F5 and F6 do nothing when there is no workbench; other keys go to the view
// for scrolling.
void ConsoleCore::key(Key k) {
    std::string shown;
    switch (k) {
    case Key::F3:
        if (input.active() && !wait_ended) {
            if (input.recall(&shown) == InputResult::Beep) view->beep();
            echo(shown);
        }
        return;
    case Key::F1:
    case Key::F5:
        if (window_exists(workbench))
            zw_post_message(workbench, zw::WM_KEYDOWN, k == Key::F1 ? zw::VK_F1 : zw::VK_F5, 0);
        return;
    case Key::F6:
        if (window_exists(workbench)) view->focus_workbench(workbench);
        return;
    default:
        view->scroll(k);
        return;
    }
}

// Answers whether the view may close now. While RxWinGets is waiting the answer is false: the wait
// gets -2 and the window stays, because wait_for_line is still running on that view. A request
// after RxWinGets has returned closes it.
bool ConsoleCore::close_requested() {
    if (window_exists(owner)) zw_post_message(owner, zw::WM_CHAR, zw::CHAR_ESCAPE, 0);
    if (input.active()) {
        if (!wait_ended) end_wait(-2);
        return false;
    }
    return true;
}

void ConsoleCore::window_gone() {
    log.close();
    // A handle of 0 takes back the one CreateRxWindow announced with this same message.
    if (window_exists(workbench)) zw_send_message(workbench, zw::WM_RX_CONSOLE_WINDOW, 0, 0);
}

intptr_t ConsoleCore::message(uint32_t m, uintptr_t wparam, intptr_t lparam) {
    switch (m) {
    case zw::WM_RX_CLOSE_LOG:
        log.close();
        return 0;
    case zw::WM_RX_REREAD_SETTINGS:
        if (wparam == zw::kRereadFont) {
            settings.font = read_font_setting();
            if (view) view->restyle(wparam);
        } else if (wparam == zw::kRereadColors) {
            // The whole set is replaced, so user colours set through RxWinColors give way to what
            // read_colours returns.
            model.colours() = read_colours();  // rows keep the colours they started with
            if (view) view->restyle(wparam);
        } else if (wparam == zw::kSetShowFlags) {
            // The low 16 bits are the flag for output and the next 16 the flag for input:
            // 0x00010000 turns output off and input on.
            show_at_output = (uintptr_t(lparam) & 0xFFFF) != 0;
            show_at_input = ((uintptr_t(lparam) >> 16) & 0xFFFF) != 0;
        }
        return 0;
    case zw::WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before the comparison, as Windows
        // uses them internally.
        if ((wparam & 0xFFF0) != zw::SC_CLOSE) return 0;
        [[fallthrough]];
    case zw::WM_CLOSE:
        if (view && close_requested()) view->close();
        return 0;
    case zw::WM_CHAR:
        if (view) type_char(char(wparam), int(lparam & 0xFFFF));
        return 0;
    case zw::WM_KEYDOWN:
        if (!view) return 0;
        if (wparam == zw::VK_F1) key(Key::F1);
        else if (wparam == zw::VK_F3) key(Key::F3);
        else if (wparam == zw::VK_F5) key(Key::F5);
        else if (wparam == zw::VK_F6) key(Key::F6);
        return 0;
    default:
        return 0;
    }
}

}  // namespace lanto

using lanto::core;

extern "C" __attribute__((visibility("default"))) ZwHandle CreateRxWindow(
    const char* title, uint32_t style, int x, int y, int width, int height, ZwHandle parent, void* /*instance*/,
    int quit_on_destroy) {
    lanto::ConsoleCore& c = core();
    if (c.has_window()) return c.handle();
    // Settings are read again for each new window, but the model is set up only once in the
    // process. A window created later therefore keeps the earlier ring, and a changed buffer size
    // or line width does not reach it.
    c.settings = lanto::read_console_settings();
    if (!c.initialised) {
        c.model.set_up(c.settings.buffer_lines, c.settings.line_width, c.settings.colours);
        c.initialised = true;
    }
    if (!c.model.ready()) return 0;

    c.workbench = zw_find_window(zw::kWorkbenchClass, nullptr);
    // With as_child off there is no owner, even if the caller gave a parent. Otherwise the
    // workbench comes before parent, and a parent that is no longer a window counts as none.
    if (!c.settings.as_child) c.owner = 0;
    else if (c.workbench) c.owner = c.workbench;
    else if (lanto::window_exists(parent)) c.owner = parent;
    else c.owner = 0;

    if (!c.view) c.view = lanto::make_qt_view();
    if (!c.view) c.view = lanto::make_stdio_view();

    // The log is opened before the window exists, so a view's notice() must work before its
    // create(). A log that fails to open is reported, and creation goes on.
    if (!c.log.is_open() && c.settings.logging_on && !c.settings.log_file.empty()) {
        switch (c.log.open(c.settings.log_file, std::time(nullptr))) {
        case lanto::ConsoleLog::OpenResult::CannotOpen:
            c.view->notice(lanto::kOpenLogTitle, lanto::kCannotOpenLog, true);
            break;
        case lanto::ConsoleLog::OpenResult::HeaderFailed:
            c.view->notice(lanto::kOpenLogTitle, lanto::kCannotWriteLog, true);
            break;
        case lanto::ConsoleLog::OpenResult::Opened:
            break;
        }
    }

    lanto::CreateRequest request;
    request.title = title ? title : "";
    request.style = style;
    request.x = x;
    request.y = y;
    request.width = width;
    request.height = height;
    request.owner = c.owner;
    if (!c.view->create(request)) return 0;

    bool front = false;
    if (lanto::window_exists(c.workbench)) {
        // The handle is announced before the query, so the workbench already knows the console it
        // is asked about.
        zw_send_message(c.workbench, zw::WM_RX_CONSOLE_WINDOW, c.handle(), 0);
        front = (zw_send_message(c.workbench, zw::WM_RX_FRONT_QUERY, c.handle(), 0) & 0xFFFF) != 0;
    }
    // Set after the messages above, so show flags changed while the workbench handles them are
    // overwritten here.
    c.show_at_output = c.settings.show_at_say;
    if (front) {
        c.bring_to_front_once = true;
        c.show_at_input = true;
    } else {
        c.show_at_input = c.settings.show_at_pull;
    }
    c.quit_on_destroy = quit_on_destroy != 0;
    return c.handle();
}

extern "C" __attribute__((visibility("default"))) int RxWinPuts(const char* text, int length, int flags) {
    lanto::ConsoleCore& c = core();
    if (!c.has_window()) {
        if (flags & 1) return 1;
        // The workbench owns the console while it is shown; hidden, it is forgotten.
        ZwHandle wb = zw_find_window(zw::kWorkbenchClass, nullptr);
        ZwHandle parent = c.owner;
        if (wb && zw_show_state(wb) != ZW_HIDDEN) parent = wb;
        else if (wb) parent = 0;
        if (!CreateRxWindow(lanto::kAutoTitle, 0, kDefaultPosition, kDefaultPosition, lanto::kAutoWidth,
                            lanto::kAutoHeight, parent, nullptr, 0))
            return 0;
    }
    // Null text still counts as success, after the console has been created if it was missing.
    if (!text) return 1;
    size_t n = length <= 0 ? std::strlen(text) : size_t(length);
    // Text longer than the limit is not searched and gets mark 0, which bounds the cost of a large
    // write.
    int mark = n <= size_t(lanto::kMessageSearchLimit) ? lanto::ConsoleModel::message_mark(text, n) : 0;
    c.write(text, int32_t(std::min<size_t>(n, INT32_MAX)), false);
    if (c.view) {
        // The request is read before it is cleared, so it serves exactly one write. With
        // show_at_output off, the first write after creation may come to the front and the second
        // does not.
        bool to_front = c.show_at_output || c.bring_to_front_once;
        c.bring_to_front_once = false;
        c.view->show_at_write(to_front, mark);
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) int RxWinGets(ZwHandle caller, char* buffer, int capacity) {
    lanto::ConsoleCore& c = core();
    if (!c.has_window()) {
        if (c.view) c.view->notice(lanto::kPullTitle, lanto::kNoWindowToPull, true);
        return 0;
    }
    if (!c.input.begin(buffer, capacity)) return 0;  // no room for the line end
    // The last wait left wait_ended set. Without this reset the view would return at once and
    // type_char would ignore the input.
    c.wait_ended = false;
    c.wait_result = 0;
    c.line_full_told = false;
    c.model.colour_current_row(c.model.colours().input);
    int32_t result = c.view->wait_for_line(caller);
    // Ends the use of the caller's buffer, so it must follow the wait: type_char and RxWinGetsBack
    // work on the input line until then.
    c.input.end();
    return result;
}

extern "C" __attribute__((visibility("default"))) int RxWinGetsBack(char* buffer, int capacity, int on) {
    if (!on) return 0;
    return core().input.move_to(buffer, capacity);
}

extern "C" __attribute__((visibility("default"))) ULONG RxWinColors(PCSZ, ULONG argc, PRXSTRING argv, PCSZ,
                                                                     PRXSTRING result) {
    static const char kTooFew[] = "RXWINCOLORS: too few arguments";
    auto put_result = [&](const std::string& text) {
        if (!result) return;
        // Text that fits goes into the caller's buffer, longer text into a new block. The length
        // alone marks the end, as no terminating zero is written.
        size_t room = result->strptr ? size_t(result->strlength) : 0;
        if (text.size() > room) {
            result->strptr = static_cast<char*>(std::malloc(text.size() + 1));  // the caller frees it
            if (!result->strptr) {
                result->strlength = 0;
                return;
            }
        }
        std::memcpy(result->strptr, text.data(), text.size());
        result->strlength = text.size();
    };
    if (argc < 1 || !argv) {
        put_result(kTooFew);
        return ULONG(-1);
    }
    auto starts = [](const RXSTRING& s, const char* word) {
        if (!s.strptr || s.strlength < 4) return false;  // compared within the argument only
        for (int i = 0; i < 4; ++i) {
            char a = s.strptr[i], b = word[i];
            if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
            if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
            if (a != b) return false;
        }
        return true;
    };
    lanto::ConsoleColours& colours = core().model.colours();
    std::optional<lanto::Colour>* which;
    if (starts(argv[0], "Text")) which = &colours.user_text;
    else if (starts(argv[0], "Back")) which = &colours.user_background;
    else return 1;
    // The result is taken before any change, so a caller that sets a colour gets the previous one
    // back. A colour never set reads as value 0.
    put_result(lanto::colour_text(which->value_or(0)));
    // The character's code is the value, not the number it spells: "7" sets 55.
    if (argc >= 2 && argv[1].strptr && argv[1].strlength >= 1) {
        *which = lanto::Colour(static_cast<unsigned char>(argv[1].strptr[0]));
        if (core().view) core().view->restyle(zw::kRereadColors);
    }
    return 0;
}

// The window handle is ignored because the process has a single console core.
extern "C" __attribute__((visibility("default"))) intptr_t RxIOWndProc(ZwHandle, uint32_t message,
                                                                        uintptr_t wparam, intptr_t lparam) {
    return core().message(message, wparam, lparam);
}
