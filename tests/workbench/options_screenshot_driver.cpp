// Opens each option dialog from the workbench's Options menu on a real
// display and runs the screenshot command while it is open:
// options_screenshot_driver SCREENSHOT DIR takes DIR/options_exec.png,
// options_output.png and options_api.png: the screen cut to the dialog and
// its frame. The main window stays hidden: on a display without a
// compositor a window opened over another may stay unpainted on screen.
#include <QApplication>
#include <QProcess>
#include <QTimer>

#include "workbench/main_window.h"
#include "workbench/options.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    orvane::MainWindow window;
    struct Shot {
        int command;
        const char* file;
    } const shots[] = {
        {orvane::IDM_OPTIONS, "options_exec.png"},
        {orvane::IDM_OUTPUTOPTIONS, "options_output.png"},
        {orvane::IDM_APIOPTIONS, "options_api.png"},
    };
    const QString screenshot = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    int rc = 0;
    QTimer::singleShot(500, &window, [&] {
        for (const Shot& s : shots) {
            QTimer::singleShot(1500, &window, [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (!dialog) {
                    rc = 1;
                    return;
                }
                const QString file = dir + "/" + s.file;
                const QRect frame = dialog->frameGeometry();
                rc |= QProcess::execute(screenshot, {file});
                rc |= QProcess::execute(
                    "convert", {file, "-crop",
                                QString("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y()),
                                "+repage", file});
                dialog->close();
            });
            window.command(s.command);  // returns when the dialog closes
        }
        window.workbench().state().quiet_exit = true;
        app.exit(rc);
    });
    return app.exec();
}
