// The task table, the engine lock and the current pointers.
//
// The table is a singly linked list of heap records, changed only under the
// engine lock. A thread that made an entry carries a thread-exit hook that
// removes the entry again when the thread ends without detaching, so a later
// thread that is given the same id starts with no entry and no registrations.
#include "engine/api/task.h"

#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

constinit thread_local TaskBlock* current_task [[gnu::tls_model("initial-exec")]] = nullptr;
constinit thread_local Activation* current_activation [[gnu::tls_model("initial-exec")]] = nullptr;

namespace {

TaskEntry* task_table = nullptr;
RegistrationRelease registration_release = nullptr;

void save_current(platform::CallOutState* state) {
    state->slots[0] = current_task;
    state->slots[1] = current_activation;
}

void restore_current(const platform::CallOutState* state) {
    current_task = static_cast<TaskBlock*>(state->slots[0]);
    current_activation = static_cast<Activation*>(state->slots[1]);
}

platform::EngineLock* make_lock() {
    // Never destroyed: a thread may still be inside an export while the
    // process runs its exit handlers.
    auto* lock = new platform::EngineLock;
    lock->set_call_out_hooks(save_current, restore_current);
    return lock;
}

// Removes the thread's entry when the thread ends. Armed by create_task_entry.
struct ThreadExitCleanup {
    bool armed = false;
    ~ThreadExitCleanup() {
        if (!armed) return;
        EngineLockHold hold;
        remove_task_entry(task_thread_id(), true);
    }
};
thread_local ThreadExitCleanup thread_cleanup;

}  // namespace

platform::EngineLock& engine_lock() {
    static platform::EngineLock* lock = make_lock();
    return *lock;
}

uint32_t task_thread_id() {
    static thread_local uint32_t id = uint32_t(syscall(SYS_gettid));
    return id;
}

TaskEntry* find_task_entry(uint32_t thread_id) {
    for (TaskEntry* e = task_table; e; e = e->next)
        if (e->thread_id == thread_id) return e;
    return nullptr;
}

TaskEntry* create_task_entry(uint32_t thread_id) {
    auto* entry = static_cast<TaskEntry*>(std::calloc(1, sizeof(TaskEntry)));
    if (!entry) return nullptr;
    entry->thread_id = thread_id;
    entry->next = task_table;
    task_table = entry;
    if (thread_id == task_thread_id()) thread_cleanup.armed = true;
    return entry;
}

int remove_task_entry(uint32_t thread_id, bool free_registrations) {
    TaskEntry** link = &task_table;
    while (*link && (*link)->thread_id != thread_id) link = &(*link)->next;
    TaskEntry* entry = *link;
    if (!entry) return -1;
    *link = entry->next;
    if (free_registrations && registration_release) registration_release(entry);
    std::free(entry);
    return task_table ? 1 : 0;
}

int task_entry_count() {
    int n = 0;
    for (TaskEntry* e = task_table; e; e = e->next) ++n;
    return n;
}

TaskEntry* task_table_head() { return task_table; }

void set_registration_release(RegistrationRelease release) { registration_release = release; }

void clear_current_pointers() {
    current_task = nullptr;
    current_activation = nullptr;
}
