// The exports of libtappin.so (tappin.h): a key string played through the
// display's keyboard, or one key event.
#include "keys/tappin.h"

#include <memory>

#include "keys/key_player.h"
#include "keys/xtest_sink.h"

extern "C" int Tappin(const char* keys) {
    if (keys == nullptr) keys = "";
    std::unique_ptr<tappin::XKeyboard> keyboard = tappin::XKeyboard::open();
    // With no display the string is still checked, with the US layout, so a
    // syntax error is reported as such rather than as "cannot play".
    if (!keyboard) return tappin::play_key_string(keys, tappin::us_layout(), nullptr);
    return tappin::play_key_string(keys, *keyboard, keyboard.get());
}

extern "C" int PostVirtualKeyEvent(int code, int up) {
    std::unique_ptr<tappin::XKeyboard> keyboard = tappin::XKeyboard::open();
    if (!keyboard) return tappin::kCannotPlay;
    keyboard->key_event({code, up != 0, false});
    keyboard->finish();
    return tappin::kPlayed;
}
