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

// The calculator pattern: INTERPRET of computed text under SIGNAL ON SYNTAX,
// run 100,000 times in one run. Each text is about 1 KB, so a leak of the
// text a failure leaves behind would grow by about 100 MiB.
struct InterpretCase {
    const char* what;
    const char* setup;  // clauses that set s
    const char* text;   // the expression INTERPRET is given
};

const InterpretCase kInterpretCases[] = {
    {"computed text that does not compile", "s = copies('a = 1 + 2; ', 90) || 'x = (1'", "s || ''"},
    {"computed text that fails when it runs", "s = copies('a = 1 + 2; ', 90) || 'x = 1 / 0'", "s || ''"},
    {"literal text that does not compile", "nop", "'x = (1'"},
};

class InterpretMemory : public ::testing::TestWithParam<InterpretCase> {};

TEST_P(InterpretMemory, KeepsResidentMemoryFlat) {
    const InterpretCase& c = GetParam();
    std::string program = std::string("parse arg n; ") + c.setup +
                          "; do i = 1 to n; call try; end; return i - 1;"
                          "try: signal on syntax name bad; interpret " + c.text + "; return;"
                          "bad: return";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator holds freed storage back, so resident memory
    // says nothing; the leak checker finds a lost text at exit instead.
    const char* runs = "2000";
    constexpr bool kMeasure = false;
#else
    const char* runs = "100000";
    constexpr bool kMeasure = true;
#endif
    ASSERT_EQ(run_text(program.c_str(), {"2000"}).result, "2000");
    long before = resident_kib();
    Outcome out = run_text(program.c_str(), {runs});
    ASSERT_EQ(out.result, runs) << c.what;
    long growth = resident_kib() - before;
    if (kMeasure) EXPECT_LT(growth, 4 * 1024) << c.what << ": resident memory grew by " << growth << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Cases, InterpretMemory, ::testing::ValuesIn(kInterpretCases));

}  // namespace
