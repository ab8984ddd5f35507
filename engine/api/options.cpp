// The option reader over the settings store.
//
// A store locked by another process must not stall a run: the store waits
// for the lock a bounded time and then reports it busy. Then the option
// reads give their defaults, one line on standard error says why (once per
// process), and for kBusyRetryMillis later reads do not wait again, so a run
// start, which reads several options, waits once.
#include "engine/api/options.h"

#include <time.h>

#include <atomic>
#include <string>
#include <string_view>

#include "engine/api/console.h"
#include "platform/settings_store.h"

const ExecOptionEntry ExecOptionTable[kExecOptionCount] = {
    {"GlobalSCBs", 1},    {"UseOSConsole", 0},     {"NoAutoArgPrompt", 0}, {"InitORVternals", 2},
    {"TRACE_ON", 1},      {"OBJECT_CODE", 0},      {"DEV_DEBUG", 0},       {"16BitRxObject", 0},
    {"HaltCheckPercent", 25}, {"BoundsMessages", 0}, {"NoArgPrompts", 0},  {"ChildWindow", 0},
    {"CoIn", 0},          {"CoUn", 0},
};

namespace {

// The leading decimal number of a text option.
int32_t leading_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        if (n > int64_t(INT32_MAX) + 1) n = int64_t(INT32_MAX) + 1;  // clamped below
    }
    if (negative) n = -n;
    if (n > INT32_MAX) n = INT32_MAX;
    return int32_t(n);
}

constexpr int64_t kBusyRetryMillis = 30000;

std::atomic<int64_t> busy_until{0};  // monotonic ms before which the store is not asked
std::atomic<bool> busy_told{false};

int64_t monotonic_millis() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool open_section(const char* section, platform::SettingsKey* key) {
    if (options_store_resting()) return false;
    std::string path = kOptionsKeyPrefix;
    path += section && *section ? section : kExecOptionsSection;
    int rc = platform::open_key(platform::Hive::CurrentUser, path, key);
    if (rc == platform::kErrorBusy) note_options_store_busy();
    return rc == platform::kErrorSuccess;
}

int32_t read_from(const platform::SettingsKey& key, const char* name, int32_t default_value) {
    if (options_store_resting()) return default_value;
    platform::SettingsValue value;
    int rc = platform::query_value(key, name ? name : "", &value, kOptionTextBytes);
    if (rc == platform::kErrorBusy) note_options_store_busy();
    if (rc != platform::kErrorSuccess) return default_value;
    if (value.type == platform::kRegDword) {
        auto number = platform::dword_value(value);
        return number ? int32_t(*number) : default_value;
    }
    if (value.type == platform::kRegSz) return leading_number(value.data);
    return default_value;
}

}  // namespace

bool options_store_resting() {
    int64_t until = busy_until.load(std::memory_order_relaxed);
    return until != 0 && monotonic_millis() < until;
}

void note_options_store_busy() {
    busy_until.store(monotonic_millis() + kBusyRetryMillis, std::memory_order_relaxed);
    if (busy_told.exchange(true)) return;
    std::string text = "The settings store in " + platform::settings_directory() +
                       " is locked by another process; the default settings are used.";
    console_message_line(text.data(), text.size());
}

int32_t read_option(const char* section, const char* name, int32_t default_value) {
    platform::SettingsKey key;
    if (!open_section(section, &key)) return default_value;
    return read_from(key, name, default_value);
}

int32_t read_exec_option(ExecOption option) {
    const ExecOptionEntry& entry = ExecOptionTable[option];
    return read_option(nullptr, entry.name, entry.default_value);
}

bool sixteen_bit_object_setting() { return read_exec_option(OPTION_16BIT_OBJECT) != 0; }

void read_exec_options(int32_t values[kExecOptionCount]) {
    platform::SettingsKey key;
    bool open = open_section(nullptr, &key);
    for (int i = 0; i < kExecOptionCount; ++i) {
        const ExecOptionEntry& entry = ExecOptionTable[i];
        values[i] = open ? read_from(key, entry.name, entry.default_value) : entry.default_value;
    }
}
