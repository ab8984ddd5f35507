// Printing the program from the main window.
//
// Copies are printed by the job itself, one layout after another, so that
// each copy's headers number its pages from 1 whatever the printer does
// with a copy count. Between pages the job lets the window system run, with
// the main window disabled, so that the cancel window's button works.
#include "workbench/print_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include <ctime>

#include "workbench/printing.h"
#include "workbench/workbench.h"

namespace orvane {
namespace {

PrintDialogHook dialog_hook;

constexpr double kScreenDpi = 96.0;  // pixel-sized editor fonts are screen pixels
constexpr int kAbortNameControl = 400;

QString from_bytes(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// The pages of one job, painted on the printer. A new page is started only
// when a line follows, so the last page ends the job without a blank one.
class PainterSink : public PageSink {
public:
    PainterSink(QPainter* painter, QPrinter* printer, AbortDialog* abort, int line_height)
        : painter_(painter), printer_(printer), abort_(abort), line_height_(line_height),
          ascent_(painter->fontMetrics().ascent()) {}

    void line(int y, const std::string& text) override {
        if (pending_page_) {
            pending_page_ = false;
            if (!printer_->newPage()) failed_ = true;
        }
        painter_->drawText(0, y * line_height_ + ascent_, from_bytes(text));
    }

    bool end_page() override {
        ++pages_;
        pending_page_ = true;
        // The abort procedure: what waits for the windows is handled; the
        // main window is disabled, so only the cancel window takes input.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (printer_->printerState() == QPrinter::Error) failed_ = true;
        return !failed_ && !abort_->cancel_requested();
    }

    int pages() const { return pages_; }
    bool failed() const { return failed_; }

private:
    QPainter* painter_;
    QPrinter* printer_;
    AbortDialog* abort_;
    int line_height_;
    int ascent_;
    int pages_ = 0;
    bool pending_page_ = false;
    bool failed_ = false;
};

QFont printer_font(QFont font) {
    if (font.pointSizeF() <= 0 && font.pixelSize() > 0) font.setPointSizeF(font.pixelSize() * 72.0 / kScreenDpi);
    return font;
}

std::string local_date_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return print_date_text(local);
}

}  // namespace

void set_print_dialog_hook(PrintDialogHook hook) { dialog_hook = std::move(hook); }

int printer_lines_per_page(QPrinter* printer, const QFont& font) {
    return lines_per_page(printer->height(), QFontMetrics(printer_font(font), printer).lineSpacing());
}

AbortDialog::AbortDialog(QWidget* owner, const std::string& name) : QDialog(owner) {
    setObjectName("AbortDlg");
    setWindowTitle(tr("REXX Print"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto centred = [&](const QString& text) {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        return label;
    };
    centred(tr("Sending"));
    centred(from_bytes(name))->setObjectName(QString::number(kAbortNameControl));
    centred(tr("to print spooler."));
    cancel_button_ = new QPushButton(tr("Cancel"));
    cancel_button_->setObjectName("cancel");
    cancel_button_->setDefault(true);
    connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel_ = true; });
    layout->addWidget(cancel_button_, 0, Qt::AlignHCenter);
    move(owner ? owner->pos() + QPoint(40, 40) : QPoint(40, 40));
    cancel_button_->setFocus();
}

void AbortDialog::reject() { cancel_ = true; }  // Escape and closing cancel; the job destroys the window

ProgramPrinter::ProgramPrinter(QWidget* owner, WorkbenchView* view)
    : owner_(owner), view_(view), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    if (QPrinterInfo::availablePrinterNames().isEmpty()) printer_->setOutputFormat(QPrinter::PdfFormat);
}

ProgramPrinter::~ProgramPrinter() = default;

void ProgramPrinter::setup() {
    QPageSetupDialog dialog(printer_.get(), owner_);
    dialog.exec();
}

void ProgramPrinter::print(const PrintRequest& request) {
    if (printer_->outputFormat() == QPrinter::PdfFormat && printer_->outputFileName().isEmpty())
        printer_->setOutputFileName(QDir::home().filePath(from_bytes(request.name) + QStringLiteral(".pdf")));
    view_->set_wait_cursor(true);
    bool go;
    if (dialog_hook) {
        go = dialog_hook(printer_.get());
    } else {
        QPrintDialog dialog(printer_.get(), owner_);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        go = dialog.exec() == QDialog::Accepted;
    }
    view_->set_wait_cursor(false);
    if (go) run_job(request);
}

void ProgramPrinter::run_job(const PrintRequest& request) {
    report_ = PrintReport{};
    const int copies = printer_->copyCount() > 0 ? printer_->copyCount() : 1;
    printer_->setCopyCount(1);
    printer_->setDocName(from_bytes(request.name.substr(0, kPrintDocNameChars)));
    QPainter painter;
    if (!painter.begin(printer_.get())) {
        printer_->setCopyCount(copies);
        view_->message_box(BoxKind::Error, Buttons::Ok,
                           "ORV528: Unable to start printing " + request.name + ",\r\nprinter return code " +
                               std::to_string(int(printer_->printerState())) + ".",
                           "Orvane");
        return;
    }
    report_.started = true;
    report_.copies = copies;
    abort_ = new AbortDialog(owner_, request.name);
    abort_->show();
    owner_->setEnabled(false);
    abort_->setEnabled(true);

    const QFont font = printer_font(request.font);
    painter.setFont(font);
    const int line_height = QFontMetrics(font, printer_.get()).lineSpacing();  // height and leading
    PrintLayout layout;
    layout.name = request.name;
    layout.date = local_date_text();
    layout.lines_per_page = printer_lines_per_page(printer_.get(), request.font);
    layout.tabs = request.tabs;
    layout.head_and_foot = request.head_and_foot;
    int line_count = 1;
    for (char c : request.text) line_count += c == '\n';
    report_.lines_per_page = layout.lines_per_page;
    report_.total_pages = total_pages(line_count, layout.lines_per_page);

    PainterSink sink(&painter, printer_.get(), abort_, line_height);
    bool whole = true;
    for (int copy = 0; copy < copies && whole; ++copy) whole = print_copy(request.text, layout, &sink);
    report_.pages = sink.pages();
    report_.cancelled = abort_->cancel_requested();
    report_.failed = sink.failed();
    if (!whole) printer_->abort();  // the job is not ended normally
    painter.end();

    owner_->setEnabled(true);
    delete abort_;
    abort_ = nullptr;
    printer_->setCopyCount(copies);
}

}  // namespace orvane
