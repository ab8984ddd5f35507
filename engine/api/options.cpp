// The option reader over the settings store.
//
// A store locked by another process must not stall a run: the store waits
// for the lock a bounded time and then reports it busy. Then the option
// reads give their defaults, one line on standard error says why (once per
// process), and for kBusyRetryMillis later reads do not wait again, so a run
// start, which reads several options, waits once.
//
// What the reads find is kept while the store's files stay unchanged, so a
// run start costs a look at the files instead of a store query per option.
#include "engine/api/options.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/console.h"
#include "platform/settings_store.h"
#include "platform/settings_summary.h"

// Turns stored settings into 32-bit numbers, using a default when the key or value cannot be read
// or has an unsuitable type. A single read opens the key each time, the bulk read opens it once;
// both convert through read_from, so their results agree. ExecOption values index these rows, so
// moving a row without its enumerator gives an option another's name and default.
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
        // Capping after each digit keeps n * 10 well inside 64 bits however many digits follow.
        // The cap is one above INT32_MAX so that a minus sign can still reach INT32_MIN:
        // "-9999999999" gives -2147483648, "9999999999" gives 2147483647.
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
    path += section;
    int rc = platform::open_key(platform::Hive::CurrentUser, path, key);
    if (rc == platform::kErrorBusy) note_options_store_busy();
    return rc == platform::kErrorSuccess;
}

// The number of an option's value: false for a value of no usable type or
// a text longer than kOptionTextBytes.
bool option_number(const platform::SettingsValue& value, int32_t* number) {
    if (value.type == platform::kRegDword) {
        auto n = platform::dword_value(value);
        if (n) *number = int32_t(*n);
        return bool(n);
    }
    if (value.type == platform::kRegSz && value.data.size() <= kOptionTextBytes) {
        *number = leading_number(value.data);
        return true;
    }
    return false;
}

// One value as the store holds it: *found false for a missing value or one
// of no usable type. False when the store could not be asked (locked by
// another process), so the answer is not one to keep.
bool read_from(const platform::SettingsKey& key, const char* name, bool* found, int32_t* number) {
    *found = false;
    if (options_store_resting()) return false;
    platform::SettingsValue value;
    int rc = platform::query_value(key, name, &value, kOptionTextBytes);
    if (rc == platform::kErrorBusy) {
        note_options_store_busy();
        return false;
    }
    if (rc != platform::kErrorSuccess) return true;
    *found = option_number(value, number);
    return true;
}

// The ExecOptions key as the summary beside the store holds it, refreshed
// from the store when stale: a run start then reads its options without
// opening the database while the store stays unchanged.
enum SummaryAnswer { SUMMARY_ANSWERS, SUMMARY_BUSY, SUMMARY_UNAVAILABLE };

SummaryAnswer summary_of_exec_options(const platform::HiveStamp& stamp, platform::KeySummary* summary) {
    std::string path = std::string(kOptionsKeyPrefix) + kExecOptionsSection;
    if (platform::read_key_summary(stamp, path, summary)) return SUMMARY_ANSWERS;
    if (options_store_resting()) return SUMMARY_BUSY;
    int rc = platform::refresh_key_summary(platform::Hive::CurrentUser, path, summary);
    if (rc == platform::kErrorSuccess) return SUMMARY_ANSWERS;
    if (rc != platform::kErrorBusy) return SUMMARY_UNAVAILABLE;
    note_options_store_busy();
    return SUMMARY_BUSY;
}

// What the reads found, kept while the store's files do not change: a run
// start reads about twenty options, and a server starts a run per request.
// The stamp is taken at most once in a check scope, else at every read.
struct KeptOption {
    std::string section;
    std::string name;
    bool found;
    int32_t number;
};

struct OptionMemory {
    std::mutex mutex;
    bool trusted = false;  // stamp settled and entries read since it was taken
    uint64_t generation = 0;  // counts the times the entries were dropped
    int slot[kExecOptionCount];  // the entry of each ExecOptions option; -1: none yet
    OptionMemory() { forget_slots(); }
    void forget_slots() {
        for (int& i : slot) i = -1;
    }
    platform::HiveStamp stamp;
    std::vector<KeptOption> entries;
};

OptionMemory& option_memory() {
    static OptionMemory* memory = new OptionMemory;  // used until the process ends
    return *memory;
}

thread_local int check_scopes = 0;         // OptionsCheckScope depth on this thread
thread_local bool checked_in_scope = false;

// Drops what is kept when the store changed; under the memory's mutex.
void check_store(OptionMemory& m) {
    if (check_scopes > 0 && checked_in_scope) return;
    platform::HiveStamp now = platform::hive_stamp(platform::Hive::CurrentUser);
    if (!m.trusted || !(now == m.stamp)) {
        m.entries.clear();
        m.forget_slots();
        ++m.generation;
        m.trusted = now.settled;
        m.stamp = std::move(now);
    }
    if (check_scopes > 0) checked_in_scope = true;
}

const KeptOption* kept(OptionMemory& m, std::string_view section, std::string_view name) {
    for (const KeptOption& e : m.entries)
        if (e.name == name && e.section == section) return &e;
    return nullptr;
}

const char* section_name(const char* section) { return section && *section ? section : kExecOptionsSection; }

// The entry kept for a name, found by its ExecOption when it has one.
constexpr int kNoStoreSlot = -2;  // slot: read while there was no database

const KeptOption* kept_option(OptionMemory& m, const char* section, const char* name, int option) {
    static const KeptOption not_stored{{}, {}, false, 0};
    if (option >= 0 && m.slot[option] == kNoStoreSlot) return &not_stored;
    if (option >= 0 && m.slot[option] >= 0) return &m.entries[size_t(m.slot[option])];
    const KeptOption* e = kept(m, section, name);
    if (e && option >= 0) m.slot[option] = int(e - m.entries.data());
    return e;
}

// The options of one section, each as kept or else read (one opening of the
// key for all those read). options, when given, are their ExecOptions.
void read_section(const char* section, const char* const* names, const int32_t* defaults, int count,
                  int32_t* values, const int* options = nullptr) {
    OptionMemory& m = option_memory();
    bool missing[kExecOptionCount + 1];
    int misses = 0;
    uint64_t generation;
    platform::HiveStamp stamp;  // the files as the kept entries know them
    bool no_store;
    {
        std::lock_guard<std::mutex> guard(m.mutex);
        if (!options_store_resting()) check_store(m);
        for (int i = 0; i < count; ++i) {
            const KeptOption* e =
                m.trusted ? kept_option(m, section, names[i], options ? options[i] : -1) : nullptr;
            missing[i] = !e;
            values[i] = e && e->found ? e->number : defaults[i];
            if (!e) ++misses;
        }
        generation = m.generation;
        if (misses > 0) stamp = m.stamp;
        // No database: every value reads as missing, with no store to open.
        no_store = m.trusted && m.stamp.parts[0][0] == 0 && m.stamp.parts[1][0] == 0;
    }
    if (misses == 0) return;
    if (no_store) {
        // Defaults, and the ExecOptions remembered as such without an entry.
        if (!options) return;
        std::lock_guard<std::mutex> guard(m.mutex);
        if (m.trusted && m.generation == generation)
            for (int i = 0; i < count; ++i)
                if (missing[i]) m.slot[options[i]] = kNoStoreSlot;
        return;
    }
    // Read outside the mutex: the store may wait for another process's lock.
    std::vector<KeptOption> read;
    std::vector<int> read_options;
    read.reserve(size_t(misses));
    platform::KeySummary summary;
    bool summarised = false;
    if (std::string_view(section) == kExecOptionsSection) {
        switch (summary_of_exec_options(stamp, &summary)) {
        case SUMMARY_ANSWERS: summarised = true; break;
        case SUMMARY_BUSY: return;  // defaults, not kept
        case SUMMARY_UNAVAILABLE: break;
        }
    }
    platform::SettingsKey key;
    if (!summarised && !open_section(section, &key)) {
        if (options_store_resting()) return;  // defaults, not kept
        key = platform::SettingsKey();
    }
    for (int i = 0; i < count; ++i) {
        if (!missing[i]) continue;
        bool found = false;
        int32_t number = 0;
        if (summarised) {
            const platform::SettingsValue* value = summary.find(names[i]);
            found = value && option_number(*value, &number);
        } else if (key.is_open() && !read_from(key, names[i], &found, &number)) {
            return;  // store busy
        }
        if (found) values[i] = number;
        read.push_back({section, names[i], found, number});
        read_options.push_back(options ? options[i] : -1);
    }
    if (summarised) {
        // The summary holds every option: keep them all, not only those asked for.
        for (int o = 0; o < kExecOptionCount; ++o) {
            int32_t number = 0;
            const platform::SettingsValue* value = summary.find(ExecOptionTable[o].name);
            bool found = value && option_number(*value, &number);
            read.push_back({section, ExecOptionTable[o].name, found, number});
            read_options.push_back(o);
        }
    }
    std::lock_guard<std::mutex> guard(m.mutex);
    // Kept only when no newer look at the files came meanwhile.
    if (!m.trusted || m.generation != generation) return;
    if (m.entries.empty()) m.entries.reserve(2 * kExecOptionCount);
    for (size_t k = 0; k < read.size(); ++k) {
        if (kept(m, read[k].section, read[k].name)) continue;
        if (read_options[k] >= 0) m.slot[read_options[k]] = int(m.entries.size());
        m.entries.push_back(std::move(read[k]));
    }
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
    const char* names[1] = {name ? name : ""};
    int32_t value;
    read_section(section_name(section), names, &default_value, 1, &value);
    return value;
}

int32_t read_exec_option(ExecOption option) {
    const ExecOptionEntry& entry = ExecOptionTable[option];
    const int options[1] = {option};
    int32_t value;
    read_section(kExecOptionsSection, &entry.name, &entry.default_value, 1, &value, options);
    return value;
}

bool sixteen_bit_object_setting() { return read_exec_option(OPTION_16BIT_OBJECT) != 0; }

void read_exec_options(int32_t values[kExecOptionCount]) {
    const char* names[kExecOptionCount];
    int32_t defaults[kExecOptionCount];
    int options[kExecOptionCount];
    for (int i = 0; i < kExecOptionCount; ++i) {
        names[i] = ExecOptionTable[i].name;
        defaults[i] = ExecOptionTable[i].default_value;
        options[i] = i;
    }
    read_section(kExecOptionsSection, names, defaults, kExecOptionCount, values, options);
}

OptionsCheckScope::OptionsCheckScope() : outer_checked_(checked_in_scope) {
    ++check_scopes;
    checked_in_scope = false;
}

OptionsCheckScope::~OptionsCheckScope() {
    --check_scopes;
    checked_in_scope = outer_checked_;
}
