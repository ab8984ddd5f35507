// Reports of a run to the workbench window (class "Orvane"): the run phases
// and the text of each error report. Both are sent, so they reach the window
// only when it belongs to the thread that runs the program; a process
// without windows pays a look-up that finds no window table.
#pragma once

#include <cstddef>

// phase: 0 loading, 1 compiling, 2 running, 3 finished.
void notify_workbench_phase(int phase, const char* program_name);
void notify_workbench_error(const char* line, size_t length);
