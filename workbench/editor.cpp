// The program editor, its margin and its colouring.
#include "workbench/editor.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>

namespace orvane {
namespace {

// Lies above U+00FF, so it cannot be mistaken for one of the program's bytes. A plain '\r' would
// not do: setPlainText() takes it as a line break, and program_text() would then give it back as
// '\n'.
constexpr char16_t kKeptReturn = 0xE00D;
constexpr int kMarginPadding = 6;
constexpr int kWordChars = 80;  // F1 looks at no more of the text

// The keyword instructions and the sub-keywords that colour as keywords.
const char* const kKeywords[] = {
    "address", "arg", "call", "do", "drop", "else", "end", "exit", "if", "interpret", "iterate",
    "leave", "nop", "numeric", "options", "otherwise", "parse", "procedure", "pull", "push",
    "queue", "return", "say", "select", "signal", "then", "trace", "when", "to", "by", "for",
    "forever", "while", "until", "with", "value", "var", "expose", "digits", "form", "fuzz",
    "upper", "source", "version", "linein", "on", "off", "name", "scientific", "engineering",
};

// The strip to the left of the text. It holds nothing but the editor pointer and hands painting
// back to the editor, because the block geometry calls that painting needs are protected in
// QPlainTextEdit. The editor is its parent widget and deletes it.
class Margin : public QWidget {
public:
    explicit Margin(ProgramEditor* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return QSize(editor_->margin_width(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->paint_margin(event); }

private:
    ProgramEditor* editor_;
};

}  // namespace

RexxHighlighter::RexxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    keyword_.setForeground(QColor(0x1f, 0x3f, 0xbf));
    keyword_.setFontWeight(QFont::Bold);
    string_.setForeground(QColor(0xa3, 0x15, 0x15));
    comment_.setForeground(QColor(0x3a, 0x80, 0x3a));
    comment_.setFontItalic(true);
    number_.setForeground(QColor(0x8a, 0x2b, 0xb0));
    label_.setForeground(QColor(0x00, 0x70, 0x80));
    label_.setFontWeight(QFont::Bold);
    function_.setForeground(QColor(0x80, 0x50, 0x00));
}

// Comments nest and may span lines: the block state is the nesting depth
// at the block's end.
void RexxHighlighter::highlightBlock(const QString& text) {
    // Qt gives -1 when there is no previous block or it has no state yet; that counts as depth 0.
    int depth = previousBlockState() > 0 ? previousBlockState() : 0;
    const int n = int(text.size());
    int i = 0;
    // True until the clause has shown a string, number or word; a ';' sets it again. Comments
    // leave it alone, so the word after a leading comment can still be a label.
    bool first_word = true;
    while (i < n) {
        if (depth > 0) {
            int start = i;
            while (i < n && depth > 0) {
                if (text[i] == '/' && i + 1 < n && text[i + 1] == '*') { ++depth; i += 2; }
                else if (text[i] == '*' && i + 1 < n && text[i + 1] == '/') { --depth; i += 2; }
                else ++i;
            }
            setFormat(start, i - start, comment_);
            continue;
        }
        QChar c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            depth = 1;
            setFormat(i, 2, comment_);
            i += 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            int start = i++;
            while (i < n) {
                if (text[i] == c) {
                    // A doubled quote stands for a quote within the string, so 'it''s' is coloured
                    // as one string. An unclosed string stops at the end of the line, since the
                    // block state carries comment depth alone.
                    if (i + 1 < n && text[i + 1] == c) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            setFormat(start, i - start, string_);
            first_word = false;
            continue;
        }
        if (c.isDigit() || (c == '.' && i + 1 < n && text[i + 1].isDigit())) {
            int start = i;
            while (i < n && (text[i].isLetterOrNumber() || text[i] == '.' || text[i] == '_')) {
                // Steps over the 'e' so that the increment below takes the sign. Without this,
                // 1.5e+3 would end at the '+' and be coloured as two numbers.
                if ((text[i] == 'e' || text[i] == 'E') && i + 1 < n && (text[i + 1] == '+' || text[i + 1] == '-'))
                    ++i;
                ++i;
            }
            setFormat(start, i - start, number_);
            first_word = false;
            continue;
        }
        if (c.isLetter() || c == '_' || c == '!' || c == '?' || c == '@' || c == '#' || c == '$') {
            int start = i;
            while (i < n && (text[i].isLetterOrNumber() || QStringLiteral("_!?@#$.").contains(text[i]))) ++i;
            QString word = text.mid(start, i - start).toLower();
            int after = i;
            while (after < n && text[after] == ' ') ++after;
            // The order of the tests matters: a keyword followed by a colon is coloured as a
            // label. Spaces may stand before the colon, but a '(' must touch the word, so "max("
            // is a function while "if (" remains a keyword.
            if (first_word && after < n && text[after] == ':') {
                setFormat(start, i - start, label_);
            } else if (i < n && text[i] == '(') {
                setFormat(start, i - start, function_);
            } else {
                // The list is in lower case and the word was lowered above, so SAY and say both
                // match. A new entry must be in lower case too.
                for (const char* k : kKeywords)
                    if (word == QLatin1String(k)) {
                        setFormat(start, i - start, keyword_);
                        break;
                    }
            }
            first_word = false;
            continue;
        }
        if (c == ';') first_word = true;
        ++i;
    }
    setCurrentBlockState(depth);
}

ProgramEditor::ProgramEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("editor");
    // margin_ has no initial value, and resizeEvent() and update_margin() both use it, so it must
    // exist before the calls and connections below can lead to them.
    margin_ = new Margin(this);
    highlighter_ = new RexxHighlighter(document());
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { update_margin_width(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &ProgramEditor::update_margin);
    update_margin_width();
}

std::string ProgramEditor::program_text() const {
    // toPlainText() would turn no-break spaces (byte 0xA0) into ordinary spaces and so change the
    // program. The raw text keeps them, but has Unicode separators at the line ends.
    const QString raw = document()->toRawText();
    std::string out;
    out.reserve(size_t(raw.size()));
    // Each character gives exactly one byte, so an offset in the result is also a position in the
    // document. The search code depends on this.
    for (QChar c : raw) {
        char16_t u = c.unicode();
        if (u == 0x2029 || u == 0x2028) out += '\n';
        else if (u == kKeptReturn) out += '\r';
        else if (u <= 0xFF) out += char(u);
        else out += '?';
    }
    return out;
}

void ProgramEditor::set_program_text(const std::string& text) {
    QString s;
    s.reserve(qsizetype(text.size()));
    // The unsigned type keeps bytes from 0x80 up in range: 0xE9 becomes U+00E9 instead of a
    // sign-extended value.
    for (unsigned char c : text) s += c == '\r' ? QChar(kKeptReturn) : QChar(c);
    setPlainText(s);
    // A mark left from the former program would point at an unrelated line of the new one.
    set_error_line(0);
}

bool ProgramEditor::select_line(int line) {
    // Lines count from 1 and blocks from 0. A line outside the program leaves the caret and
    // selection as they were.
    if (line < 1 || line > document()->blockCount()) return false;
    QTextBlock block = document()->findBlockByNumber(line - 1);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void ProgramEditor::set_error_line(int line) {
    error_line_ = line;
    update_extra_selections();
}

void ProgramEditor::set_error_marking(bool on) {
    error_marking_ = on;
    update_extra_selections();
}

void ProgramEditor::set_search_marks(const QList<QPair<int, int>>& ranges) {
    search_marks_ = ranges;
    update_extra_selections();
}

// setExtraSelections() replaces the whole list, so a change to either kind of mark builds both
// again. The margin is repainted too, because the number of the error line has its own colour.
void ProgramEditor::update_extra_selections() {
    QList<QTextEdit::ExtraSelection> list;
    // characterCount() includes the final paragraph separator. For the text "abc" it is 4, so 3 is
    // the highest position a cursor can take and a mark [1, 3) is kept.
    const int last = document()->characterCount() - 1;
    for (const auto& [start, end] : search_marks_) {
        if (end > last) continue;  // the text changed since the marks were found
        QTextEdit::ExtraSelection mark;
        mark.format.setBackground(QColor(0xff, 0xee, 0x80));
        mark.cursor = QTextCursor(document());
        mark.cursor.setPosition(start);
        mark.cursor.setPosition(end, QTextCursor::KeepAnchor);
        list.append(mark);
    }
    if (error_marking_ && error_line_ > 0 && error_line_ <= document()->blockCount()) {
        QTextEdit::ExtraSelection mark;
        mark.format.setBackground(QColor(0xff, 0xd8, 0xd8));
        // The cursor selects no text; this property spreads the background over the full width, on
        // an empty line too.
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        mark.cursor = QTextCursor(document()->findBlockByNumber(error_line_ - 1));
        list.append(mark);
    }
    setExtraSelections(list);
    margin_->update();
}

void ProgramEditor::set_tab_stops(int characters) {
    // Zero or less falls back to 5, the field's initial value. The distance is worked out in
    // pixels from the font at the time of the call.
    tab_characters_ = characters > 0 ? characters : 5;
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * tab_characters_);
}

// Detaching the highlighter removes its colours. colouring() reads the same document pointer, so
// there is no separate flag to keep in step.
void ProgramEditor::set_colouring(bool on) { highlighter_->setDocument(on ? document() : nullptr); }

void ProgramEditor::set_line_numbers(bool on) {
    line_numbers_ = on;
    margin_->setVisible(on);
    update_margin_width();
}

int ProgramEditor::margin_width() const {
    if (!line_numbers_) return 0;
    int digits = 1;
    // For 1000 lines max runs through 1000, 100 and 10, giving 4 digits. The minimum of three
    // keeps the text from shifting sideways while a program grows to 999 lines.
    for (int max = qMax(1, document()->blockCount()); max >= 10; max /= 10) ++digits;
    return kMarginPadding * 2 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(digits, 3);
}

void ProgramEditor::update_margin_width() { setViewportMargins(margin_width(), 0, 0, 0); }

void ProgramEditor::update_margin(const QRect& rect, int dy) {
    // A nonzero dy means the text scrolled, so the margin's pixels move by the same amount;
    // otherwise just the matching strip is repainted.
    if (dy) margin_->scroll(0, dy);
    else margin_->update(0, rect.y(), margin_->width(), rect.height());
    if (rect.contains(viewport()->rect())) update_margin_width();
}

void ProgramEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    QRect r = contentsRect();
    // The margin fills the space that setViewportMargins() keeps free beside the text, so both
    // take their width from margin_width().
    margin_->setGeometry(QRect(r.left(), r.top(), margin_width(), r.height()));
}

void ProgramEditor::keyReleaseEvent(QKeyEvent* event) {
    QPlainTextEdit::keyReleaseEvent(event);
    emit key_released(textCursor().blockNumber() + 1);
}

void ProgramEditor::paint_margin(QPaintEvent* event) {
    QPainter painter(margin_);
    painter.fillRect(event->rect(), QColor(0xee, 0xee, 0xee));
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    // contentOffset() turns document coordinates into viewport ones. From here on each block's top
    // is the bottom of the one before, so the loop only asks for heights.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            bool marked = error_marking_ && number + 1 == error_line_;
            painter.setPen(marked ? QColor(0xc0, 0x00, 0x00) : QColor(0x80, 0x80, 0x80));
            painter.drawText(0, top, margin_->width() - kMarginPadding, fontMetrics().height(), Qt::AlignRight,
                             QString::number(number + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
        ++number;
    }
}

QString ProgramEditor::word_at_caret() const {
    QTextCursor cursor = textCursor();
    QString text;
    if (cursor.hasSelection()) {
        text = cursor.selectedText().left(kWordChars);
    } else {
        const QString all = toPlainText();
        int pos = cursor.position();
        // Steps back over one space and then one '(', so that the caret just after "substr(" or
        // "substr( " still finds substr.
        if (pos > 0 && all[pos - 1] == ' ') --pos;
        if (pos > 0 && all[pos - 1] == '(') --pos;
        int start = pos;
        while (start > 0 && !QStringLiteral(" ()/\r\n").contains(all[start - 1])) --start;
        text = all.mid(start, kWordChars);
    }
    // Line breaks are U+2029 in selectedText() but '\n' in toPlainText(), so both are delimiters.
    // If nothing but delimiters is found, value(0) gives an empty string.
    static const QRegularExpression delimiters(QStringLiteral("[ ()=/*\"'\\r\\n\\x{2029}]"));
    return text.split(delimiters, Qt::SkipEmptyParts).value(0);
}

}  // namespace orvane
