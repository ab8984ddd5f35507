/* A test window that logs what it receives, one line each, to standard
 * output: "ready" once mapped, "key NAME" for each key press but those of
 * modifiers (the key symbol's name with Shift applied, "C-" and "M-" before
 * it for Control and Alt), "focus in"/"focus out",
 * "message M W L" for each window message (answered with M+W+L), "close"
 * when asked to close (it then ends). Usage: key_probe TITLE [CLASS
 * [nofocus]]; "nofocus" makes a window that never takes the focus. The
 * window shows the keys it got and the last message. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

/* What the window shows: the typed text (named keys in angle brackets) and
 * the last message. */
static char typed[512];
static char last_message[128];

static void append(const char* text) {
    size_t used = strlen(typed);
    if (used + strlen(text) < sizeof typed) strcat(typed, text);
}

static void draw(Display* display, Window window) {
    GC gc = DefaultGC(display, DefaultScreen(display));
    XClearWindow(display, window);
    XDrawString(display, window, gc, 10, 20, "Keys:", 5);
    XDrawString(display, window, gc, 10, 40, typed, (int)strlen(typed));
    XDrawString(display, window, gc, 10, 70, last_message, (int)strlen(last_message));
    XFlush(display);
}

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "Probe";
    const char* klass = argc > 2 ? argv[2] : "KeyProbe";
    Display* display = XOpenDisplay(NULL);
    if (!display) return 2;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 320, 90, 1, 0, 0xffffff);
    XStoreName(display, window, title);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    (const unsigned char*)title, (int)strlen(title));
    XClassHint hint = {(char*)"probe", (char*)klass};
    XSetClassHint(display, window, &hint);
    if (argc > 3 && strcmp(argv[3], "nofocus") == 0) {
        XWMHints hints = {0};
        hints.flags = InputHint;
        hints.input = False;
        XSetWMHints(display, window, &hints);
    }
    Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &wm_delete, 1);
    long one = 1;
    XChangeProperty(display, window, XInternAtom(display, "TAMRIN_MESSAGES", False), XA_CARDINAL, 32,
                    PropModeReplace, (unsigned char*)&one, 1);
    XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask | ExposureMask);
    XMapWindow(display, window);
    Atom message_type = XInternAtom(display, "TAMRIN_WINDOW_MESSAGE", False);
    Atom reply_type = XInternAtom(display, "TAMRIN_WINDOW_REPLY", False);
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) draw(display, window);
            break;
        case MapNotify:
            printf("ready %lu\n", (unsigned long)window);
            break;
        case FocusIn:
            printf("focus in\n");
            break;
        case FocusOut:
            printf("focus out\n");
            break;
        case KeyPress: {
            char text[16];
            KeySym symbol = NoSymbol;
            XLookupString(&event.xkey, text, sizeof text, &symbol, NULL);
            if (IsModifierKey(symbol)) break;
            const char* name = XKeysymToString(symbol);
            printf("key %s%s%s\n", (event.xkey.state & ControlMask) ? "C-" : "",
                   (event.xkey.state & Mod1Mask) ? "M-" : "", name ? name : "?");
            int length = XLookupString(&event.xkey, text, sizeof text - 1, &symbol, NULL);
            text[length > 0 ? length : 0] = '\0';
            if (length == 1 && text[0] >= ' ' && text[0] < 127 && !(event.xkey.state & (ControlMask | Mod1Mask))) {
                append(text);
            } else if (name) {
                append("<");
                append(name);
                append(">");
            }
            draw(display, window);
            break;
        }
        case ClientMessage:
            if (event.xclient.message_type == message_type) {
                unsigned long m = (unsigned long)event.xclient.data.l[0] & 0xffffffffUL;
                unsigned long w = (unsigned long)event.xclient.data.l[1] & 0xffffffffUL;
                unsigned long l = (unsigned long)event.xclient.data.l[2] & 0xffffffffUL;
                printf("message %lu %lu %lu\n", m, w, l);
                snprintf(last_message, sizeof last_message, "Message %lu (%lu, %lu)", m, w, l);
                draw(display, window);
                Window reply_to = (Window)event.xclient.data.l[3];
                if (reply_to) {
                    XEvent reply;
                    memset(&reply, 0, sizeof reply);
                    reply.xclient.type = ClientMessage;
                    reply.xclient.window = reply_to;
                    reply.xclient.message_type = reply_type;
                    reply.xclient.format = 32;
                    reply.xclient.data.l[0] = event.xclient.data.l[4];
                    reply.xclient.data.l[1] = (long)((m + w + l) & 0xffffffffUL);
                    XSendEvent(display, reply_to, False, NoEventMask, &reply);
                    XFlush(display);
                }
            } else if ((Atom)event.xclient.data.l[0] == wm_delete) {
                printf("close\n");
                XCloseDisplay(display);
                return 0;
            }
            break;
        default:
            break;
        }
    }
}
