// The display side of the keystroke sender: the keyboard layout read from the
// X server's keyboard map, and a sink that plays key events through the XTest
// extension into whatever window has the focus.
#pragma once

#include <array>
#include <memory>

#include "keys/key_player.h"
#include "keys/key_string.h"

typedef struct _XDisplay Display;

namespace tappin {

class XKeyboard final : public KeyboardLayout, public KeySink {
public:
    // Opens the display named by $DISPLAY and reads its keyboard map; null
    // when there is no display or it lacks XTest.
    static std::unique_ptr<XKeyboard> open();
    ~XKeyboard() override;
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    bool key_for_char(unsigned char c, KeyStroke* stroke) const override;
    void key_event(const KeyEvent& event) override;
    void finish() override;

private:
    static constexpr int kCodes = 256;
    explicit XKeyboard(Display* display);
    void read_keyboard_map();
    int keycode_for(int code) const;

    Display* display_;
    // Virtual-key code -> X key code (0: none), and character -> stroke.
    std::array<unsigned char, kCodes> keycode_of_{};
    std::array<KeyStroke, kCodes> stroke_of_{};
    std::array<bool, kCodes> typable_{};
};

}  // namespace tappin
