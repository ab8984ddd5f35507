// Run reports to the workbench window through the process's window table.
//
// The workbench links the window table directly, so when its window exists
// the table's entries are in the process's global scope: looking them up
// there costs no file system search, which matters because every run and
// every message asks, and in most hosts (the tamrin command above all) there
// is no table at all. A thread repeats the look-up only when the set of
// loaded objects has changed since its last one.
#include "engine/api/workbench_messages.h"

#include <dlfcn.h>
#include <link.h>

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

// The loader's counts of objects loaded and unloaded so far: the global
// scope changes only with them.
struct LoadCounts {
    unsigned long long adds = 0, subs = 0;
    bool operator==(const LoadCounts&) const = default;
};

int read_load_counts(dl_phdr_info* info, size_t, void* data) {
    auto* counts = static_cast<LoadCounts*>(data);
    counts->adds = info->dlpi_adds;
    counts->subs = info->dlpi_subs;
    return 1;  // the first object carries them
}

// The table's entries as last looked up on this thread, and the load counts
// they were found under. A look-up that finds nothing walks every loaded
// object, and a server asks at every phase of every run, so it is repeated
// only after an object was loaded or unloaded.
struct TableEntries {
    bool known = false;
    LoadCounts counts;
    FindWindow find = nullptr;
    SendMessage send = nullptr;
};
thread_local TableEntries table_entries;

WorkbenchWindow workbench_window() {
    LoadCounts now;
    dl_iterate_phdr(read_load_counts, &now);
    TableEntries& entries = table_entries;
    if (!entries.known || !(entries.counts == now)) {
        entries.find = reinterpret_cast<FindWindow>(dlsym(RTLD_DEFAULT, "zw_find_window"));
        entries.send = reinterpret_cast<SendMessage>(dlsym(RTLD_DEFAULT, "zw_send_message"));
        entries.counts = now;
        entries.known = true;
    }
    WorkbenchWindow w;
    w.send = entries.send;
    if (entries.find && w.send) w.window = entries.find(zw::kWorkbenchClass, nullptr);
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
