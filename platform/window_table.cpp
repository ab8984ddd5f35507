// The window table of the process (window_table.h): one mutex over a list of
// entries in registration order, each with its queue of posted messages.
//
// Lookups copy what they need under the mutex and call procedures after
// releasing it, so a procedure that sends, posts or destroys re-enters
// safely; only the wake procedure runs under the mutex (window_table.h). The
// table lives as long as the library and is never destroyed, so a window
// unregistered during process exit finds it still there.
#include "platform/window_table.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct WindowEntry {
    ZwHandle handle = 0;
    std::string class_name;
    std::string title;
    long owner_thread = 0;
    int show_state = ZW_HIDDEN;
    ZwWindowProc proc = nullptr;
    void* context = nullptr;
    ZwWakeProc wake = nullptr;
    void* native = nullptr;
    ZwHandle owner = 0;
    std::deque<ZwMessage> posted;
};

struct WindowTable {
    std::mutex mutex;
    std::vector<WindowEntry> windows;  // registration order
    ZwHandle next_handle = 1;
    std::vector<std::string> registered;  // message kRegisteredMessageFirst + index
};

constexpr uint32_t kRegisteredFirst = 0xC000;
constexpr uint32_t kRegisteredCount = 0x10000 - kRegisteredFirst;

WindowTable& table() {
    alignas(WindowTable) static unsigned char storage[sizeof(WindowTable)];
    static WindowTable* t = new (storage) WindowTable;
    return *t;
}

long current_thread() { return long(syscall(SYS_gettid)); }

bool same_name(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The entry of a handle; the caller holds the mutex.
WindowEntry* find_locked(WindowTable& t, ZwHandle window) {
    if (window == 0) return nullptr;
    for (WindowEntry& e : t.windows)
        if (e.handle == window) return &e;
    return nullptr;
}

int copy_text(const std::string& text, char* buffer, size_t capacity) {
    if (buffer && capacity > 0) {
        size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return int(text.size());
}

}  // namespace

extern "C" ZwHandle zw_create_window(const ZwWindowInfo* info) {
    if (!info || !info->class_name || !*info->class_name) return 0;
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry e;
    e.handle = t.next_handle++;
    e.class_name = info->class_name;
    e.title = info->title ? info->title : "";
    e.owner_thread = current_thread();
    e.show_state = info->show_state;
    e.proc = info->proc;
    e.context = info->context;
    e.wake = info->wake;
    e.native = info->native;
    e.owner = info->owner;
    t.windows.push_back(std::move(e));
    return t.windows.back().handle;
}

extern "C" int zw_destroy_window(ZwHandle window) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    for (auto it = t.windows.begin(); it != t.windows.end(); ++it) {
        if (it->handle == window) {
            t.windows.erase(it);
            return 1;
        }
    }
    return 0;
}

extern "C" int zw_is_window(ZwHandle window) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    return find_locked(t, window) ? 1 : 0;
}

extern "C" ZwHandle zw_find_window(const char* class_name, const char* title) {
    if (!class_name) return 0;
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    for (const WindowEntry& e : t.windows)
        if (same_name(e.class_name, class_name) && (!title || e.title == title)) return e.handle;
    return 0;
}

extern "C" void zw_enum_windows(ZwEnumProc proc, void* context) {
    if (!proc) return;
    std::vector<ZwHandle> handles;
    {
        WindowTable& t = table();
        std::lock_guard<std::mutex> hold(t.mutex);
        for (const WindowEntry& e : t.windows) handles.push_back(e.handle);
    }
    for (ZwHandle h : handles)
        if (zw_is_window(h) && !proc(context, h)) return;
}

extern "C" long zw_window_thread(ZwHandle window) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    return e ? e->owner_thread : 0;
}

extern "C" ZwHandle zw_window_owner(ZwHandle window) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    return e ? e->owner : 0;
}

extern "C" void* zw_window_native(ZwHandle window) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    return e ? e->native : nullptr;
}

extern "C" int zw_window_class(ZwHandle window, char* buffer, size_t capacity) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    return e ? copy_text(e->class_name, buffer, capacity) : -1;
}

extern "C" int zw_window_title(ZwHandle window, char* buffer, size_t capacity) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    return e ? copy_text(e->title, buffer, capacity) : -1;
}

extern "C" int zw_set_window_title(ZwHandle window, const char* title) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    if (!e) return 0;
    e->title = title ? title : "";
    return 1;
}

extern "C" int zw_show_state(ZwHandle window) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    return e ? e->show_state : -1;
}

extern "C" int zw_set_show_state(ZwHandle window, int state) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    if (!e) return 0;
    e->show_state = state;
    return 1;
}

extern "C" intptr_t zw_send_message(ZwHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    ZwWindowProc proc;
    void* context;
    {
        WindowTable& t = table();
        std::lock_guard<std::mutex> hold(t.mutex);
        WindowEntry* e = find_locked(t, window);
        if (!e || e->owner_thread != current_thread() || !e->proc) return 0;
        proc = e->proc;
        context = e->context;
    }
    return proc(context, window, message, wparam, lparam);
}

extern "C" int zw_post_message(ZwHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    WindowEntry* e = find_locked(t, window);
    if (!e || e->posted.size() >= ZW_MAX_POSTED_MESSAGES) return 0;
    e->posted.push_back(ZwMessage{window, message, wparam, lparam});
    // Under the lock: once zw_destroy_window has returned no wake is under
    // way, so the wake's context may go with the window.
    if (e->wake) e->wake(e->context, window);
    return 1;
}

extern "C" int zw_take_posted(ZwHandle window, ZwMessage* out) {
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    long self = current_thread();
    for (WindowEntry& e : t.windows) {
        if (e.owner_thread != self || (window && e.handle != window) || e.posted.empty()) continue;
        if (out) *out = e.posted.front();
        e.posted.pop_front();
        return 1;
    }
    return 0;
}

extern "C" int zw_dispatch_posted(ZwHandle window) {
    if (!window) return 0;
    int delivered = 0;
    ZwMessage m;
    while (zw_take_posted(window, &m)) {
        ZwWindowProc proc;
        void* context;
        {
            WindowTable& t = table();
            std::lock_guard<std::mutex> hold(t.mutex);
            WindowEntry* e = find_locked(t, window);
            if (!e) break;
            proc = e->proc;
            context = e->context;
        }
        if (proc) proc(context, window, m.message, m.wparam, m.lparam);
        ++delivered;
    }
    return delivered;
}

extern "C" uint32_t zw_register_message(const char* name) {
    if (!name || !*name) return 0;
    WindowTable& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    for (size_t i = 0; i < t.registered.size(); ++i)
        if (same_name(t.registered[i], name)) return kRegisteredFirst + uint32_t(i);
    if (t.registered.size() >= kRegisteredCount) return 0;
    t.registered.emplace_back(name);
    return kRegisteredFirst + uint32_t(t.registered.size() - 1);
}
