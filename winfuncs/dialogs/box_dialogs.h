// The package's boxes as Qt dialogs, shared by the in-process Qt module and
// the dialog program.
#pragma once

#include <QString>

#include "winfuncs/dialogs/box_request.h"

class QWidget;

namespace fendel {

struct QtBoxAnswer {
    FendelBoxStatus status = FENDEL_BOX_CANCELLED;
    QString text;
};

// Shows the box modal to owner (may be null) and waits for it.
QtBoxAnswer run_qt_box(const FendelBoxRequest& request, QWidget* owner);

}  // namespace fendel
