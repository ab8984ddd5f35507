// Admission of requests to the engine.
//
// The engine runs one program at a time and hands its lock over at every
// check point to a waiting thread, waking every waiter to find the next one;
// with dozens of requests waiting, each clause then costs dozens of thread
// wake-ups. The gate keeps the number of requests inside the engine to a few
// slots, first come first served. A run that has held its slot for a whole
// time slice while others wait gives it up at its next halt test and queues
// again, so a long or looping program delays the others by at most a slice
// per turn and never shuts them out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace halix {

class RunGate {
public:
    using Clock = std::chrono::steady_clock;

    RunGate(unsigned slots, Clock::duration slice) : free_(slots), slice_(slice) {}

    // Waits for a slot.
    void enter();
    void leave();
    // At a halt test: gives the slot up and queues again when the holder's
    // slice is over and someone waits. entered is when the holder's slot
    // was granted, and is reset when it is granted anew.
    void yield_if_due(Clock::time_point* entered);

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    unsigned free_;
    uint64_t next_ticket_ = 0;  // tickets make the queue first come first served
    uint64_t serving_ = 0;      // tickets below this one may take a free slot
    unsigned waiting_ = 0;
    const Clock::duration slice_;
};

}  // namespace halix
