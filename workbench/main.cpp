// orvane: the REXX workbench. "orvane [-E] [program [arguments]]" opens the
// window; with a program, the window starts minimised and runs it, and -E
// closes the workbench without questions when the run ends.
#include <QApplication>
#include <QIcon>

#include "workbench/main_window.h"
#include "workbench/settings.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    bool quiet = false;
    std::string program = orvane::command_line_from_argv(argc, argv, &quiet);

    orvane::MainWindow window;
    if (!window.started()) return 1;
    // The console window may outlive the main window on screen; the program
    // ends with the main window all the same.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &orvane::MainWindow::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    orvane::WorkbenchState& state = window.workbench().state();
    state.quiet_exit = quiet;
    if (orvane::read_number(orvane::kExecOptions, "BETA", 0) != 0) {
        orvane::Answer a = window.message_box(
            orvane::BoxKind::Error, orvane::Buttons::YesNoCancel,
            "This is a pre-release version that has\r\nnot passed full quality assurance.\r\n\n- Press YES if "
            "this is OK with you.\r\n- Press CANCEL to not see this message again.",
            "Orvane");
        if (a == orvane::Answer::No) return 1;
        if (a == orvane::Answer::Cancel) orvane::write_text(orvane::kExecOptions, "BETA", "0");
    }
    std::string title = orvane::read_text(orvane::kExecOptions, "Title", "");
    if (!title.empty()) window.set_title(title);
    // Icon: "file[,number]"; the file's picture becomes the window's icon.
    std::string icon = orvane::read_text(orvane::kExecOptions, "Icon", "");
    if (!icon.empty()) {
        QIcon picture(QString::fromLocal8Bit(icon.substr(0, icon.find(',')).c_str()));
        if (!picture.isNull()) window.setWindowIcon(picture);
    }
    // Show: the show command of the first showing (2, 6 and 7 minimised,
    // 3 maximised, 0 hidden); a program to run starts the window minimised.
    constexpr int kShowHide = 0, kShowMaximized = 3;
    int show = orvane::read_number(orvane::kExecOptions, "Show", program.empty() ? 1 : 2);
    if (!program.empty()) {
        state.batch_mode = true;
        window.post_atom_exec(program);
    }
    if (show == kShowHide) {
        // stays hidden; the run (and -E) still go on
    } else if (show == 2 || show == 6 || show == 7) {
        window.showMinimized();
    } else if (show == kShowMaximized) {
        window.showMaximized();
    } else {
        window.show();
    }
    return app.exec();
}
