// The event generator and the playback of a parsed key string.
#include "keys/key_player.h"

#include <mutex>

#include "keys/virtual_keys.h"

namespace tappin {

namespace {

// Playback is one at a time per process: the display sees one stream of
// events, and interleaved strings would type into each other.
std::mutex& playback_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool KeyPlayer::next(KeyEvent* event) {
    if (owed_up_ != 0) {
        *event = {owed_up_, true, system_key()};
        owed_up_ = 0;
        return true;
    }
    if (position_ >= queue_.size()) {
        // Release what the queue left held, Alt last.
        if (shift_ || control_) {
            int code = shift_ ? VK_SHIFT : VK_CONTROL;
            (shift_ ? shift_ : control_) = false;
            *event = {code, true, system_key()};
            return true;
        }
        if (alt_) {
            alt_ = false;
            *event = {VK_MENU, true, !alt_used_ && !control_};
            return true;
        }
        return false;
    }
    int code = queue_[position_++];
    switch (code) {
    case VK_SHIFT:
    case VK_CONTROL: {
        bool& held = code == VK_SHIFT ? shift_ : control_;
        held = !held;
        *event = {code, !held, system_key()};
        return true;
    }
    case VK_MENU:
        alt_ = !alt_;
        if (alt_) {
            alt_used_ = false;
            *event = {VK_MENU, false, !control_};
        } else {
            *event = {VK_MENU, true, !alt_used_ && !control_};
        }
        return true;
    default:
        alt_used_ = true;
        owed_up_ = code;
        *event = {code, false, system_key()};
        return true;
    }
}

int play_key_string(std::string_view keys, const KeyboardLayout& layout, KeySink* sink) {
    std::lock_guard<std::mutex> guard(playback_mutex());
    std::vector<int> queue;
    if (int rc = parse_key_string(keys, layout, &queue)) return rc;
    if (sink == nullptr) return kCannotPlay;
    KeyPlayer player(queue);
    KeyEvent event;
    while (player.next(&event)) sink->key_event(event);
    sink->finish();
    return kPlayed;
}

}  // namespace tappin
