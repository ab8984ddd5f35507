// The console of the process: the model, the input line, the log and the
// settings, with the rules every view shares (writing, typing, keys, the
// messages of the workbench), and the view that shows them.
//
// One instance per process, used only from the thread that owns the console.
// The views are the standard-I/O view (console_stdio_view.cpp) and the Qt
// window (console_qt_view.cpp, in the module liblanto_qt.so, loaded only when
// a Qt application runs on the calling thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/console_log.h"
#include "console/console_model.h"
#include "console/console_settings.h"
#include "platform/window_table.h"

namespace lanto {

// What the views draw on: the keys a view passes on.
enum class Key { F1, F3, F5, F6, PageUp, PageDown, Home, End, Up, Down, Left, Right, CtrlLeft, CtrlRight };

struct CreateRequest {
    std::string title;
    uint32_t style = 0;
    int x = 0, y = 0, width = 400, height = 200;
    ZwHandle owner = 0;
};

class ConsoleView {
public:
    virtual ~ConsoleView() = default;
    // Makes the window (registered in the window table as "ORVIO").
    virtual bool create(const CreateRequest& request) = 0;
    virtual ZwHandle handle() const = 0;
    // After the model took a write: program output reaches the screen (the
    // standard-I/O view writes it to standard output; echoes are not written
    // there, the terminal shows typed input itself).
    virtual void written(const char* text, size_t length, bool echo, int new_lines) = 0;
    // Showing at a write (bring to front, or show without activating) and
    // handing the focus to the owner at the end of a run.
    virtual void show_at_write(bool to_front, int mark) = 0;
    // Runs the input wait until the core ends it; returns the line length,
    // or -2 when the console closed or input ended.
    virtual int32_t wait_for_line(ZwHandle caller) = 0;
    virtual void beep() = 0;
    // A note for the user: a box in a window, a line on standard error.
    virtual void notice(const char* title, const char* text, bool error) = 0;
    virtual void minimise() = 0;
    virtual void scroll(Key key) = 0;
    virtual void focus_workbench(ZwHandle workbench) = 0;
    // The font or colours changed (kRereadFont, kRereadColors).
    virtual void restyle(uintptr_t what) = 0;
    // Closes the window (also when asked by a close message).
    virtual void close() = 0;
};

struct ConsoleCore {
    ConsoleModel model;
    InputLine input;
    ConsoleLog log;
    ConsoleSettings settings;
    std::unique_ptr<ConsoleView> view;
    bool initialised = false;
    bool show_at_output = false;
    bool show_at_input = true;
    bool bring_to_front_once = false;
    bool quit_on_destroy = false;
    ZwHandle workbench = 0;
    ZwHandle owner = 0;
    bool line_full_told = false;     // ORV402 told for this wait
    bool wait_ended = false;         // Enter, Ctrl+C or close ended the wait
    int32_t wait_result = 0;

    bool has_window() const { return view && view->handle(); }
    ZwHandle handle() const { return view ? view->handle() : 0; }

    // The write path: the model, the view, the log. echo: typed input shown.
    void write(const char* text, int32_t length, bool echo);
    void echo(const std::string& text) {
        if (!text.empty()) write(text.data(), int32_t(text.size()), true);
    }
    // A character typed (or posted as a character message).
    void type_char(char c, int repeat);
    void key(Key k);
    // Ends the wait under way with result (the line length, or -2).
    void end_wait(int32_t result);
    // The close request of the user or a message; false while a wait is
    // ended first (the view closes after the wait returns).
    bool close_requested();
    // The window is gone: forget it, close the log, tell the workbench.
    void window_gone();
    intptr_t message(uint32_t message, uintptr_t wparam, intptr_t lparam);
};

ConsoleCore& core();

}  // namespace lanto
