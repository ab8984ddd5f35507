// The keystroke functions (entry RxTappin): WinTappin plays a key string into
// the key window; WinSetKeyWindow and FindWindow find a top-level window by
// its exact title and make it the key window.
//
// The key window is shared by every program of the process. WinTappin plays
// only when the key window really has the keyboard focus: it activates the
// window, waits until the focus has arrived, and refuses ("Can't find
// Window.") when it does not, so keystrokes never reach another window.
// Afterwards the window that had the focus before gets it back. A key string
// the keystroke sender rejects (a syntax error, no way to play) gives that
// sender's result code as the result rather than a success.
#include <cctype>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/module_loader.h"
#include "platform/x11/display_access.h"
#include "winfuncs/package.h"

namespace fendel {

namespace {

constexpr size_t kArgumentLimit = 259;
constexpr char kSenderModule[] = "Tappin.DLL";
constexpr char kSenderEntry[] = "Tappin";

constexpr ULONG kEntryCountFault = ULONG(-2);

constexpr char kNoWindow[] = "Can't find Window.";
constexpr char kNoSender[] = "Can't find %s.";
constexpr char kNoSenderEntry[] = "Can't find Tappin function.";
constexpr char kCountFault[] = "ArgCount %i must be %i for %s.";
constexpr char kArgNull[] = "Arg%i is NULL";
constexpr char kArgTooLong[] = "Arg%i length of %lu is too long.";

using WindowId = unsigned long;

std::mutex key_window_mutex;
WindowId key_window = 0;

WindowId current_key_window() {
    std::lock_guard<std::mutex> hold(key_window_mutex);
    return key_window;
}

void set_key_window(WindowId window) {
    std::lock_guard<std::mutex> hold(key_window_mutex);
    key_window = window;
}

ULONG answer(PRXSTRING result, const std::string& text, ULONG rc = kEntryOk) {
    set_result(result, text);
    return rc;
}

// The argument checks: a count fault, an empty argument, one too long.
bool arguments_fault(std::string_view called, ULONG argc, const RXSTRING* args, ULONG required, PRXSTRING result,
                     ULONG* rc) {
    char text[512];
    if (argc != required) {
        std::snprintf(text, sizeof text, kCountFault, int(argc), int(required), std::string(called).c_str());
        *rc = answer(result, text, kEntryCountFault);
        return true;
    }
    for (ULONG i = 0; i < argc; ++i) {
        std::string_view arg = argument(argc, args, i);
        if (arg.empty()) {
            std::snprintf(text, sizeof text, kArgNull, int(i + 1));
            *rc = answer(result, text, kEntryFailed);
            return true;
        }
        if (arg.size() > kArgumentLimit) {
            std::snprintf(text, sizeof text, kArgTooLong, int(i + 1), static_cast<unsigned long>(arg.size()));
            *rc = answer(result, text, kEntryCountFault);
            return true;
        }
    }
    return false;
}

ULONG find_window(std::string_view called, ULONG argc, const RXSTRING* args, PRXSTRING result) {
    ULONG rc = kEntryOk;
    if (arguments_fault(called, argc, args, 1, result, &rc)) return rc;
    platform::DisplaySession display;
    WindowId window = display.find_window_by_title(std::string(argument(argc, args, 0)));
    set_key_window(window);
    return answer(result, std::to_string(window));
}

// Plays keys into window; the result text.
std::string play_into(const platform::DisplaySession& display, WindowId window, const std::string& keys) {
    WindowId before = display.focus_window();
    if (!display.activate_window(window) || display.focus_window() != window) return kNoWindow;
    std::string text;
    {
        std::string error;
        platform::Module sender = platform::load_module(kSenderModule, &error);
        int (*entry)(const char*) = nullptr;
        if (!sender) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, kNoSender, kSenderModule);
            text = buffer;
        } else if (!sender.resolve(kSenderEntry, &entry)) {
            text = kNoSenderEntry;
        } else {
            int played = entry(keys.c_str());
            text = std::to_string(played);
        }
    }
    if (before != 0 && before != window) display.activate_window(before);
    return text;
}

ULONG win_tappin(std::string_view called, ULONG argc, const RXSTRING* args, PRXSTRING result) {
    platform::DisplaySession display;
    WindowId window = current_key_window();
    bool key_window_lives = window != 0 && display.window_exists(window);
    ULONG required = argc == 1 ? (key_window_lives ? 1 : 0) : 2;
    ULONG rc = kEntryOk;
    if (arguments_fault(called, argc, args, required, result, &rc)) return rc;
    if (argc == 2) {
        window = display.find_window_by_title(std::string(argument(argc, args, 1)));
        set_key_window(window);
    }
    if (window == 0 || !display.window_exists(window)) return answer(result, kNoWindow);
    return answer(result, play_into(display, window, std::string(argument(argc, args, 0))));
}

}  // namespace

}  // namespace fendel

FENDEL_EXPORT ULONG RxTappin(PUCHAR name, ULONG argc, PRXSTRING args, PSZ, PRXSTRING result) {
    using namespace fendel;
    try {
        std::string_view called = name ? reinterpret_cast<const char*>(name) : "";
        if (same_caseless(called, "WinTappin")) return win_tappin(called, argc, args, result);
        if (same_caseless(called, "WinSetKeyWindow") || same_caseless(called, "FindWindow"))
            return find_window(called, argc, args, result);
        return kEntryFailed;
    } catch (...) {
        return kEntryFailed;
    }
}
