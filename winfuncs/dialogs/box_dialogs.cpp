// The Qt form of the boxes: the three message boxes through QMessageBox, and
// the prompt and choice dialogs laid out as the package's dialog templates
// (text at the top left, the icon at the right, OK and Cancel).
//
// The icon is the owner window's when it has one, else the package's own
// "OrvaneIcon" from the resources.
#include "winfuncs/dialogs/box_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The resources must be named outside any namespace; once is enough.
static void load_box_resources() {
    static bool loaded = [] {
        Q_INIT_RESOURCE(fendel_dialogs);
        return true;
    }();
    (void)loaded;
}

namespace fendel {

namespace {

constexpr int kIconPixels = 32;
// Dialog-unit sizes of the templates, in pixels at a common font.
constexpr int kPromptWidth = 300;
constexpr int kChoiceWidth = 260;
constexpr int kChoiceListHeight = 130;

struct MessageStyle {
    int kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

constexpr MessageStyle kMessageStyles[] = {
    {FENDEL_BOX_MESSAGE, QMessageBox::Information, QMessageBox::Ok},
    {FENDEL_BOX_QUESTION, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
    {FENDEL_BOX_CANCEL, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
    {FENDEL_BOX_WARNING, QMessageBox::Warning, QMessageBox::Ok},
    {FENDEL_BOX_ERROR, QMessageBox::Critical, QMessageBox::Ok},
};

struct ButtonName {
    QMessageBox::StandardButton button;
    const char* name;
};

constexpr ButtonName kButtonNames[] = {
    {QMessageBox::Ok, "OK"},         {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Abort, "Abort"},
    {QMessageBox::Retry, "Retry"},   {QMessageBox::Ignore, "Ignore"}, {QMessageBox::Yes, "Yes"},
    {QMessageBox::No, "No"},
};

constexpr int kHaltPollMs = 100;

QString qtext(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Ends the dialog as cancelled once the program is asked to halt.
void end_on_halt(const FendelBoxRequest& request, QDialog* dialog) {
    if (!request.halt_pending) return;
    auto* timer = new QTimer(dialog);
    QObject::connect(timer, &QTimer::timeout, dialog, [dialog, halted = request.halt_pending] {
        if (halted()) dialog->reject();
    });
    timer->start(kHaltPollMs);
}

// An empty caption stays empty: Qt would show the program's name instead.
QString caption(const char* title) {
    QString text = qtext(title);
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

QIcon box_icon(QWidget* owner) {
    if (owner && !owner->windowIcon().isNull()) return owner->windowIcon();
    return QIcon(QStringLiteral(":/fendel/orvane_icon.png"));
}

QLabel* icon_label(QWidget* owner, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("icon"));
    label->setPixmap(box_icon(owner).pixmap(kIconPixels, kIconPixels));
    label->setAlignment(Qt::AlignTop | Qt::AlignRight);
    return label;
}

QLabel* text_label(const char* text, QWidget* parent) {
    auto* label = new QLabel(qtext(text), parent);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

QtBoxAnswer message_box(const FendelBoxRequest& request, const MessageStyle& style, QWidget* owner) {
    QMessageBox box(style.icon, caption(request.title), qtext(request.text), style.buttons, owner);
    box.setTextFormat(Qt::PlainText);
    end_on_halt(request, &box);
    int pressed = box.exec();
    for (const ButtonName& b : kButtonNames)
        if (pressed == b.button) return {FENDEL_BOX_ANSWERED, QString::fromLatin1(b.name)};
    return {FENDEL_BOX_CANCELLED, {}};
}

QtBoxAnswer prompt_box(const FendelBoxRequest& request, QWidget* owner) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("PromptBox"));
    dialog.setWindowTitle(caption(request.title));
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("answer"));
    edit->setMaxLength(int(kBoxAnswerChars));
    edit->setText(qtext(request.answer));
    edit->selectAll();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setCenterButtons(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(text_label(request.text, &dialog), 1);
    top->addWidget(icon_label(owner, &dialog));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(top);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(kPromptWidth);
    edit->setFocus();
    end_on_halt(request, &dialog);
    if (dialog.exec() != QDialog::Accepted) return {FENDEL_BOX_CANCELLED, {}};
    return {FENDEL_BOX_ANSWERED, edit->text()};
}

QtBoxAnswer choice_box(const FendelBoxRequest& request, QWidget* owner) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("ChoiceBox"));
    dialog.setWindowTitle(caption(request.title));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("choices"));
    // The package hands the items sorted already.
    for (size_t i = 0; i < request.item_count; ++i) list->addItem(qtext(request.items[i]));
    if (list->count() > 0) list->setCurrentRow(0);
    list->setMinimumHeight(kChoiceListHeight);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);

    auto* ok = new QPushButton(QObject::tr("OK"), &dialog);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), &dialog);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    auto* side = new QVBoxLayout;
    side->addWidget(icon_label(owner, &dialog), 0, Qt::AlignHCenter);
    side->addWidget(ok);
    side->addWidget(cancel);
    side->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(list, 1);
    middle->addLayout(side);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text_label(request.text, &dialog));
    layout->addLayout(middle);
    dialog.setMinimumWidth(kChoiceWidth);
    list->setFocus();
    end_on_halt(request, &dialog);
    if (dialog.exec() != QDialog::Accepted) return {FENDEL_BOX_CANCELLED, {}};
    QListWidgetItem* chosen = list->currentItem();
    return {FENDEL_BOX_ANSWERED, chosen && chosen->isSelected() ? chosen->text() : QString()};
}

}  // namespace

QtBoxAnswer run_qt_box(const FendelBoxRequest& request, QWidget* owner) {
    load_box_resources();
    if (request.kind == FENDEL_BOX_PROMPT) return prompt_box(request, owner);
    if (request.kind == FENDEL_BOX_CHOICE) return choice_box(request, owner);
    for (const MessageStyle& style : kMessageStyles)
        if (style.kind == request.kind) return message_box(request, style, owner);
    return {FENDEL_BOX_NOT_SHOWN, {}};
}

}  // namespace fendel
