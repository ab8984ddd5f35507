// The engine admission gate (see run_gate.h).
#include "webext/run_gate.h"

namespace halix {

unsigned RunGate::active_seats(Clock::time_point now) const {
    unsigned active = 0;
    for (const Seat* seat : seats_)
        if (now - Clock::time_point(Clock::duration(seat->beat.load(std::memory_order_relaxed))) < slice_) ++active;
    return active;
}

void RunGate::enter(Seat* seat) {
    std::unique_lock<std::mutex> hold(mutex_);
    std::condition_variable turn;
    queue_.push_back(&turn);
    waiting_.store(unsigned(queue_.size()), std::memory_order_relaxed);
    for (;;) {
        if (queue_.front() == &turn) {
            if (active_seats(Clock::now()) < active_limit_) break;
            // The head of the queue watches the clock: a seat whose run
            // stops beating frees the way without telling anyone.
            turn.wait_for(hold, slice_ / 2);
        } else {
            turn.wait(hold);
        }
    }
    queue_.pop_front();
    waiting_.store(unsigned(queue_.size()), std::memory_order_relaxed);
    seat->entered = Clock::now();
    seat->beat.store(seat->entered.time_since_epoch().count(), std::memory_order_relaxed);
    seat->position = seats_.insert(seats_.end(), seat);
    if (!queue_.empty()) queue_.front()->notify_one();  // the new head looks for itself
}

void RunGate::leave(Seat* seat) {
    std::lock_guard<std::mutex> hold(mutex_);
    seats_.erase(seat->position);
    if (!queue_.empty()) queue_.front()->notify_one();
}

void RunGate::beat(Seat* seat, Clock::time_point now) {
    seat->beat.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    if (now - seat->entered < slice_ || waiting_.load(std::memory_order_relaxed) == 0) return;
    leave(seat);
    enter(seat);
}

}  // namespace halix
