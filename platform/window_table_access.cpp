// Finding an already loaded window table (window_table_access.h).
#include "platform/window_table_access.h"

#include <dlfcn.h>

#include <atomic>
#include <type_traits>

namespace platform {

const WindowTableEntries* zw_loaded_table() {
    // Once found the library stays: its users never unload it.
    static std::atomic<const WindowTableEntries*> found{nullptr};
    if (const WindowTableEntries* t = found.load(std::memory_order_acquire)) return t;
    void* handle = dlopen(kWindowTableLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    static WindowTableEntries entries;
    bool ok = true;
    auto bind = [&](const char* name, auto* slot) {
        *slot = reinterpret_cast<std::remove_reference_t<decltype(*slot)>>(dlsym(handle, name));
        ok = ok && *slot;
    };
    bind("zw_find_window", &entries.find_window);
    bind("zw_send_message", &entries.send_message);
    bind("zw_post_message", &entries.post_message);
    bind("zw_is_window", &entries.is_window);
    bind("zw_show_state", &entries.show_state);
    // The NOLOAD reference is dropped; the library's users keep it mapped.
    dlclose(handle);
    if (!ok) return nullptr;
    found.store(&entries, std::memory_order_release);
    return &entries;
}

}  // namespace platform
