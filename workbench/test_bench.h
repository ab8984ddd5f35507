// The workbench's programming-interface test bench: the test function and
// the two window-control functions (one entry, ShowVars), the test command
// environment (UserCallBack), and what the standard I/O exit does beyond the
// run cycle's needs: SAY, PULL and debug-read trapping by settings.
//
// Everything here runs on the workbench's thread while the engine calls in;
// boxes go through the workbench's view, so tests answer them. Prompts call
// the external function "PromptBox" of the function package through the
// engine, with the last answer offered as the default.
#pragma once

#include <cstddef>
#include <string>

#include "include/rexxsaa.h"
#include "workbench/workbench.h"

namespace orvane {

// Limits.
constexpr size_t kResultBlock = 1024;       // result storage handed to the engine
constexpr size_t kTestNameChars = 31;       // test function and environment names
constexpr size_t kPreviousAnswerChars = 127;
constexpr size_t kShownTextChars = 79;      // command, argument and SAY text in a box
constexpr size_t kVariableNameBuffer = 64;  // the set-variable prompt's name buffer
constexpr size_t kVariableValueBuffer = 256;
constexpr size_t kListedNameChars = 127;
constexpr size_t kListedValueChars = 255;
constexpr size_t kErrorTextChars = 63;

// The test environment's name for instance 1 (the workbench), from
// UserEnviron, cut to kTestNameChars.
std::string test_environment_name();
// The test function's name from UserFunction, cut to kTestNameChars.
std::string test_function_name();

// Registration at start-up, each step showing its warning and returning
// false when start-up must end.
bool register_test_environment(WorkbenchView* view);
bool register_test_functions(WorkbenchView* view);

// The standard I/O exit with the trapping the settings ask for.
LONG test_bench_io_exit(Workbench& workbench, WorkbenchView* view, LONG sub, PEXIT parm);

// Undoes what the window-control functions changed during the run.
void test_bench_run_ended();

// Calls "PromptBox" with text and the display name as title, the last
// answer as default. The answer goes into buffer (cut to capacity);
// false when the prompt failed (after the ORV506 box when the call did).
bool prompt_box(WorkbenchView* view, const std::string& title, const std::string& text, char* buffer,
                size_t capacity, size_t* length);
// The last answer (tests).
const std::string& previous_answer();
void reset_previous_answer();

// Sets a result string: text cut to kResultBlock - 1, in storage the engine
// frees; false when none could be had.
bool set_result(PRXSTRING result, const std::string& text);

// The entries the engine calls.
extern "C" ULONG APIENTRY ShowVars(PUCHAR name, ULONG argc, PRXSTRING argv, PSZ queue, PRXSTRING result);
extern "C" ULONG APIENTRY UserCallBack(PRXSTRING command, PUSHORT flags, PRXSTRING result);

}  // namespace orvane
