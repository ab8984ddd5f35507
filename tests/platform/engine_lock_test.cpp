// Engine lock: first-come-first-served hand-over, no starvation under a tight
// release/retake loop, recursion depth kept across a call-out, and the
// call-out hooks restoring the owner's state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/engine_lock.h"

namespace {

using platform::CallOutGuard;
using platform::CallOutState;
using platform::EngineLock;

// A waiter counts itself after drawing its ticket, so from here on it is
// ahead of any later lock() call.
void wait_for_waiter(const EngineLock& lock) {
    while (!lock.has_waiters()) std::this_thread::yield();
}

TEST(EngineLock, WaiterGetsTheLockBeforeTheHolderRetakesIt) {
    EngineLock lock;
    std::mutex order_mutex;
    std::string order;
    auto note = [&](char c) {
        std::lock_guard<std::mutex> g(order_mutex);
        order += c;
    };

    lock.lock();
    std::thread other([&] {
        lock.lock();
        note('B');
        lock.unlock();
    });
    wait_for_waiter(lock);
    lock.unlock();
    lock.lock();  // must queue behind the waiter
    note('A');
    lock.unlock();
    other.join();
    EXPECT_EQ(order, "BA");
}

TEST(EngineLock, TwoThreadsReleasingInATightLoopBothProgress) {
    EngineLock lock;
    std::atomic<bool> stop{false};
    long counts[2] = {0, 0};
    auto worker = [&](int me) {
        lock.lock();
        while (!stop.load(std::memory_order_relaxed)) {
            ++counts[me];  // guarded by the lock
            lock.unlock();
            lock.lock();
        }
        lock.unlock();
    };
    std::thread a(worker, 0), b(worker, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    a.join();
    b.join();
    // Each hand-over costs a wake-up, so both get thousands of turns on an
    // idle machine; the bound leaves room for a busy one. (The strict order
    // of hand-over is what the test above checks.)
    EXPECT_GT(counts[0], 200) << counts[1];
    EXPECT_GT(counts[1], 200) << counts[0];
}

TEST(EngineLock, ReleaseAllAndReacquireKeepTheDepth) {
    EngineLock lock;
    EXPECT_EQ(lock.release_all(), 0u);  // not held: nothing to give up
    lock.lock();
    lock.lock();
    lock.lock();
    EXPECT_EQ(lock.release_all(), 3u);
    EXPECT_FALSE(lock.held_by_current_thread());

    bool other_got_it = false;
    std::thread other([&] {
        lock.lock();
        other_got_it = lock.held_by_current_thread();
        lock.unlock();
    });
    other.join();
    EXPECT_TRUE(other_got_it);

    lock.reacquire(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(lock.held_by_current_thread()) << i;
        lock.unlock();
    }
    EXPECT_FALSE(lock.held_by_current_thread());
    lock.unlock();  // unlocking a free lock is harmless
    EXPECT_FALSE(lock.held_by_current_thread());
}

// The engine's "current" pointer, which other threads change while a call-out
// has the lock given up.
void* current_pointer = nullptr;
int save_calls = 0, restore_calls = 0;
void save_current(CallOutState* state) {
    state->slots[0] = current_pointer;
    ++save_calls;
}
void restore_current(const CallOutState* state) {
    current_pointer = state->slots[0];
    ++restore_calls;
}

TEST(EngineLock, CallOutGuardReleasesRetakesAndRestoresState) {
    EngineLock lock;
    lock.set_call_out_hooks(save_current, restore_current);
    int mine = 1, theirs = 2;
    save_calls = restore_calls = 0;

    lock.lock();
    lock.lock();
    current_pointer = &mine;
    {
        CallOutGuard call_out(lock);
        EXPECT_FALSE(lock.held_by_current_thread());
        std::thread other([&] {
            lock.lock();
            current_pointer = &theirs;
            lock.unlock();
        });
        other.join();
    }
    EXPECT_TRUE(lock.held_by_current_thread());
    EXPECT_EQ(current_pointer, &mine);
    EXPECT_EQ(lock.release_all(), 2u);

    // Without the lock the guard changes nothing and runs no hook.
    {
        CallOutGuard call_out(lock);
        EXPECT_FALSE(lock.held_by_current_thread());
    }
    EXPECT_FALSE(lock.held_by_current_thread());
    EXPECT_EQ(save_calls, 1);
    EXPECT_EQ(restore_calls, 1);
}

}  // namespace
