// Admission of requests to the engine.
//
// The engine runs one program at a time and hands its lock over at every
// check point to a waiting thread, waking every waiter to find the next one;
// with several requests inside, each clause then costs thread wake-ups, and
// throughput falls far below that of one request at a time. The gate lets
// requests in first come first served, as long as fewer than a set number
// of those inside are active. A run is active while it passes halt tests
// (each one is a beat); one that has not beaten for a slice is taken to wait
// outside the engine (in DELAY, or in a call of its own) and no longer keeps
// others out. A run that has been inside for a whole slice while others wait
// gives its seat up at its next beat and queues again, so a long or looping
// program delays the others by a slice per turn and never shuts them out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>

namespace halix {

class RunGate {
public:
    using Clock = std::chrono::steady_clock;

    // One request's place in the gate.
    struct Seat {
        Clock::time_point entered;
        std::atomic<Clock::rep> beat{0};  // time of the last beat, in clock ticks
        std::list<Seat*>::iterator position;
    };

    RunGate(unsigned active_limit, Clock::duration slice) : active_limit_(active_limit), slice_(slice) {}

    void enter(Seat* seat);  // waits for admission
    void leave(Seat* seat);
    // At each halt test of the seat's run: records the beat, and yields the
    // seat when its slice is over and someone waits.
    void beat(Seat* seat, Clock::time_point now);
    void beat(Seat* seat) { beat(seat, Clock::now()); }

private:
    unsigned active_seats(Clock::time_point now) const;  // requires mutex_

    const unsigned active_limit_;
    const Clock::duration slice_;
    std::mutex mutex_;
    std::list<Seat*> seats_;
    // Waiters, first come first served, each woken on its own: only the
    // head of the queue is told when the way may be free.
    std::deque<std::condition_variable*> queue_;
    std::atomic<unsigned> waiting_{0};
};

}  // namespace halix
