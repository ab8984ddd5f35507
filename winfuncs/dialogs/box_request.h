// The box the package asks for, as the package, its Qt dialog module
// (libfendel_qt.so) and its dialog program (fendel-dialog) share it.
//
// Plain C types only: the package carries its own copy of the C++ runtime,
// so nothing of the standard library crosses into the Qt module. The texts
// have been cut to their limits by the package already.
#pragma once

#include <cstddef>

extern "C" {

enum FendelBoxKind {
    FENDEL_BOX_MESSAGE = 0,   // information icon, OK
    FENDEL_BOX_QUESTION = 1,  // question icon, Yes and No
    FENDEL_BOX_CANCEL = 2,    // question icon, Yes, No and Cancel
    FENDEL_BOX_PROMPT = 3,    // a line of text
    FENDEL_BOX_CHOICE = 4,    // one of a list
    FENDEL_BOX_WARNING = 5,   // warning icon, OK
    FENDEL_BOX_ERROR = 6,     // error icon, OK
};

// How a box ended. The numbers are also the dialog program's exit codes.
enum FendelBoxStatus {
    FENDEL_BOX_ANSWERED = 0,   // OK (or a button of a message box): the answer text
    FENDEL_BOX_CANCELLED = 1,  // Cancel, Escape or the window closed
    FENDEL_BOX_NOT_SHOWN = 2,  // no box could be shown here
};

struct FendelBoxRequest {
    int kind;                  // FendelBoxKind
    const char* text;          // the message or the prompt
    const char* title;         // the caption
    const char* answer;        // PromptBox: the default answer
    const char* const* items;  // ChoiceBox: the list, in the order shown
    size_t item_count;
    int (*halt_pending)();     // non-zero once the program is asked to halt: the box then ends as cancelled
};

// Receives the answer text of a box that was answered.
typedef void (*FendelBoxReply)(void* context, const char* text, size_t length);

// The Qt module's entry: shows the box modal to the active window when a Qt
// application runs on the calling thread, else answers FENDEL_BOX_NOT_SHOWN.
typedef int (*FendelQtBoxEntry)(const FendelBoxRequest* request, FendelBoxReply reply, void* context);
}

namespace fendel {

// Limits of the box texts.
constexpr size_t kBoxTextChars = 255;
constexpr size_t kBoxTitleChars = 50;
constexpr size_t kBoxAnswerChars = 250;
constexpr size_t kChoiceItemChars = 255;

constexpr char kQtBoxModule[] = "fendel_qt";
constexpr char kQtBoxEntry[] = "fendel_qt_box";
constexpr char kDialogProgram[] = "fendel-dialog";

// The dialog program's first argument for each kind, in FendelBoxKind order.
constexpr const char* kBoxKindWords[] = {"message", "question", "cancel", "prompt", "choice", "warning", "error"};

}  // namespace fendel
