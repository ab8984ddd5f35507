// DELAY sleeps whole tenths of a second, rounded, and lets other threads
// have the engine lock meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/api/task.h"
#include "tests/support/bif_call.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Delay, GivesUpTheEngineLockWhileItSleeps) {
    std::atomic<bool> other_got_lock{false};
    std::atomic<bool> delay_done{false};
    test_support::BifScope call;
    EngineLockHold hold;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EngineLockHold mine;
        other_got_lock = !delay_done;
    });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(call("DELAY", {"0.25"}), "1");  // 2.5 tenths round to 3
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    delay_done = true;
    EXPECT_GE(seconds, 0.29);
    EXPECT_LT(seconds, 2.0);
    EXPECT_TRUE(engine_lock().held_by_current_thread());
    {
        platform::CallOutGuard out(engine_lock());  // let the other thread finish if it is still waiting
        other.join();
    }
    EXPECT_TRUE(other_got_lock);
}

}  // namespace
