// The option dialogs: one layout table per dialog (positions and sizes in
// dialog units), built into Qt widgets named by control number, and each
// dialog's opening and OK as the settings they read and store.
//
// A number field reads as its leading decimal number (no number reads as
// 0), so every typed text is checked against its range; a stored value of
// the wrong kind reads as its default and the dialog shows what the reader
// uses.
#include "workbench/option_dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/window_messages.h"
#include "workbench/settings.h"
#include "workbench/text_format.h"

namespace orvane {

// Builds three modal option dialogs from static layout tables, fills them from stored settings and
// writes the settings back on OK. The shared frame creates a widget for each table row and names
// it by number; a dialog's constructor then looks the widgets up by that number to load them. OK
// runs the dialog's store(), which closes the dialog only by returning true, so a refused value
// leaves it open. Values remembered at opening tell store() what has changed. The output dialog
// also messages a running console, after writing the settings that the message concerns.
enum class Kind { Group, Check, HiddenCheck, LeftText, RightText, CentreText, List, Edit, Button };

// One row of a layout table. Rows are plain constant data, so build() can make the widgets without
// any code of its own for a particular dialog.
struct Control {
    Kind kind;
    // Becomes the widget's object name, so it must be unique within a layout. The same number may
    // mean something else in another layout: 101 is a group in the execution dialog and a check
    // box in the output dialog.
    int id;
    // Null for edit fields, which start empty. For a list it holds the items, separated by '|'.
    const char* text;
    // In dialog units relative to the dialog's corner, not to the group box drawn around the
    // control; place() turns them into pixels.
    int x, y, w, h;
};

// Ties a control table to its window title, size and help. The table is pointed to, not copied, so
// it has to outlive the dialog; the static tables below do.
struct DialogTemplate {
    const char* name;
    const char* title;
    int w, h;
    const Control* controls;
    size_t count;
    // Serves both as the number of the Help button in the table and as the topic passed to the
    // host's help function, so the two must stay equal.
    int help_id;
    // Text and title of the error box shown when the host has no help function or it reports
    // failure.
    const char* help_failure;
    const char* help_title;
};

namespace {

constexpr double kUnitX = 1.75;  // pixels per horizontal dialog unit
constexpr double kUnitY = 1.75;
// Numbers of the OK and Cancel rows. Each table needs both, because the dialog frame connects
// these two buttons by number.
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr const char* kColors = "Colors";
constexpr const char* kDebugging = "Debugging";
constexpr const char* kOptionsTitle = "Options Dialog";
constexpr const char* kOutputTitle = "Output Options";

// Stands in for the colour dialog while set; when empty, choose() opens the real one.
ColourHook colour_hook;

// The leading decimal number of a field, 0 when it holds none.
int field_number(const QLineEdit* edit) {
    QByteArray text = edit->text().toLocal8Bit();
    // Parsing stops at the first character that is not part of the number, so "12abc" gives 12 and
    // "abc" gives 0. Callers then apply their own range to the result.
    long n = std::strtol(text.constData(), nullptr, 10);
    // The clamp keeps the later narrowing to int from changing the value. A very long number ends
    // up as 99999, which is still outside the ranges checked here and is refused.
    if (n > 99999) n = 99999;
    if (n < -99999) n = -99999;
    return int(n);
}

// Converts with the local 8-bit encoding, matching the fromLocal8Bit calls that fill the fields,
// so a representable text survives loading and storing unchanged.
std::string field_text(const QLineEdit* edit) { return edit->text().toLocal8Bit().toStdString(); }

// The order of items in list 622 matters: select_leading() takes the first match, so "10" has to
// come before "100" for a stored 10 to select the right one.
const Control kExecControls[] = {
    {Kind::Group, 114, "Program Trace", 4, 4, 78, 96},
    {Kind::Check, 611, "On", 9, 18, 26, 10},
    {Kind::Check, 103, "Interactive", 9, 32, 46, 10},
    {Kind::Check, 107, "Command Inhibit", 9, 46, 69, 10},
    {Kind::RightText, 109, "Option:", 9, 61, 24, 8},
    {Kind::List, 106, "All|Commands|Error|Failure|Intermediates|Labels|Normal|Off|Results", 9, 70, 65, 12},
    {Kind::HiddenCheck, 110, "Printer", 9, 88, 34, 10},
    {Kind::Group, 101, "Source Window", 89, 4, 125, 56},
    {Kind::LeftText, 104, "Spaces per Edit Tab:", 95, 18, 70, 8},
    {Kind::Edit, 641, nullptr, 166, 16, 12, 12},
    {Kind::Check, 612, "Always Save Object with Source", 94, 31, 117, 11},
    {Kind::Check, 613, "Automatic ARG prompting", 94, 46, 117, 10},
    {Kind::Group, 119, "Yield and Break", 89, 66, 125, 48},
    {Kind::Check, 621, "Yield Active", 95, 80, 62, 10},
    {Kind::RightText, 118, "Percent Statements", 95, 93, 64, 8},
    {Kind::RightText, 111, "Checked:", 127, 100, 33, 8},
    {Kind::List, 622, "10|100|25|50", 161, 95, 27, 12},
    {Kind::Button, kOk, "OK", 31, 120, 40, 14},
    {Kind::Button, kCancel, "Cancel", 87, 120, 40, 14},
    {Kind::Button, 659, "Help", 143, 120, 40, 14},
};

// The two sample labels, 128 and 127, are repainted by paint_samples() whenever one of the three
// colour buttons has been used.
const Control kOutputControls[] = {
    {Kind::Group, 201, "Show I/O Window", 5, 2, 95, 42},
    {Kind::Check, 202, "At Output", 10, 14, 43, 10},
    {Kind::Check, 101, "At Input", 59, 14, 38, 10},
    {Kind::Check, 203, "At Program End", 10, 26, 76, 10},
    {Kind::Group, 104, "Input/Output Trapping", 105, 2, 132, 42},
    {Kind::Check, 602, "SAY Output", 112, 15, 60, 10},
    {Kind::Check, 603, "PULL Input", 112, 27, 60, 10},
    {Kind::Check, 604, "TRACE Output", 174, 15, 60, 10},
    {Kind::Check, 605, "TRACE Input", 174, 27, 60, 10},
    {Kind::Group, 111, "I/O Window Colors", 6, 48, 232, 41},
    {Kind::CentreText, 128, "Output Sample", 16, 61, 50, 10},
    {Kind::CentreText, 127, "Input Sample", 16, 73, 50, 10},
    {Kind::LeftText, 114, "Press Button to Change:", 90, 59, 80, 8},
    {Kind::Button, 108, "Output Text", 176, 56, 54, 14},
    {Kind::Button, 112, "Background", 118, 72, 54, 14},
    {Kind::Button, 109, "Input Text", 176, 72, 54, 14},
    {Kind::Group, 204, "Output Buffer", 5, 93, 233, 30},
    {Kind::Edit, 116, nullptr, 11, 106, 16, 12},
    {Kind::LeftText, 115, "Lines in buffer", 32, 108, 50, 11},
    {Kind::Edit, 117, nullptr, 100, 106, 16, 12},
    {Kind::LeftText, 118, "Console Line Width", 121, 108, 64, 8},
    {Kind::Group, 113, "REXX Output Logging", 5, 125, 233, 30},
    {Kind::Check, 631, "Log to file path:", 10, 137, 64, 10},
    {Kind::Edit, 632, nullptr, 77, 137, 153, 12},
    {Kind::Button, kOk, "OK", 44, 158, 40, 14},
    {Kind::Button, kCancel, "Cancel", 100, 158, 40, 14},
    {Kind::Button, 679, "Help", 156, 158, 40, 14},
};

// Fields 661 to 664 must stay consecutive and in instance order, since the dialog reaches them as
// 661 + i.
const Control kApiControls[] = {
    {Kind::LeftText, 101, "Test Function Name:", 8, 8, 68, 8},
    {Kind::Edit, 650, nullptr, 76, 7, 80, 12},
    {Kind::Check, 607, "Allow Multiple Instances", 8, 26, 94, 10},
    {Kind::Group, 112, "Test Environment Names", 5, 38, 107, 116},
    {Kind::LeftText, 108, "Instance 1 Environment Name", 8, 53, 101, 8},
    {Kind::Edit, 661, nullptr, 8, 62, 75, 12},
    {Kind::LeftText, 109, "Instance 2 Environment Name", 8, 78, 101, 8},
    {Kind::Edit, 662, nullptr, 8, 87, 75, 12},
    {Kind::LeftText, 110, "Instance 3 Environment Name", 8, 103, 101, 8},
    {Kind::Edit, 663, nullptr, 8, 112, 75, 12},
    {Kind::LeftText, 111, "Instance 4 Environment Name", 8, 128, 101, 8},
    {Kind::Edit, 664, nullptr, 8, 137, 75, 12},
    {Kind::HiddenCheck, 652, "Development Debugging", 6, 161, 100, 10},
    {Kind::HiddenCheck, 102, "LibLink Call Required", 6, 170, 100, 10},
    {Kind::Button, kOk, "OK", 117, 86, 40, 14},
    {Kind::Button, kCancel, "Cancel", 117, 113, 40, 14},
    {Kind::Button, 669, "Help", 117, 140, 40, 14},
};

// Takes the array by reference so that its length is deduced at compile time. Adding a row to a
// table therefore needs no count to be changed by hand.
template <size_t N>
constexpr size_t count_of(const Control (&)[N]) {
    return N;
}

const DialogTemplate kExecLayout = {"OptionsBox", "Zendrik REXX Execution Options", 216, 137, kExecControls,
                                    count_of(kExecControls), 659, "Help not yet implemented", "Orvane Exec Options"};
const DialogTemplate kOutputLayout = {"OutputOptionsBox", "Zendrik REXX Output Options", 241, 180, kOutputControls,
                                      count_of(kOutputControls), 679, "Help not available", "Orvane Output Options"};
const DialogTemplate kApiLayout = {"ApiOptionsBox", "Zendrik REXX API Options", 160, 180, kApiControls,
                                   count_of(kApiControls), 669, "Help not yet implemented", "Orvane API Options"};

// Fractions are cut off, not rounded: x = 9 gives 15.75 and so pixel 15, and a height of 12 gives
// 21.
QRect place(const Control& c) {
    return QRect(int(c.x * kUnitX), int(c.y * kUnitY), int(c.w * kUnitX), int(c.h * kUnitY));
}

// Creates the widgets as children of the dialog, which therefore owns and deletes them. It must
// run before anything looks a control up by number.
void build(QDialog* dialog, const DialogTemplate& t) {
    dialog->setObjectName(QString::fromLatin1(t.name));
    dialog->setWindowTitle(QString::fromLatin1(t.title));
    dialog->setFixedSize(int(t.w * kUnitX), int(t.h * kUnitY));
    QFont font = dialog->font();
    // A fixed pixel size keeps the text in proportion to the layout, whose units are also
    // converted to a fixed number of pixels.
    font.setPixelSize(11);
    dialog->setFont(font);
    for (size_t i = 0; i < t.count; ++i) {
        const Control& c = t.controls[i];
        const QString text = c.text ? QString::fromLatin1(c.text) : QString();
        QWidget* w = nullptr;
        switch (c.kind) {
        case Kind::Group: w = new QGroupBox(text, dialog); break;
        case Kind::Check:
        case Kind::HiddenCheck: w = new QCheckBox(text, dialog); break;
        case Kind::LeftText:
        case Kind::RightText:
        case Kind::CentreText: {
            auto* label = new QLabel(text, dialog);
            label->setAlignment(c.kind == Kind::LeftText    ? Qt::AlignLeft | Qt::AlignVCenter
                                : c.kind == Kind::RightText ? Qt::AlignRight | Qt::AlignVCenter
                                                            : Qt::AlignCenter);
            w = label;
            break;
        }
        case Kind::List: {
            auto* list = new QComboBox(dialog);
            list->addItems(text.split(QLatin1Char('|')));
            // A combo box selects its first item when items are added to it. Clearing that leaves
            // "nothing chosen" as a real state, which store() recognises by a negative index.
            list->setCurrentIndex(-1);
            w = list;
            break;
        }
        case Kind::Edit: w = new QLineEdit(dialog); break;
        case Kind::Button: {
            auto* button = new QPushButton(text, dialog);
            // Push buttons in a dialog are auto-default unless told otherwise, and would take
            // Enter when focused. With that off, Enter goes to OK, the one button made default
            // below.
            button->setAutoDefault(false);
            button->setDefault(c.id == kOk);
            w = button;
            break;
        }
        }
        // This name is the only link between a table row and its widget; fail_on() searches for
        // the same decimal text.
        w->setObjectName(QString::number(c.id));
        // An edit field 12 units high comes out at 21 pixels and is raised to 22 below; its
        // position and width stay as the table gives them.
        QRect r = place(c);
        // Check boxes and lists need their font's height whatever the units say.
        if (c.kind == Kind::List || c.kind == Kind::Edit) r.setHeight(std::max(r.height(), 22));
        // Group boxes are siblings of the controls drawn inside them, not their parents. Moving
        // them to the bottom of the stack keeps them from covering those controls or taking their
        // clicks, whatever the table order.
        if (c.kind == Kind::Group) w->lower();
        w->setGeometry(r);
        // The hidden box still exists and holds its setting, so store() can write back the value
        // that was loaded.
        if (c.kind == Kind::HiddenCheck) w->hide();
    }
}

// Selects the first item that begins with text (ignoring case); none when
// no item does.
void select_leading(QComboBox* list, const std::string& text) {
    // An empty text matches the first item, because every string starts with the empty one.
    const QString start = QString::fromLocal8Bit(text.c_str());
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(start, Qt::CaseInsensitive)) {
            list->setCurrentIndex(i);
            return;
        }
    list->setCurrentIndex(-1);
}

// Writes 1 or 0, never the number that was there before: a stored 5 loads as ticked and is written
// back as 1.
void store_check(const QCheckBox* box, const char* name, const char* section = kExecOptions) {
    write_number(section, name, box->isChecked() ? 1 : 0);
}

// The console's colour of a Colors value, or fallback when it is not set.
QColor stored_colour(const char* name, const QColor& fallback) {
    QColor c;
    // The local colour is filled in only when parsing succeeds, so a missing, malformed or
    // out-of-range value gives the fallback as a whole, not a mix of the two.
    return parse_colour(read_text(kColors, name, ""), &c) ? c : fallback;
}

// Sends a message to the console when it runs on this thread, else posts it.
void tell_console(ZwHandle console, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Callers pass plain numbers in wparam and lparam, not pointers, so a posted message depends
    // on no storage that might be gone when it is handled.
    if (zw_window_thread(console) == long(gettid())) zw_send_message(console, message, wparam, lparam);
    else zw_post_message(console, message, wparam, lparam);
}

}  // namespace

// Passing an empty hook brings the real colour dialog back.
void set_colour_hook(ColourHook hook) { colour_hook = std::move(hook); }

// Accepts exactly three decimal numbers from 0 to 255 separated by blanks, as in "0 128 255". On
// failure *colour is left untouched, so callers may keep a default in it.
bool parse_colour(const std::string& text, QColor* colour) {
    // The shortest valid text, "0 0 0", has five characters.
    if (text.size() < 5) return false;
    int r = -1, g = -1, b = -1;
    char extra = 0;
    // The trailing %c catches anything after the third number: "1 2 3 x" converts four items and
    // is refused, "1 2" converts two and is refused, while trailing blanks convert nothing and are
    // accepted.
    if (std::sscanf(text.c_str(), "%d %d %d %c", &r, &g, &b, &extra) != 3) return false;
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
    *colour = QColor(r, g, b);
    return true;
}

// Writes the form that parse_colour() reads, so a stored colour comes back the same: red 0, green
// 128, blue 255 becomes "0 128 255".
std::string colour_text(const QColor& colour) {
    return format("%d %d %d", colour.red(), colour.green(), colour.blue());
}

// ---- the dialog frame

OptionDialog::OptionDialog(const OptionsHost& host, QWidget* parent, const DialogTemplate& layout)
    : QDialog(parent), host_(host), layout_(layout) {
    setModal(true);
    // The controls have to exist before the connections below, and before the derived
    // constructors, which run after this one and load settings into them.
    build(this, layout);
    connect(control<QPushButton>(kOk), &QPushButton::clicked, this, &OptionDialog::ok);
    connect(control<QPushButton>(kCancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(control<QPushButton>(layout.help_id), &QPushButton::clicked, this, &OptionDialog::help);
}

// Goes through the view instead of opening a Qt message box directly, so whatever implements the
// view decides how the question is shown and answered.
Answer OptionDialog::box(BoxKind kind, Buttons buttons, const std::string& text, const std::string& title) {
    return host_.view->message_box(kind, buttons, text, title);
}

// Puts the focus on the field that was refused; a number with no widget is ignored.
void OptionDialog::fail_on(int id) {
    if (QWidget* w = findChild<QWidget*>(QString::number(id))) w->setFocus();
}

// A false result from store() means the user has already been told why, so the dialog just stays
// open for a correction.
void OptionDialog::ok() {
    if (store()) accept();
}

void OptionDialog::help() {
    // The box below appears in two cases: the host supplied no help function, or the function
    // returned false for this topic.
    if (host_.help && host_.help(layout_.help_id)) return;
    box(BoxKind::Error, Buttons::Ok, layout_.help_failure, layout_.help_title);
}

// ---- execution options

ExecOptionsDialog::ExecOptionsDialog(const OptionsHost& host, QWidget* parent)
    : OptionDialog(host, parent, kExecLayout) {
    struct Check {
        int id;
        const char* name;
        int32_t default_value;
    };
    static const Check checks[] = {
        {611, "TRACE_ON", 1},         {103, "TraceInteractive", 1}, {107, "CommandInhibit", 0},
        {110, "TracePrinter", 0},     {612, "SaveObjectAlways", 1}, {621, "HaltExit", 1},
    };
    for (const Check& c : checks) control<QCheckBox>(c.id)->setChecked(read_number(kExecOptions, c.name, c.default_value) != 0);
    // The setting is the reverse of the label: a stored 0 shows the box ticked, and store() turns
    // it round again when writing.
    control<QCheckBox>(613)->setChecked(read_number(kExecOptions, "NoAutoArgPrompt", 0) == 0);
    select_leading(control<QComboBox>(106), read_text(kExecOptions, "TraceOption", "Results"));
    // A percentage that begins no item, such as 30, leaves the list without a selection, and
    // store() then keeps the stored value as it is.
    select_leading(control<QComboBox>(622), std::to_string(read_number(kExecOptions, "HaltCheckPercent", 25)));
    int tabs = read_number(kExecOptions, "EditTabs", 5);
    // An out-of-range stored value is shown as 5. The shown number, not the stored one, is what
    // store() compares with later.
    shown_tabs_ = tabs < 1 || tabs > 10 ? 5 : tabs;
    control<QLineEdit>(641)->setText(QString::number(shown_tabs_));
}

// The tab count is checked last, so when it is refused the other settings have already been
// written and reloaded.
bool ExecOptionsDialog::store() {
    store_check(control<QCheckBox>(621), "HaltExit");
    if (auto* list = control<QComboBox>(622); list->currentIndex() >= 0)
        write_text(kExecOptions, "HaltCheckPercent", list->currentText().toStdString());
    store_check(control<QCheckBox>(611), "TRACE_ON");
    store_check(control<QCheckBox>(612), "SaveObjectAlways");
    // Updates the running workbench's own copy as well as the stored setting.
    if (host_.workbench) host_.workbench->settings().save_object_always = control<QCheckBox>(612)->isChecked();
    write_number(kExecOptions, "NoAutoArgPrompt", control<QCheckBox>(613)->isChecked() ? 0 : 1);
    store_check(control<QCheckBox>(103), "TraceInteractive");
    store_check(control<QCheckBox>(110), "TracePrinter");
    store_check(control<QCheckBox>(107), "CommandInhibit");
    if (auto* list = control<QComboBox>(106); list->currentIndex() >= 0)
        write_text(kExecOptions, "TraceOption", list->currentText().toStdString());
    // Has to follow the writes above, so that the workbench picks up the new values and not the
    // old ones.
    if (host_.workbench) host_.workbench->reload_settings();
    int tabs = field_number(control<QLineEdit>(641));
    if (tabs < 1 || tabs > 10) {
        box(BoxKind::Error, Buttons::Ok, format("ORV543: Tabs value (%i) must be between 1 and 10.", tabs),
            kOptionsTitle);
        fail_on(641);
        return false;
    }
    // An unchanged count is neither written nor applied to the editor again.
    if (tabs != shown_tabs_) {
        write_number(kExecOptions, "EditTabs", tabs);
        if (host_.apply_tabs) host_.apply_tabs(tabs);
    }
    return true;
}

// ---- output options

OutputOptionsDialog::OutputOptionsDialog(const OptionsHost& host, QWidget* parent)
    : OptionDialog(host, parent, kOutputLayout) {
    const QColor default_output(0x00, 0x80, 0xFF);
    std::string text = read_text(kColors, "UserTextRGB", "");
    QColor c;
    // The text colour decides for both: without a valid UserTextRGB, a stored background is
    // ignored too and the default pair is used.
    if (parse_colour(text, &c)) {
        output_ = c;
        background_ = stored_colour("UserBkRGB", Qt::black);
    } else {
        output_ = default_output;
        background_ = Qt::black;
    }
    input_ = stored_colour("TextHiRGB", QColor(0, 255, 0));
    // A stored black counts as not set and becomes green.
    if (input_ == QColor(0, 0, 0)) input_ = QColor(0, 255, 0);
    paint_samples();
    connect(control<QPushButton>(108), &QPushButton::clicked, this, [this] { choose(&output_, "Output Text"); });
    connect(control<QPushButton>(112), &QPushButton::clicked, this, [this] { choose(&background_, "Background"); });
    connect(control<QPushButton>(109), &QPushButton::clicked, this, [this] { choose(&input_, "Input Text"); });

    struct Check {
        int id;
        const char* name;
        int32_t default_value;
    };
    static const Check shows[] = {{202, "ShowAtSay", 0}, {101, "ShowAtPull", 1}, {203, "ShowAtEnd", 1}};
    for (const Check& s : shows) control<QCheckBox>(s.id)->setChecked(read_number(kExecOptions, s.name, s.default_value) != 0);
    static const Check traps[] = {{602, "SayExit", 0}, {603, "PullExit", 0}, {604, "TraceOutExit", 0}, {605, "TracePullExit", 0}};
    const bool sio = read_number(kExecOptions, "SioExits", 0) != 0;
    // SioExits is the master switch. With SioExits at 0 and SayExit at 1 the SAY box shows
    // unticked, and OK then stores 0 for it.
    for (const Check& t : traps) control<QCheckBox>(t.id)->setChecked(sio && read_number(kExecOptions, t.name, 0) != 0);

    int lines = read_number(kExecOptions, "ConsoleBufferLines", 500);
    // A stored 10 or 9000 is shown as 500. The remembered number is therefore always within the
    // range that store() enforces.
    shown_lines_ = lines < 25 || lines > 500 ? 500 : lines;
    control<QLineEdit>(116)->setText(QString::number(shown_lines_));
    // A missing width and a bad one have different defaults: nothing stored shows 250, while a
    // stored 20 or 300 shows 80.
    if (read_text(kExecOptions, "ConsoleLineWidth", "").empty()) {
        shown_width_ = 250;
    } else {
        int width = read_number(kExecOptions, "ConsoleLineWidth", 80);
        shown_width_ = width < 40 || width > 250 ? 80 : width;
    }
    control<QLineEdit>(117)->setText(QString::number(shown_width_));

    // Remembered so that store() can tell logging being switched on or off from logging left as it
    // was.
    logging_before_ = read_number(kExecOptions, "LoggingOn", 0) != 0;
    control<QCheckBox>(631)->setChecked(logging_before_);
    stored_path_ = read_text(kExecOptions, "LogFileName", "");
    auto* path = control<QLineEdit>(632);
    path->setMaxLength(kLogPathChars);
    path->setText(QString::fromLocal8Bit(stored_path_.substr(0, kLogPathChars).c_str()));
}

void OutputOptionsDialog::paint_samples() {
    auto paint = [this](int id, const QColor& text) {
        auto* sample = control<QLabel>(id);
        QPalette p = sample->palette();
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Window, background_);
        sample->setPalette(p);
        // A label does not fill its own background by default, so without this the Window colour
        // set above would not show.
        sample->setAutoFillBackground(true);
        sample->update();
    };
    paint(128, output_);
    paint(127, input_);
}

// The pointer names one of the dialog's three colour members. A choice changes only that member
// and the samples; settings are written by store(), so Cancel drops it.
void OutputOptionsDialog::choose(QColor* colour, const char* title) {
    QColor chosen;
    bool ok = false;
    if (colour_hook) {
        ok = colour_hook(*colour, &chosen);
    } else {
        // The custom colour slots are shared by the whole application, so each opening resets them
        // to white.
        for (int i = 0; i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, Qt::white);
        chosen = QColorDialog::getColor(*colour, this, QString::fromLatin1(title));
        // The colour dialog returns an invalid colour when cancelled, and the old colour then
        // stays.
        ok = chosen.isValid();
    }
    if (ok) *colour = chosen;
    paint_samples();
}

bool OutputOptionsDialog::store() {
    // Zero means that no console is running; messages are then skipped and the boxes about logging
    // use different wording.
    const ZwHandle console = host_.console ? host_.console() : 0;
    store_check(control<QCheckBox>(202), "ShowAtSay");
    store_check(control<QCheckBox>(101), "ShowAtPull");
    store_check(control<QCheckBox>(203), "ShowAtEnd");
    // The two flags travel in one number, At Input in the upper part and At Output in the lowest
    // bit: input alone gives 65536, both give 65537. ShowAtEnd is stored but not sent.
    if (console)
        tell_console(console, zw::WM_RX_REREAD_SETTINGS, zw::kSetShowFlags,
                     intptr_t(control<QCheckBox>(101)->isChecked()) * 65536 + control<QCheckBox>(202)->isChecked());

    auto* lines_field = control<QLineEdit>(116);
    int lines = field_number(lines_field);
    // An unchanged number needs no range check, because the one shown at opening was already
    // brought into range.
    if (lines != shown_lines_) {
        if (lines < 25 || lines > 500) {
            box(BoxKind::Error, Buttons::Ok,
                format("ORV540: Output Buffer lines value (%i) must be between 25 and 500.", lines), kOutputTitle);
            lines_field->setText(QStringLiteral("500"));
            fail_on(116);
            return false;
        }
        write_number(kExecOptions, "ConsoleBufferLines", lines);
        box(BoxKind::Information, Buttons::Ok,
            format("ORV541: Output Buffer will be (%i) lines when Zendrik REXX is re-started. ", lines), kOutputTitle);
    }
    auto* width_field = control<QLineEdit>(117);
    int width = field_number(width_field);
    // Same scheme as the buffer lines, but a refused width is replaced by 80 in the field.
    if (width != shown_width_) {
        if (width < 40 || width > 250) {
            box(BoxKind::Error, Buttons::Ok, format("ORV552: Console line width (%i) must be between 40 and 250.", width),
                kOutputTitle);
            width_field->setText(QStringLiteral("80"));
            fail_on(117);
            return false;
        }
        write_number(kExecOptions, "ConsoleLineWidth", width);
        box(BoxKind::Information, Buttons::Ok,
            format("ORV553: Console line width will be %i when Orvane is re-started.", width), kOutputTitle);
    }

    const bool logging = control<QCheckBox>(631)->isChecked();
    store_check(control<QCheckBox>(631), "LoggingOn");
    if (logging) {
        const std::string path = field_text(control<QLineEdit>(632));
        // Opening the file for writing is the test of the name. It creates a missing file but does
        // not truncate an existing one, so an earlier log keeps its contents. A blank path fails
        // without touching the disk.
        int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            box(BoxKind::Error, Buttons::Ok,
                format("ORV542: `%s'\r\nis not a valid file name.", path.empty() ? "blank" : path.c_str()),
                kOutputTitle);
            fail_on(632);
            return false;
        }
        ::close(fd);
        bool stored_now = false;
        if (!same_ignoring_case(path, stored_path_)) {
            write_text(kExecOptions, "LogFileName", path);
            stored_path_ = path;
            stored_now = true;
        }
        // Speaks up only when a new path was stored or logging has just been switched on; pressing
        // OK with the same logging choices asks nothing.
        if (stored_now || !logging_before_) {
            if (console) {
                // Logging starts when the I/O window is next created, so an open one has to be
                // closed first. Yes posts the close; No leaves the window running, with the
                // settings stored all the same.
                if (box(BoxKind::Question, Buttons::YesNo,
                        format("ORV549: Close I/O Window to start logging to\r\n%s\r\nnext time the I/O Window is "
                               "created?",
                               path.c_str()),
                        kOutputTitle) == Answer::Yes)
                    zw_post_message(console, zw::WM_CLOSE, 0, 0);
            } else {
                box(BoxKind::Information, Buttons::Ok,
                    format("ORV544: I/O Messages will be logged to\r\n%s\r\nnext time the I/O Window is created.",
                           path.c_str()),
                    kOutputTitle);
            }
        }
    } else if (logging_before_) {
        // Reached when logging was on at opening and is now off. A running console can close its
        // log at once if the user agrees; without one, the change just applies to the next window.
        if (console) {
            if (box(BoxKind::Question, Buttons::YesNo, "ORV548: Stop I/O Window message logging now?", kOutputTitle) ==
                Answer::Yes)
                tell_console(console, zw::WM_RX_CLOSE_LOG, 0, 0);
        } else {
            box(BoxKind::Information, Buttons::Ok,
                "ORV547: I/O Messages will *not* be logged\r\nnext time the I/O Window is created.", kOutputTitle);
        }
    }
    logging_before_ = logging;

    static const struct {
        int id;
        const char* name;
    } traps[] = {{602, "SayExit"}, {603, "PullExit"}, {604, "TraceOutExit"}, {605, "TracePullExit"}};
    bool any = false;
    for (const auto& t : traps) {
        store_check(control<QCheckBox>(t.id), t.name);
        any = any || control<QCheckBox>(t.id)->isChecked();
    }
    // Derived from the four boxes so that it agrees with the way the constructor reads them: one
    // ticked trap is enough for 1, and none gives 0.
    write_number(kExecOptions, "SioExits", any ? 1 : 0);

    write_text(kColors, "UserBkRGB", colour_text(background_));
    write_text(kColors, "UserTextRGB", colour_text(output_));
    write_text(kColors, "TextHiRGB", colour_text(input_));
    // Sent after the three colours are written, since the message carries no colours and only
    // tells the console to read them again.
    if (console) tell_console(console, zw::WM_RX_REREAD_SETTINGS, zw::kRereadColors, 0);
    if (host_.workbench) host_.workbench->reload_settings();
    return true;
}

// ---- programming-interface options

ApiOptionsDialog::ApiOptionsDialog(const OptionsHost& host, QWidget* parent)
    : OptionDialog(host, parent, kApiLayout) {
    // Cut to the same length as the field allows, so an untouched name compares equal in store()
    // and causes no message.
    shown_function_ = read_text(kExecOptions, "UserFunction", "ShowVars").substr(0, kApiNameChars);
    auto* function = control<QLineEdit>(650);
    function->setMaxLength(kApiNameChars);
    function->setText(QString::fromLocal8Bit(shown_function_.c_str()));
    control<QCheckBox>(607)->setChecked(read_number(kExecOptions, "MultiThread", 0) != 0);
    static const char* const environments[] = {"UserEnviron", "UserEnviron2", "UserEnviron3", "UserEnviron4"};
    // Setting names and field numbers run in parallel: index 0 is UserEnviron in field 661, index
    // 3 is UserEnviron4 in field 664. All four share the default "UserEnviron".
    for (int i = 0; i < 4; ++i) {
        auto* field = control<QLineEdit>(661 + i);
        field->setMaxLength(kApiNameChars);
        field->setText(QString::fromLocal8Bit(
            read_text(kExecOptions, environments[i], "UserEnviron").substr(0, kApiNameChars).c_str()));
    }
    // This box and the next are hidden, but they must still be loaded: store() writes both, and an
    // unloaded box would overwrite its setting with 0.
    control<QCheckBox>(652)->setChecked(read_number(kDebugging, "DEV_DEBUG", 0) != 0);
    control<QCheckBox>(102)->setChecked(read_number(kExecOptions, "LibLinkRequired", 1) != 0);
}

bool ApiOptionsDialog::store() {
    const std::string function = field_text(control<QLineEdit>(650));
    // A change of letter case alone counts as no change: it is not stored and brings up no
    // message.
    if (!same_ignoring_case(function, shown_function_)) {
        write_text(kExecOptions, "UserFunction", function);
        shown_function_ = function;
        box(BoxKind::Information, Buttons::Ok,
            format("ORV546: Test Function name will be\r\n%s\r\nnext time Zendrik REXX is started.", function.c_str()),
            kOptionsTitle);
    }
    store_check(control<QCheckBox>(102), "LibLinkRequired");
    store_check(control<QCheckBox>(607), "MultiThread");
    static const char* const environments[] = {"UserEnviron", "UserEnviron2", "UserEnviron3", "UserEnviron4"};
    for (int i = 0; i < 4; ++i) write_text(kExecOptions, environments[i], field_text(control<QLineEdit>(661 + i)));
    // The one check box here that is kept in the Debugging section, so the section is passed
    // explicitly, as in the constructor's read.
    store_check(control<QCheckBox>(652), "DEV_DEBUG", kDebugging);
    return true;
}

}  // namespace orvane
