// Run reports to the workbench window through the process's window table.
#include "engine/api/workbench_messages.h"

#include <string>

#include "platform/window_messages.h"
#include "platform/window_table_access.h"

namespace {

ZwHandle workbench_window(const platform::WindowTableEntries** table) {
    *table = platform::zw_loaded_table();
    return *table ? (*table)->find_window(zw::kWorkbenchClass, nullptr) : 0;
}

}  // namespace

void notify_workbench_phase(int phase, const char* program_name) {
    const platform::WindowTableEntries* table;
    if (ZwHandle w = workbench_window(&table))
        table->send_message(w, zw::WM_RX_RUN_PHASE, uintptr_t(phase),
                            reinterpret_cast<intptr_t>(program_name ? program_name : ""));
}

void notify_workbench_error(const char* line, size_t length) {
    const platform::WindowTableEntries* table;
    if (ZwHandle w = workbench_window(&table)) {
        std::string text(line, length);  // the window reads a terminated text
        table->send_message(w, zw::WM_RX_ERROR_REPORT, 0, reinterpret_cast<intptr_t>(text.c_str()));
    }
}
