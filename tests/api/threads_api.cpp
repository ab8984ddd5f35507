// Concurrent runs on many threads, and the memory of many runs in one
// process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/api_support.h"

namespace {

// Each run computes from its own argument, with enough clauses to pass the
// halt check points where runs on other threads take their turn.
const char kSumProgram[] =
    "parse arg n; s = 0; do i = 1 to 40; s = s + n; t.i = s; end; return s t.40";

TEST(Threads, ConcurrentRunsKeepTheirOwnResults) {
    constexpr int kThreads = 8;
    constexpr int kRunsPerThread = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int k = 0; k < kRunsPerThread; ++k) {
                int n = t * 1000 + k;
                std::string arg = std::to_string(n);
                Outcome out = run_text(kSumProgram, {arg.c_str()});
                std::string s = std::to_string(40 * n);
                if (out.rc != 0 || out.result != s + " " + s) ++wrong;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

long resident_kib() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(Memory, ManyRunsKeepResidentMemoryFlat) {
    const char program[] =
        "parse arg x; a. = x; do i = 1 to 20; a.i = copies(x, 30) i; end; return a.20";
    for (int k = 0; k < 500; ++k) run_text(program, {"warm"});
    long before = resident_kib();
    for (int k = 0; k < 10000; ++k) {
        Outcome out = run_text(program, {"leak?"});
        ASSERT_EQ(out.rc, 0);
    }
    long growth = resident_kib() - before;
    // A leak of even 1 KiB a run would grow by about 10 MiB.
    EXPECT_LT(growth, 4 * 1024) << "resident memory grew by " << growth << " KiB";
}

}  // namespace
