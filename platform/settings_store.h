// The settings store: a tree of keys holding typed, named values, kept in one
// SQLite database per hive.
//
// Each of the four hives (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_CLASSES_ROOT, HKEY_USERS) is the file "<hive name>.db" in the settings
// directory: $ZENDRIK_REGISTRY_DIR, else ${XDG_CONFIG_HOME:-~/.config}/
// zendrik/registry/, made with mode 0700 when first written. Key paths use
// "\" between names (empty names are skipped). Key and value names compare
// without regard to ASCII case and keep the case they were created with.
// Values enumerate in creation order (setting an existing value keeps its
// place), subkeys in case-blind name order.
//
// Several threads and processes may use one hive at once: the database runs
// in WAL mode so readers never wait, every change is one immediate
// transaction, and a writer waits for another. Each operation waits for a
// lock of another process kSettingsBusyMillis in all, however many
// statements it runs, and then fails with kErrorBusy. Reading never creates
// a file; a hive with no file reads as empty.
//
// Every operation returns 0 or one of the error codes below, numbered as the
// system the settings first lived in numbers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Result codes.
constexpr int kErrorSuccess = 0;
constexpr int kErrorFileNotFound = 2;       // no such key or value
constexpr int kErrorAccessDenied = 5;       // store not writable; deleting a key that has subkeys or a hive root
constexpr int kErrorInvalidHandle = 6;      // the key handle is not open
constexpr int kErrorOutOfMemory = 8;
constexpr int kErrorRemoteNotAvailable = 51;  // another computer was named
constexpr int kErrorInvalidParameter = 87;  // bad name, type or data
constexpr int kErrorBusy = 170;             // another writer held the hive too long
constexpr int kErrorMoreData = 234;         // value larger than the caller's limit
constexpr int kErrorNoMoreItems = 259;      // enumeration index past the end
constexpr int kErrorRegistryCorrupt = 1015;  // the database file is damaged or not a database
constexpr int kErrorRegistryIoFailed = 1016;  // any other failure of the database
constexpr int kErrorKeyDeleted = 1018;      // the open key was deleted meanwhile

// Value types.
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;  // exactly 4 bytes, little-endian
constexpr uint32_t kRegMultiSz = 7;

// Limits.
constexpr size_t kMaxKeyNameChars = 255;      // one key name
constexpr size_t kMaxValueNameChars = 16383;  // one value name
constexpr size_t kMaxValueBytes = 64u << 20;  // one value's data
constexpr int kMaxKeyDepth = 512;             // names in a key path
constexpr int kSettingsBusyMillis = 5000;

enum class Hive { CurrentUser, LocalMachine, ClassesRoot, Users };

// Bounds the settings operations this thread makes inside its scope to one
// deadline, millis from now, shared by all of them (an enclosing scope's
// deadline holds when there is one). A component that reads a few settings
// while starting, after its host has already waited for a locked store,
// uses a short limit here so the start is not stalled a second time.
class SettingsWaitLimit {
public:
    explicit SettingsWaitLimit(int millis);
    ~SettingsWaitLimit();
    SettingsWaitLimit(const SettingsWaitLimit&) = delete;
    SettingsWaitLimit& operator=(const SettingsWaitLimit&) = delete;

private:
    bool outermost_;
};


// "HKEY_CURRENT_USER" and so on.
const char* hive_name(Hive hive);
// The hive named by its full name (any case); nullopt for any other text.
std::optional<Hive> hive_from_name(std::string_view name);
// The settings directory (see above); not created by this call.
std::string settings_directory();

// A cheap change check for readers that keep what they read: the identity,
// size and modification time of a hive's database and of its write-ahead log
// (which takes every write first). Equal stamps taken at two moments mean no
// write in between when the earlier one is settled: its files' last change
// was long enough before it that a later write cannot carry the same
// modification time on any file system's clock resolution.
struct HiveStamp {
    std::string file;  // the database's path: the settings directory may move
    int64_t parts[2][4] = {};  // database, log: inode, size, mtime seconds, nanoseconds
    bool settled = false;
    bool operator==(const HiveStamp& other) const;
};
HiveStamp hive_stamp(Hive hive);

struct HiveStore;  // one open database

// An open key: cheap to copy, closed when the last copy ends. A
// default-constructed key is not open (kErrorInvalidHandle).
class SettingsKey {
public:
    SettingsKey() = default;
    bool is_open() const { return hive_file_.size() != 0; }
    Hive hive() const { return hive_; }
    // Key path below the hive root as created ("" for the root itself).
    const std::string& path() const { return path_; }

private:
    friend struct SettingsAccess;
    Hive hive_ = Hive::CurrentUser;
    std::string hive_file_;
    int64_t id_ = 0;
    std::string path_;
    std::shared_ptr<HiveStore> store_;  // null while the hive has no file
};

struct SettingsValue {
    uint32_t type = kRegNone;
    std::string data;  // the bytes as stored
};

struct SettingsKeyInfo {
    uint32_t subkeys = 0;
    uint32_t values = 0;
    uint32_t max_subkey_name = 0;  // longest subkey name, in bytes
    uint32_t max_value_name = 0;   // longest value name, in bytes
    uint32_t max_value_data = 0;   // largest value's data, in bytes
};

// The root key of a hive (always succeeds unless the directory is unusable).
int open_hive(Hive hive, SettingsKey* out);
// A hive of a named computer: an empty name or this machine's host name gives
// the local hive, any other kErrorRemoteNotAvailable.
int connect_hive(std::string_view computer, Hive hive, SettingsKey* out);

// Opens an existing key below parent (an empty subkey opens parent again).
int open_key(const SettingsKey& parent, std::string_view subkey, SettingsKey* out);
int open_key(Hive hive, std::string_view subkey, SettingsKey* out);
// Opens the key, creating it and any missing keys on the way; *created, when
// given, tells whether the last key is new.
int create_key(const SettingsKey& parent, std::string_view subkey, SettingsKey* out, bool* created = nullptr);
int create_key(Hive hive, std::string_view subkey, SettingsKey* out, bool* created = nullptr);
// Deletes the key below parent (empty subkey: parent itself) with its values.
// delete_key refuses a key that has subkeys (kErrorAccessDenied); delete_tree
// deletes the whole subtree. A hive root is never deleted.
int delete_key(const SettingsKey& parent, std::string_view subkey);
int delete_tree(const SettingsKey& parent, std::string_view subkey);

// The empty name is the key's default value.
int set_value(const SettingsKey& key, std::string_view name, uint32_t type, std::string_view data);
// Reads a value. When its data is longer than max_bytes the result is
// kErrorMoreData with out->type set and out->data holding the first max_bytes
// bytes; the full size is then query_value without a limit.
int query_value(const SettingsKey& key, std::string_view name, SettingsValue* out,
                size_t max_bytes = SIZE_MAX);
int delete_value(const SettingsKey& key, std::string_view name);

// The index-th value or subkey (from 0); kErrorNoMoreItems past the end.
// value may be null when only the name is wanted.
int enum_value(const SettingsKey& key, uint32_t index, std::string* name, SettingsValue* value);
int enum_key(const SettingsKey& key, uint32_t index, std::string* name);
int query_key_info(const SettingsKey& key, SettingsKeyInfo* out);
// Writes everything committed so far into the database file itself.
int flush_key(const SettingsKey& key);

// Data helpers for the typed values.
std::string dword_data(uint32_t number);
std::optional<uint32_t> dword_value(const SettingsValue& value);  // nullopt unless REG_DWORD of 4 bytes
// REG_MULTI_SZ data: each text with a NUL after it, then one more NUL.
std::string multi_sz_data(const std::vector<std::string>& texts);
std::vector<std::string> multi_sz_texts(std::string_view data);

}  // namespace platform
