// Starting a program that runs on by itself: the caller does not wait for it,
// and no process of the caller's is left behind when it ends (it is not a
// child of the caller, so it never lingers as a zombie).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (searched on PATH unless it holds "/") with argv. Returns 0
// once the program runs, else the errno of the failed start (ENOENT when
// there is no such program, EACCES when it may not be run, ...).
int start_detached(const std::vector<std::string>& argv);

// The executable file a program name without "/" runs from, searched on
// PATH; empty when there is none.
std::string program_on_path(const std::string& name);

}  // namespace platform
