// The engine lock over one mutex and one condition variable. The recursive
// path (the holder locking again) touches no shared state but the owner word,
// which only the holder can find equal to its own thread id.
#include "platform/engine_lock.h"

#include <unistd.h>

namespace platform {

static int current_thread_id() {
    thread_local const int id = int(gettid());
    return id;
}

void EngineLock::lock() {
    const int self = current_thread_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t ticket = next_ticket_++;
    if (ticket != serving_) {
        waiting_.fetch_add(1, std::memory_order_relaxed);
        turn_.wait(guard, [&] { return serving_ == ticket; });
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

void EngineLock::unlock() {
    if (owner_.load(std::memory_order_relaxed) != current_thread_id()) return;
    if (--depth_ > 0) return;
    bool wake;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        owner_.store(0, std::memory_order_relaxed);
        ++serving_;
        wake = waiting_.load(std::memory_order_relaxed) > 0;
    }
    // Every waiter checks its own ticket; only the next one in line goes on.
    if (wake) turn_.notify_all();
}

uint32_t EngineLock::release_all() {
    if (!held_by_current_thread()) return 0;
    const uint32_t depth = depth_;
    depth_ = 1;
    unlock();
    return depth;
}

void EngineLock::reacquire(uint32_t depth) {
    if (depth == 0) return;
    lock();
    depth_ += depth - 1;
}

bool EngineLock::held_by_current_thread() const {
    return owner_.load(std::memory_order_relaxed) == current_thread_id();
}

void EngineLock::set_call_out_hooks(CallOutSave save, CallOutRestore restore) {
    save_.store(save);
    restore_.store(restore);
}

CallOutGuard::CallOutGuard(EngineLock& lock) : lock_(lock), depth_(0) {
    if (!lock_.held_by_current_thread()) return;
    // Saved while the state is still ours; the matching restore is kept so a
    // change of hooks during the call-out cannot pair one save with another
    // restore.
    if (CallOutSave save = lock_.save_.load()) {
        save(&state_);
        restore_ = lock_.restore_.load();
    }
    depth_ = lock_.release_all();
}

CallOutGuard::~CallOutGuard() {
    if (depth_ == 0) return;
    lock_.reacquire(depth_);
    if (restore_) restore_(&state_);
}

}  // namespace platform
