// Key strings played into a recording sink with the US layout: the events
// each notation produces, and the faults that send nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "keys/key_player.h"
#include "keys/tappin.h"
#include "keys/virtual_keys.h"

namespace {

using namespace tappin;

// Events as text: "+X" key-down, "-X" key-up, "*" marks a system key event.
std::string key_label(int code) {
    // Codes without a name here fall through to the letter and digit test, and the rest appear as
    // decimal numbers, so F1 reads "#112".
    switch (code) {
    case VK_SHIFT: return "Shift";
    case VK_CONTROL: return "Ctrl";
    case VK_MENU: return "Alt";
    case VK_RETURN: return "Enter";
    case VK_LEFT: return "Left";
    case VK_SPACE: return "Space";
    default: break;
    }
    // Virtual key codes of letters and digits equal their ASCII capitals and digits, so the code
    // itself serves as the label.
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, char(code));
    return "#" + std::to_string(code);
}

// Joins the events with single spaces so that a whole sequence compares as one string, and counts
// finish calls to tell a completed playback from a refused one.
class RecordingSink : public KeySink {
public:
    void key_event(const KeyEvent& event) override {
        if (!text.empty()) text += ' ';
        text += (event.up ? "-" : "+") + key_label(event.code) + (event.system ? "*" : "");
    }
    void finish() override { ++finished; }
    std::string text;
    int finished = 0;
};

// Puts a space between the copies but none at the end, matching what RecordingSink builds.
std::string repeat(const std::string& events, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? " " : "") + events;
    return out;
}

struct PlayCase {
    const char* keys;
    std::string events;
};

class Plays : public testing::TestWithParam<PlayCase> {};

TEST_P(Plays, EventsInOrder) {
    RecordingSink sink;
    EXPECT_EQ(play_key_string(GetParam().keys, us_layout(), &sink), kPlayed);
    EXPECT_EQ(sink.text, GetParam().events);
    // One finish per playback is expected even for the empty string, which sends no events.
    EXPECT_EQ(sink.finished, 1);
}

const std::string kShiftedBrace = "+Shift +#221 -#221 -Shift";  // "}"

// A modifier lasts for one key or one group: in "+(a(b))c" Shift stays down through the inner
// group and is up before c. Key events are marked as system ones while Alt is down without
// Control, so in "%^x" pressing Ctrl ends the marking and releasing it brings it back. The release
// of Alt itself is marked in "%" and "%+", but not in "%f", where an ordinary key came between.
INSTANTIATE_TEST_SUITE_P(KeyStrings, Plays, testing::Values(
    PlayCase{"abc", "+A -A +B -B +C -C"},
    PlayCase{"A", "+Shift +A -A -Shift"},
    PlayCase{"a1 ", "+A -A +1 -1 +Space -Space"},
    PlayCase{")", "+Shift +0 -0 -Shift"},
    PlayCase{"+a", "+Shift +A -A -Shift"},
    // Shift around a character that needs Shift toggles it off and on again.
    PlayCase{"+A", "+Shift -Shift +A -A +Shift -Shift"},
    PlayCase{"+(abc)", "+Shift +A -A +B -B +C -C -Shift"},
    PlayCase{"(ab)c", "+A -A +B -B +C -C"},
    PlayCase{"+(a(b))c", "+Shift +A -A +B -B -Shift +C -C"},
    PlayCase{"^c", "+Ctrl +C -C -Ctrl"},
    PlayCase{"%f", "+Alt* +F* -F* -Alt"},
    PlayCase{"%", "+Alt* -Alt*"},
    PlayCase{"%+", "+Alt* +Shift* -Shift* -Alt*"},
    PlayCase{"^%x", "+Ctrl +Alt +X -X -Alt -Ctrl"},
    PlayCase{"%^x", "+Alt* +Ctrl +X -X -Ctrl* -Alt"},
    PlayCase{"+^%", "+Shift +Ctrl +Alt -Alt -Ctrl -Shift"},
    PlayCase{"~", "+Enter -Enter"},
    PlayCase{"{ENTER}", "+Enter -Enter"},
    PlayCase{"{enter}{Esc}", "+Enter -Enter +#27 -#27"},
    PlayCase{"{LEFT 3}", repeat("+Left -Left", 3)},
    PlayCase{"{LEFT 3 and the rest}x", repeat("+Left -Left", 3) + " +X -X"},
    PlayCase{"{F1}{f12}{F16}", "+#112 -#112 +#123 -#123 +#127 -#127"},
    PlayCase{"{BS}{BKSP}{BACKSPACE}{DEL}{DELETE}", "+#8 -#8 +#8 -#8 +#8 -#8 +#46 -#46 +#46 -#46"},
    PlayCase{"{PGUP}{PGDN}{HOME}{END}{INSERT}{TAB}", "+#33 -#33 +#34 -#34 +#36 -#36 +#35 -#35 +#45 -#45 +#9 -#9"},
    PlayCase{"{CAPSLOCK}{NUMLOCK}{SCROLLOCK}{PRTSC}{HELP}{CLEAR}",
             "+#20 -#20 +#144 -#144 +#145 -#145 +#44 -#44 +#47 -#47 +#12 -#12"},
    PlayCase{"{a}{+}", "+A -A +Shift +#187 -#187 -Shift"},
    PlayCase{"{a 2}", "+A -A +A -A"},
    PlayCase{"{}}", kShiftedBrace},
    PlayCase{"{} 2}", kShiftedBrace + " " + kShiftedBrace},
    PlayCase{"}", kShiftedBrace},
    PlayCase{"{{}", "+Shift +#219 -#219 -Shift"},
    PlayCase{"{~}{%}", "+Shift +#192 -#192 -Shift +Shift +5 -5 -Shift"},
    // BREAK is the Control toggle; one left held is released at the end.
    PlayCase{"{BREAK}c{BREAK}", "+Ctrl +C -C -Ctrl"},
    PlayCase{"{BREAK}c", "+Ctrl +C -C -Ctrl"},
    PlayCase{"", ""}));

// The keys are a std::string rather than a pointer because one case builds its text at run time.
struct FaultCase {
    std::string keys;
    int result;
};

class Faults : public testing::TestWithParam<FaultCase> {};

// The whole string is checked before the first event goes out, so "ab{LEFT 3" does not even send a
// and b.
TEST_P(Faults, SendNothing) {
    RecordingSink sink;
    EXPECT_EQ(play_key_string(GetParam().keys, us_layout(), &sink), GetParam().result);
    EXPECT_EQ(sink.text, "");
    EXPECT_EQ(sink.finished, 0);
}

// A closing brace right after the opening one counts as the key's name, which leaves "{}" unclosed
// while "{}}" is complete. The first fault in the string decides: "{NOSUCH}(" reports the name,
// not the group. A plain a takes one queue entry, so "a{a 4096}" comes to 4097, one above the
// limit. A count too long for an integer is reported as too many keys.
INSTANTIATE_TEST_SUITE_P(KeyStrings, Faults, testing::Values(
    FaultCase{"{LEFT", kBraceUnclosed},
    FaultCase{"{", kBraceUnclosed},
    FaultCase{"ab{LEFT 3", kBraceUnclosed},
    FaultCase{"{}", kBraceUnclosed},
    FaultCase{"{NOSUCH}", kUnknownKeyName},
    FaultCase{"{F17}", kUnknownKeyName},
    FaultCase{"{F0}", kUnknownKeyName},
    FaultCase{"{ }", kUnknownKeyName},
    FaultCase{"{NOSUCH}(", kUnknownKeyName},
    FaultCase{"caf\xe9", kUnknownKeyName},  // no key of the layout types it
    FaultCase{"(ab", kGroupUnclosed},
    FaultCase{"+(a(b)", kGroupUnclosed},
    FaultCase{"{LEFT 0}", kBadRepeatCount},
    FaultCase{"{LEFT x}", kBadRepeatCount},
    FaultCase{"{LEFT }", kBadRepeatCount},
    FaultCase{"{a 4097}", kTooManyKeys},
    FaultCase{"a{a 4096}", kTooManyKeys},
    FaultCase{"{A 1366}", kTooManyKeys},  // three entries a key: 4098
    FaultCase{"{a 99999999999999999999}", kTooManyKeys},
    FaultCase{std::string(4097, 'x'), kTooManyKeys}));

TEST(KeyQueue, HoldsExactlyTheLimit) {
    std::vector<int> queue;
    EXPECT_EQ(parse_key_string("{a 4096}", us_layout(), &queue), kPlayed);
    EXPECT_EQ(queue.size(), kMaxQueueEntries);
    // 1365 capitals take three entries each, 4095 in all. A lone "+" needs two more, Shift down
    // and up, and goes over at 4097, while a plain a lands exactly on 4096.
    EXPECT_EQ(parse_key_string("{A 1365}+", us_layout(), &queue), kTooManyKeys);
    // The queue is reused from the calls before, so entries left in it must not count towards the
    // limit of a new string.
    EXPECT_EQ(parse_key_string("{A 1365}a", us_layout(), &queue), kPlayed);
}

// Strings played from two threads at once reach the sink one after the
// other, never interleaved.
TEST(Playback, OneStringAtATime) {
    struct SharedSink : KeySink {
        // Appends without a lock of its own, so it depends on play_key_string letting one string
        // through at a time. Only key-down events are kept, giving one letter per key.
        void key_event(const KeyEvent& event) override {
            if (!event.up) text += char(event.code);
        }
        std::string text;
    } sink;
    std::thread first([&] { play_key_string("{a 500}", us_layout(), &sink); });
    std::thread second([&] { play_key_string("{b 500}", us_layout(), &sink); });
    first.join();
    second.join();
    std::string as(500, 'A'), bs(500, 'B');
    // Either thread may win the start, so both orders pass; a single letter out of place matches
    // neither.
    EXPECT_TRUE(sink.text == as + bs || sink.text == bs + as);
}

TEST(Playback, WithoutAPlaceToPlayChecksTheStringFirst) {
    // A null sink means there is nowhere to play. That result comes only after the string has
    // parsed, so a faulty string still reports its own fault.
    EXPECT_EQ(play_key_string("abc", us_layout(), nullptr), kCannotPlay);
    EXPECT_EQ(play_key_string("(abc", us_layout(), nullptr), kGroupUnclosed);

    // Takes the display away for the whole process, and it stays unset afterwards. The other tests
    // here play into their own sinks and do not need it.
    unsetenv("DISPLAY");
    EXPECT_EQ(Tappin("abc"), kCannotPlay);
    EXPECT_EQ(Tappin("{LEFT"), kBraceUnclosed);
    // There is no key string to check here, so the missing display is the only result.
    EXPECT_EQ(PostVirtualKeyEvent(VK_RETURN, 0), kCannotPlay);
}

}  // namespace
