// Copying to and reading from the CLIPBOARD selection (x11_clipboard.h).
#include "platform/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/environment.h"
#include "platform/module_loader.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_error_trap.h"

extern char** environ;

namespace platform::x11 {

namespace {

constexpr const char* kOwnerProgram = "tamrin-clipboard";
// An owner that does not answer a request within this time offers nothing.
constexpr int kAnswerMillis = 3000;
// The most one read of the property asks for, in 32-bit units (64 MiB).
constexpr long kPropertyReadLongs = 1L << 24;
// The most text taken in pieces: an owner that sends more is refused rather
// than let it fill this process's memory.
constexpr size_t kMaxIncrementalBytes = size_t(256) << 20;
// The owner program's exit statuses.
constexpr int kOwnerHeld = 0;
constexpr int kOwnerNoDisplay = 2;

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(size_t(n));
    }
    return true;
}

// Waits up to the remaining time for an event of the given type for window.
bool wait_for_event(Display* display, Window window, int type, XEvent* event,
                    std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (XCheckTypedWindowEvent(display, window, type, event)) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

}  // namespace

std::string clipboard_owner_program() {
    const std::string& dir = engine_directory();
    if (!dir.empty()) {
        std::string beside = dir + "/" + kOwnerProgram;
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return kOwnerProgram;
}

ClipboardResult copy_to_clipboard(std::string_view text, const std::string& program) {
    if (!XConnection::open()) return ClipboardResult::NoDisplay;
    std::string owner = program.empty() ? clipboard_owner_program() : program;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return ClipboardResult::Failed;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
    char* argv[] = {owner.data(), nullptr};
    pid_t pid = 0;
    int rc;
    {
        std::lock_guard<std::mutex> guard(environment_mutex());
        rc = posix_spawnp(&pid, owner.c_str(), &actions, nullptr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(sockets[1]);
    if (rc != 0) {
        close(sockets[0]);
        return ClipboardResult::Failed;
    }
    write_all(sockets[0], text);
    close(sockets[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return ClipboardResult::Failed;
    }
    if (!WIFEXITED(status)) return ClipboardResult::Failed;
    if (WEXITSTATUS(status) == kOwnerHeld) return ClipboardResult::Done;
    if (WEXITSTATUS(status) == kOwnerNoDisplay) return ClipboardResult::NoDisplay;
    return ClipboardResult::Failed;
}

ClipboardResult read_clipboard(std::string* text) {
    text->clear();
    XConnection connection = XConnection::open();
    if (!connection) return ClipboardResult::NoDisplay;
    Display* display = connection.display();
    ErrorTrap trap(display);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    if (XGetSelectionOwner(display, clipboard) == None) return ClipboardResult::Empty;

    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    Atom property = XInternAtom(display, "TAMRIN_CLIPBOARD", False);
    Atom incr = XInternAtom(display, "INCR", False);
    const Atom targets[] = {XInternAtom(display, "UTF8_STRING", False), XA_STRING};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMillis);

    for (Atom target : targets) {
        XConvertSelection(display, clipboard, target, property, window, CurrentTime);
        XEvent event;
        if (!wait_for_event(display, window, SelectionNotify, &event, deadline)) break;
        if (event.xselection.property == None) continue;

        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, kPropertyReadLongs, True, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        if (type == incr) {
            // Large texts come in pieces: each new value of the property is
            // the next piece, an empty one the end.
            if (data) XFree(data);
            std::string whole;
            for (;;) {
                XEvent change;
                do {
                    // An owner that stops in the middle leaves a cut text.
                    if (!wait_for_event(display, window, PropertyNotify, &change, deadline))
                        return ClipboardResult::Failed;
                } while (change.xproperty.atom != property || change.xproperty.state != PropertyNewValue);
                data = nullptr;
                XGetWindowProperty(display, window, property, 0, kPropertyReadLongs, True, AnyPropertyType, &type,
                                   &format, &count, &after, &data);
                if (data == nullptr || count == 0) {
                    if (data) XFree(data);
                    break;
                }
                if (count > kMaxIncrementalBytes - whole.size()) {
                    XFree(data);
                    return ClipboardResult::Failed;
                }
                whole.append(reinterpret_cast<char*>(data), count);
                XFree(data);
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMillis);
            }
            *text = std::move(whole);
            return text->empty() ? ClipboardResult::Empty : ClipboardResult::Done;
        }
        if (data && format == 8) text->assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return text->empty() ? ClipboardResult::Empty : ClipboardResult::Done;
    }
    return ClipboardResult::Empty;
}

}  // namespace platform::x11
