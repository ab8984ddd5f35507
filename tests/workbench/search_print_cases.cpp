// Find, replace and printing: the matching rules and the pagination as
// tables, then the real window offscreen with its dialogs, and print jobs
// into PDF files read back with pdftotext.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

#include "workbench/editor.h"
#include "workbench/find_dialog.h"
#include "workbench/main_window.h"
#include "workbench/options.h"
#include "workbench/print_job.h"
#include "workbench/printing.h"
#include "workbench/search.h"
#include "workbench/settings.h"

using namespace orvane;

namespace {

// The boxes a window showed.
struct Boxes {
    std::vector<std::string> texts;
    Boxes() {
        set_box_hook([this](BoxKind, Buttons, const std::string& text) {
            texts.push_back(text);
            return Answer::Ok;
        });
    }
    ~Boxes() { set_box_hook(nullptr); }
    std::string last() const { return texts.empty() ? "" : texts.back(); }
};

// The pages of a layout: line number to text, one map a page.
struct Pages : PageSink {
    std::vector<std::map<int, std::string>> pages{1};
    int stop_after = 0;  // end_page refuses after this many pages
    void line(int y, const std::string& text) override { pages.back()[y] = text; }
    bool end_page() override {
        if (stop_after && int(pages.size()) >= stop_after) return false;
        pages.emplace_back();
        return true;
    }
    int count() const { return int(pages.size()) - (pages.back().empty() ? 1 : 0); }
};

std::string numbered_lines(int n) {
    std::string text;
    for (int k = 1; k <= n; ++k) text += "say 'line " + std::to_string(k) + "'" + (k < n ? "\n" : "");
    return text;
}

std::string selected(MainWindow& w) { return w.editor()->textCursor().selectedText().toStdString(); }

void place_caret(MainWindow& w, int position) {
    QTextCursor c = w.editor()->textCursor();
    c.setPosition(position);
    w.editor()->setTextCursor(c);
}

FindDialog* open(MainWindow& w, int command, const char* what, bool match_case = false) {
    w.command(command);
    FindDialog* d = w.search()->dialog();
    if (d) {
        d->find_field()->setText(QString::fromLatin1(what));
        d->match_case_box()->setChecked(match_case);
    }
    return d;
}

// Text of each page of a PDF, by pdftotext.
QStringList pdf_pages(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    QStringList pages = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

}  // namespace

class SearchPrintCases : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString pdf_path(const char* name) { return dir_.path() + QLatin1Char('/') + QLatin1String(name); }

private slots:
    void matching_rules() {
        const size_t none = kNotFound;
        struct Case {
            const char* text;
            const char* what;
            size_t from;  // going down: the selection's end; going up: its start
            bool down, match_case;
            size_t expected;
        } cases[] = {
            {"xx ABC abc", "abc", 0, true, false, 3},
            {"xx ABC abc", "abc", 0, true, true, 7},
            {"xx ABC abc", "ABC", 4, true, true, none},
            {"abcabc", "abc", 3, true, true, 3},           // at the start counts
            {"ab\x1a" "abc", "abc", 0, true, false, none},  // Ctrl+Z ends a search ignoring case
            {"ab\x1a" "abc", "abc", 0, true, true, 3},      // but not one matching case
            {"abc", "abcd", 0, true, false, none},
            {"abc abc", "ABC", 4, false, false, 0},
            {"abc abc", "ABC", 4, false, true, none},
            {"abc abc", "abc", 0, false, false, none},
            {"aaa", "aa", 2, false, true, 1},               // reaches into the selection
            {"abcd", "cde", 4, false, false, none},         // never past the end
            {"a\x1a" "b", "A", 3, false, false, 0},          // going up passes Ctrl+Z
            {"abc", "", 0, true, false, none},
        };
        for (const Case& c : cases) {
            size_t got = c.down ? find_down(c.text, c.what, c.from, c.match_case)
                                : find_up(c.text, c.what, c.from, c.match_case);
            QVERIFY2(got == c.expected, (std::string(c.what) + " in " + c.text).c_str());
        }
        QCOMPARE(find_all("aaaa", "aa", true, 10), (std::vector<size_t>{0, 2}));
        QCOMPARE(find_all("x x x", "X", false, 2), (std::vector<size_t>{0, 2}));
    }

    void find_dialog_selects_marks_and_reports() {
        Boxes boxes;
        MainWindow w;
        w.set_editor_text("xx ABC abc\nabc");
        // F3 before any search opens the Find dialog, starting down.
        w.command(IDM_FINDNEXT);
        QPointer<FindDialog> d = w.search()->dialog();
        QVERIFY(d && !d->is_replace() && d->isVisible());
        QVERIFY(!d->up_button()->isChecked());
        QVERIFY(!d->button(SearchAction::FindNext)->isEnabled());  // nothing to look for yet
        d->find_field()->setText("abc");
        QCOMPARE(w.editor()->extraSelections().size(), 3);  // every occurrence is marked

        // Down, no wrap at the end: the message names the end and the text.
        struct Step {
            bool click;  // the dialog's button, else F3/F4
            bool down;
            const char* selected;
            const char* message;
        } steps[] = {
            {true, true, "ABC", ""},
            {true, true, "abc", ""},
            {false, true, "abc", ""},  // F3: the one on the next line
            {false, true, "abc", "End of file reached searching for\r\n\"abc\"."},
            {false, false, "abc", ""},  // F4 from the last
            {false, false, "ABC", ""},
            {false, false, "ABC", "Beginning of file reached searching for\r\n\"abc\"."},
        };
        int n = 0;
        for (const Step& s : steps) {
            boxes.texts.clear();
            if (s.click) d->button(SearchAction::FindNext)->click();
            else w.command(s.down ? IDM_FINDNEXT : IDM_FINDPREV);
            QCOMPARE(selected(w), std::string(s.selected));
            QCOMPARE(boxes.last(), std::string(s.message));
            QVERIFY(d->isEnabled());
            ++n;
        }
        // Match case: "ABC" is not found after the caret.
        place_caret(w, 4);
        d->match_case_box()->setChecked(true);
        QCOMPARE(w.editor()->extraSelections().size(), 2);
        d->find_field()->setText("ABC");
        d->button(SearchAction::FindNext)->click();
        QCOMPARE(boxes.last(), std::string("End of file reached searching for\r\n\"ABC\"."));

        // Find again focuses the same dialog; Escape closes it and the marks go.
        w.command(IDM_FIND);
        QCOMPARE(w.search()->dialog(), d.data());
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(w.search()->dialog() == nullptr);
        QVERIFY(w.editor()->extraSelections().isEmpty());
        QTRY_VERIFY(d.isNull());
        // The next dialog starts from the kept record.
        d = open(w, IDM_FIND, "ABC", true);
        QVERIFY(d->match_case_box()->isChecked());
        d->close();
    }

    void replace_and_replace_all() {
        Boxes boxes;
        MainWindow w;
        w.set_editor_text("x x x");
        place_caret(w, 5);  // wherever the caret is, Replace All starts at the top
        QPointer<FindDialog> d = open(w, IDM_REPLACE, "x");
        QVERIFY(d && d->is_replace());
        d->replace_field()->setText("y");
        d->button(SearchAction::ReplaceAll)->click();
        QCOMPARE(w.editor_text(), std::string("y y y"));
        QCOMPARE(boxes.last(), std::string("All occurrances of 'x' replaced."));
        QVERIFY(w.search()->dialog() == nullptr);  // Replace All closes the dialog
        QVERIFY(w.workbench().state().edited);
        w.command(IDM_UNDO);  // one step takes back every replacement
        QCOMPARE(w.editor_text(), std::string("x x x"));

        // Replacement text holding the find text; no occurrence left; Replace
        // alone takes the next one after the selection.
        struct Case {
            const char* text;
            const char* find;
            const char* with;
            SearchAction action;
            const char* result;
            const char* message;
        } cases[] = {
            {"ab ab", "ab", "abab", SearchAction::ReplaceAll, "abab abab", "All occurrances of 'ab' replaced."},
            {"AB ab", "ab", "c", SearchAction::ReplaceAll, "c c", "All occurrances of 'ab' replaced."},
            {"none here", "x", "y", SearchAction::ReplaceAll, "none here",
             "End of file reached searching for\r\n\"x\"."},
            {"x1 x2 x3", "x", "y", SearchAction::Replace, "y1 x2 x3", ""},
        };
        for (const Case& c : cases) {
            w.set_editor_text(c.text);
            boxes.texts.clear();
            d = open(w, IDM_REPLACE, c.find);
            d->replace_field()->setText(c.with);
            d->button(c.action)->click();
            QCOMPARE(w.editor_text(), std::string(c.result));
            QCOMPARE(boxes.last(), std::string(c.message));
        }
        d->button(SearchAction::Replace)->click();
        QCOMPARE(w.editor_text(), std::string("y1 y2 x3"));
        // Find Next, then Replace: the occurrence found is the one replaced.
        place_caret(w, 0);
        d->button(SearchAction::FindNext)->click();
        QCOMPARE(selected(w), std::string("x"));
        d->button(SearchAction::Replace)->click();
        QCOMPARE(w.editor_text(), std::string("y1 y2 y3"));
        // Replace while Find is open closes the Find dialog.
        d->close();
        QPointer<FindDialog> find = open(w, IDM_FIND, "x");
        QVERIFY(find && !find->is_replace());
        w.command(IDM_REPLACE);
        QTRY_VERIFY(find.isNull());
        QVERIFY(w.search()->dialog()->is_replace());
        w.search()->dialog()->close();
    }

    void overlong_texts_are_refused() {
        Boxes boxes;
        MainWindow w;
        const std::string fits(kFindTextMaximum, 'q');
        w.set_editor_text("q" + fits + "q");
        struct Case {
            std::string find, with;
            bool refused;
        } cases[] = {
            {fits, "", false},
            {fits + "q", "", true},
            {"q", fits + "w", true},
        };
        for (const Case& c : cases) {
            place_caret(w, 0);
            boxes.texts.clear();
            FindDialog* d = open(w, IDM_REPLACE, c.find.c_str());
            d->replace_field()->setText(QString::fromStdString(c.with));
            d->button(SearchAction::Replace)->click();
            QCOMPARE(boxes.last().find("at most 63") != std::string::npos, c.refused);
            QCOMPARE(w.editor_text() == "q" + fits + "q", c.refused);
            if (w.search()->dialog()) w.search()->dialog()->close();
            w.set_editor_text("q" + fits + "q");
        }
    }

    void pagination() {
        struct Measure {
            int height, line_height, lines;
        } measures[] = {{6100, 100, 60}, {550, 100, 5}, {300, 100, 5}, {100, 0, 5}, {0, 20, 5}};
        for (const Measure& m : measures) QCOMPARE(lines_per_page(m.height, m.line_height), m.lines);
        QCOMPARE(total_pages(120, 60), 3);
        QCOMPARE(total_pages(10, 2), 11);  // a page count below the minimum is clamped too

        // 120 lines at L = 60 with headers and footers: 56, 56 and 8 lines.
        PrintLayout layout{"PROG", "Fri Jan  1 09:04:05 2027", 60, 5, true};
        Pages p;
        QVERIFY(print_copy(numbered_lines(120), layout, &p));
        QCOMPARE(p.count(), 3);
        const int text_lines[] = {56, 56, 8};
        for (int k = 0; k < 3; ++k) {
            auto& page = p.pages[size_t(k)];
            QCOMPARE(page[1], print_header("PROG", layout.date, k + 1, 3));
            QCOMPARE(page[60], std::string(kPrintFooter));
            QCOMPARE(int(page.size()), text_lines[k] + 2);
        }
        QCOMPARE(p.pages[0][3], std::string("say 'line 1'"));
        QCOMPARE(p.pages[2][10], std::string("say 'line 120'"));
        QCOMPARE(print_header("PROG", layout.date, 2, 3), std::string("PROG printed Fri Jan  1 09:04:05 2027 - page 2 of 3."));

        // The last page has its footer also when its text ends at L - 3.
        Pages full;
        QVERIFY(print_copy(numbered_lines(56 + 55), layout, &full));
        QCOMPARE(full.count(), 2);
        QCOMPARE(full.pages[1][57], std::string("say 'line 111'"));
        QCOMPARE(full.pages[1][60], std::string(kPrintFooter));

        // Without them: the header on the first page only, pages filled to
        // line L, the footer at L on the last when there is room.
        layout.head_and_foot = false;
        Pages q;
        QVERIFY(print_copy(numbered_lines(120), layout, &q));
        QCOMPARE(q.count(), 3);
        QCOMPARE(q.pages[0][1], print_header("PROG", layout.date, 1, 3));
        QCOMPARE(q.pages[0][60], std::string("say 'line 58'"));
        QCOMPARE(q.pages[1][1], std::string("say 'line 59'"));
        QCOMPARE(q.pages[1].size(), size_t(60));
        QCOMPARE(q.pages[2][2], std::string("say 'line 120'"));
        QCOMPARE(q.pages[2][60], std::string(kPrintFooter));

        // A page too short for its header and footer still prints a text
        // line on every page.
        layout = PrintLayout{"P", "d", 2, 5, true};
        Pages tiny;
        QVERIFY(print_copy(numbered_lines(3), layout, &tiny));
        QCOMPARE(tiny.count(), total_pages(3, 2));
        for (int k = 0; k < 3; ++k) QCOMPARE(tiny.pages[size_t(k)][3], "say 'line " + std::to_string(k + 1) + "'");

        // A refused page end stops the layout.
        Pages stopped;
        stopped.stop_after = 1;
        QVERIFY(!print_copy(numbered_lines(120), PrintLayout{"P", "d", 60, 5, true}, &stopped));
        QCOMPARE(stopped.count(), 1);

        // Lines as printed: tabs to the next stop, at most 255 characters.
        struct Line {
            std::string in;
            int tabs;
            std::string out;
        } lines[] = {
            {"a\tb", 5, "a    b"},
            {"\tx", 3, "   x"},
            {"abcde\tf", 5, "abcde     f"},
            {"a\tb", 0, "a    b"},
            {std::string(300, 'z'), 5, std::string(255, 'z')},
        };
        for (const Line& l : lines) QCOMPARE(print_line(l.in, l.tabs), l.out);

        std::tm t{};
        t.tm_year = 127, t.tm_mon = 0, t.tm_mday = 1, t.tm_wday = 5, t.tm_hour = 9, t.tm_min = 4, t.tm_sec = 5;
        QCOMPARE(print_date_text(t), std::string("Fri Jan  1 09:04:05 2027"));
        t.tm_mday = 31, t.tm_mon = 11, t.tm_wday = 0, t.tm_hour = 23;
        QCOMPARE(print_date_text(t), std::string("Sun Dec 31 23:04:05 2027"));
    }

    void printing_to_pdf() {
        Boxes boxes;
        MainWindow w;
        w.workbench().state().display_name = "PAGES";
        w.set_editor_text(numbered_lines(120));
        // An editor font that gives 60 lines a page on the PDF printer.
        QPrinter* printer = w.printing()->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        QFont font = w.editor()->font();
        bool fitted = false;
        for (double size = 6; size < 40 && !fitted; size += 0.25) {
            font.setPointSizeF(size);
            fitted = printer_lines_per_page(printer, font) == 60;
        }
        QVERIFY(fitted);
        w.editor()->setFont(font);

        struct Job {
            int head_and_foot, copies;
            int pages;
        } jobs[] = {{1, 1, 3}, {0, 1, 3}, {1, 2, 6}};
        for (const Job& job : jobs) {
            write_number(kExecOptions, "PrintHeadAndFoot", job.head_and_foot);
            const QString pdf = pdf_path("job.pdf");
            set_print_dialog_hook([&](QPrinter* p) {
                p->setOutputFileName(pdf);
                p->setCopyCount(job.copies);
                return true;
            });
            w.command(IDM_PRINT);
            set_print_dialog_hook(nullptr);
            const PrintReport& r = w.printing()->report();
            QCOMPARE(r.lines_per_page, 60);
            QCOMPARE(r.total_pages, 3);
            QCOMPARE(r.pages, job.pages);
            QVERIFY(!r.cancelled && !r.failed);
            QVERIFY(w.isEnabled());
            QStringList pages = pdf_pages(pdf);
            QCOMPARE(pages.size(), job.pages);
            for (int k = 0; k < job.pages; ++k) {
                // Each copy numbers its pages from 1.
                QString header = QStringLiteral(" - page %1 of 3.").arg(k % 3 + 1);
                bool has_header = job.head_and_foot || k % 3 == 0;
                QCOMPARE(pages[k].contains(header), has_header);
                QCOMPARE(pages[k].contains("PAGES printed "), has_header);
                QCOMPARE(pages[k].contains(kPrintFooter), job.head_and_foot || k % 3 == 2);
            }
            QVERIFY(pages[2].contains("say 'line 120'"));
            if (qEnvironmentVariableIsSet("ORVANE_PRINT_KEEP") && job.head_and_foot && job.copies == 1)
                QFile::copy(pdf, qEnvironmentVariable("ORVANE_PRINT_KEEP"));
            QFile::remove(pdf);
        }
        QCOMPARE(printer->copyCount(), 2);  // the next dialog shows the copies chosen last

        // A printer that refuses the job.
        set_print_dialog_hook([](QPrinter* p) {
            p->setOutputFileName(QStringLiteral("/nonexistent-folder/job.pdf"));
            p->setCopyCount(1);
            return true;
        });
        w.command(IDM_PRINT);
        QVERIFY(boxes.last().rfind("ORV528: Unable to start printing PAGES", 0) == 0);
        QVERIFY(!w.printing()->report().started);
        // The dialog cancelled: nothing printed.
        boxes.texts.clear();
        set_print_dialog_hook([](QPrinter*) { return false; });
        w.command(IDM_PRINT);
        QVERIFY(boxes.texts.empty() && !w.printing()->report().started);
        set_print_dialog_hook(nullptr);

        // The real dialogs open over the printer kept for the process.
        QStringList shown;
        auto answer = [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                shown << QString::fromLatin1(m->metaObject()->className());
                static_cast<QDialog*>(m)->reject();
            }
        };
        QTimer::singleShot(0, &w, answer);
        w.command(IDM_PRINT);
        QTimer::singleShot(0, &w, answer);
        w.command(IDM_PRINTSETUP);
        QCOMPARE(shown, (QStringList{"QPrintDialog", "QPageSetupDialog"}));
        QVERIFY(!w.printing()->report().started);
        // With no printer installed, printing goes to a PDF file.
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            MainWindow fresh;
            QCOMPARE(fresh.printing()->printer()->outputFormat(), QPrinter::PdfFormat);
        }
    }

    void cancel_stops_the_job() {
        MainWindow w;
        w.show();
        w.workbench().state().display_name = "LONGPROGRAM";
        w.set_editor_text(numbered_lines(600));
        const QString pdf = pdf_path("cancelled.pdf");
        set_print_dialog_hook([&](QPrinter* p) {
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(pdf);
            return true;
        });
        // While the first page ends, the user presses Cancel.
        bool disabled_meanwhile = false;
        QString shown_name;
        QTimer::singleShot(0, &w, [&] {
            AbortDialog* a = w.printing()->abort_dialog();
            if (!a) return;
            disabled_meanwhile = !w.isEnabled() && a->isEnabled() && a->isVisible();
            shown_name = a->findChild<QLabel*>("400")->text();
            QCOMPARE(a->windowTitle(), QString("REXX Print"));
            QTest::mouseClick(a->cancel_button(), Qt::LeftButton);
        });
        w.command(IDM_PRINT);
        set_print_dialog_hook(nullptr);
        const PrintReport& r = w.printing()->report();
        QVERIFY(disabled_meanwhile);
        QCOMPARE(shown_name, QString("LONGPROGRAM"));
        QVERIFY(r.cancelled);
        QCOMPARE(r.pages, 1);
        QVERIFY(r.total_pages > 1);
        QVERIFY(w.isEnabled());
        QVERIFY(w.printing()->abort_dialog() == nullptr);
        for (QWidget* top : QApplication::topLevelWidgets()) QVERIFY(top->objectName() != "AbortDlg");
        // The workbench goes on: a search works.
        Boxes boxes;
        w.command(IDM_FIND);
        QVERIFY(w.search()->dialog());
        w.search()->dialog()->close();
    }
};

int main(int argc, char** argv) {
    QTemporaryDir settings;  // a private settings store for the suite
    qputenv("ZENDRIK_REGISTRY_DIR", settings.path().toLocal8Bit());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SearchPrintCases cases;
    return QTest::qExec(&cases, argc, argv);
}

#include "search_print_cases.moc"
