// The key name table of the key notation.
#include "keys/virtual_keys.h"

#include <array>
#include <cctype>

namespace tappin {

namespace {

struct KeyName {
    std::string_view name;
    int code;
};

constexpr std::array kKeyNames = {
    KeyName{"CAPSLOCK", VK_CAPITAL}, KeyName{"NUMLOCK", VK_NUMLOCK},
    KeyName{"SCROLLOCK", VK_SCROLL}, KeyName{"ESCAPE", VK_ESCAPE},
    KeyName{"ESC", VK_ESCAPE},       KeyName{"ENTER", VK_RETURN},
    KeyName{"HELP", VK_HELP},        KeyName{"PRTSC", VK_SNAPSHOT},
    KeyName{"TAB", VK_TAB},          KeyName{"BREAK", VK_CONTROL},
    KeyName{"CLEAR", VK_CLEAR},      KeyName{"BACKSPACE", VK_BACK},
    KeyName{"BS", VK_BACK},          KeyName{"BKSP", VK_BACK},
    KeyName{"LEFT", VK_LEFT},        KeyName{"RIGHT", VK_RIGHT},
    KeyName{"UP", VK_UP},            KeyName{"DOWN", VK_DOWN},
    KeyName{"PGUP", VK_PRIOR},       KeyName{"PGDN", VK_NEXT},
    KeyName{"HOME", VK_HOME},        KeyName{"END", VK_END},
    KeyName{"DELETE", VK_DELETE},    KeyName{"DEL", VK_DELETE},
    KeyName{"INSERT", VK_INSERT},
};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// F1 to F16.
int function_key_code(std::string_view name) {
    if (name.size() < 2 || name.size() > 3 || std::toupper(static_cast<unsigned char>(name[0])) != 'F') return 0;
    int number = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    if (name[1] == '0' || number < 1 || number > VK_F16 - VK_F1 + 1) return 0;
    return VK_F1 + number - 1;
}

}  // namespace

int key_name_code(std::string_view name) {
    for (const KeyName& entry : kKeyNames) {
        if (same_name(name, entry.name)) return entry.code;
    }
    return function_key_code(name);
}

}  // namespace tappin
