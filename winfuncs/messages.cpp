// The package's message table: the texts the functions hand back as results,
// looked up by number.
#include <cstdarg>
#include <cstdio>

#include "winfuncs/package.h"

namespace fendel {

namespace {

struct MessageEntry {
    int id;
    const char* text;
};

// Ordered by id.
constexpr MessageEntry kMessages[] = {
    {MSG_POOL_NOT_FOUND, "ORV304: Variable Pool interface not found, RC = %i."},
    {MSG_POOL_FAILED, "ORV305: Variable Pool interface call failed with RC = %i."},
    {MSG_UNKNOWN_FUNCTION, "Error: Unknown external function name at entry to %s. (ORV308)"},
    {MSG_SPAWN_NO_PROGRAM, "ORV310: Spawn External Function Called with no program name (0 args)."},
    {MSG_NO_PARENT_KEY, "Error: Parent or root key must first be open, use RegistryOpenRoot() function. (Orv312)"},
    {MSG_NO_KEY_OPEN,
     "Error: Key must first be opened with RegistryOpenKey() and/or RegistryOpenRoot() functions. (Orv313)"},
    {MSG_NOT_ROOT_KEY, "Error: %s is not a Registry root key name. (ORV314)"},
    {MSG_OPEN_KEY_FAILED, "Error: RegOpenKey() for %s under key %s failed, code %ld. (ORV315)"},
    {MSG_ENUM_VALUE_FAILED, "Error: RegEnumValue() for key %s failed, code %ld. (ORV316)"},
    {MSG_CREATE_KEY_FAILED, "Error: RegCreateKey() for %s under key %s failed, code %ld. (ORV317)"},
    {MSG_SET_VALUE_FAILED, "Error: RegSetValue() for %s under key %s failed, code %ld. (ORV318)"},
    {MSG_GET_VALUE_FAILED, "Error: RegGetValue() for %s under key %s failed, code %ld. (ORV319)"},
    {MSG_KEY_MISSING, "Error: Registry Key does not exist, RegOpenKeyEx() returned 2. (ORV320)"},
    {MSG_VALUE_MISSING, "Error: Registry Value does not exist, RegQueryValueEx() returned 2. (ORV321)"},
    {MSG_CONNECT_FAILED, "Error: RegConnectRegistry() for %s key on computer %s failed, code %ld. (ORV322)"},
    {MSG_COMPUTER_UNAVAILABLE, "Error: RegConnectRegistry() computer name %s unavailable, code %ld. (ORV322)"},
    {MSG_TYPE_UNSUPPORTED, "Error: Registry SetValue type '%s' not supported (ORV324)."},
    {MSG_OPEN_EVENT_LOG_FAILED, "Error: OpenEventLog failed with error code %ld (ORV330)."},
    {MSG_BACKUP_EVENT_LOG_FAILED, "Error: BackupEventLog failed with error \"%s\" (ORV331)."},
    {MSG_CLEAR_EVENT_LOG_FAILED, "Error: ClearEventLog failed with error \"%s\" (ORV332)."},
    {MSG_WRONG_ARG_COUNT, "Error: Wrong arg count. (ORV399)"},
    {MSG_WAIT_FAILED,
     "Error: WaitForSingleObject() for completion of created process failed with error %lu. (ORV404)."},
};

}  // namespace

std::string_view message_text(int id) {
    for (const MessageEntry& m : kMessages)
        if (m.id == id) return m.text;
    return {};
}

std::string message(int id, ...) {
    std::string_view format = message_text(id);
    if (format.empty()) return {};
    va_list args, again;
    va_start(args, id);
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format.data(), args);
    va_end(args);
    std::string text;
    if (n > 0) {
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format.data(), again);
        text.resize(size_t(n));
    }
    va_end(again);
    return text;
}

}  // namespace fendel
