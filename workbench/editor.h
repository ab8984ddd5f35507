// The program editor: a plain-text editor with a line-number margin, REXX
// syntax colouring and a mark on the line of the last error.
//
// The editor holds the program's bytes as the characters U+0000-U+00FF; a
// carriage return that is not part of the file's line ends is held as the
// private character kKeptReturn so that it comes back on save.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <string>

namespace orvane {

class RexxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit RexxHighlighter(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat keyword_, string_, comment_, number_, label_, function_;
};

class ProgramEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ProgramEditor(QWidget* parent = nullptr);

    // The program's bytes with "\n" line ends, and back.
    std::string program_text() const;
    void set_program_text(const std::string& text);
    bool select_line(int line);
    void set_error_line(int line);  // 0: no mark
    int error_line() const { return error_line_; }
    void set_tab_stops(int characters);
    void set_colouring(bool on);
    bool colouring() const { return highlighter_->document() != nullptr; }
    void set_line_numbers(bool on);
    bool line_numbers() const { return line_numbers_; }
    void set_error_marking(bool on);
    // The ranges an open Find or Replace dialog marks, [start, end) each.
    void set_search_marks(const QList<QPair<int, int>>& ranges);
    // The word at the caret (or the selection), as F1 looks it up.
    QString word_at_caret() const;

    void paint_margin(QPaintEvent* event);
    int margin_width() const;

signals:
    void key_released(int line);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void update_margin_width();
    void update_margin(const QRect& rect, int dy);
    void update_extra_selections();

    QWidget* margin_;
    RexxHighlighter* highlighter_;
    bool line_numbers_ = true;
    bool error_marking_ = true;
    int error_line_ = 0;
    QList<QPair<int, int>> search_marks_;
    int tab_characters_ = 5;
};

}  // namespace orvane
