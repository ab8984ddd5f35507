// Registers a Qt top-level window in the process's window table and delivers
// the messages sent and posted to it.
//
// The binding belongs to the window's thread. Sent messages reach the handler
// at once (the table calls it on this thread); posted ones are queued by the
// table, whose wake turns into a Qt event for this object, so they reach the
// handler from this thread's event loop, in order. The table entry follows
// the window's title and show state (hidden, shown, minimised, maximised).
// Used by every Qt component that other components find by class.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/window_table.h"

class QWidget;

namespace zwqt {

using MessageHandler = std::function<intptr_t(uint32_t message, uintptr_t wparam, intptr_t lparam)>;

class WindowBinding : public QObject {
public:
    // Registers window (a top-level widget) under class_name; owner is the
    // table handle of its owner window, or 0.
    WindowBinding(QWidget* window, const char* class_name, MessageHandler handler, ZwHandle owner = 0);
    ~WindowBinding() override;
    WindowBinding(const WindowBinding&) = delete;
    WindowBinding& operator=(const WindowBinding&) = delete;

    ZwHandle handle() const { return handle_; }
    QWidget* window() const { return window_; }

    // The widget registered as handle in this process, or null.
    static QWidget* widget_of(ZwHandle handle);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    static intptr_t deliver(void* context, ZwHandle window, uint32_t message, uintptr_t wparam,
                            intptr_t lparam);
    static void wake(void* context, ZwHandle window);
    void update_show_state();

    QWidget* window_;
    ZwHandle handle_ = 0;
    MessageHandler handler_;
    std::atomic<bool> wake_pending_{false};  // one wake event in flight at a time
};

// The show state of a widget as the table records it.
int show_state_of(const QWidget* window);

}  // namespace zwqt
