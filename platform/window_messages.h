// Message numbers of the window layer, and the messages the deliverables of
// this system exchange through it.
//
// The numbers keep the values of the window system the components were first
// written for, so that a number stored in a program, a setting or a packed
// parameter means the same everywhere. Messages from WM_USER up belong to the
// receiving window class; registered messages (register_message) come from
// 0xC000 up. Parameters: wparam is an unsigned machine word, lparam a signed
// one; a text parameter is a const char* in lparam, valid for the duration of
// a sent message only (a posted message carries no pointers).
#pragma once

#include <cstdint>

namespace zw {

// System messages.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

// WM_SYSCOMMAND command.
constexpr uintptr_t SC_CLOSE = 0xF060;

// Virtual key codes carried in the wparam of WM_KEYDOWN.
constexpr uintptr_t VK_F1 = 0x70;
constexpr uintptr_t VK_F3 = 0x72;
constexpr uintptr_t VK_F5 = 0x74;
constexpr uintptr_t VK_F6 = 0x75;

// Character codes carried in the wparam of WM_CHAR.
constexpr uintptr_t CHAR_CTRL_C = 3;
constexpr uintptr_t CHAR_BACKSPACE = 8;
constexpr uintptr_t CHAR_ENTER = 13;
constexpr uintptr_t CHAR_ESCAPE = 27;

// Registered messages.
constexpr uint32_t kRegisteredMessageFirst = 0xC000;
constexpr uint32_t kRegisteredMessageLast = 0xFFFF;

// Window classes of the deliverables.
constexpr const char* kWorkbenchClass = "Orvane";  // the workbench main window
constexpr const char* kConsoleClass = "ORVIO";     // the I/O console window

// Engine -> workbench: the phase of a run (wparam, below), lparam the program
// name.
constexpr uint32_t WM_RX_RUN_PHASE = WM_USER + 26;
constexpr uintptr_t kRunPhaseLoading = 0;
constexpr uintptr_t kRunPhaseCompiling = 1;
constexpr uintptr_t kRunPhaseRunning = 2;
constexpr uintptr_t kRunPhaseFinished = 3;

// Console -> workbench, sent at the console's creation with the console
// window in wparam: a non-zero answer asks the console to come to the front
// at its first write and to show itself at every input wait.
constexpr uint32_t WM_RX_FRONT_QUERY = WM_USER + 27;

// Engine -> workbench: the text of an error report in lparam, read with the
// format "Error %i on line %i of %s".
constexpr uint32_t WM_RX_ERROR_REPORT = WM_USER + 28;

// Console -> workbench: wparam the console window at creation, 0 at close.
constexpr uint32_t WM_RX_CONSOLE_WINDOW = WM_USER + 30;

// Workbench -> console: close the output log file now.
constexpr uint32_t WM_RX_CLOSE_LOG = WM_USER + 36;

// Workbench -> console: re-read settings; wparam says which.
constexpr uint32_t WM_RX_REREAD_SETTINGS = WM_USER + 39;
constexpr uintptr_t kRereadFont = 25;
constexpr uintptr_t kRereadColors = 26;
constexpr uintptr_t kSetShowFlags = 29;  // lparam: show at output (low 16 bits), at input (high 16)

// The registered message a second start of the workbench uses to hand a
// program to the running one.
constexpr const char* kRxAtomExecMessage = "RxAtomExec";

}  // namespace zw
