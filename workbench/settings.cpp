// Settings of the workbench over the platform's settings store.
#include "workbench/settings.h"

#include <cstdlib>

#include "platform/settings_store.h"

namespace orvane {
namespace {

// Reads and writes single values under one section key of the current user's store. Both readers
// go through query, which opens the key and fetches the value, and then convert by the value's
// type; whatever cannot be converted becomes the caller's default. Writing has one path, because
// numbers are turned into text first.
constexpr const char* kKeyPrefix = "Software\\Zendrik\\Rexx\\";
constexpr size_t kTextLimit = 4096;  // longest setting text the workbench reads

bool query(const char* section, const char* name, platform::SettingsValue* value) {
    platform::SettingsKey key;
    std::string path = std::string(kKeyPrefix) + section;
    if (platform::open_key(platform::Hive::CurrentUser, path, &key) != platform::kErrorSuccess) return false;
    int rc = platform::query_value(key, name, value, kTextLimit);
    // A value longer than kTextLimit is reported as more data and still counts as read.
    return rc == platform::kErrorSuccess || rc == platform::kErrorMoreData;
}

// The leading decimal number of a text, as the engine reads text options.
bool leading_number(const std::string& text, int32_t* out) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    // strtoll stops at the first character that is not part of the number, so "12abc" gives 12.
    // When `end` has not moved there were no digits, and the caller's default applies.
    char* end = nullptr;
    long long n = std::strtoll(p, &end, 10);
    if (end == p) return false;
    // Clamping comes before the narrowing cast, so "3000000000" becomes 2147483647 instead of
    // wrapping to a negative number.
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    *out = int32_t(n);
    return true;
}

}  // namespace

int32_t read_number(const char* section, const char* name, int32_t default_value) {
    platform::SettingsValue value;
    if (!query(section, name, &value)) return default_value;
    if (value.type == platform::kRegDword) {
        auto n = platform::dword_value(value);
        return n ? int32_t(*n) : default_value;
    }
    int32_t n = default_value;
    if (value.type == platform::kRegSz && leading_number(value.data, &n)) return n;
    return default_value;
}

std::string read_text(const char* section, const char* name, const std::string& default_value) {
    platform::SettingsValue value;
    if (!query(section, name, &value)) return default_value;
    if (value.type == platform::kRegDword) {
        auto n = platform::dword_value(value);
        return n ? std::to_string(int32_t(*n)) : default_value;
    }
    if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz) return default_value;
    std::string text = value.data;
    // Stored text may carry an ending zero as data; the text is cut at the first one so it does
    // not become part of the string.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

bool write_text(const char* section, const char* name, const std::string& text) {
    platform::SettingsKey key;
    std::string path = std::string(kKeyPrefix) + section;
    // create_key is used here where query uses open_key, so a first write works in a section that
    // does not exist yet, while reading never adds keys.
    if (platform::create_key(platform::Hive::CurrentUser, path, &key) != platform::kErrorSuccess) return false;
    return platform::set_value(key, name, platform::kRegSz, text) == platform::kErrorSuccess;
}

bool write_number(const char* section, const char* name, int32_t value) {
    return write_text(section, name, std::to_string(value));
}

}  // namespace orvane
