// The Qt binding of the window table: a registered widget receives messages
// posted from another thread through its own event loop, and its table entry
// follows its title and show state.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <thread>
#include <vector>

#include "console/qt_window_binding.h"
#include "platform/window_messages.h"

// A bound widget is driven from its own GUI thread, while a second thread does nothing but post.
// Sent messages reach the handler at once; posted ones wait until the event loop runs. The second
// case changes only the widget and reads the result back from the table.
class QtBindingCases : public QObject {
    Q_OBJECT
private slots:
    void postedMessagesArriveOnTheOwnerThread() {
        QWidget window;
        window.setWindowTitle("Workbench");
        std::vector<uint32_t> got;
        Qt::HANDLE delivered_on = nullptr;
        auto* binding = new zwqt::WindowBinding(&window, zw::kWorkbenchClass, [&](uint32_t m, uintptr_t w, intptr_t) {
            got.push_back(m);
            delivered_on = QThread::currentThreadId();
            return intptr_t(w + 1);
        });
        ZwHandle h = zw_find_window(zw::kWorkbenchClass, "Workbench");
        QCOMPARE(h, binding->handle());
        QCOMPARE(zwqt::WindowBinding::widget_of(h), &window);
        // Runs the handler before returning: 1 goes in, 2 comes back, and this message becomes
        // got[0].
        QCOMPARE(zw_send_message(h, zw::WM_RX_FRONT_QUERY, 1, 0), intptr_t(2));

        std::thread([h] {
            zw_post_message(h, zw::WM_CHAR, zw::CHAR_CTRL_C, 0);
            zw_post_message(h, zw::WM_RX_RUN_PHASE, zw::kRunPhaseFinished, 0);
        }).join();
        QCOMPARE(got.size(), size_t(1));  // the sent one only, so far
        // Spins the event loop until both posted messages are delivered.
        QTRY_COMPARE(got.size(), size_t(3));
        QCOMPARE(got[1], zw::WM_CHAR);
        QCOMPARE(got[2], zw::WM_RX_RUN_PHASE);
        QCOMPARE(delivered_on, QThread::currentThreadId());
        delete binding;
        // The entry goes with the binding, although the widget still exists.
        QCOMPARE(zw_is_window(h), 0);
    }

    void tableFollowsTitleAndShowState() {
        QWidget window;
        // Declared after the widget, so it is destroyed first.
        zwqt::WindowBinding binding(&window, zw::kConsoleClass, nullptr);
        ZwHandle h = binding.handle();
        QCOMPARE(zw_show_state(h), int(ZW_HIDDEN));
        window.show();
        QCOMPARE(zw_show_state(h), int(ZW_SHOWN));
        window.setWindowTitle("REXX I/O - Awaiting Input");
        // Class names match in any letter case.
        QCOMPARE(zw_find_window("orvio", "REXX I/O - Awaiting Input"), h);
        window.hide();
        QCOMPARE(zw_show_state(h), int(ZW_HIDDEN));
    }
};

QTEST_MAIN(QtBindingCases)
#include "qt_binding_cases.moc"
