// Printing the program from the main window: the print dialog and page
// setup over one QPrinter kept for the process, the "AbortDlg" window that
// cancels a job, and the painting of the pages that print_copy lays out.
// With no printer installed the printer starts out as a PDF file, so a
// machine without a print server still prints.
#pragma once

#include <QDialog>
#include <QFont>
#include <functional>
#include <memory>
#include <string>

class QPrinter;
class QPushButton;

namespace orvane {

class WorkbenchView;

// Stands in for the print dialog (tests): sets up the printer, true to print.
using PrintDialogHook = std::function<bool(QPrinter*)>;
void set_print_dialog_hook(PrintDialogHook hook);

// The cancel window shown while a job prints: any command cancels.
class AbortDialog : public QDialog {
    Q_OBJECT
public:
    AbortDialog(QWidget* owner, const std::string& name);
    bool cancel_requested() const { return cancel_; }
    QPushButton* cancel_button() const { return cancel_button_; }

protected:
    void reject() override;

private:
    bool cancel_ = false;
    QPushButton* cancel_button_;
};

// What the last job did.
struct PrintReport {
    int lines_per_page = 0;  // L
    int total_pages = 0;     // T of the headers
    int pages = 0;           // pages ended, over all copies
    int copies = 0;
    bool started = false;
    bool cancelled = false;
    bool failed = false;
};

// Lines per page L of a font on the printer: the page height over the
// font's line spacing, as a job measures it.
int printer_lines_per_page(QPrinter* printer, const QFont& font);

struct PrintRequest {
    std::string text;  // the program, "\n" lines
    std::string name;  // display name
    QFont font;
    int tabs = 5;
    bool head_and_foot = false;
};

class ProgramPrinter {
public:
    ProgramPrinter(QWidget* owner, WorkbenchView* view);
    ~ProgramPrinter();
    // Command 105: the print dialog, then the job.
    void print(const PrintRequest& request);
    // Command 107.
    void setup();
    QPrinter* printer() const { return printer_.get(); }
    const PrintReport& report() const { return report_; }
    // The cancel window of the job in progress, else null.
    AbortDialog* abort_dialog() const { return abort_; }

private:
    void run_job(const PrintRequest& request);

    QWidget* owner_;
    WorkbenchView* view_;
    std::unique_ptr<QPrinter> printer_;
    AbortDialog* abort_ = nullptr;
    PrintReport report_;
};

}  // namespace orvane
