// fendel-dialog: shows one of the package's boxes for a program that has no
// Qt application of its own, and writes the answer on standard output.
//
//   fendel-dialog KIND TEXT TITLE [DEFAULT | ITEM...]
//
// KIND is one of message, question, cancel, prompt, choice, warning, error.
// The exit code is the box's status: 0 answered (the answer, unterminated,
// on standard output), 1 cancelled, 2 nothing could be shown (bad arguments,
// no display).
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winfuncs/dialogs/box_dialogs.h"

namespace {

constexpr int kFirstExtra = 4;

int kind_of(const char* word) {
    for (size_t i = 0; i < std::size(fendel::kBoxKindWords); ++i)
        if (std::strcmp(word, fendel::kBoxKindWords[i]) == 0) return int(i);
    return -1;
}

bool write_all(const QByteArray& text) {
    const char* p = text.constData();
    size_t left = size_t(text.size());
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, p, left);
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < kFirstExtra) return FENDEL_BOX_NOT_SHOWN;
    int kind = kind_of(argv[1]);
    if (kind < 0) return FENDEL_BOX_NOT_SHOWN;
    std::vector<const char*> items(argv + kFirstExtra, argv + argc);
    // A halt of the program ends this process (the package stops it).
    FendelBoxRequest request{kind,         argv[2], argv[3], argc > kFirstExtra ? argv[kFirstExtra] : "",
                             items.data(), kind == FENDEL_BOX_CHOICE ? items.size() : 0, nullptr};
    // Without a display QApplication would end the process; say so instead.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return FENDEL_BOX_NOT_SHOWN;
    // A box nobody can see would wait for ever: only a real screen will do.
    unsetenv("QT_QPA_PLATFORM");
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    fendel::QtBoxAnswer answer = fendel::run_qt_box(request, nullptr);
    if (answer.status == FENDEL_BOX_ANSWERED && !write_all(answer.text.toUtf8())) return FENDEL_BOX_NOT_SHOWN;
    return answer.status;
}
