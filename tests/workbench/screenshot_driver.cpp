// Shows the workbench on a real display with a program loaded and run, the
// console window beside it, and then runs a command (the screenshot) before
// it quits: screenshot_driver PROGRAM COMMAND [ARGS...].
#include <QApplication>
#include <QProcess>
#include <QTimer>

#include "console/qt_window_binding.h"
#include "platform/window_messages.h"
#include "platform/window_table.h"
#include "workbench/editor.h"
#include "workbench/main_window.h"
#include "workbench/options.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    orvane::MainWindow window;
    window.move(24, 24);
    window.resize(640, 600);
    window.show();
    if (!window.workbench().load_file(argv[1])) return 1;
    QStringList command;
    for (int i = 3; i < argc; ++i) command << QString::fromLocal8Bit(argv[i]);
    QTimer::singleShot(500, &window, [&] {
        window.command(orvane::IDM_EXECUTE);
        if (ZwHandle console = zw_find_window(zw::kConsoleClass, nullptr)) {
            if (QWidget* w = zwqt::WindowBinding::widget_of(console)) {
                w->resize(540, window.height());
                w->move(window.frameGeometry().right() + 16, window.y());
            }
        }
        window.editor()->moveCursor(QTextCursor::Start);
        window.activateWindow();
        QTimer::singleShot(1200, &window, [&] {
            int rc = QProcess::execute(QString::fromLocal8Bit(argv[2]), command);
            window.workbench().state().quiet_exit = true;
            app.exit(rc);
        });
    });
    return app.exec();
}
