// The Qt side of the window table (qt_window_binding.h).
#include "console/qt_window_binding.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace zwqt {

namespace {

// Registered once, on first use, so that wake() and event() compare the same type.
QEvent::Type wake_event_type() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

}  // namespace

// The order matters: a hidden window may also be minimised, and a minimised one may keep its
// maximised state.
int show_state_of(const QWidget* window) {
    if (!window->isVisible()) return ZW_HIDDEN;
    if (window->isMinimized()) return ZW_MINIMIZED;
    if (window->isMaximized()) return ZW_MAXIMIZED;
    return ZW_SHOWN;
}

// The window becomes the QObject parent, so the binding is deleted with it at the latest.
WindowBinding::WindowBinding(QWidget* window, const char* class_name, MessageHandler handler, ZwHandle owner)
    : QObject(window), window_(window), handler_(std::move(handler)) {
    QByteArray title = window->windowTitle().toUtf8();
    ZwWindowInfo info{};
    info.class_name = class_name;
    info.title = title.constData();
    info.proc = &WindowBinding::deliver;
    info.context = this;
    info.wake = &WindowBinding::wake;
    info.native = window;
    info.owner = owner;
    info.show_state = show_state_of(window);
    handle_ = zw_create_window(&info);
    window->installEventFilter(this);
}

WindowBinding::~WindowBinding() {
    // After this no wake can be under way (the table runs wakes under its lock).
    zw_destroy_window(handle_);
}

// The cast relies on native being a QWidget, as the constructor registers it; the standard input
// and output view leaves it null.
QWidget* WindowBinding::widget_of(ZwHandle handle) {
    return static_cast<QWidget*>(zw_window_native(handle));
}

intptr_t WindowBinding::deliver(void* context, ZwHandle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    auto* self = static_cast<WindowBinding*>(context);
    return self->handler_ ? self->handler_(message, wparam, lparam) : 0;
}

// May run on the posting thread, hence the atomic flag and postEvent, which is safe across
// threads. Three posts before the event loop runs make one event, and its dispatch delivers all
// three.
void WindowBinding::wake(void* context, ZwHandle) {
    auto* self = static_cast<WindowBinding*>(context);
    if (!self->wake_pending_.exchange(true))
        QCoreApplication::postEvent(self, new QEvent(wake_event_type()));
}

bool WindowBinding::event(QEvent* e) {
    if (e->type() == wake_event_type()) {
        // Cleared first: a message posted while these are delivered wakes again.
        wake_pending_.store(false);
        zw_dispatch_posted(handle_);
        return true;
    }
    return QObject::event(e);
}

// Only watches: the base class returns false, so the window still gets each event.
bool WindowBinding::eventFilter(QObject* watched, QEvent* e) {
    if (watched == window_) {
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            update_show_state();
            break;
        case QEvent::WindowTitleChange:
            zw_set_window_title(handle_, window_->windowTitle().toUtf8().constData());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, e);
}

void WindowBinding::update_show_state() { zw_set_show_state(handle_, show_state_of(window_)); }

}  // namespace zwqt
