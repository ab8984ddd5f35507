// The task table and the driver's conversions, seen from inside the engine:
// entries of ended threads are removed, a finished run leaves no current
// pointers behind, the halt interval and the return-code rule.
#include <gtest/gtest.h>

#include <thread>

#include "engine/api/task.h"
#include "engine/runtime/run_driver.h"
#include "include/rexxsaa.h"

namespace {

// Checks engine state that a host cannot see: how many task entries exist and whether the current
// pointers are cleared after a run. The entry count is read under the engine lock because other
// threads can change the table. The halt interval and return-code rules are tested by direct
// calls, without running a program.
int entries() {
    EngineLockHold hold;
    return task_entry_count();
}

TEST(TaskTable, EntryOfAnEndedThreadIsRemoved) {
    // Counts are compared with this start value, since earlier tests may have left an entry for
    // the main thread.
    int before = entries();
    // Never detaches, so the end of the thread is what must remove its entry.
    std::thread attach_only([] { EXPECT_EQ(RexxThread(task_thread_id(), 1), 0); });
    attach_only.join();
    std::thread runs_a_program([before] {
        char text[] = "return 1";
        char name[] = "t";
        RXSTRING instore[2] = {{8, text}, {0, nullptr}};
        RXSTRING result = {0, nullptr};
        SHORT rc;
        EXPECT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
        RexxFreeMemory(result.strptr);
        RexxFreeMemory(instore[1].strptr);
        // Exactly one more: this thread's entry exists and that of attach_only is gone.
        EXPECT_EQ(entries(), before + 1);
    });
    runs_a_program.join();
    EXPECT_EQ(entries(), before);
}

TEST(TaskTable, FinishedRunLeavesNoCurrentPointers) {
    char text[] = "x = 1";
    char name[] = "t";
    RXSTRING instore[2] = {{5, text}, {0, nullptr}};
    SHORT rc;
    RXSTRING result = {0, nullptr};
    ASSERT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
    RexxFreeMemory(instore[1].strptr);
    EXPECT_EQ(current_task, nullptr);
    EXPECT_EQ(current_activation, nullptr);
}

TEST(RunDriver, HaltInterval) {
    // The interval is 100 / percent with the fraction dropped, so 30 gives 3. Zero and negative
    // values act like 25, and values above 100 give 1.
    const struct { int32_t percent, interval; } cases[] = {
        {25, 4}, {1, 100}, {100, 1}, {30, 3}, {0, 4}, {-5, 4}, {101, 1}, {1000000, 1},
    };
    for (auto c : cases) EXPECT_EQ(halt_interval_for(c.percent), c.interval) << c.percent;
}

TEST(RunDriver, ReturnCodeOfAResult) {
    // The value decides, not the notation: "150E-1" is 15 and passes, "1E-2" is 0.01 and fails.
    const struct {
        const char* text;
        bool whole;
        int16_t value;
    } cases[] = {
        {"0", true, 0},         {"-0", true, 0},       {"+5", true, 5},
        {" - 7 ", true, -7},    {"32767", true, 32767}, {"-32768", true, -32768},
        {"32768", false, 0},    {"-32769", false, 0},  {"00012", true, 12},
        {"12.000", true, 12},   {"12.01", false, 0},   {"1.5E1", true, 15},
        {"150E-1", true, 15},   {"1E-2", false, 0},    {"0E-99", true, 0},
        {"1E999999999", false, 0}, {".5", false, 0},   {"5.", true, 5},
        {"", false, 0},         {".", false, 0},       {"1e", false, 0},
        {"abc", false, 0},      {"1 2", false, 0},     {"0x10", false, 0},
    };
    for (auto c : cases) {
        // No row expects -1, so a success that stores nothing would show.
        int16_t v = -1;
        EXPECT_EQ(result_return_code(c.text, &v), c.whole) << '"' << c.text << '"';
        if (c.whole) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

}  // namespace
