// The Find and Replace dialogs and the search commands.
#include "workbench/find_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "workbench/editor.h"
#include "workbench/options.h"
#include "workbench/workbench.h"

namespace orvane {
namespace {

// The editor holds bytes as U+0000-U+00FF; what the fields hold beyond that
// cannot occur in the program text.
std::string to_bytes(const QString& text) {
    QByteArray b = text.toLatin1();
    // The size is passed so that a zero byte does not cut the string short.
    return std::string(b.constData(), size_t(b.size()));
}
QString from_bytes(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

}  // namespace

// Builds either form of the dialog. Replace gets a second field and two more buttons, Find gets
// the direction choice; record() and update_buttons() have to allow for the widgets that the other
// form lacks.
FindDialog::FindDialog(QWidget* owner, bool replace, const FindRecord& start) : QDialog(owner), replace_(replace) {
    setObjectName(replace ? "ReplaceDialog" : "FindDialog");
    setWindowTitle(replace ? tr("Replace") : tr("Find"));
    setModal(false);
    // Closing destroys the dialog, so whoever holds a pointer to it must drop it on finished(), as
    // SearchCommands does in forget_dialog().
    setAttribute(Qt::WA_DeleteOnClose);

    auto* fields = new QGridLayout;
    find_ = new QLineEdit(from_bytes(start.find_what));
    find_->setObjectName("findWhat");
    auto* find_label = new QLabel(tr("Fi&nd what:"));
    find_label->setBuddy(find_);
    fields->addWidget(find_label, 0, 0);
    fields->addWidget(find_, 0, 1);
    if (replace) {
        replace_with_ = new QLineEdit(from_bytes(start.replace_with));
        replace_with_->setObjectName("replaceWith");
        auto* label = new QLabel(tr("Re&place with:"));
        label->setBuddy(replace_with_);
        fields->addWidget(label, 1, 0);
        fields->addWidget(replace_with_, 1, 1);
    }
    match_case_ = new QCheckBox(tr("Match &case"));
    match_case_->setObjectName("matchCase");
    match_case_->setChecked(start.match_case);

    auto* options = new QHBoxLayout;
    options->addWidget(match_case_, 0, Qt::AlignBottom);
    // Replace offers no direction; record() reports it as searching down.
    if (!replace) {
        auto* direction = new QGroupBox(tr("Direction"));
        auto* d = new QHBoxLayout(direction);
        up_ = new QRadioButton(tr("&Up"));
        up_->setObjectName("up");
        down_ = new QRadioButton(tr("&Down"));
        down_->setObjectName("down");
        d->addWidget(up_);
        d->addWidget(down_);
        (start.down ? down_ : up_)->setChecked(true);
        options->addWidget(direction);
    }
    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(options);
    left->addStretch();

    auto* buttons = new QVBoxLayout;
    find_next_ = new QPushButton(tr("&Find Next"));
    find_next_->setObjectName("findNext");
    // Enter in a text field then starts the search.
    find_next_->setDefault(true);
    buttons->addWidget(find_next_);
    connect(find_next_, &QPushButton::clicked, this, [this] { emit search_requested(SearchAction::FindNext); });
    if (replace) {
        replace_one_ = new QPushButton(tr("&Replace"));
        replace_one_->setObjectName("replace");
        replace_all_ = new QPushButton(tr("Replace &All"));
        replace_all_->setObjectName("replaceAll");
        buttons->addWidget(replace_one_);
        buttons->addWidget(replace_all_);
        connect(replace_one_, &QPushButton::clicked, this, [this] { emit search_requested(SearchAction::Replace); });
        connect(replace_all_, &QPushButton::clicked, this,
                [this] { emit search_requested(SearchAction::ReplaceAll); });
    }
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName("cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    // Connected after the fields have their starting values, so filling them emits no
    // pattern_changed(). For the same reason update_buttons() is called once by hand below.
    connect(find_, &QLineEdit::textChanged, this, [this] {
        update_buttons();
        emit pattern_changed();
    });
    connect(match_case_, &QCheckBox::toggled, this, [this] { emit pattern_changed(); });
    update_buttons();
    find_->selectAll();
}

FindRecord FindDialog::record() const {
    FindRecord r;
    r.find_what = to_bytes(find_->text());
    if (replace_with_) r.replace_with = to_bytes(replace_with_->text());
    r.match_case = match_case_->isChecked();
    // replace_ must be tested first: the Replace form never creates down_.
    r.down = replace_ || down_->isChecked();
    return r;
}

QPushButton* FindDialog::button(SearchAction action) const {
    switch (action) {
    case SearchAction::FindNext: return find_next_;
    case SearchAction::Replace: return replace_one_;
    case SearchAction::ReplaceAll: return replace_all_;
    }
    return nullptr;
}

// Finding still works in a read-only program; just the two replacing buttons are disabled.
void FindDialog::set_read_only_target(bool read_only) {
    read_only_target_ = read_only;
    update_buttons();
}

void FindDialog::update_buttons() {
    // As with the platform's dialogs, nothing is searched for an empty text.
    bool text = !find_->text().isEmpty();
    find_next_->setEnabled(text);
    if (replace_one_) replace_one_->setEnabled(text && !read_only_target_);
    if (replace_all_) replace_all_->setEnabled(text && !read_only_target_);
}

SearchCommands::SearchCommands(QWidget* owner, ProgramEditor* editor, WorkbenchView* view)
    : QObject(owner), owner_(owner), editor_(editor), view_(view) {
    // Edits move or destroy matches, so the marks are found again after each change. Within an
    // edit group this is put off until end_edit_group(), which spares a full search for each
    // replacement.
    connect(editor_->document(), &QTextDocument::contentsChanged, this, [this] {
        if (dialog_ && group_depth_ == 0) update_marks();
    });
}

SearchCommands::~SearchCommands() {
    // Disconnecting first keeps signals sent while the dialog is being destroyed from reaching
    // this half-destroyed object.
    if (dialog_) {
        dialog_->disconnect(this);
        delete dialog_;
    }
}

void SearchCommands::command(int id) {
    switch (id) {
    case IDM_FIND:
        // A Replace dialog that is already open also answers this command: it is brought forward
        // and no Find dialog is made.
        if (dialog_) {
            dialog_->raise();
            dialog_->activateWindow();
        } else {
            open_dialog(false);
        }
        break;
    case IDM_REPLACE:
        if (dialog_ && dialog_->is_replace()) {
            dialog_->raise();
            dialog_->activateWindow();
            break;
        }
        // close() emits finished() before it returns, so forget_dialog() has already cleared
        // dialog_ when the new dialog is stored there.
        if (dialog_) dialog_->close();
        open_dialog(true);
        break;
    case IDM_FINDNEXT:
    case IDM_FINDPREV:
        // When the searcher cannot repeat, the command falls back to Find so that the user can
        // enter a text.
        if (!searcher_.repeat(id == IDM_FINDNEXT, this)) command(IDM_FIND);
        break;
    default:
        break;
    }
}

// Expects that no dialog is open, since dialog_ is overwritten. The fields start from the record
// the searcher has kept.
void SearchCommands::open_dialog(bool replace) {
    FindRecord start = searcher_.kept();
    if (replace) start.down = true;
    dialog_ = new FindDialog(owner_, replace, start);
    dialog_->set_read_only_target(editor_->isReadOnly());
    // The record is read at the moment of the click, so the search uses what the fields hold then.
    connect(dialog_, &FindDialog::search_requested, this, [this](SearchAction action) {
        searcher_.search(dialog_->record(), action, this);
    });
    connect(dialog_, &FindDialog::pattern_changed, this, [this] { update_marks(); });
    connect(dialog_, &QDialog::finished, this, [this] { forget_dialog(); });
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    // The starting text may already have matches, and setting it sent no pattern_changed(), so the
    // marks are asked for here.
    update_marks();
}

// Runs when the dialog finishes, by Cancel or by close(). Clearing the pointer lets the next
// command open a new dialog, and the marks go because they belong to an open dialog.
void SearchCommands::forget_dialog() {
    if (!dialog_) return;
    dialog_->disconnect(this);
    dialog_ = nullptr;  // it deletes itself on close
    editor_->set_search_marks({});
}

void SearchCommands::update_marks() {
    if (!dialog_) return;
    FindRecord r = dialog_->record();
    QList<QPair<int, int>> marks;
    // A longer text is not searched for; the empty list then clears the old marks. Offsets in
    // program_text() equal document positions, so finding "x" in "say x" at 4 gives the mark [4,
    // 5).
    if (r.find_what.size() <= kFindTextMaximum)
        for (size_t at : find_all(editor_->program_text(), r.find_what, r.match_case, kMaxSearchMarks))
            marks.append({int(at), int(at + r.find_what.size())});
    editor_->set_search_marks(marks);
}

std::string SearchCommands::text() { return editor_->program_text(); }

void SearchCommands::selection(size_t* start, size_t* end) {
    QTextCursor c = editor_->textCursor();
    *start = size_t(c.selectionStart());
    *end = size_t(c.selectionEnd());
}

// The first setPosition() sets the anchor and the second moves the caret alone, so the caret ends
// up after the match.
void SearchCommands::select(size_t start, size_t end) {
    QTextCursor c(editor_->document());
    c.setPosition(int(start));
    c.setPosition(int(end), QTextCursor::KeepAnchor);
    editor_->setTextCursor(c);
    editor_->ensureCursorVisible();
}

void SearchCommands::replace_selection(const std::string& text) {
    // insertText() first removes the selected text, so an empty replacement deletes the match.
    // With nothing selected the text goes in at the caret.
    editor_->textCursor().insertText(from_bytes(text));
}

void SearchCommands::begin_edit_group() {
    // Groups may nest; the outermost one alone opens the edit block, which makes all its changes a
    // single undo step. The block belongs to the document, so it does not matter that textCursor()
    // returns a new copy on each call.
    if (group_depth_++ == 0) editor_->textCursor().beginEditBlock();
}

void SearchCommands::end_edit_group() {
    // An end without a matching begin is ignored and cannot take the depth below zero.
    if (group_depth_ > 0 && --group_depth_ == 0) editor_->textCursor().endEditBlock();
    update_marks();
}

void SearchCommands::information(const std::string& text) {
    view_->message_box(BoxKind::Information, Buttons::Ok, text, "Orvane");
}

void SearchCommands::error(const std::string& text) { view_->message_box(BoxKind::Error, Buttons::Ok, text, "Orvane"); }

void SearchCommands::set_dialog_enabled(bool enabled) {
    if (dialog_) dialog_->setEnabled(enabled);
}

void SearchCommands::close_dialog() {
    // Marks and pointer are cleared through finished(), so nothing more is needed here.
    if (dialog_) dialog_->close();
}

}  // namespace orvane
