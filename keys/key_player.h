// Playing a key queue: the event generator that turns queue entries into
// key-down and key-up events, and the sink that delivers them.
//
// A normal key is pressed and then released before the next entry is taken;
// the toggles 16, 17 and 18 press or release Shift, Control and Alt. An
// event is a "system" key event (the kind a window sees for Alt chords) when
// Alt is held and Control is not; releasing Alt is one only when no other key
// was pressed while it was held. Modifiers still held when the queue ends (a
// lone {BREAK} leaves Control down) are released, so playback never leaves a
// key stuck down.
#pragma once

#include <string_view>
#include <vector>

#include "keys/key_string.h"

namespace tappin {

struct KeyEvent {
    int code = 0;  // virtual-key code
    bool up = false;
    bool system = false;

    bool operator==(const KeyEvent&) const = default;
};

// Where played events go: the display (xtest_sink.h) or, in tests, a record.
class KeySink {
public:
    virtual ~KeySink() = default;
    virtual void key_event(const KeyEvent& event) = 0;
    // Called once after the last event: the events are delivered before
    // playback returns.
    virtual void finish() {}
};

class KeyPlayer {
public:
    explicit KeyPlayer(const std::vector<int>& queue) : queue_(queue) {}
    // The next event; false when the queue is done.
    bool next(KeyEvent* event);

private:
    bool system_key() const { return alt_ && !control_; }

    const std::vector<int>& queue_;
    size_t position_ = 0;
    int owed_up_ = 0;  // the normal key whose key-up is still owed, or 0
    bool shift_ = false;
    bool control_ = false;
    bool alt_ = false;
    bool alt_used_ = false;  // another key was pressed while Alt was held
};

// Parses keys with layout and, when the parse succeeds, plays every event
// into sink; a null sink means the events cannot be played (kCannotPlay).
// One call plays at a time in a process: a second waits for the first.
int play_key_string(std::string_view keys, const KeyboardLayout& layout, KeySink* sink);

}  // namespace tappin
