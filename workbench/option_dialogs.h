// The three option dialogs of the Options menu: execution ("OptionsBox"),
// output ("OutputOptionsBox") and programming interface ("ApiOptionsBox").
//
// Each dialog reads its values from the settings each time it opens and,
// on OK, stores them in a fixed order, checking the number fields as it
// reaches them: a failed check shows its box, focuses the field and keeps
// the dialog open, with the values before it already stored. Every control
// carries its control number as object name. Boxes go through the
// workbench's view and colour choosing through a hook, so tests answer them.
#pragma once

#include <QColor>
#include <QDialog>

#include <functional>
#include <string>

#include "platform/window_table.h"
#include "workbench/workbench.h"

namespace orvane {

struct DialogTemplate;

// What a dialog needs of the window that opens it.
struct OptionsHost {
    WorkbenchView* view = nullptr;
    Workbench* workbench = nullptr;
    std::function<ZwHandle()> console;            // the console window, 0 when there is none
    std::function<void(int)> apply_tabs;          // the editor's spaces per tab stop
    std::function<bool(int context)> help;        // false when no help could be shown
};

// Chooses a colour in place of the user: false for Cancel (tests install one).
using ColourHook = std::function<bool(const QColor& start, QColor* chosen)>;
void set_colour_hook(ColourHook hook);

// Limits of the text fields.
constexpr int kLogPathChars = 260;
constexpr int kApiNameChars = 64;

// A colour of the Colors section: "red green blue", each 0 to 255; false
// when the text is shorter than 5 characters or not three such numbers.
bool parse_colour(const std::string& text, QColor* colour);
std::string colour_text(const QColor& colour);

class OptionDialog : public QDialog {
    Q_OBJECT
public:
    // The control with this number (its object name).
    template <typename T>
    T* control(int id) const { return findChild<T*>(QString::number(id)); }

protected:
    // Lays out the dialog of the template and wires OK, Cancel and Help.
    OptionDialog(const OptionsHost& host, QWidget* parent, const DialogTemplate& layout);
    // Stores the values; false keeps the dialog open.
    virtual bool store() = 0;
    Answer box(BoxKind kind, Buttons buttons, const std::string& text, const std::string& title);
    void fail_on(int id);  // focuses the field of a failed check

    OptionsHost host_;

private:
    void ok();
    void help();
    const DialogTemplate& layout_;
};

class ExecOptionsDialog : public OptionDialog {
    Q_OBJECT
public:
    ExecOptionsDialog(const OptionsHost& host, QWidget* parent = nullptr);

protected:
    bool store() override;

private:
    int shown_tabs_ = 5;
};

class OutputOptionsDialog : public OptionDialog {
    Q_OBJECT
public:
    OutputOptionsDialog(const OptionsHost& host, QWidget* parent = nullptr);
    QColor output_colour() const { return output_; }
    QColor background_colour() const { return background_; }
    QColor input_colour() const { return input_; }

protected:
    bool store() override;

private:
    void choose(QColor* colour, const char* title);
    void paint_samples();
    QColor output_, background_, input_;
    int shown_lines_ = 500;
    int shown_width_ = 250;
    bool logging_before_ = false;
    std::string stored_path_;
};

class ApiOptionsDialog : public OptionDialog {
    Q_OBJECT
public:
    ApiOptionsDialog(const OptionsHost& host, QWidget* parent = nullptr);

protected:
    bool store() override;

private:
    std::string shown_function_;
};

}  // namespace orvane
