// The engine lock over one mutex and a queue of waiters, each with its own
// condition variable. The recursive path (the holder locking again) touches
// no shared state but the owner word, which only the holder can find equal to
// its own thread id.
#include "platform/engine_lock.h"

#include <time.h>
#include <unistd.h>

namespace platform {

static int current_thread_id() {
    thread_local const int id = int(gettid());
    return id;
}

static int64_t monotonic_micros() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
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
        // Tickets are drawn under the mutex, so appending keeps the queue in
        // ticket order and the first waiter is always the next to enter.
        Waiter self_waiting{ticket, {}, nullptr};
        if (last_waiter_)
            last_waiter_->next = &self_waiting;
        else
            first_waiter_ = &self_waiting;
        last_waiter_ = &self_waiting;
        // The holder may hold it as long again as it has, from now.
        if (slice_start_.load(std::memory_order_relaxed) == 0)
            slice_start_.store(monotonic_micros(), std::memory_order_relaxed);
        waiting_.fetch_add(1, std::memory_order_relaxed);
        self_waiting.turn.wait(guard, [&] { return serving_ == ticket; });
        waiting_.fetch_sub(1, std::memory_order_relaxed);
        first_waiter_ = self_waiting.next;
        if (!first_waiter_) last_waiter_ = nullptr;
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    // Others still queued behind this thread start its slice at once.
    slice_start_.store(first_waiter_ ? monotonic_micros() : 0, std::memory_order_relaxed);
}

void EngineLock::unlock() {
    if (owner_.load(std::memory_order_relaxed) != current_thread_id()) return;
    if (--depth_ > 0) return;
    std::lock_guard<std::mutex> guard(mutex_);
    owner_.store(0, std::memory_order_relaxed);
    ++serving_;
    // Notified under the mutex: the waiter cannot leave (and its condition
    // variable end) before the notification is done.
    if (first_waiter_ && first_waiter_->ticket == serving_) first_waiter_->turn.notify_one();
}

bool EngineLock::slice_spent() const {
    const int64_t now = monotonic_micros();
    int64_t start = slice_start_.load(std::memory_order_relaxed);
    if (start == 0) {
        // A waiter counted but not yet queued: the slice starts here.
        slice_start_.store(now, std::memory_order_relaxed);
        return false;
    }
    return now - start >= kEngineSliceMicros;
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
