// Run reports to the workbench window through the process's window table.
//
// The workbench links the window table directly, so when its window exists
// the table's entries are in the process's global scope: looking them up
// there costs no file system search, which matters because every run and
// every message asks, and in most hosts (the tamrin command above all) there
// is no table at all.
#include "engine/api/workbench_messages.h"

#include <dlfcn.h>

#include <string>

#include "platform/window_messages.h"
#include "platform/window_table.h"

namespace {

using FindWindow = ZwHandle (*)(const char*, const char*);
using SendMessage = intptr_t (*)(ZwHandle, uint32_t, uintptr_t, intptr_t);

struct WorkbenchWindow {
    ZwHandle window = 0;
    SendMessage send = nullptr;
};

WorkbenchWindow workbench_window() {
    WorkbenchWindow w;
    auto find = reinterpret_cast<FindWindow>(dlsym(RTLD_DEFAULT, "zw_find_window"));
    w.send = reinterpret_cast<SendMessage>(dlsym(RTLD_DEFAULT, "zw_send_message"));
    if (find && w.send) w.window = find(zw::kWorkbenchClass, nullptr);
    return w;
}

}  // namespace

void notify_workbench_phase(int phase, const char* program_name) {
    WorkbenchWindow w = workbench_window();
    if (w.window)
        w.send(w.window, zw::WM_RX_RUN_PHASE, uintptr_t(phase),
               reinterpret_cast<intptr_t>(program_name ? program_name : ""));
}

void notify_workbench_error(const char* line, size_t length) {
    WorkbenchWindow w = workbench_window();
    if (w.window) {
        std::string text(line, length);  // the window reads a terminated text
        w.send(w.window, zw::WM_RX_ERROR_REPORT, 0, reinterpret_cast<intptr_t>(text.c_str()));
    }
}
