// RexxSetHalt never waits for the engine lock: a host may ask for a halt
// while a program holds the lock for as long as it likes. The request waits
// for the next halt test, which takes it exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/api/exits.h"
#include "engine/api/task.h"

namespace {

TEST(HaltRequest, SetWhileTheLockIsHeld) {
    std::atomic<bool> returned{false};
    engine_lock().lock();
    std::thread asker([&] {
        RexxSetHalt(0, 0);
        returned = true;
    });
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!returned && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(returned) << "RexxSetHalt waited for the engine lock";
    EXPECT_TRUE(halt_requested());
    // The halt test takes the request once; no program runs, so nothing
    // else happens.
    EXPECT_TRUE(halt_check_point());
    EXPECT_FALSE(halt_requested());
    EXPECT_FALSE(halt_check_point());
    engine_lock().unlock();  // lets a stuck call finish, so the thread can be joined
    asker.join();
}

}  // namespace
