// The system built-ins: functions refused or answered with fixed values, the
// timed ones (DELAY, SOUND, BEEP), user, environment, version and PC queries,
// drives and disks, the current directory and SETLOCAL / ENDLOCAL.
#include "engine/builtins/bif_system.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/api/console.h"
#include "engine/api/exits.h"
#include "engine/api/task.h"
#include "engine/builtins/ascii_case.h"
#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"
#include "engine/runtime/conditions.h"
#include "engine/runtime/interpreter.h"
#include "engine/runtime/run_context.h"
#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/environment_snapshot.h"

namespace {

constexpr int64_t kSleepChunkMillis = 1000;
constexpr int64_t kMaxTenths = INT64_MAX / 1000;     // longer waits are as good as forever
constexpr int64_t kMaxSoundTenths = 42'949'672;
constexpr int32_t kDefaultSoundHz = 880;
constexpr int64_t kDefaultSoundTenths = 2;
constexpr int32_t kBeepLowHz = 37;
constexpr int32_t kBeepHighHz = 32767;
constexpr int32_t kBeepMaxMillis = 60000;
constexpr int32_t kKeyboardEnhanced = 4;  // the 101/102-key keyboard type
constexpr uint64_t kSectorBytes = 512;

int32_t level_digits(const BifCall& call) { return call.activation ? call.activation->digits : 9; }

// The number v times 10^scale rounded to a whole number (half away from zero,
// as FORMAT rounds), after rounding v to the caller's DIGITS; saturates at
// +/- kMaxTenths.
int64_t scaled_whole(const BifCall& call, const ValueDesc* v, int scale) {
    int32_t digits = level_digits(call);
    arith_prepare(digits);
    DecNumber* x = dec_area(AREA_A);
    num_parse(v, digits, x);
    num_round(x, digits);
    if (num_is_zero(x)) return 0;
    int64_t places = x->exponent + scale;  // digits before the decimal point
    int64_t n = 0;
    if (places > 18) {
        n = kMaxTenths;
    } else {
        for (int64_t i = 0; i < places; ++i) n = n * 10 + (i < x->count ? x->digits[i] : 0);
        if (places >= 0 && places < x->count && x->digits[places] >= 5) ++n;
        n = std::min(n, kMaxTenths);
    }
    return x->sign < 0 ? -n : n;
}

// Sleeps with the engine lock given up, in chunks against a monotonic
// deadline so long waits neither overflow nor drift. A halt request (a
// host's Ctrl-C handler or RexxSetHalt from another thread) ends the sleep
// and is taken at once, in the clause that slept: its line is SIGL, or the
// line of error 4. A request another program took first leaves the sleep
// going to its end.
void sleep_millis(int64_t millis) {
    if (millis <= 0) return;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    int64_t left = millis;
    bool in_chunk = false;  // until is the end of a chunk not yet slept out
    for (;;) {
        bool halted = false;
        {
            platform::CallOutGuard out(engine_lock());
            while (!halted) {
                if (!in_chunk) {
                    if (left <= 0) break;
                    int64_t chunk = std::min(left, kSleepChunkMillis);
                    left -= chunk;
                    until.tv_sec += chunk / 1000;
                    until.tv_nsec += (chunk % 1000) * 1'000'000;
                    if (until.tv_nsec >= 1'000'000'000) {
                        until.tv_nsec -= 1'000'000'000;
                        ++until.tv_sec;
                    }
                    in_chunk = true;
                }
                halted = halt_wait_until(until);
                if (!halted) in_chunk = false;
            }
        }
        if (!halted) return;
        RunContext* ctx = ::current_run();
        if (ctx && halt_check_point()) {
            raise_halt(ctx);
            return;
        }
        // Still requested (halt tests are suspended here): the sleep ends
        // rather than spin on the request.
        if (!ctx || halt_requested()) return;
    }
}

// A terminal bell, only when the output is a terminal: in a file or a pipe
// the character would be noise in the data.
void ring_bell() {
    if (isatty(STDOUT_FILENO) == 1) {
        console_write("\a", 1, 0);
        console_flush();
    }
}

void result_u64(BifCall& call, uint64_t n) {
    if (n <= uint64_t(INT32_MAX)) {
        bif_result_int(call, int32_t(n));
        return;
    }
    char text[24];
    int len = std::snprintf(text, sizeof text, "%" PRIu64, n);
    bif_result_bytes(call, text, uint32_t(len));
}

bool is_drive_prefix(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// ---- SETLOCAL stacks, one per run ----

struct LocalEntry {
    std::string directory;  // empty when the current directory was unknown
    platform::EnvironmentSnapshot environment;
};

std::map<const void*, std::vector<LocalEntry>>& local_stacks() {
    static auto* stacks = new std::map<const void*, std::vector<LocalEntry>>;
    return *stacks;
}

}  // namespace

namespace system_bif {

const void* current_run() { return current_task; }

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

void local_stack_run_end(const void* run) { local_stacks().erase(run); }

}  // namespace system_bif

void system_bifs_run_end() {
    const void* run = system_bif::current_run();
    system_bif::dosdir_run_end(run);
    system_bif::local_stack_run_end(run);
}

// ---- refused and fixed ----

void bif_not_supported(BifCall&) { raise_error(99); }
void bif_not_available(BifCall&) { raise_error(98); }

void bif_pcvideo(BifCall& call) { bif_result_int(call, 4); }
void bif_pctype(BifCall& call) { bif_result_int(call, 3); }
void bif_pcdisplay(BifCall& call) { bif_result_text(call, "3 2 7"); }
void bif_scrmethod(BifCall& call) { bif_result_text(call, "W"); }
void bif_stackstatus(BifCall& call) { bif_result_text(call, "E 0 1000"); }
void bif_emsmem(BifCall& call) { bif_result_text(call, "0 0"); }
void bif_zero(BifCall& call) { bif_result_int(call, 0); }
void bif_trxversion(BifCall& call) { bif_result_text(call, "3.00"); }

// ---- timed ----

void bif_delay(BifCall& call) {
    int64_t tenths = scaled_whole(call, &call.arg[1].value, 1);
    if (tenths < 0) raise_error(40);
    sleep_millis(tenths * 100);
    bif_result_int(call, 1);
}

void bif_sound(BifCall& call) {
    const BifArg& frequency = call.arg[1];
    const BifArg& seconds = call.arg[2];
    int64_t hz = frequency.omitted ? kDefaultSoundHz : scaled_whole(call, &frequency.value, 0);
    if (hz < 0) raise_error(40);
    int64_t tenths = seconds.omitted ? kDefaultSoundTenths : scaled_whole(call, &seconds.value, 1);
    if (tenths < 0 || tenths > kMaxSoundTenths) raise_error(40);
    // There is no tone generator to tune (only the low 16 bits of hz would
    // reach one); the bell marks the start and the wait keeps the timing.
    ring_bell();
    sleep_millis(tenths * 100);
    bif_result_int(call, 1);
}

void bif_beep(BifCall& call) {
    int32_t hz = call.arg[1].whole;
    int32_t millis = call.arg[2].whole;
    if (hz < kBeepLowHz || hz > kBeepHighHz || millis > kBeepMaxMillis) raise_error(40);
    ring_bell();
    bif_result_text(call, "");
}

// ---- user, environment, version ----

void bif_userid(BifCall& call) {
    bif_result_view(call, ascii_upper(platform::get_environment("USERID").value_or("")));
}

void bif_dosenv(BifCall& call) {
    std::string name(call.arg[1].view());
    std::string upper = ascii_upper(name);
    // Variable names are case-sensitive here: the upper-case name first, as
    // programs expect, then the name as written.
    std::optional<std::string> value = platform::get_environment(upper);
    if (!value && upper != name) value = platform::get_environment(name);
    bif_result_view(call, value.value_or(""));
}

void bif_dosversion(BifCall& call) {
    unsigned major = 0, minor = 0;
    utsname u;
    if (uname(&u) == 0) std::sscanf(u.release, "%u.%u", &major, &minor);
    char text[32];
    int len = std::snprintf(text, sizeof text, "%u.%02u", major, minor);
    bif_result_bytes(call, text, uint32_t(len));
}

void bif_dospid(BifCall& call) { bif_result_int(call, int32_t(getpid())); }

void bif_pckeyboard(BifCall& call) { bif_result_int(call, kKeyboardEnhanced); }

// ---- drives and disks: there are no drive letters ----

void bif_pcfloppy(BifCall&) { raise_error(40); }  // no drive A or B

void bif_pcdisk(BifCall& call) {
    switch (call.arg[1].option) {
    case 'N':
        if (!call.arg[2].omitted) raise_error(40);
        bif_result_int(call, 0);
        return;
    case 'F':
    case 'T':
        bif_result_int(call, 0);  // the drive is not present
        return;
    default:
        raise_error(98);
    }
}

// The file system of the current directory stands for the current drive.
void bif_dosdisk(BifCall& call) {
    char option = call.arg[1].option;
    if (std::string_view("ABCFSTU").find(option) == std::string_view::npos) raise_error(40);
    platform::SpaceInfo space{};
    if (!platform::file_system_space(".", &space)) {
        bif_result_int(call, 0);
        return;
    }
    uint64_t sector = std::min(kSectorBytes, space.block_bytes);
    uint64_t total = space.total_blocks * space.block_bytes;
    uint64_t free = space.free_blocks * space.block_bytes;
    switch (option) {
    case 'A': result_u64(call, space.free_blocks); return;
    case 'B': result_u64(call, sector); return;
    case 'C': result_u64(call, space.total_blocks); return;
    case 'F': result_u64(call, free); return;
    case 'S': result_u64(call, sector ? space.block_bytes / sector : 0); return;
    case 'T': result_u64(call, total); return;
    case 'U': result_u64(call, total > free ? total - free : 0); return;
    }
}

void bif_dosdrive(BifCall& call) { bif_result_text(call, ""); }  // no current drive letter

void bif_dosvolume(BifCall& call) { bif_result_text(call, ""); }  // no volume labels

void bif_doscd(BifCall& call) {
    if (!call.arg[1].omitted) {  // a drive letter: not present
        bif_result_text(call, "");
        return;
    }
    bif_result_view(call, platform::current_directory().value_or(""));
}

void bif_directory(BifCall& call) {
    const BifArg& target = call.arg[1];
    if (!target.omitted) {
        if (is_drive_prefix(target.view()) || !platform::change_directory(target.view())) {
            bif_result_text(call, "");
            return;
        }
    }
    bif_result_view(call, platform::current_directory().value_or(""));
}

// ---- SETLOCAL and ENDLOCAL ----

void bif_setlocal(BifCall& call) {
    LocalEntry entry;
    entry.directory = platform::current_directory().value_or("");
    entry.environment = platform::environment_snapshot();
    local_stacks()[system_bif::current_run()].push_back(std::move(entry));
    bif_result_int(call, 1);
}

void bif_endlocal(BifCall& call) {
    auto& stacks = local_stacks();
    auto it = stacks.find(system_bif::current_run());
    if (it == stacks.end() || it->second.empty()) {
        bif_result_int(call, 0);
        return;
    }
    LocalEntry entry = std::move(it->second.back());
    it->second.pop_back();
    if (it->second.empty()) stacks.erase(it);
    platform::environment_restore(entry.environment);
    bool ok = !entry.directory.empty() && platform::change_directory(entry.directory);
    bif_result_int(call, ok ? 1 : 0);
}
