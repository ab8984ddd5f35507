// The key-string parser: a key string in the compact notation becomes a queue
// of virtual-key codes.
//
// Notation: "+", "^" and "%" put Shift, Control or Alt around the next
// element; "(" ... ")" groups elements; "~" is Enter; "{NAME}" is a named key
// or one character, "{NAME COUNT}" that key COUNT times ("{}}" is a closing
// brace); any other character is the key that types it on the current
// keyboard layout, between two Shift toggles when it needs Shift.
//
// In the queue the codes 16, 17 and 18 are toggles: the first occurrence
// presses the modifier, the next releases it. The string is parsed whole
// before anything is played, so a syntax error sends nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tappin {

// Queue entries at most; one more is error kTooManyKeys.
inline constexpr size_t kMaxQueueEntries = 4096;

// The results of Tappin, in the order the checks find them.
enum TappinResult : int {
    kPlayed = 0,
    kBraceUnclosed = 1,
    kUnknownKeyName = 2,
    kGroupUnclosed = 3,
    kBadRepeatCount = 4,
    kTooManyKeys = 5,
    kCannotPlay = 6,
};

// How the current keyboard layout types a character.
struct KeyStroke {
    int code = 0;        // virtual-key code
    bool shift = false;  // whether Shift must be held
};

// The character-to-key translation of a keyboard layout. Characters are the
// bytes 1 to 255 of the key string, read as Latin-1.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // False when no key of the layout types the character without Control
    // or Alt.
    virtual bool key_for_char(unsigned char c, KeyStroke* stroke) const = 0;
};

// The US layout, used when no display can tell the real one.
const KeyboardLayout& us_layout();

// Parses keys into *queue (cleared first). Returns kPlayed (0) or the code
// of the first fault; on a fault the queue's contents are not to be played.
int parse_key_string(std::string_view keys, const KeyboardLayout& layout, std::vector<int>* queue);

}  // namespace tappin
