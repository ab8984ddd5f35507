// The engine admission gate (see run_gate.h).
#include "webext/run_gate.h"

namespace halix {

void RunGate::enter() {
    std::unique_lock<std::mutex> hold(mutex_);
    const uint64_t ticket = next_ticket_++;
    ++waiting_;
    turn_.wait(hold, [&] { return ticket == serving_ && free_ > 0; });
    --waiting_;
    --free_;
    ++serving_;
    // The next in line may find a slot free too.
    if (waiting_ > 0 && free_ > 0) turn_.notify_all();
}

void RunGate::leave() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++free_;
        if (waiting_ == 0) return;
    }
    turn_.notify_all();
}

void RunGate::yield_if_due(Clock::time_point* entered) {
    Clock::time_point now = Clock::now();
    if (now - *entered < slice_) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (waiting_ == 0) {
            *entered = now;
            return;
        }
    }
    leave();
    enter();
    *entered = Clock::now();
}

}  // namespace halix
