// tamrin-clipboard: owns the CLIPBOARD selection with the text read from
// standard input and serves it until another client takes the selection.
//
// The first process reads the text and forks; the child detaches (new
// session, standard handles on /dev/null) and takes the selection, and the
// first process ends with status 0 once the child holds it, 1 when taking
// it failed, 2 when no display could be opened. The caller waits for that
// status only, so no process of its own is left behind.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

enum ExitStatus { kHeld = 0, kNotHeld = 1, kNoDisplay = 2 };

std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

void write_status(int fd, char status) {
    while (write(fd, &status, 1) < 0 && errno == EINTR) {}
}

// A server timestamp for the selection: the time of a property change of our
// own window (owners must not claim a selection at CurrentTime).
Time server_time(Display* display, Window window) {
    Atom stamp = XInternAtom(display, "TAMRIN_TIMESTAMP", False);
    XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

struct Atoms {
    Atom clipboard, targets, utf8, text, plain, plain_utf8, timestamp, multiple;
};

void answer(Display* display, const XSelectionRequestEvent& request, const Atoms& atoms,
            const std::string& text, Time taken) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Old clients give no property: the target names it.
    Atom property = request.property == None ? request.target : request.property;
    reply.property = property;

    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (request.target == atoms.targets) {
        Atom offered[] = {atoms.targets, atoms.timestamp, atoms.utf8, XA_STRING,
                          atoms.text, atoms.plain, atoms.plain_utf8};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), int(sizeof offered / sizeof offered[0]));
    } else if (request.target == atoms.timestamp) {
        long stamp = long(taken);
        XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&stamp), 1);
    } else if (request.target == atoms.utf8 || request.target == atoms.plain_utf8) {
        XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace, bytes,
                        int(text.size()));
    } else if (request.target == XA_STRING || request.target == atoms.text || request.target == atoms.plain) {
        Atom type = request.target == atoms.plain ? atoms.plain : XA_STRING;
        XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace, bytes, int(text.size()));
    } else {
        reply.property = None;  // not a form of text this owner offers
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

// Child: take the selection, report, serve. Never returns.
[[noreturn]] void own(const std::string& text, int status_fd) {
    setsid();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        write_status(status_fd, kNoDisplay);
        _exit(kNoDisplay);
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    Atoms atoms{XInternAtom(display, "CLIPBOARD", False),     XInternAtom(display, "TARGETS", False),
                XInternAtom(display, "UTF8_STRING", False),   XInternAtom(display, "TEXT", False),
                XInternAtom(display, "text/plain", False),
                XInternAtom(display, "text/plain;charset=utf-8", False),
                XInternAtom(display, "TIMESTAMP", False),     XInternAtom(display, "MULTIPLE", False)};
    Time taken = server_time(display, window);
    XSetSelectionOwner(display, atoms.clipboard, window, taken);
    if (XGetSelectionOwner(display, atoms.clipboard) != window) {
        write_status(status_fd, kNotHeld);
        _exit(kNotHeld);
    }
    write_status(status_fd, kHeld);
    close(status_fd);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        if (null_fd > 2) close(null_fd);
    }
    if (chdir("/") != 0) {}

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear && event.xselectionclear.selection == atoms.clipboard) break;
        if (event.type == SelectionRequest) answer(display, event.xselectionrequest, atoms, text, taken);
    }
    XCloseDisplay(display);
    _exit(0);
}

}  // namespace

int main() {
    std::string text = read_all(0);
    int status_pipe[2];
    if (pipe(status_pipe) != 0) return kNotHeld;
    pid_t child = fork();
    if (child < 0) return kNotHeld;
    if (child == 0) {
        close(status_pipe[0]);
        own(text, status_pipe[1]);
    }
    close(status_pipe[1]);
    char status = kNotHeld;
    ssize_t n;
    while ((n = read(status_pipe[0], &status, 1)) < 0 && errno == EINTR) {}
    if (n != 1) status = kNotHeld;
    // A child that failed has ended already: collect it here, not in the caller.
    if (status != kHeld) waitpid(child, nullptr, 0);
    return status;
}
