// The clause budget of each thread (see clause_budget.h).
#include "engine/runtime/clause_budget.h"

#include "engine/compiler/errors.h"
#include "engine/runtime/interpreter.h"
#include "engine/runtime/run_context.h"
#include "platform/clock.h"

namespace {

struct ClauseBudget {
    bool spent;
    uint64_t check_points;  // left; 0 with an active budget: no count limit
    int64_t deadline;       // monotonic microseconds; 0: none
};

thread_local ClauseBudget budget{};

// The error a stopped run ends with: the one of an untrapped halt.
constexpr int kErrorInterrupted = 4;

}  // namespace

constinit thread_local bool clause_budget_active [[gnu::tls_model("initial-exec")]] = false;

void clause_budget_set(uint64_t check_points, uint32_t millis) {
    clause_budget_active = true;
    budget.spent = false;
    budget.check_points = check_points;
    budget.deadline = millis ? platform::monotonic_micros() + int64_t(millis) * 1000 : 0;
}

void clause_budget_clear() {
    clause_budget_active = false;
    budget = ClauseBudget{};
}

bool clause_budget_spent() {
    if (clause_budget_active && !budget.spent && budget.deadline &&
        platform::monotonic_micros() >= budget.deadline)
        budget.spent = true;
    return budget.spent;
}

void clause_budget_charge() {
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
