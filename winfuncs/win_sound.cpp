// WinSound's sounds (win_sound.h). The event-sound library is loaded by name
// for each sound and its few calls are declared here, so the package neither
// links it nor needs its headers.
#include "winfuncs/win_sound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/module_loader.h"
#include "winfuncs/package.h"

namespace fendel {

namespace {

constexpr char kSoundLibrary[] = "libcanberra.so.0";
// A sound that plays longer than this is left playing.
constexpr auto kSoundWait = std::chrono::seconds(10);
constexpr auto kSoundPoll = std::chrono::milliseconds(20);
constexpr unsigned kSoundId = 1;

struct Context;
using CreateFn = int (*)(Context**);
using DestroyFn = int (*)(Context*);
using PlayFn = int (*)(Context*, unsigned, ...);
using PlayingFn = int (*)(Context*, unsigned, int*);
using DriverFn = int (*)(Context*, const char*);

// Through the desktop's sound server only: straight to the sound card the
// library would fill a program's error output with the card driver's
// complaints wherever there is none.
constexpr char kSoundDriver[] = "pulse";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

const char* event_sound_name(long beep) {
    switch (beep) {
    case kBeepInformation: return "dialog-information";
    case kBeepWarning: return "dialog-warning";
    case kBeepError: return "dialog-error";
    case kBeepQuestion: return "dialog-question";
    default: return "bell";
    }
}

bool play_event_sound(const std::string& name) {
    platform::Module library = platform::Module::open_file(kSoundLibrary);
    CreateFn create;
    DestroyFn destroy;
    PlayFn play;
    PlayingFn playing;
    DriverFn set_driver;
    if (!library || !library.resolve("ca_context_create", &create) || !library.resolve("ca_context_destroy", &destroy) ||
        !library.resolve("ca_context_play", &play) || !library.resolve("ca_context_playing", &playing) ||
        !library.resolve("ca_context_set_driver", &set_driver))
        return false;
    Context* context = nullptr;
    if (create(&context) != 0 || !context) return false;
    if (set_driver(context, kSoundDriver) != 0) {
        destroy(context);
        return false;
    }
    struct stat info;
    int rc = stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                 ? play(context, kSoundId, "media.filename", name.c_str(), nullptr)
                 : play(context, kSoundId, "event.id", event_sound_name(beep_type(name)), nullptr);
    if (rc == 0) {
        auto deadline = std::chrono::steady_clock::now() + kSoundWait;
        int busy = 1;
        while (playing(context, kSoundId, &busy) == 0 && busy && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kSoundPoll);
    }
    destroy(context);
    return rc == 0;
}

bool ring_bell() {
    int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0) return false;
    bool rang = write(tty, "\a", 1) == 1;
    close(tty);
    return rang;
}

}  // namespace

long beep_type(std::string_view name) {
    bool lower_a = !name.empty() && name[0] == 'a';
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    char first = lower.empty() ? '\0' : lower[0];
    if (lower_a || contains(lower, "asterisk")) return kBeepInformation;
    if (first == 'e' || contains(lower, "exclamation")) return kBeepWarning;
    if (first == 's' || contains(lower, "stop") || first == 'h' || contains(lower, "hand")) return kBeepError;
    if (first == 'q' || contains(lower, "question")) return kBeepQuestion;
    if (first == 'd' || contains(lower, "default")) return kBeepSimple;
    return leading_number(lower);
}

SoundPath play_sound(const std::string& name) {
    if (play_event_sound(name)) return SoundPath::EventSound;
    // Every beep type sounds as the one bell a terminal has.
    return ring_bell() ? SoundPath::Bell : SoundPath::Nothing;
}

}  // namespace fendel
