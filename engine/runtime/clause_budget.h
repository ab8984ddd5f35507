// The clause budget: a limit a host puts on the runs of one thread, so a
// program it does not trust (a fuzz input, a test of a runaway loop) cannot
// run for ever. The budget is counted in halt check points -- one every
// RunSetup::halt_interval clause boundaries -- and may carry a wall-clock
// deadline as well; the deadline is looked at only at check points, so one
// clause that never ends is not stopped by it.
//
// A spent budget ends the innermost run of the thread at its next check
// point with error 4, without a message and past every trap: SIGNAL ON HALT,
// CALL ON HALT and SIGNAL ON SYNTAX cannot keep it going, because the run is
// marked finished before the error unwinds. An outer run on the same thread
// ends at its own next check point, as the budget stays spent until it is
// set again or cleared.
//
// Without a budget (the default, and after clause_budget_clear) the check
// costs one thread-local test.
#pragma once

#include <cstdint>

// Sets this thread's budget: the check_points-th check point from now stops
// the run (0: no limit on their number) and, when millis is not 0, so does
// the first check point after millis milliseconds from now.
void clause_budget_set(uint64_t check_points, uint32_t millis = 0);

// Removes the budget of this thread.
void clause_budget_clear();

// Whether this thread's budget has been spent (a run was stopped by it, or
// its deadline has passed).
bool clause_budget_spent();

// Whether this thread has a budget. Read at every halt check point, so it is
// kept apart from the budget itself and reached without a call into the TLS
// resolver (the engine is a shared library).
extern constinit thread_local bool clause_budget_active [[gnu::tls_model("initial-exec")]];

// The counting part of clause_budget_check, for a thread that has a budget.
void clause_budget_charge();

// The check made at every halt check point: counts one check point and, once
// the budget is spent, ends the innermost run on this thread as described
// above (it does not return then). Without a budget it does nothing.
inline void clause_budget_check() {
    if (clause_budget_active) clause_budget_charge();
}
