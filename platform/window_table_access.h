// The window table as seen from code that must not load it: the engine.
//
// A process has windows only when a component that registers them (the
// console library, the workbench) has loaded libzwindows.so. zw_loaded_table
// looks for that library among the loaded ones and never loads it, so a host
// without windows pays nothing: it answers null until the library is there.
#pragma once

#include "platform/window_table.h"

namespace platform {

struct WindowTableEntries {
    ZwHandle (*find_window)(const char* class_name, const char* title);
    intptr_t (*send_message)(ZwHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    int (*post_message)(ZwHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    int (*is_window)(ZwHandle window);
    int (*show_state)(ZwHandle window);
};

// The entries of the process's window table, or null while none is loaded.
const WindowTableEntries* zw_loaded_table();

// The library's file name, as its components link it.
constexpr const char* kWindowTableLibrary = "libzwindows.so";

}  // namespace platform
