// The console on standard output and input, for hosts without a Qt
// application: program output goes to standard output unchanged and at once
// (so it keeps its order with the host's own output and messages on standard
// error), typed lines come from standard input and run through the same
// input rules as keys in the window. The ring and the log are kept as for
// the window. The end of input ends a wait as closing the window would (-2).
// The "window" is registered in the window table, so messages to the
// console (close the log, re-read settings) reach it on its thread.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console_core.h"
#include "console/lanto.h"
#include "platform/file_io.h"
#include "platform/window_messages.h"

namespace lanto {

namespace {

bool write_all(int fd, const char* p, size_t n) { return platform::file_write(fd, p, n) == n; }

intptr_t deliver(void*, ZwHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return RxIOWndProc(window, message, wparam, lparam);
}

class StdioView : public ConsoleView {
public:
    ~StdioView() override { zw_destroy_window(handle_); }

    bool create(const CreateRequest& request) override {
        ZwWindowInfo info{};
        info.class_name = zw::kConsoleClass;
        info.title = request.title.c_str();
        info.proc = deliver;
        info.owner = request.owner;
        info.show_state = ZW_SHOWN;
        handle_ = zw_create_window(&info);
        return handle_ != 0;
    }

    ZwHandle handle() const override { return handle_; }

    void written(const char* text, size_t length, bool echo, int) override {
        if (!echo) write_all(STDOUT_FILENO, text, length);
    }

    void show_at_write(bool, int) override {}

    int32_t wait_for_line(ZwHandle) override {
        ConsoleCore& c = core();
        // Messages posted to the console meanwhile are taken first.
        zw_dispatch_posted(handle_);
        int ch;
        bool any = false;
        while (!c.wait_ended && (ch = std::fgetc(stdin)) != EOF) {
            any = true;
            if (ch == '\n') {
                c.type_char(char(zw::CHAR_ENTER), 1);
                break;
            }
            if (ch == '\r') {
                int next = std::fgetc(stdin);
                if (next == '\n' || next == EOF) {
                    c.type_char(char(zw::CHAR_ENTER), 1);
                    break;
                }
                std::ungetc(next, stdin);
                continue;  // a lone CR is no Enter
            }
            c.type_char(char(ch), 1);
        }
        // A last line without its line end still counts; nothing at all is the end.
        if (!c.wait_ended) {
            if (any) c.type_char(char(zw::CHAR_ENTER), 1);
            else c.end_wait(-2);
        }
        return c.wait_result;
    }

    void beep() override {
        if (isatty(STDERR_FILENO)) write_all(STDERR_FILENO, "\a", 1);
    }

    void notice(const char* title, const char* text, bool) override {
        std::string line = std::string(title) + ": " + text;
        for (char& ch : line)
            if (ch == '\n') ch = ' ';
        line += '\n';
        write_all(STDERR_FILENO, line.data(), line.size());
    }

    void minimise() override {}
    void scroll(Key) override {}
    void focus_workbench(ZwHandle) override {}
    void restyle(uintptr_t) override {}

    void close() override {
        zw_destroy_window(handle_);
        handle_ = 0;
        core().window_gone();
    }

private:
    ZwHandle handle_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleView> make_stdio_view() { return std::make_unique<StdioView>(); }

}  // namespace lanto
