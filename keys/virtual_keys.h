// Virtual-key codes of the key notation and the table of key names.
//
// Key strings and PostVirtualKeyEvent speak in virtual-key codes, the
// layout-independent numbering of keys the notation was made for: letters
// are their upper-case character codes, digits their character codes, the
// other keys the numbers below. The codes 16, 17 and 18 double as the
// modifier toggles of the key queue.
#pragma once

#include <cstdint>
#include <string_view>

namespace tappin {

enum VirtualKey : int {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_CLEAR = 12,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,  // Alt
    VK_PAUSE = 19,
    VK_CAPITAL = 20,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_SNAPSHOT = 44,
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_HELP = 47,
    VK_F1 = 112,
    VK_F16 = 127,
    VK_NUMLOCK = 144,
    VK_SCROLL = 145,
    // Keys that type punctuation, named after what they carry on a US
    // keyboard; other layouts put other characters on them.
    VK_OEM_1 = 0xBA,       // ; :
    VK_OEM_PLUS = 0xBB,    // = +
    VK_OEM_COMMA = 0xBC,   // , <
    VK_OEM_MINUS = 0xBD,   // - _
    VK_OEM_PERIOD = 0xBE,  // . >
    VK_OEM_2 = 0xBF,       // / ?
    VK_OEM_3 = 0xC0,       // ` ~
    VK_OEM_4 = 0xDB,       // [ {
    VK_OEM_5 = 0xDC,       // \ |
    VK_OEM_6 = 0xDD,       // ] }
    VK_OEM_7 = 0xDE,       // ' "
    VK_OEM_102 = 0xE2,     // the extra key beside left Shift
};

// The code of a key name ("ENTER", "f12", ...; any case), or 0 when the name
// is not in the table. BREAK gives the Control code, and so acts as a Control
// toggle in a queue.
int key_name_code(std::string_view name);

}  // namespace tappin
