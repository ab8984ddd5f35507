// libfendel_qt.so: the package's boxes inside a Qt program. The package
// loads this module only when the Qt libraries are in the process already,
// so a process without Qt never maps them.
#include <QApplication>
#include <QThread>
#include <QWidget>

#include "winfuncs/dialogs/box_dialogs.h"

extern "C" __attribute__((visibility("default"))) int fendel_qt_box(const FendelBoxRequest* request,
                                                                   FendelBoxReply reply, void* context) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!request || !app || app->thread() != QThread::currentThread()) return FENDEL_BOX_NOT_SHOWN;
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    fendel::QtBoxAnswer answer = fendel::run_qt_box(*request, owner);
    if (answer.status == FENDEL_BOX_ANSWERED && reply) {
        QByteArray text = answer.text.toUtf8();
        reply(context, text.constData(), size_t(text.size()));
    }
    return answer.status;
}
