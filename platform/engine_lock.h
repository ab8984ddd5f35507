// The engine lock: a fair, recursive, process-wide lock.
//
// Fair means first come, first served: every thread that has to wait takes a
// ticket, and a full release hands the lock to the oldest waiter, even when the
// releasing thread asks for it again at once. That is what lets code that
// releases and retakes the lock at regular points interleave with other
// threads instead of starving them. A release wakes that one waiter only:
// each waiter sleeps on a condition of its own, so many waiting threads cost
// one wake-up per hand-over, not one each.
//
// Code that gives the lock up only to let others in (the halt check points of
// a run) asks slice_spent() first: the holder keeps the lock for at least
// kEngineSliceMicros after taking it, so threads take turns in slices rather
// than at every check point, which would cost two thread switches a few
// clauses apart.
//
// Code that calls out of the locked region (handlers, callbacks, blocking
// reads) gives up the whole recursion depth for the call with CallOutGuard and
// gets it back afterwards. The lock's owner may install a pair of hooks that
// save its own "current" state before the lock is given up and restore it
// after it is taken back, since other threads may change that state meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// The least time a holder keeps the lock before a check point hands it on.
constexpr int64_t kEngineSliceMicros = 2000;

// What the save hook keeps for one call-out: a few opaque pointers.
constexpr int kCallOutSlots = 4;
struct CallOutState {
    void* slots[kCallOutSlots] = {};
};
using CallOutSave = void (*)(CallOutState* state);
using CallOutRestore = void (*)(const CallOutState* state);

class EngineLock {
public:
    EngineLock() = default;
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

    void lock();
    // Gives up one level; the last one releases the lock to the next waiter.
    // Unlocking a lock the calling thread does not hold does nothing.
    void unlock();

    // Gives up every level the calling thread holds and returns how many
    // there were (0 when it held none). reacquire(depth) takes the lock again
    // (waiting its turn) and sets that depth; reacquire(0) does nothing.
    uint32_t release_all();
    void reacquire(uint32_t depth);

    bool held_by_current_thread() const;
    // Whether some thread is waiting for the lock at this moment. Inline:
    // every halt check point of a run asks.
    bool has_waiters() const { return waiting_.load(std::memory_order_relaxed) > 0; }
    // Whether the holder has had the lock for its slice since it last took
    // it, counted from when another thread began to wait if it took it
    // uncontended (call only while holding it).
    bool slice_spent() const;

    // Hooks run by CallOutGuard around every call-out; null to remove.
    void set_call_out_hooks(CallOutSave save, CallOutRestore restore);

private:
    friend class CallOutGuard;

    // One waiting thread, on its own stack; linked in ticket order.
    struct Waiter {
        uint64_t ticket;
        std::condition_variable turn;
        Waiter* next = nullptr;
    };

    std::mutex mutex_;
    // Ticket dispenser: a thread that takes the lock draws next_ticket_ and
    // may enter when serving_ reaches it. serving_ advances at each full
    // release, so the lock passes to waiters in the order they came.
    uint64_t next_ticket_ = 0;
    uint64_t serving_ = 0;
    Waiter* first_waiter_ = nullptr;  // lowest ticket; guarded by mutex_
    Waiter* last_waiter_ = nullptr;
    // Start of the holder's slice, monotonic microseconds; 0 until someone
    // waits. An uncontended take (every call-out of a run retakes the lock)
    // reads no clock: the slice only matters to a waiter, so the first
    // waiter to come starts it, or the holder's first slice_spent().
    mutable std::atomic<int64_t> slice_start_{0};
    std::atomic<int> waiting_{0};
    // Thread id of the holder (0: free). Only the holder writes depth_.
    std::atomic<int> owner_{0};
    uint32_t depth_ = 0;
    std::atomic<CallOutSave> save_{nullptr};
    std::atomic<CallOutRestore> restore_{nullptr};
};

// Releases the calling thread's whole hold on the lock for the guard's life
// and takes it back (its turn, then the same depth) when the guard ends; the
// lock's hooks save the owner's state first and restore it last. A thread
// that does not hold the lock passes through unchanged.
class CallOutGuard {
public:
    explicit CallOutGuard(EngineLock& lock);
    ~CallOutGuard();
    CallOutGuard(const CallOutGuard&) = delete;
    CallOutGuard& operator=(const CallOutGuard&) = delete;

private:
    EngineLock& lock_;
    uint32_t depth_;
    CallOutRestore restore_ = nullptr;
    CallOutState state_;
};

}  // namespace platform
