// The keystroke sender and the X11 layer on a real display (run by
// with_display.sh, with openbox or with no window manager): a probe window
// logs the keys, focus changes and messages it receives.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keys/tappin.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_messages.h"

// Exercises window lookup, activation, keystrokes, show states, window messages and the clipboard
// against a live X server, and checks most effects from the receiving side. Each fixture test
// starts a probe process whose output comes back through a pipe. A reader thread splits it into
// lines and queues them under a mutex, and the test takes them out by prefix with a time limit.
// Effects that arrive later are polled until they hold or the patience runs out. A window has to
// be found and activated before keys are sent, since they go to the active window.
extern char** environ;

namespace {

using namespace platform::x11;

// Upper bound for anything the display does in answer to a request.
constexpr auto kPatience = std::chrono::seconds(10);

// Trailing newlines are cut so the output compares equal to a bare string. A command that cannot
// be started and one that prints nothing both give "".
std::string run_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The condition is tested before the clock, so one that already holds returns without sleeping,
// and it always runs at least once.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A running key_probe and the lines it has written.
class Probe {
public:
    explicit Probe(const std::string& title) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string program = KEY_PROBE;
        char* argv[] = {program.data(), const_cast<char*>(title.c_str()), nullptr};
        // A pid of 0 stands for no child, so the destructor neither signals nor waits for one.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its copy of the write end. Otherwise read would never report end
        // of file after the child exits, and the join in the destructor would hang.
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
    }
    ~Probe() {
        // The child is ended before the join, because its exit closes the pipe and that is what
        // lets the reader thread finish.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }

    // Waits for a line starting with prefix and returns it; "" after kPatience.
    std::string wait_for(const std::string& prefix) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string found;
        // The predicate runs with the mutex held. A match removes every line up to and including
        // itself, so earlier lines with other prefixes are lost: waiting for "key " also drops a
        // "focus in" queued before it.
        changed_.wait_for(lock, kPatience, [&] {
            for (auto it = lines_.begin(); it != lines_.end(); ++it) {
                if (it->rfind(prefix, 0) == 0) {
                    found = *it;
                    lines_.erase(lines_.begin(), it + 1);
                    return true;
                }
            }
            // Once the pipe has ended no further line can come, so the wait stops early with an
            // empty result, but only after the queued lines were searched.
            return done_;
        });
        return found;
    }
    // The key lines up to and including the one for last.
    std::vector<std::string> keys_until(const std::string& last) {
        // On a timeout the keys collected so far are returned, so a failed comparison shows how
        // far the input got. The patience applies to each line, not to the whole sequence.
        std::vector<std::string> keys;
        for (;;) {
            std::string line = wait_for("key ");
            if (line.empty()) return keys;
            keys.push_back(line.substr(4));
            if (keys.back() == last) return keys;
        }
    }
    void forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Does not block. Success reaps the child and clears pid_, so the destructor cannot signal a
    // process id that may have been reused; a second call therefore gives false.
    bool ended() {
        int status;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_ && (pid_ = 0, true);
    }

private:
    void read_lines(int fd) {
        // A read may end in the middle of a line. After "key a\nke" the line "key a" is queued and
        // "ke" waits here for the next read.
        std::string partial;
        char buffer[256];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            partial.append(buffer, size_t(n));
            size_t end;
            while ((end = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(partial.substr(0, end));
                partial.erase(0, end + 1);
                changed_.notify_all();
            }
        }
        close(fd);
        // The flag changes under the mutex so that a waiter cannot miss it between testing its
        // predicate and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    bool done_ = false;
};

// Gives each test its own connection and a mapped probe window. A fatal failure in SetUp keeps the
// test body from running.
class Display : public testing::Test {
protected:
    void SetUp() override {
        connection_ = XConnection::open();
        ASSERT_TRUE(connection_) << "no display";
        probe_ = std::make_unique<Probe>("Probe A");
        ASSERT_NE(probe_->wait_for("ready"), "");
        ASSERT_TRUE(eventually([&] { return (window_ = find_window_by_title(display(), "Probe A")) != 0; }));
    }
    ::Display* display() { return connection_.display(); }

    XConnection connection_;
    std::unique_ptr<Probe> probe_;
    WindowId window_ = 0;
};

TEST_F(Display, FindsWhatXdotoolFinds) {
    std::string found = run_output("xdotool search --name '^Probe A$' 2>/dev/null");
    ASSERT_FALSE(found.empty());
    // xdotool prints one decimal id per line, so a second window with this title would fail the
    // comparison too.
    EXPECT_EQ(std::to_string(window_), found);
    EXPECT_EQ(window_title(display(), window_), "Probe A");
    EXPECT_EQ(find_window_by_class(display(), "keyprobe"), window_);
    // The title has to match as a whole; a mere beginning of "Probe A" finds nothing.
    EXPECT_EQ(find_window_by_title(display(), "Probe"), 0u);
    EXPECT_FALSE(window_exists(display(), 0));
    EXPECT_TRUE(window_exists(display(), window_));
}

// The last entry of logged must not occur earlier in the list, because keys_until stops at its
// first occurrence.
struct TypedCase {
    const char* keys;
    std::vector<std::string> logged;
};

TEST_F(Display, KeysReachTheActiveWindow) {
    ASSERT_TRUE(activate_window(display(), window_));
    EXPECT_EQ(focus_window(display()), window_);
    const TypedCase cases[] = {
        {"abc{ENTER}", {"a", "b", "c", "Return"}},
        {"+a", {"A"}},
        {"A!", {"A", "exclam"}},
        {"^c%f", {"C-c", "M-f"}},
        {"{LEFT 2}~", {"Left", "Left", "Return"}},
        {"{}}{{}", {"braceright", "braceleft"}},
    };
    for (const TypedCase& c : cases) {
        // Drops lines left from the case before, so they are not taken for this one's keys.
        probe_->forget();
        EXPECT_EQ(Tappin(c.keys), 0) << c.keys;
        EXPECT_EQ(probe_->keys_until(c.logged.back()), c.logged) << c.keys;
    }
    EXPECT_EQ(Tappin("{NOSUCH}"), 2);
    // The code names a key, not a character, so 'Q' without Shift arrives as q.
    EXPECT_EQ(PostVirtualKeyEvent('Q', 0), 0);
    EXPECT_EQ(PostVirtualKeyEvent('Q', 1), 0);
    EXPECT_EQ(probe_->wait_for("key "), "key q");
}

// Another layout: characters are found where that layout has them, the ones
// of its own included; one it types only with AltGr is refused.
TEST_F(Display, KeysFollowTheKeyboardLayout) {
    if (system("setxkbmap de 2>/dev/null") != 0) GTEST_SKIP() << "no German layout";
    // Started after the switch because key_probe does not act on mapping changes while it runs.
    Probe german("Probe DE");
    ASSERT_NE(german.wait_for("ready"), "");
    WindowId window = 0;
    ASSERT_TRUE(eventually([&] { return (window = find_window_by_title(display(), "Probe DE")) != 0; }));
    ASSERT_TRUE(activate_window(display(), window));
    // The bytes are u and a with diaeresis in Latin-1. German and US keyboards have z and y
    // swapped, so sending by US positions would log them the other way round.
    EXPECT_EQ(Tappin("zy\xfc+\xe4{#}"), 0);
    EXPECT_EQ(german.keys_until("numbersign"),
              (std::vector<std::string>{"z", "y", "udiaeresis", "Adiaeresis", "numbersign"}));
    EXPECT_EQ(Tappin("@"), 2);
    // The layout belongs to the X server, not to this process, so it is put back for the tests
    // that follow.
    EXPECT_EQ(system("setxkbmap us"), 0);
}

TEST_F(Display, ActivationMovesTheFocus) {
    Probe other("Probe B");
    ASSERT_NE(other.wait_for("ready"), "");
    WindowId b = 0;
    ASSERT_TRUE(eventually([&] { return (b = find_window_by_title(display(), "Probe B")) != 0; }));
    ASSERT_TRUE(activate_window(display(), b));
    EXPECT_EQ(focus_window(display()), b);
    ASSERT_TRUE(activate_window(display(), window_));
    EXPECT_EQ(focus_window(display()), window_);
    EXPECT_FALSE(activate_window(display(), 0));
}

TEST_F(Display, ShowStates) {
    // A window manager that follows the EWMH convention sets this property on the root window;
    // without one xprop prints no window id.
    if (run_output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos)
        GTEST_SKIP() << "show states need a window manager";
    EXPECT_TRUE(show_window(display(), window_, 6));
    EXPECT_TRUE(eventually([&] { return window_iconic(display(), window_); }));
    EXPECT_TRUE(window_visible(display(), window_));  // a minimised window is still shown
    EXPECT_TRUE(show_window(display(), window_, 9));
    EXPECT_TRUE(eventually([&] { return !window_iconic(display(), window_); }));
    show_window(display(), window_, 3);
    EXPECT_TRUE(eventually([&] { return window_maximized(display(), window_); }));
    show_window(display(), window_, 1);
    EXPECT_TRUE(eventually([&] { return !window_maximized(display(), window_); }));
    show_window(display(), window_, 0);
    EXPECT_TRUE(eventually([&] { return !window_visible(display(), window_); }));
    // False is not a failure here: the window was hidden when the call came, and the next line
    // expects it to appear. The checked calls on a shown window gave true.
    EXPECT_FALSE(show_window(display(), window_, 5));
    EXPECT_TRUE(eventually([&] { return window_visible(display(), window_); }));
}

TEST_F(Display, MessagesToOurWindows) {
    EXPECT_TRUE(takes_window_messages(display(), window_));
    uint32_t result = 0;
    EXPECT_TRUE(send_window_message(display(), window_, 1025, 7, 4000000000u, &result));
    EXPECT_EQ(probe_->wait_for("message"), "message 1025 7 4000000000");
    // The probe answers with the sum cut to 32 bits. Here that is 4000001032, which still fits,
    // though it is too large for a signed 32-bit value.
    EXPECT_EQ(result, uint32_t(1025u + 7u + 4000000000u));
    EXPECT_TRUE(post_window_message(display(), window_, 1026, 1, 2));
    EXPECT_EQ(probe_->wait_for("message"), "message 1026 1 2");
    EXPECT_FALSE(post_window_message(display(), 0x7ffffff0, 1, 1, 1));
}

TEST_F(Display, CloseRequestsForForeignWindows) {
    // An ordinary message is refused for a foreign window. The close command is delivered as a
    // close request, which the probe logs before it exits.
    EXPECT_FALSE(deliver_to_foreign_window(display(), window_, 0x0100, 0));
    EXPECT_TRUE(deliver_to_foreign_window(display(), window_, kMessageSysCommand, kSysClose));
    EXPECT_EQ(probe_->wait_for("close"), "close");
    EXPECT_TRUE(eventually([&] { return probe_->ended(); }));
}

TEST(Clipboard, OutlivesTheCopyAndReadsBack) {
    // The old content shows that a read finding nothing also clears the text.
    std::string text = "stale";
    if (run_output("xclip -o -selection clipboard 2>/dev/null").empty()) {
        EXPECT_EQ(read_clipboard(&text), ClipboardResult::Empty);
        EXPECT_EQ(text, "");
    }
    // X keeps no copy of a selection; its owner hands it out on request. The owner program named
    // here has to keep running after the copy for the text to stay readable.
    EXPECT_EQ(copy_to_clipboard("hello", CLIPBOARD_OWNER), ClipboardResult::Done);
    EXPECT_EQ(run_output("xclip -o -selection clipboard"), "hello");
    EXPECT_EQ(read_clipboard(&text), ClipboardResult::Done);
    EXPECT_EQ(text, "hello");
    // A large text comes across in pieces.
    std::string big(600000, 'x');
    // The text is 600003 bytes long. A lost piece would change the length, and a damaged last
    // piece the ending.
    big += "end";
    EXPECT_EQ(copy_to_clipboard(big, CLIPBOARD_OWNER), ClipboardResult::Done);
    EXPECT_EQ(read_clipboard(&text), ClipboardResult::Done);
    EXPECT_EQ(text, big);
    // Another owner takes over: ours ends and the new text is read.
    EXPECT_EQ(system("printf second | xclip -i -selection clipboard"), 0);
    EXPECT_TRUE(eventually([&] { return read_clipboard(&text) == ClipboardResult::Done && text == "second"; }));
    EXPECT_EQ(copy_to_clipboard("x", "/nonexistent/owner"), ClipboardResult::Failed);
}

}  // namespace
