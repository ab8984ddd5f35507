// Key events through XTest, and the character-to-key translation from the
// server's keyboard map (group 1, levels 1 and 2: plain and shifted).
//
// Each key code gets a virtual-key code from the symbol on its first level:
// letters and digits their characters, the named keys theirs, the US
// punctuation symbols the punctuation keys' codes; keys of other layouts
// whose symbols are none of these get a spare code of their own, so every
// character the map can type without Control or Alt has a key.
#include "keys/xtest_sink.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "keys/virtual_keys.h"

namespace tappin {

namespace {

struct SymbolKey {
    KeySym symbol;
    int code;
};

// Keys known by symbol. The first entry for a code is the symbol a played
// event of that code presses.
constexpr SymbolKey kSymbolKeys[] = {
    {XK_BackSpace, VK_BACK},     {XK_Tab, VK_TAB},         {XK_Clear, VK_CLEAR},
    {XK_Return, VK_RETURN},      {XK_Shift_L, VK_SHIFT},   {XK_Control_L, VK_CONTROL},
    {XK_Alt_L, VK_MENU},         {XK_Pause, VK_PAUSE},     {XK_Caps_Lock, VK_CAPITAL},
    {XK_Escape, VK_ESCAPE},      {XK_space, VK_SPACE},     {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},          {XK_End, VK_END},         {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},          {XK_Up, VK_UP},           {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},          {XK_Print, VK_SNAPSHOT},  {XK_Insert, VK_INSERT},
    {XK_Delete, VK_DELETE},      {XK_Help, VK_HELP},       {XK_Num_Lock, VK_NUMLOCK},
    {XK_Scroll_Lock, VK_SCROLL}, {XK_semicolon, VK_OEM_1}, {XK_equal, VK_OEM_PLUS},
    {XK_comma, VK_OEM_COMMA},    {XK_minus, VK_OEM_MINUS}, {XK_period, VK_OEM_PERIOD},
    {XK_slash, VK_OEM_2},        {XK_grave, VK_OEM_3},     {XK_bracketleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},    {XK_bracketright, VK_OEM_6}, {XK_apostrophe, VK_OEM_7},
    {XK_less, VK_OEM_102},
};

// Codes no key of the notation uses, handed to keys of other layouts.
constexpr std::initializer_list<int> kSpareCodes = {
    0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6,
    0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4,
    0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE3, 0xE4, 0xE6, 0xE9, 0xEA, 0xEB, 0xEC, 0xED,
    0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
};

int code_of_symbol(KeySym symbol) {
    if (symbol >= XK_a && symbol <= XK_z) return int('A' + (symbol - XK_a));
    if (symbol >= XK_0 && symbol <= XK_9) return int('0' + (symbol - XK_0));
    if (symbol >= XK_F1 && symbol <= XK_F16) return VK_F1 + int(symbol - XK_F1);
    for (const SymbolKey& key : kSymbolKeys) {
        if (key.symbol == symbol) return key.code;
    }
    return 0;
}

// The character a symbol types, or -1.
int char_of_symbol(KeySym symbol) {
    if ((symbol >= 0x20 && symbol <= 0x7e) || (symbol >= 0xa0 && symbol <= 0xff)) return int(symbol);
    if (symbol >= 0x1000020 && symbol <= 0x10000ff) return int(symbol - 0x1000000);
    switch (symbol) {
    case XK_Return: return '\r';
    case XK_Tab: return '\t';
    case XK_BackSpace: return '\b';
    case XK_Escape: return 27;
    default: return -1;
    }
}

}  // namespace

std::unique_ptr<XKeyboard> XKeyboard::open() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    std::unique_ptr<XKeyboard> keyboard(new XKeyboard(display));
    keyboard->read_keyboard_map();
    return keyboard;
}

XKeyboard::XKeyboard(Display* display) : display_(display) {}

XKeyboard::~XKeyboard() { XCloseDisplay(display_); }

void XKeyboard::read_keyboard_map() {
    int min_keycode = 0, max_keycode = 0;
    XDisplayKeycodes(display_, &min_keycode, &max_keycode);
    max_keycode = std::min(max_keycode, kCodes - 1);
    auto symbol = [&](int keycode, int level) { return XkbKeycodeToKeysym(display_, KeyCode(keycode), 0, level); };
    std::array<int, kCodes> code_of_keycode{};
    // Keys known by their plain symbol; a second key for the same symbol
    // keeps none of its own.
    for (int keycode = min_keycode; keycode <= max_keycode; ++keycode) {
        int code = code_of_symbol(symbol(keycode, 0));
        if (code == 0 || keycode_of_[code] != 0) continue;
        keycode_of_[code] = static_cast<unsigned char>(keycode);
        code_of_keycode[keycode] = code;
    }
    // Other keys that type a character get a spare code.
    auto spare = kSpareCodes.begin();
    for (int keycode = min_keycode; keycode <= max_keycode && spare != kSpareCodes.end(); ++keycode) {
        if (code_of_keycode[keycode] != 0) continue;
        if (char_of_symbol(symbol(keycode, 0)) <= 0 && char_of_symbol(symbol(keycode, 1)) <= 0) continue;
        int code = *spare++;
        keycode_of_[code] = static_cast<unsigned char>(keycode);
        code_of_keycode[keycode] = code;
    }
    // Characters: plain levels before shifted ones, lower key codes first.
    for (int level = 0; level < 2; ++level) {
        for (int keycode = min_keycode; keycode <= max_keycode; ++keycode) {
            if (code_of_keycode[keycode] == 0) continue;
            int c = char_of_symbol(symbol(keycode, level));
            if (c <= 0 || typable_[c]) continue;
            typable_[c] = true;
            stroke_of_[c] = {code_of_keycode[keycode], level == 1};
        }
    }
    if (!typable_['\n'] && typable_['\r']) {
        typable_['\n'] = true;
        stroke_of_['\n'] = stroke_of_['\r'];
    }
}

bool XKeyboard::key_for_char(unsigned char c, KeyStroke* stroke) const {
    if (!typable_[c]) return false;
    *stroke = stroke_of_[c];
    return true;
}

int XKeyboard::keycode_for(int code) const {
    if (code <= 0 || code >= kCodes) return 0;
    return keycode_of_[code];
}

void XKeyboard::key_event(const KeyEvent& event) {
    // A code with no key on this keyboard (F13 on a short keyboard) is
    // passed over: there is nothing to press.
    int keycode = keycode_for(event.code);
    if (keycode == 0) return;
    XTestFakeKeyEvent(display_, unsigned(keycode), event.up ? False : True, CurrentTime);
    XSync(display_, False);
}

void XKeyboard::finish() { XSync(display_, False); }

}  // namespace tappin
