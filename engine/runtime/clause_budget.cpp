// The clause budget of each thread (see clause_budget.h).
#include "engine/runtime/clause_budget.h"

#include "engine/compiler/errors.h"
#include "engine/runtime/interpreter.h"
#include "engine/runtime/run_context.h"
#include "platform/clock.h"

namespace {

struct ClauseBudget {
    bool active;
    bool spent;
    uint64_t check_points;  // left; 0 with an active budget: no count limit
    int64_t deadline;       // monotonic microseconds; 0: none
};

thread_local ClauseBudget budget{};

// The error a stopped run ends with: the one of an untrapped halt.
constexpr int kErrorInterrupted = 4;

}  // namespace

void clause_budget_set(uint64_t check_points, uint32_t millis) {
    budget.active = true;
    budget.spent = false;
    budget.check_points = check_points;
    budget.deadline = millis ? platform::monotonic_micros() + int64_t(millis) * 1000 : 0;
}

void clause_budget_clear() { budget = ClauseBudget{}; }

bool clause_budget_spent() {
    if (budget.active && !budget.spent && budget.deadline &&
        platform::monotonic_micros() >= budget.deadline)
        budget.spent = true;
    return budget.spent;
}

void clause_budget_check() {
    if (!budget.active) return;
    if (!budget.spent) {
        if (budget.check_points && --budget.check_points == 0) budget.spent = true;
        if (budget.deadline && platform::monotonic_micros() >= budget.deadline) budget.spent = true;
        if (!budget.spent) return;
    }
    // Finished before the error unwinds: the interpreter then ends the run
    // with the error instead of handing it to a trap.
    if (RunContext* ctx = current_run()) ctx->state |= RUN_FINISHED;
    raise_error(kErrorInterrupted);
}
