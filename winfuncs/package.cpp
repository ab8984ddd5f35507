// The package's shared services: its lock, argument and number helpers,
// results, variable-pool access, settings and the profile directory (see
// package.h).
#include "winfuncs/package.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/settings_store.h"
#include "platform/settings_summary.h"
#include "platform/user_directories.h"

namespace fendel {

namespace {

constexpr char kExecOptionsKey[] = "Software\\Zendrik\\Rexx\\ExecOptions";
constexpr char kIniFileName[] = "ORVAN.INI";

// Storage the variable pool handed out, freed on every path; length is the
// length of the text in it (the pool reports it apart from the storage).
struct PoolText {
    RXSTRING text{0, nullptr};
    ULONG length = 0;
    ~PoolText() {
        if (text.strptr) RexxFreeMemory(text.strptr);
    }
    std::string str() const {
        return text.strptr ? std::string(text.strptr, std::min<ULONG>(length, text.strlength)) : std::string();
    }
};

}  // namespace

std::recursive_mutex& package_lock() {
    static std::recursive_mutex lock;
    return lock;
}

std::string_view argument(ULONG argc, const RXSTRING* args, size_t index) {
    if (!args || index >= argc || !args[index].strptr) return {};
    return std::string_view(args[index].strptr, args[index].strlength);
}

bool argument_given(ULONG argc, const RXSTRING* args, size_t index) {
    return args && index < argc && args[index].strptr;
}

std::string argument_cut(ULONG argc, const RXSTRING* args, size_t index, size_t limit) {
    return std::string(argument(argc, args, index).substr(0, limit));
}

bool argument_within(ULONG argc, const RXSTRING* args, size_t index, size_t limit, std::string* out) {
    std::string_view text = argument(argc, args, index);
    if (text.size() > limit) return false;
    out->assign(text);
    return true;
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool same_caseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool begins_caseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_caseless(text.substr(0, prefix.size()), prefix);
}

long leading_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long magnitude = 0;
    const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = unsigned(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative) return long(magnitude);
    return magnitude == limit ? LONG_MIN : -long(magnitude);
}

bool set_result(PRXSTRING result, std::string_view text) {
    if (!result) return false;
    if (result->strptr && text.size() <= result->strlength) {
        if (!text.empty()) std::memcpy(result->strptr, text.data(), text.size());
        result->strlength = text.size();
        return true;
    }
    auto* storage = static_cast<char*>(RexxAllocateMemory(ULONG(text.size() + 1)));
    if (!storage) {
        result->strlength = 0;
        return false;
    }
    std::memcpy(storage, text.data(), text.size());
    storage[text.size()] = '\0';
    result->strptr = storage;
    result->strlength = text.size();
    return true;
}

ULONG set_variable(std::string_view name, std::string_view value) {
    SHVBLOCK block{};
    block.shvcode = RXSHV_SYSET;
    block.shvname = {name.size(), const_cast<char*>(name.data())};
    block.shvvalue = {value.size(), const_cast<char*>(value.data())};
    return RexxVariablePool(&block);
}

ULONG fetch_variable(std::string_view name, size_t capacity, std::string* value) {
    std::string buffer(capacity, '\0');
    SHVBLOCK block{};
    block.shvcode = RXSHV_SYFET;
    block.shvname = {name.size(), const_cast<char*>(name.data())};
    block.shvvalue = {capacity, buffer.data()};
    ULONG rc = RexxVariablePool(&block);
    if (set_variable_ok(rc)) {
        value->assign(buffer.data(), std::min<size_t>(block.shvvaluelen, capacity));
    } else {
        value->assign((rc & RXSHV_TRUNC) ? kTruncatedValue : "");
    }
    return rc;
}

ULONG next_variable(std::string* name, std::string* value, bool* last) {
    PoolText n, v;
    SHVBLOCK block{};
    block.shvcode = RXSHV_NEXTV;
    ULONG rc = RexxVariablePool(&block);
    n.text = block.shvname;
    n.length = block.shvnamelen;
    v.text = block.shvvalue;
    v.length = block.shvvaluelen;
    *last = (block.shvret & RXSHV_LVAR) != 0;
    *name = n.str();
    *value = v.str();
    return rc;
}

// The number of an ExecOptions value, or fallback for a type without one.
static long option_number(const platform::SettingsValue& value, long fallback) {
    if (auto number = platform::dword_value(value)) return long(*number);
    if (value.type == platform::kRegSz || value.type == platform::kRegExpandSz) {
        std::string_view text(value.data);
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        return leading_number(text);
    }
    return fallback;
}

long exec_option(std::string_view name, long fallback) {
    // The summary beside the store answers without opening the database
    // while the store is unchanged; else the key is read from the store.
    platform::KeySummary summary;
    if (!platform::read_key_summary(platform::Hive::CurrentUser, kExecOptionsKey, &summary) &&
        platform::refresh_key_summary(platform::Hive::CurrentUser, kExecOptionsKey, &summary) !=
            platform::kErrorSuccess)
        return fallback;
    const platform::SettingsValue* value = summary.find(name);
    return value ? option_number(*value, fallback) : fallback;
}

const std::string& profile_directory() {
    static const std::string directory = [] {
        std::string windows = platform::config_home() + "/zendrik";
        return exec_option("IniFileInWinDir", 0) != 0 ? windows : windows + "/fendel";
    }();
    return directory;
}

std::string profile_file() { return profile_directory() + "/" + kIniFileName; }

}  // namespace fendel
