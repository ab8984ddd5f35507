// The registry functions (entry RxRegistryFuncs): a REXX program walks and
// changes the settings store through one process-wide current key.
//
// Failures are result texts (the messages of messages.cpp with the store's
// error code), never REXX errors; the program compares the result with "0".
// The state is shared by every program of the process and guarded by this
// group's own mutex, so programs on several threads move one current key
// without tearing it. Replacing the current key closes the one it replaces
// (keys are closed when their last handle ends).
//
// Names are never cut: a key name with a part longer than the store takes,
// or a value name longer than the store takes, is refused with the
// operation's message and code 206.
#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/settings_store.h"
#include "winfuncs/package.h"

namespace fendel {

namespace {

constexpr char kGroupName[] = "RxRegistryFunctions()";
constexpr char kDefaultRoot[] = "HKEY_CURRENT_USER";
constexpr char kLocalMachine[] = "HKEY_LOCAL_MACHINE";
constexpr char kUsers[] = "HKEY_USERS";
constexpr long kRpcServerUnavailable = 1722;
constexpr long kRemoteNotAvailable = 51;
constexpr long kInvalidComputerName = 1210;
constexpr int kAnyCount = -1;

struct RegistryState {
    std::optional<platform::Hive> root;
    platform::SettingsKey root_key;
    platform::SettingsKey current;  // not open: no current key
    platform::SettingsKey remote;
    std::string current_name;
    std::string current_path;
    uint32_t value_index = 0;
    uint32_t subkey_index = 0;
};

std::mutex state_mutex;
RegistryState state;

// Whether every part of a key path fits the store's limit for one name.
bool key_parts_fit(std::string_view key) {
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end - start > platform::kMaxKeyNameChars) return false;
        start = end + 1;
    }
    return true;
}

void reset_indexes() {
    state.value_index = 0;
    state.subkey_index = 0;
}

void open_root(std::string_view text) {
    std::optional<platform::Hive> hive = platform::hive_from_name(text);
    state.remote = {};
    state.root = hive.value_or(platform::Hive::CurrentUser);
    state.root_key = {};
    platform::open_hive(*state.root, &state.root_key);
    state.current = state.root_key;
    state.current_name = hive ? std::string(text) : kDefaultRoot;
    state.current_path = state.current_name;
    reset_indexes();
}

// The key text relative to the current key: a leading copy of the current
// key name is dropped when it ends the text or a "\" follows it.
std::string_view relative_key(std::string_view key) {
    const std::string& name = state.current_name;
    if (name.empty() || key.size() < name.size() || !same_caseless(key.substr(0, name.size()), name)) return key;
    if (key.size() == name.size()) return {};
    if (key[name.size()] != '\\') return key;
    return key.substr(name.size() + 1);
}

using Result = std::string;

Result registry_open_root(ULONG argc, const RXSTRING* args) {
    open_root(argument(argc, args, 0));
    return "0";
}

Result registry_connect(ULONG argc, const RXSTRING* args) {
    std::string computer(argument(argc, args, 0));
    std::string root_text(argument(argc, args, 1));
    state.current = {};
    platform::Hive hive;
    if (root_text.empty() || same_caseless(root_text, kLocalMachine)) hive = platform::Hive::LocalMachine;
    else if (same_caseless(root_text, kUsers)) hive = platform::Hive::Users;
    else return message(MSG_NOT_ROOT_KEY, root_text.c_str());
    platform::SettingsKey key;
    long rc = platform::connect_hive(computer, hive, &key);
    // The store serves this computer only: another one answers as a
    // computer whose remote registry service does not run.
    if (rc == kRemoteNotAvailable) rc = kRpcServerUnavailable;
    if (rc == kRemoteNotAvailable || rc == kInvalidComputerName || rc == kRpcServerUnavailable)
        return message(MSG_COMPUTER_UNAVAILABLE, computer.c_str(), rc);
    if (rc != 0)
        return message(MSG_CONNECT_FAILED, root_text.empty() ? kLocalMachine : root_text.c_str(), computer.c_str(), rc);
    state.remote = key;
    state.current = key;
    if (!root_text.empty()) {
        state.current_name = root_text;
        state.current_path = root_text;
        reset_indexes();
    }
    return "0";
}

// RegistryOpenKey and RegistryCreateKey.
Result open_or_create(ULONG argc, const RXSTRING* args, bool create) {
    if (!state.current.is_open()) open_root(kDefaultRoot);
    std::string given(argument(argc, args, 0));
    std::string relative(relative_key(given));
    long rc;
    platform::SettingsKey key;
    if (!key_parts_fit(relative)) rc = kErrorNameTooLong;
    else rc = create ? platform::create_key(state.current, relative, &key) : platform::open_key(state.current, relative, &key);
    if (rc != 0) {
        if (!create && rc == platform::kErrorFileNotFound) return std::string(message_text(MSG_KEY_MISSING));
        return message(create ? MSG_CREATE_KEY_FAILED : MSG_OPEN_KEY_FAILED, given.c_str(),
                       state.current_name.c_str(), rc);
    }
    state.current = key;
    if (!relative.empty()) {
        state.current_name = relative;
        state.current_path += "\\" + relative;
    }
    reset_indexes();
    return "0";
}

Result registry_open_key(ULONG argc, const RXSTRING* args) { return open_or_create(argc, args, false); }
Result registry_create_key(ULONG argc, const RXSTRING* args) {
    if (argc == 0) return std::string(message_text(MSG_WRONG_ARG_COUNT));
    return open_or_create(argc, args, true);
}

// RegistryEnumValues and RegistryEnumSubKeys: the next name, or "0" at the
// end, after which the next call starts again.
Result enumerate(bool values) {
    if (!state.current.is_open()) {
        state.root = platform::Hive::CurrentUser;
        state.root_key = {};
        platform::open_hive(*state.root, &state.root_key);
        state.current = state.root_key;
    }
    uint32_t& index = values ? state.value_index : state.subkey_index;
    platform::SettingsKeyInfo info;
    std::string name;
    if (platform::query_key_info(state.current, &info) == 0 && index < (values ? info.values : info.subkeys) &&
        (values ? platform::enum_value(state.current, index, &name, nullptr)
                : platform::enum_key(state.current, index, &name)) == 0) {
        ++index;
        return name;
    }
    index = 0;
    return "0";
}

Result registry_enum_values(ULONG, const RXSTRING*) { return enumerate(true); }
Result registry_enum_subkeys(ULONG, const RXSTRING*) { return enumerate(false); }

std::string hex_pairs(std::string_view data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Result registry_query_value(ULONG argc, const RXSTRING* args) {
    if (!state.current.is_open()) return std::string(message_text(MSG_NO_KEY_OPEN));
    std::string name(argument(argc, args, 0));
    platform::SettingsValue value;
    long rc = name.size() > platform::kMaxValueNameChars ? kErrorNameTooLong
                                                          : platform::query_value(state.current, name, &value);
    if (rc == platform::kErrorFileNotFound) return std::string(message_text(MSG_VALUE_MISSING));
    if (rc != 0) return message(MSG_GET_VALUE_FAILED, name.c_str(), state.current_name.c_str(), rc);
    std::string_view data = value.data;
    switch (value.type) {
    case platform::kRegNone: return "";
    case platform::kRegSz:
    case platform::kRegExpandSz:
    case platform::kRegMultiSz:
        if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
        return std::string(data);
    case platform::kRegDword:
        if (auto number = platform::dword_value(value)) return std::to_string(*number);
        return hex_pairs(data);
    case platform::kRegBinary: return hex_pairs(data);
    default: return data.empty() ? "" : "0";
    }
}

Result registry_set_value(ULONG argc, const RXSTRING* args) {
    if (!state.current.is_open()) return std::string(message_text(MSG_NO_KEY_OPEN));
    std::string name(argument(argc, args, 0));
    std::string_view text = argument(argc, args, 1);
    std::string type_text(argument(argc, args, 2));
    uint32_t type;
    std::string data;
    if (type_text.empty() || same_caseless(type_text, "String") || same_caseless(type_text, "REG_SZ")) {
        type = platform::kRegSz;
        data.assign(text);
        data += '\0';
    } else if (same_caseless(type_text, "REG_DWORD") || same_caseless(type_text, "DWORD")) {
        type = platform::kRegDword;
        data = platform::dword_data(uint32_t(leading_number(text)));
    } else if (same_caseless(type_text, "Binary") || same_caseless(type_text, "REG_BINARY")) {
        type = platform::kRegBinary;
        data = platform::dword_data(uint32_t(leading_number(text)));
    } else {
        return message(MSG_TYPE_UNSUPPORTED, type_text.c_str());
    }
    long rc = name.size() > platform::kMaxValueNameChars ? kErrorNameTooLong
                                                          : platform::set_value(state.current, name, type, data);
    if (rc != 0) return message(MSG_SET_VALUE_FAILED, name.c_str(), state.current_name.c_str(), rc);
    return "0";
}

Result registry_current_key(ULONG, const RXSTRING*) {
    return state.current.is_open() ? state.current_name : "0";
}

Result registry_current_key_path(ULONG, const RXSTRING*) {
    return state.current.is_open() ? state.current_path : "0";
}

Result registry_close(ULONG, const RXSTRING*) {
    state.current = {};
    state.remote = {};
    reset_indexes();
    return "0";
}

Result registry_flush(ULONG, const RXSTRING*) {
    platform::flush_key(state.remote.is_open() ? state.remote : state.root_key);
    return "0";
}

Result show_current_user(ULONG, const RXSTRING*) {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::string user;
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) user = found->pw_name;
    else user = std::to_string(getuid());
    return std::string(host) + "\\" + user + "\n";
}

struct Operation {
    const char* name;
    int min_args, max_args;  // kAnyCount: not checked
    Result (*run)(ULONG argc, const RXSTRING* args);
};

constexpr Operation kOperations[] = {
    {"RegistryConnect", 1, 2, registry_connect},
    {"RegistryOpenRoot", 1, 1, registry_open_root},
    {"RegistryOpenKey", 1, 1, registry_open_key},
    {"RegistryEnumSubKeys", kAnyCount, kAnyCount, registry_enum_subkeys},
    {"RegistryEnumValues", kAnyCount, kAnyCount, registry_enum_values},
    {"RegistryQueryValue", 1, 1, registry_query_value},
    {"RegistrySetValue", 2, 3, registry_set_value},
    {"RegistryCreateKey", kAnyCount, kAnyCount, registry_create_key},
    {"RegistryCurrentKey", kAnyCount, kAnyCount, registry_current_key},
    {"RegistryCurrentKeyPath", kAnyCount, kAnyCount, registry_current_key_path},
    {"RegistryClose", kAnyCount, kAnyCount, registry_close},
    {"RegistryFlush", 0, 0, registry_flush},
    {"ShowCurrentUser", kAnyCount, kAnyCount, show_current_user},
};

}  // namespace

}  // namespace fendel

FENDEL_EXPORT ULONG RxRegistryFuncs(PUCHAR name, ULONG argc, PRXSTRING args, PSZ, PRXSTRING result) {
    using namespace fendel;
    try {
        std::string_view called = name ? reinterpret_cast<const char*>(name) : "";
        const Operation* op = nullptr;
        for (const Operation& o : kOperations)
            if (same_caseless(called, o.name)) op = &o;
        if (!op) return set_result(result, message(MSG_UNKNOWN_FUNCTION, kGroupName)) ? kEntryOk : kEntryFailed;
        if (op->min_args != kAnyCount && (argc < ULONG(op->min_args) || argc > ULONG(op->max_args)))
            return set_result(result, message_text(MSG_WRONG_ARG_COUNT)) ? kEntryOk : kEntryFailed;
        std::string text;
        {
            std::lock_guard<std::mutex> hold(state_mutex);
            text = op->run(argc, args);
        }
        return set_result(result, text) ? kEntryOk : kEntryFailed;
    } catch (...) {
        return kEntryFailed;
    }
}
