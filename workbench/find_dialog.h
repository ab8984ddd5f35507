// The modeless Find and Replace dialogs and the search commands of the main
// window (Find..., Replace..., F3 and F4). The matching and replacing are
// the Searcher's; this file holds the widgets and applies a search to the
// program editor. While a dialog is open every occurrence of its text is
// marked in the editor.
#pragma once

#include <QDialog>
#include <memory>

#include "workbench/search.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvane {

class ProgramEditor;
class WorkbenchView;

constexpr int kMaxSearchMarks = 5000;  // occurrences marked while a dialog is open

class FindDialog : public QDialog {
    Q_OBJECT
public:
    // The Replace dialog when `replace`; it always searches down.
    FindDialog(QWidget* owner, bool replace, const FindRecord& start);
    bool is_replace() const { return replace_; }
    FindRecord record() const;
    QLineEdit* find_field() const { return find_; }
    QLineEdit* replace_field() const { return replace_with_; }
    QCheckBox* match_case_box() const { return match_case_; }
    QRadioButton* up_button() const { return up_; }
    QPushButton* button(SearchAction action) const;
    // Grays the buttons that change the text.
    void set_read_only_target(bool read_only);

signals:
    void search_requested(orvane::SearchAction action);
    // The find-what text or match case changed: the marks change with them.
    void pattern_changed();

private:
    void update_buttons();

    bool replace_;
    bool read_only_target_ = false;
    QLineEdit* find_ = nullptr;
    QLineEdit* replace_with_ = nullptr;
    QCheckBox* match_case_ = nullptr;
    QRadioButton* up_ = nullptr;
    QRadioButton* down_ = nullptr;
    QPushButton* find_next_ = nullptr;
    QPushButton* replace_one_ = nullptr;
    QPushButton* replace_all_ = nullptr;
};

// Commands 206 to 209 over the editor, with the message boxes of the view.
class SearchCommands : public QObject, private SearchTarget {
    Q_OBJECT
public:
    SearchCommands(QWidget* owner, ProgramEditor* editor, WorkbenchView* view);
    ~SearchCommands() override;
    void command(int id);
    FindDialog* dialog() const { return dialog_; }
    Searcher& searcher() { return searcher_; }

private:
    void open_dialog(bool replace);
    void forget_dialog();
    void update_marks();

    // SearchTarget over the editor.
    std::string text() override;
    void selection(size_t* start, size_t* end) override;
    void select(size_t start, size_t end) override;
    void replace_selection(const std::string& text) override;
    void begin_edit_group() override;
    void end_edit_group() override;
    void information(const std::string& text) override;
    void error(const std::string& text) override;
    void set_dialog_enabled(bool enabled) override;
    void close_dialog() override;

    QWidget* owner_;
    ProgramEditor* editor_;
    WorkbenchView* view_;
    Searcher searcher_;
    FindDialog* dialog_ = nullptr;
    int group_depth_ = 0;
};

}  // namespace orvane
