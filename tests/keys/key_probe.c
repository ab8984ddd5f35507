/* A test window that logs what it receives, one line each, to standard
 * output: "ready" once mapped, "key NAME" for each key press but those of
 * modifiers (the key symbol's name with Shift applied, "C-" and "M-" before
 * it for Control and Alt), "focus in"/"focus out",
 * "message M W L" for each window message (answered with M+W+L), "close"
 * when asked to close (it then ends). Usage: key_probe TITLE [CLASS
 * [nofocus]]; "nofocus" makes a window that never takes the focus. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "Probe";
    const char* klass = argc > 2 ? argv[2] : "KeyProbe";
    Display* display = XOpenDisplay(NULL);
    if (!display) return 2;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 1, 0, 0xffffff);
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
    XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display, window);
    Atom message_type = XInternAtom(display, "TAMRIN_WINDOW_MESSAGE", False);
    Atom reply_type = XInternAtom(display, "TAMRIN_WINDOW_REPLY", False);
    setvbuf(stdout, NULL, _IOLBF, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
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
            break;
        }
        case ClientMessage:
            if (event.xclient.message_type == message_type) {
                unsigned long m = (unsigned long)event.xclient.data.l[0] & 0xffffffffUL;
                unsigned long w = (unsigned long)event.xclient.data.l[1] & 0xffffffffUL;
                unsigned long l = (unsigned long)event.xclient.data.l[2] & 0xffffffffUL;
                printf("message %lu %lu %lu\n", m, w, l);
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
