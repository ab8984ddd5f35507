// Sounds of WinSound: a sound file or a named system sound through the
// desktop's event-sound library (libcanberra, loaded when present), else the
// system beep the name chooses, sounded as the terminal bell.
#pragma once

#include <string>
#include <string_view>

namespace fendel {

// The beep types a name chooses.
enum BeepType : long {
    kBeepSimple = -1,
    kBeepError = 0x10,
    kBeepQuestion = 0x20,
    kBeepWarning = 0x30,
    kBeepInformation = 0x40,
};

// The beep for a sound name: first character "a" (lower case only) or
// "asterisk" in it: information; "e"/"exclamation": warning; "s"/"stop",
// "h"/"hand": error; "q"/"question": question; "d"/"default": simple; any
// other name: its leading number.
long beep_type(std::string_view name);

// How a sound was given.
enum class SoundPath { EventSound, Bell, Nothing };

// Plays the sound, waiting until it has played; says which way it went.
SoundPath play_sound(const std::string& name);

}  // namespace fendel
