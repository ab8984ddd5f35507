// The clause budget: counting, the deadline, and a runaway program stopped
// past its traps.
#include <chrono>
#include <thread>

#include "engine/compiler/errors.h"
#include "engine/runtime/clause_budget.h"
#include "tests/robustness/robustness_support.h"

namespace {

// Turns one check into a number, 0 if it returns or the error's number if it throws, so that
// successive checks can be compared.
int check_error() {
    try {
        clause_budget_check();
        return 0;
    } catch (const RexxError& e) {
        return e.number;
    }
}

// A budget of 3 lets two checks pass and throws error 4 at the third, then at each further check
// until it is cleared.
TEST(ClauseBudget, StopsAtTheLastCheckPointAndStaysSpent) {
    clause_budget_set(3);
    EXPECT_EQ(check_error(), 0);
    EXPECT_EQ(check_error(), 0);
    EXPECT_FALSE(clause_budget_spent());
    EXPECT_EQ(check_error(), 4);
    EXPECT_TRUE(clause_budget_spent());
    EXPECT_EQ(check_error(), 4);
    clause_budget_clear();
    EXPECT_FALSE(clause_budget_spent());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(check_error(), 0);
}

TEST(ClauseBudget, DeadlineWithoutACount) {
    // A count of 0 sets no clause limit; only the 20 ms deadline applies, and the 30 ms sleep
    // outlasts it.
    clause_budget_set(0, 20);
    EXPECT_EQ(check_error(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(clause_budget_spent());
    EXPECT_EQ(check_error(), 4);
    clause_budget_clear();
}

TEST(ClauseBudget, BelongsToItsThread) {
    clause_budget_set(1);
    // Starts at -1, which no check gives here, so a result of 0 must come from the thread.
    int other = -1;
    std::thread t([&] { other = check_error(); });
    t.join();
    EXPECT_EQ(other, 0);
    // The other thread's check used up nothing here: this is the first against a budget of 1, so
    // it throws.
    EXPECT_EQ(check_error(), 4);
    clause_budget_clear();
}

// Runaway programs that trap what a halt raises.
const char* const kRunaways[] = {
    "do forever; end",
    "signal on halt\ndo forever; end\nhalt: signal on halt; do forever; end",
    "call on halt\ndo forever; end\nhalt: return",
    "signal on syntax\ndo forever; end\nsyntax: signal on syntax; do forever; end",
    "s = 'nop'; do forever; interpret s; end",
};

class Runaway : public testing::TestWithParam<const char*> {};

TEST_P(Runaway, EndsWithErrorFourAtTheBudget) {
    clause_budget_set(10000, 5000);
    StartOutcome o = rexx_start_captured(GetParam(), nullptr);
    // Cleared before the next case, since the budget would otherwise stay spent on this thread.
    clause_budget_clear();
    EXPECT_EQ(o.rc, -4) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Table, Runaway, testing::ValuesIn(kRunaways));

}  // namespace
