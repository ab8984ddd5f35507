// console_demo PROGRAM: a Qt application that runs one REXX program through
// the engine on its user-interface thread, so SAY and PULL use the console
// window; prints the program's result on standard output and ends with its
// return code. The GUI tests drive it under a private X display.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "include/rexxsaa.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: console_demo program.rex\n", stderr);
        return 2;
    }
    int status = 0;
    QTimer::singleShot(0, [&] {
        short rc = 0;
        RXSTRING result{0, nullptr};
        LONG r = RexxStart(0, nullptr, argv[1], nullptr, nullptr, RXCOMMAND, nullptr, &rc, &result);
        if (result.strptr) {
            std::fwrite(result.strptr, 1, result.strlength, stdout);
            std::fputc('\n', stdout);
            RexxFreeMemory(result.strptr);
        }
        status = r != 0 ? int(r < 0 ? -r : r) & 0xFF : rc;
        app.quit();
    });
    app.exec();
    return status;
}
