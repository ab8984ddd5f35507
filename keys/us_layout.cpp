// The US keyboard layout's character-to-key translation, for parsing when no
// display can tell the real layout (and for tests, which need a fixed one).
#include <array>
#include <string_view>

#include "keys/key_string.h"
#include "keys/virtual_keys.h"

namespace tappin {

namespace {

struct PunctuationKey {
    int code;
    char plain;
    char shifted;
};

constexpr std::array kPunctuation = {
    PunctuationKey{VK_OEM_1, ';', ':'},      PunctuationKey{VK_OEM_PLUS, '=', '+'},
    PunctuationKey{VK_OEM_COMMA, ',', '<'},  PunctuationKey{VK_OEM_MINUS, '-', '_'},
    PunctuationKey{VK_OEM_PERIOD, '.', '>'}, PunctuationKey{VK_OEM_2, '/', '?'},
    PunctuationKey{VK_OEM_3, '`', '~'},      PunctuationKey{VK_OEM_4, '[', '{'},
    PunctuationKey{VK_OEM_5, '\\', '|'},     PunctuationKey{VK_OEM_6, ']', '}'},
    PunctuationKey{VK_OEM_7, '\'', '"'},
};

// The shifted characters of the digit keys 0 to 9.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

class UsLayout final : public KeyboardLayout {
public:
    bool key_for_char(unsigned char c, KeyStroke* stroke) const override {
        *stroke = {};
        if (c >= 'a' && c <= 'z') return set(stroke, c - 'a' + 'A', false);
        if (c >= 'A' && c <= 'Z') return set(stroke, c, true);
        if (c >= '0' && c <= '9') return set(stroke, c, false);
        if (size_t digit = kShiftedDigits.find(char(c)); digit != std::string_view::npos)
            return set(stroke, '0' + int(digit), true);
        switch (c) {
        case ' ': return set(stroke, VK_SPACE, false);
        case '\t': return set(stroke, VK_TAB, false);
        case '\r':
        case '\n': return set(stroke, VK_RETURN, false);
        case '\b': return set(stroke, VK_BACK, false);
        case 27: return set(stroke, VK_ESCAPE, false);
        default: break;
        }
        for (const PunctuationKey& key : kPunctuation) {
            if (c == static_cast<unsigned char>(key.plain)) return set(stroke, key.code, false);
            if (c == static_cast<unsigned char>(key.shifted)) return set(stroke, key.code, true);
        }
        return false;
    }

private:
    static bool set(KeyStroke* stroke, int code, bool shift) {
        *stroke = {code, shift};
        return true;
    }
};

}  // namespace

const KeyboardLayout& us_layout() {
    static const UsLayout layout;
    return layout;
}

}  // namespace tappin
