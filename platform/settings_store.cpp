// The settings store over SQLite.
//
// A hive database holds two tables:
//   keys(id, parent, name)   the tree; row 1 is the hive root (no parent);
//                            ids are never reused, so a handle to a deleted
//                            key cannot come to name a new one
//   vals(id, key, name, type, data)   values; id gives the creation order
// Names carry the NOCASE collation, so the unique indexes make lookups
// case-blind while the rows keep the case they were written with.
//
// Each process keeps one connection per hive file, shared by all its handles
// and serialised by the connection's own mutex. A child made by fork never
// uses (or closes) its parent's connections: it opens its own.
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/environment.h"
#include "platform/sqlite_library.h"
#include "platform/user_directories.h"

namespace platform {

// Keeps a tree of keys and typed values in one SQLite file per hive. A SettingsKey carries its
// hive file, a row id and perhaps a HiveStore; an operation on a key asks SettingsAccess::store
// for this process's connection, locks its mutex and runs cached Statements by row id. Reading a
// hive that has no file works as on an empty one, while create_key and set_value make the file.
// Changes to keys and values run inside in_transaction, so they land whole or not at all. SQLite
// results pass through map_sqlite_error, and miss tells a deleted key from a missing entry.
constexpr int64_t kRootKeyId = 1;
constexpr int kSchemaVersion = 1;

// Every statement here can run again on a finished database without changing it, which matters
// when two processes set up the same file. The root needs its fixed id: its parent is NULL, and a
// UNIQUE index treats NULLs as distinct, so UNIQUE(parent, name) alone would not stop a second
// root. vals_in_order serves the ordered reads of enum_value.
static const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES keys(id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY,"
    " key INTEGER NOT NULL REFERENCES keys(id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "CREATE INDEX IF NOT EXISTS vals_in_order ON vals(key, id);"
    "INSERT OR IGNORE INTO keys(id, parent, name) VALUES(1, NULL, '');";

// ---------------------------------------------------------------------------
// Hive names and the settings directory

static const char* const kHiveNames[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT",
                                         "HKEY_USERS"};

// Folds only the letters a to z, whatever the locale, as SQLite's NOCASE collation does; other
// bytes must match exactly.
static bool same_ascii_caseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The enum value indexes the array directly, so it must lie in 0 to 3; open_hive checks that
// before calling.
const char* hive_name(Hive hive) { return kHiveNames[int(hive)]; }

// Only the full name matches, in any case: "hkey_users" gives Hive(3), "HKU" gives nullopt. The
// order of kHiveNames must follow the numbering of Hive.
std::optional<Hive> hive_from_name(std::string_view name) {
    for (int i = 0; i < 4; ++i)
        if (same_ascii_caseless(name, kHiveNames[i])) return Hive(i);
    return std::nullopt;
}

std::string settings_directory() {
    if (auto dir = get_environment("ZENDRIK_REGISTRY_DIR"); dir && !dir->empty()) return *dir;
    return config_home() + "/zendrik/registry";
}

// Newer changes than this before a stamp leave it unsettled: coarse file
// system clocks step in up to two seconds.
constexpr int64_t kStampSettleNanos = 2'000'000'000;

bool HiveStamp::operator==(const HiveStamp& other) const {
    return file == other.file && std::memcmp(parts, other.parts, sizeof parts) == 0;
}

HiveStamp hive_stamp(Hive hive) {
    HiveStamp stamp;
    if (int(hive) < 0 || int(hive) > 3) return stamp;
    // Taken at every run start: the two paths are made with one allocation each.
    stamp.file = settings_directory();
    stamp.file += '/';
    stamp.file += hive_name(hive);
    stamp.file += ".db";
    std::string log_file;
    log_file.reserve(stamp.file.size() + 4);
    log_file += stamp.file;
    log_file += "-wal";
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t now_nanos = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    bool settled = true;
    const char* const names[2] = {stamp.file.c_str(), log_file.c_str()};
    for (int i = 0; i < 2; ++i) {
        struct stat st;
        if (stat(names[i], &st) != 0) continue;  // all zero: no file
        int64_t* p = stamp.parts[i];
        p[0] = int64_t(st.st_ino);
        p[1] = int64_t(st.st_size);
        p[2] = int64_t(st.st_mtim.tv_sec);
        p[3] = int64_t(st.st_mtim.tv_nsec);
        // An empty file holds nothing (the log is made empty when the first
        // connection opens): a write that follows makes it longer.
        if (st.st_size > 0 && now_nanos - (p[2] * 1'000'000'000 + p[3]) < kStampSettleNanos) settled = false;
    }
    stamp.settled = settled;
    return stamp;
}

// ---------------------------------------------------------------------------
// Connections

// SQLite's entry points; loaded by open_store before the first connection
// exists, so every other use finds them there.
static const SqliteLibrary& sqlite() { return *sqlite_library(); }

// ---------------------------------------------------------------------------
// Waiting for another process's lock
//
// SQLite's busy timeout applies to each statement, and one operation runs
// several (an open runs pragmas, a read walks the key path), so a lock held
// for long would stall it for a multiple of the limit. Each public operation
// therefore has one deadline, kSettingsBusyMillis after it began, and every
// statement it runs waits only for what is left of it.

static thread_local int64_t wait_deadline = 0;  // monotonic ms; 0 outside an operation

static int64_t monotonic_millis() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Marks one public operation; nested ones share the outermost deadline.
class OperationWait {
public:
    OperationWait() : outermost_(wait_deadline == 0) {
        if (outermost_) wait_deadline = monotonic_millis() + kSettingsBusyMillis;
    }
    ~OperationWait() {
        if (outermost_) wait_deadline = 0;
    }
    OperationWait(const OperationWait&) = delete;
    OperationWait& operator=(const OperationWait&) = delete;

private:
    bool outermost_;
};

SettingsWaitLimit::SettingsWaitLimit(int millis) : outermost_(wait_deadline == 0) {
    if (outermost_) wait_deadline = monotonic_millis() + (millis > 0 ? millis : 0);
}

SettingsWaitLimit::~SettingsWaitLimit() {
    if (outermost_) wait_deadline = 0;
}

static int remaining_wait_millis() {
    if (wait_deadline == 0) return kSettingsBusyMillis;
    int64_t left = wait_deadline - monotonic_millis();
    return left > 0 ? int(left) : 0;
}

// Lets the next statement on db wait for what is left of the operation's
// time (none: it fails with SQLITE_BUSY at once).
static void arm_busy_wait(sqlite3* db) { sqlite().busy_timeout(db, remaining_wait_millis()); }

// One open connection and the statements prepared on it. The cache in lookup_store and the keys
// that hold it share ownership, and the last one to let go closes it. Once open_store has returned
// it, db and statements are used only with mutex held, since the connection is opened without
// SQLite's own locking.
struct HiveStore {
    sqlite3* db = nullptr;
    // The process that opened db. After a fork the child's getpid() differs, which is how it
    // recognises a store that is not its own.
    pid_t pid = 0;
    // With inode, identifies the file that was opened, so that lookup_store notices when the name
    // has come to mean another file.
    dev_t device = 0;
    ino_t inode = 0;
    std::mutex mutex;
    // Prepared statements by the address of their (literal) SQL text.
    std::map<const char*, sqlite3_stmt*> statements;

    ~HiveStore() {
        // A forked child's copy belongs to the parent: leave it alone.
        if (pid != getpid() || !db) return;
        // Statements go before the connection: close_v2 would otherwise keep it alive until the
        // last of them is finalized.
        for (auto& [sql, stmt] : statements) sqlite().finalize(stmt);
        sqlite().close_v2(db);
    }
};

static int map_sqlite_error(int rc) {
    // The low byte of an extended result code is the primary code: SQLITE_BUSY_SNAPSHOT, 517, is 5
    // + 2 * 256 and so counts as SQLITE_BUSY.
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return kErrorSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kErrorBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return kErrorAccessDenied;
    case SQLITE_NOMEM: return kErrorOutOfMemory;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return kErrorRegistryCorrupt;
    case SQLITE_TOOBIG: return kErrorInvalidParameter;
    case SQLITE_CONSTRAINT: return kErrorKeyDeleted;  // a reference to a key that is gone
    default: return kErrorRegistryIoFailed;
    }
}

// One use of a cached prepared statement; reset for the next use when done.
// The same SQL text must not be in use twice at once.
class Statement {
public:
    Statement(HiveStore& store, const char* sql) : db_(store.db) {
        auto it = store.statements.find(sql);
        if (it != store.statements.end()) {
            stmt_ = it->second;
        } else {
            rc_ = sqlite().prepare_v3(store.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
            if (rc_ == SQLITE_OK) store.statements[sql] = stmt_;
            else stmt_ = nullptr;
        }
    }
    ~Statement() {
        if (stmt_) {
            sqlite().reset(stmt_);
            sqlite().clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, int64_t v) {
        if (stmt_ && rc_ == SQLITE_OK) rc_ = sqlite().bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind_text(int i, std::string_view s) {
        if (stmt_ && rc_ == SQLITE_OK) rc_ = sqlite().bind_text(stmt_, i, s.data() ? s.data() : "", int(s.size()), SQLITE_STATIC);
        return *this;
    }
    Statement& bind_blob(int i, std::string_view s) {
        // A null pointer would bind SQL NULL rather than an empty blob.
        if (stmt_ && rc_ == SQLITE_OK) rc_ = sqlite().bind_blob(stmt_, i, s.data() ? s.data() : "", int(s.size()), SQLITE_STATIC);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() {
        if (rc_ != SQLITE_OK) return rc_;
        arm_busy_wait(db_);
        return sqlite().step(stmt_);
    }
    int64_t column_int(int i) const { return sqlite().column_int64(stmt_, i); }
    std::string column_text(int i) const {
        const void* p = sqlite().column_blob(stmt_, i);
        return p ? std::string(static_cast<const char*>(p), size_t(sqlite().column_bytes(stmt_, i))) : std::string();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    // The first error from the prepare or a bind; errors from stepping are returned and not kept
    // here.
    int rc_ = SQLITE_OK;
};

// Runs a statement that returns no rows; the mapped result.
static int exec_one(HiveStore& store, const char* sql) {
    Statement s(store, sql);
    return map_sqlite_error(s.step());
}

// Opening pragmas may meet another process switching the file to WAL, which
// SQLite reports as busy without calling the busy handler; they are retried
// until the operation's time is up.
static int exec_retrying(sqlite3* db, const char* sql, int (*row)(void*, int, char**, char**) = nullptr,
                         void* context = nullptr) {
    int rc = SQLITE_OK;
    for (;;) {
        arm_busy_wait(db);
        rc = sqlite().exec(db, sql, row, context, nullptr);
        if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) break;
        if (remaining_wait_millis() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return rc;
}

static std::shared_ptr<HiveStore> open_store(const std::string& file, bool create, int* error) {
    if (!sqlite_library()) {
        *error = kErrorRegistryIoFailed;
        return nullptr;
    }
    if (create) {
        size_t slash = file.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !make_private_directories(file.substr(0, slash))) {
            *error = kErrorAccessDenied;
            return nullptr;
        }
        // Made here so the file is private from the start.
        int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
            return nullptr;
        }
        close(fd);
    }
    auto store = std::make_shared<HiveStore>();
    store->pid = getpid();
    int rc = sqlite().open_v2(file.c_str(), &store->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = map_sqlite_error(rc);
        return nullptr;  // the destructor closes the half-open handle
    }
    rc = exec_retrying(store->db, "PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK) rc = exec_retrying(store->db, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON");
    if (rc == SQLITE_OK) {
        int version = 0;
        rc = exec_retrying(
            store->db, "PRAGMA user_version",
            [](void* out, int, char** row, char**) {
                *static_cast<int*>(out) = row[0] ? atoi(row[0]) : 0;
                return 0;
            },
            &version);
        if (rc == SQLITE_OK && version < kSchemaVersion) {
            arm_busy_wait(store->db);
            rc = sqlite().exec(store->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) {
                rc = sqlite().exec(store->db, kSchema, nullptr, nullptr, nullptr);
                if (rc == SQLITE_OK) rc = sqlite().exec(store->db, "PRAGMA user_version=1", nullptr, nullptr, nullptr);
                rc = rc == SQLITE_OK ? sqlite().exec(store->db, "COMMIT", nullptr, nullptr, nullptr)
                                     : (sqlite().exec(store->db, "ROLLBACK", nullptr, nullptr, nullptr), rc);
            }
        }
    }
    if (rc != SQLITE_OK) {
        *error = map_sqlite_error(rc);
        return nullptr;
    }
    struct stat st;
    if (stat(file.c_str(), &st) == 0) {
        store->device = st.st_dev;
        store->inode = st.st_ino;
    }
    return store;
}

// The process's connection to a hive file. With create false a missing file
// gives null and no error.
static std::shared_ptr<HiveStore> lookup_store(const std::string& file, bool create, int* error) {
    // Held throughout, the opening included, so two threads asking for the same file end up with
    // one connection.
    static std::mutex cache_mutex;
    static std::map<std::string, std::shared_ptr<HiveStore>> cache;
    std::lock_guard<std::mutex> guard(cache_mutex);
    *error = kErrorSuccess;
    struct stat st;
    bool exists = stat(file.c_str(), &st) == 0;
    auto it = cache.find(file);
    if (it != cache.end()) {
        const HiveStore& s = *it->second;
        // An entry is good only if this process opened it and the name still leads to the same
        // file. A database that was removed and made again has another inode as a rule, so the
        // entry is dropped and the new file opened.
        if (s.pid == getpid() && exists && s.device == st.st_dev && s.inode == st.st_ino) return it->second;
        cache.erase(it);  // inherited through fork, or the file was replaced
    }
    if (!exists && !create) return nullptr;
    auto store = open_store(file, create, error);
    // Failures are not cached; the next call tries to open the file again.
    if (store) cache[file] = store;
    return store;
}

// ---------------------------------------------------------------------------
// Keys

struct SettingsAccess {
    // Builds a key from all its parts at once. store may be null for a hive that has no file yet;
    // later calls then look the connection up by hive_file_.
    static SettingsKey make(Hive hive, std::string file, int64_t id, std::string path,
                            std::shared_ptr<HiveStore> store) {
        SettingsKey key;
        key.hive_ = hive;
        key.hive_file_ = std::move(file);
        key.id_ = id;
        key.path_ = std::move(path);
        key.store_ = std::move(store);
        return key;
    }
    static int64_t id(const SettingsKey& key) { return key.id_; }
    static const std::string& file(const SettingsKey& key) { return key.hive_file_; }
    static std::shared_ptr<HiveStore> store(const SettingsKey& key, bool create, int* error) {
        *error = kErrorSuccess;
        // A key's own connection is used without a look at the cache or the file. A key carried
        // over a fork fails the pid test and gets the child's connection to the same file, where
        // its row id still holds.
        if (key.store_ && key.store_->pid == getpid()) return key.store_;
        return lookup_store(key.hive_file_, create, error);
    }
};

// The limit counts bytes, and a name of exactly that length passes. An empty name passes too:
// values may have one, while split_path drops empty key names before it asks.
static bool valid_name(std::string_view name, size_t limit) {
    return name.size() <= limit && name.find('\0') == std::string_view::npos;
}

// Splits a key path at "\", skipping empty names.
static int split_path(std::string_view path, std::vector<std::string_view>* names) {
    names->clear();
    size_t start = 0;
    // The loop uses <= so that the last name, which no backslash follows, is handled as well;
    // start then becomes size + 1 and ends it. "A\\B\" gives A and B, and an empty path gives no
    // names. The names are views into path and must not outlive it.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(start, end - start);
        if (!name.empty()) {
            if (!valid_name(name, kMaxKeyNameChars) || names->size() >= size_t(kMaxKeyDepth))
                return kErrorInvalidParameter;
            names->push_back(name);
        }
        start = end + 1;
    }
    return kErrorSuccess;
}

// A hive's root has an empty path, so its children's paths start without a backslash.
static std::string join_path(const std::string& base, const std::string& name) {
    return base.empty() ? name : base + "\\" + name;
}

static bool key_exists(HiveStore& store, int64_t id) {
    Statement s(store, "SELECT 1 FROM keys WHERE id = ?1");
    return s.bind(1, id).step() == SQLITE_ROW;
}

// The code for "not there" inside a key, telling a key deleted meanwhile
// apart from a missing entry.
static int miss(HiveStore& store, int64_t key_id, int code) {
    // The root is skipped because remove_key never deletes it. The code may also be kErrorSuccess,
    // which turns this into a plain check that the key still exists.
    return key_id == kRootKeyId || key_exists(store, key_id) ? code : kErrorKeyDeleted;
}

// Follows names from a key. On success *id and *path name the last key; on a
// missing name the result is kErrorFileNotFound with *id the last key found
// and *found the count of names found.
static int walk(HiveStore& store, int64_t from, const std::vector<std::string_view>& names, int64_t* id,
                std::string* path, size_t* found) {
    *id = from;
    *found = 0;
    // Each pass looks for one name under the key found so far. The path is built from the stored
    // names, so opening "software\APP" reports the case the keys were created with. With no names
    // nothing is queried, so a caller must check for itself that the starting key exists.
    for (std::string_view name : names) {
        Statement s(store, "SELECT id, name FROM keys WHERE parent = ?1 AND name = ?2");
        int rc = s.bind(1, *id).bind_text(2, name).step();
        if (rc == SQLITE_DONE) return kErrorFileNotFound;
        if (rc != SQLITE_ROW) return map_sqlite_error(rc);
        *id = s.column_int(0);
        *path = join_path(*path, s.column_text(1));
        ++*found;
    }
    return kErrorSuccess;
}

// Runs body inside BEGIN IMMEDIATE ... COMMIT, rolling back when it fails.
template <class Body>
static int in_transaction(HiveStore& store, Body body) {
    // Taking the write lock at the start means that what body reads cannot be changed by another
    // process before it writes. The caller must hold store.mutex, since a connection can have only
    // one such transaction open.
    int result = exec_one(store, "BEGIN IMMEDIATE");
    if (result != kErrorSuccess) return result;
    result = body();
    if (result == kErrorSuccess) {
        result = exec_one(store, "COMMIT");
        if (result == kErrorSuccess) return result;
    }
    // Reached when body or COMMIT failed. The rollback's own result is ignored so that the first
    // error is returned; without it a transaction could stay open and the next BEGIN would fail.
    exec_one(store, "ROLLBACK");
    return result;
}

int open_hive(Hive hive, SettingsKey* out) {
    OperationWait wait;
    if (int(hive) < 0 || int(hive) > 3 || !out) return kErrorInvalidParameter;
    std::string file = settings_directory() + "/" + hive_name(hive) + ".db";
    int error;
    auto store = lookup_store(file, false, &error);
    if (error != kErrorSuccess) return error;
    *out = SettingsAccess::make(hive, std::move(file), kRootKeyId, "", std::move(store));
    return kErrorSuccess;
}

int connect_hive(std::string_view computer, Hive hive, SettingsKey* out) {
    while (computer.size() >= 1 && computer[0] == '\\') computer.remove_prefix(1);
    // The zeroed buffer and the length one short of it keep host terminated even if the system
    // cuts the name off.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    // With the leading backslashes gone, "\\BOX" matches a host called box. Only this machine's
    // own names are accepted.
    if (computer.empty() || computer == "." || same_ascii_caseless(computer, "localhost") ||
        same_ascii_caseless(computer, host))
        return open_hive(hive, out);
    return kErrorRemoteNotAvailable;
}

int open_key(const SettingsKey& parent, std::string_view subkey, SettingsKey* out) {
    OperationWait wait;
    if (!parent.is_open()) return kErrorInvalidHandle;
    if (!out) return kErrorInvalidParameter;
    std::vector<std::string_view> names;
    if (int rc = split_path(subkey, &names)) return rc;
    int error;
    auto store = SettingsAccess::store(parent, false, &error);
    if (error) return error;
    if (!store) {  // a hive with no file holds only its root
        if (!names.empty()) return kErrorFileNotFound;
        *out = parent;
        return kErrorSuccess;
    }
    std::lock_guard<std::mutex> guard(store->mutex);
    const int64_t from = SettingsAccess::id(parent);
    int64_t id;
    size_t found;
    std::string path = parent.path();
    int rc = walk(*store, from, names, &id, &path, &found);
    if (rc == kErrorFileNotFound || (rc == kErrorSuccess && names.empty())) {
        int code = miss(*store, from, rc);
        if (code != kErrorSuccess) return code;
    }
    if (rc != kErrorSuccess) return rc;
    *out = SettingsAccess::make(parent.hive(), SettingsAccess::file(parent), id, std::move(path), store);
    return kErrorSuccess;
}

int open_key(Hive hive, std::string_view subkey, SettingsKey* out) {
    OperationWait wait;
    SettingsKey root;
    if (int rc = open_hive(hive, &root)) return rc;
    return open_key(root, subkey, out);
}

int create_key(const SettingsKey& parent, std::string_view subkey, SettingsKey* out, bool* created) {
    OperationWait wait;
    if (!parent.is_open()) return kErrorInvalidHandle;
    if (!out) return kErrorInvalidParameter;
    std::vector<std::string_view> names;
    if (int rc = split_path(subkey, &names)) return rc;
    int error;
    auto store = SettingsAccess::store(parent, true, &error);
    if (!store) return error;
    std::lock_guard<std::mutex> guard(store->mutex);
    const int64_t from = SettingsAccess::id(parent);
    int64_t id = from;
    std::string path = parent.path();
    bool made = false;
    int rc = in_transaction(*store, [&] {
        size_t found;
        int rc = walk(*store, from, names, &id, &path, &found);
        if (rc == kErrorSuccess) return miss(*store, from, kErrorSuccess);
        if (rc != kErrorFileNotFound) return rc;
        for (size_t i = found; i < names.size(); ++i) {
            Statement s(*store, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
            int step = s.bind(1, id).bind_text(2, names[i]).step();
            if (step != SQLITE_DONE) return map_sqlite_error(step);
            id = sqlite().last_insert_rowid(store->db);
            path = join_path(path, std::string(names[i]));
        }
        made = true;
        return kErrorSuccess;
    });
    if (rc != kErrorSuccess) return rc;
    if (created) *created = made;
    *out = SettingsAccess::make(parent.hive(), SettingsAccess::file(parent), id, std::move(path), store);
    return kErrorSuccess;
}

int create_key(Hive hive, std::string_view subkey, SettingsKey* out, bool* created) {
    OperationWait wait;
    SettingsKey root;
    if (int rc = open_hive(hive, &root)) return rc;
    return create_key(root, subkey, out, created);
}

static int remove_key(const SettingsKey& parent, std::string_view subkey, bool whole_tree) {
    OperationWait wait;
    if (!parent.is_open()) return kErrorInvalidHandle;
    std::vector<std::string_view> names;
    if (int rc = split_path(subkey, &names)) return rc;
    if (names.empty() && SettingsAccess::id(parent) == kRootKeyId) return kErrorAccessDenied;
    int error;
    auto store = SettingsAccess::store(parent, false, &error);
    if (error) return error;
    if (!store) return kErrorFileNotFound;
    std::lock_guard<std::mutex> guard(store->mutex);
    const int64_t from = SettingsAccess::id(parent);
    return in_transaction(*store, [&] {
        int64_t id;
        size_t found;
        std::string path;
        int rc = walk(*store, from, names, &id, &path, &found);
        if (rc == kErrorFileNotFound || names.empty()) rc = miss(*store, from, rc);
        if (rc != kErrorSuccess) return rc;

        // The subtree, parents before children; deleted children first so
        // every reference holds at each step.
        std::vector<int64_t> subtree{id};
        for (size_t i = 0; i < subtree.size(); ++i) {
            Statement s(*store, "SELECT id FROM keys WHERE parent = ?1");
            s.bind(1, subtree[i]);
            int step;
            while ((step = s.step()) == SQLITE_ROW) {
                if (!whole_tree) return kErrorAccessDenied;
                subtree.push_back(s.column_int(0));
            }
            if (step != SQLITE_DONE) return map_sqlite_error(step);
        }
        for (size_t i = subtree.size(); i-- > 0;) {
            Statement values(*store, "DELETE FROM vals WHERE key = ?1");
            int step = values.bind(1, subtree[i]).step();
            if (step != SQLITE_DONE) return map_sqlite_error(step);
            Statement key(*store, "DELETE FROM keys WHERE id = ?1");
            step = key.bind(1, subtree[i]).step();
            if (step != SQLITE_DONE) return map_sqlite_error(step);
        }
        return kErrorSuccess;
    });
}

int delete_key(const SettingsKey& parent, std::string_view subkey) { return remove_key(parent, subkey, false); }
int delete_tree(const SettingsKey& parent, std::string_view subkey) { return remove_key(parent, subkey, true); }

// ---------------------------------------------------------------------------
// Values

int set_value(const SettingsKey& key, std::string_view name, uint32_t type, std::string_view data) {
    OperationWait wait;
    if (!key.is_open()) return kErrorInvalidHandle;
    if (!valid_name(name, kMaxValueNameChars) || data.size() > kMaxValueBytes ||
        (type == kRegDword && data.size() != 4))
        return kErrorInvalidParameter;
    int error;
    auto store = SettingsAccess::store(key, true, &error);
    if (!store) return error;
    std::lock_guard<std::mutex> guard(store->mutex);
    return in_transaction(*store, [&] {
        // An existing value keeps its row, its place in the order and the
        // case of its name.
        Statement s(*store,
                    "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                    " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
        int step = s.bind(1, SettingsAccess::id(key)).bind_text(2, name).bind(3, type).bind_blob(4, data).step();
        return step == SQLITE_DONE ? kErrorSuccess : map_sqlite_error(step);
    });
}

int query_value(const SettingsKey& key, std::string_view name, SettingsValue* out, size_t max_bytes) {
    OperationWait wait;
    if (!key.is_open()) return kErrorInvalidHandle;
    if (!out || !valid_name(name, kMaxValueNameChars)) return kErrorInvalidParameter;
    int error;
    auto store = SettingsAccess::store(key, false, &error);
    if (error) return error;
    if (!store) return kErrorFileNotFound;
    std::lock_guard<std::mutex> guard(store->mutex);
    Statement s(*store, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
    int step = s.bind(1, SettingsAccess::id(key)).bind_text(2, name).step();
    if (step == SQLITE_DONE) return miss(*store, SettingsAccess::id(key), kErrorFileNotFound);
    if (step != SQLITE_ROW) return map_sqlite_error(step);
    out->type = uint32_t(s.column_int(0));
    out->data = s.column_text(1);
    if (out->data.size() > max_bytes) {
        out->data.resize(max_bytes);
        return kErrorMoreData;
    }
    return kErrorSuccess;
}

int delete_value(const SettingsKey& key, std::string_view name) {
    OperationWait wait;
    if (!key.is_open()) return kErrorInvalidHandle;
    if (!valid_name(name, kMaxValueNameChars)) return kErrorInvalidParameter;
    int error;
    auto store = SettingsAccess::store(key, false, &error);
    if (error) return error;
    if (!store) return kErrorFileNotFound;
    std::lock_guard<std::mutex> guard(store->mutex);
    return in_transaction(*store, [&] {
        Statement s(*store, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
        int step = s.bind(1, SettingsAccess::id(key)).bind_text(2, name).step();
        if (step != SQLITE_DONE) return map_sqlite_error(step);
        if (sqlite().changes(store->db) == 0) return miss(*store, SettingsAccess::id(key), kErrorFileNotFound);
        return kErrorSuccess;
    });
}

int enum_value(const SettingsKey& key, uint32_t index, std::string* name, SettingsValue* value) {
    OperationWait wait;
    if (!key.is_open()) return kErrorInvalidHandle;
    int error;
    auto store = SettingsAccess::store(key, false, &error);
    if (error) return error;
    if (!store) return kErrorNoMoreItems;
    std::lock_guard<std::mutex> guard(store->mutex);
    Statement s(*store, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    int step = s.bind(1, SettingsAccess::id(key)).bind(2, index).step();
    if (step == SQLITE_DONE) return miss(*store, SettingsAccess::id(key), kErrorNoMoreItems);
    if (step != SQLITE_ROW) return map_sqlite_error(step);
    if (name) *name = s.column_text(0);
    if (value) {
        value->type = uint32_t(s.column_int(1));
        value->data = s.column_text(2);
    }
    return kErrorSuccess;
}

int enum_key(const SettingsKey& key, uint32_t index, std::string* name) {
    OperationWait wait;
    if (!key.is_open()) return kErrorInvalidHandle;
    int error;
    auto store = SettingsAccess::store(key, false, &error);
    if (error) return error;
    if (!store) return kErrorNoMoreItems;
    std::lock_guard<std::mutex> guard(store->mutex);
    Statement s(*store, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
    int step = s.bind(1, SettingsAccess::id(key)).bind(2, index).step();
    if (step == SQLITE_DONE) return miss(*store, SettingsAccess::id(key), kErrorNoMoreItems);
    if (step != SQLITE_ROW) return map_sqlite_error(step);
    if (name) *name = s.column_text(0);
    return kErrorSuccess;
}

int query_key_info(const SettingsKey& key, SettingsKeyInfo* out) {
    OperationWait wait;
    if (!key.is_open()) return kErrorInvalidHandle;
    if (!out) return kErrorInvalidParameter;
    *out = SettingsKeyInfo();
    int error;
    auto store = SettingsAccess::store(key, false, &error);
    if (error) return error;
    if (!store) return kErrorSuccess;
    std::lock_guard<std::mutex> guard(store->mutex);
    const int64_t id = SettingsAccess::id(key);
    if (id != kRootKeyId && !key_exists(*store, id)) return kErrorKeyDeleted;
    {
        Statement s(*store,
                    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1");
        int step = s.bind(1, id).step();
        if (step != SQLITE_ROW) return map_sqlite_error(step);
        out->subkeys = uint32_t(s.column_int(0));
        out->max_subkey_name = uint32_t(s.column_int(1));
    }
    Statement s(*store,
                "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0)"
                " FROM vals WHERE key = ?1");
    int step = s.bind(1, id).step();
    if (step != SQLITE_ROW) return map_sqlite_error(step);
    out->values = uint32_t(s.column_int(0));
    out->max_value_name = uint32_t(s.column_int(1));
    out->max_value_data = uint32_t(s.column_int(2));
    return kErrorSuccess;
}

int flush_key(const SettingsKey& key) {
    OperationWait wait;
    if (!key.is_open()) return kErrorInvalidHandle;
    int error;
    auto store = SettingsAccess::store(key, false, &error);
    if (error) return error;
    if (!store) return kErrorSuccess;  // nothing was ever written
    std::lock_guard<std::mutex> guard(store->mutex);
    return map_sqlite_error(sqlite().wal_checkpoint_v2(store->db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Data helpers

std::string dword_data(uint32_t number) {
    // Lowest byte first on every machine: 0x12345678 is stored as 78 56 34 12.
    const char bytes[4] = {char(number & 0xff), char((number >> 8) & 0xff), char((number >> 16) & 0xff),
                           char((number >> 24) & 0xff)};
    // The length is given because zero bytes are ordinary here; the number 1 has three of them.
    return std::string(bytes, 4);
}

std::optional<uint32_t> dword_value(const SettingsValue& value) {
    if (value.type != kRegDword || value.data.size() != 4) return std::nullopt;
    // Unsigned bytes are needed: a char of 0xff may be -1, and widening it would set all the
    // higher bits of the result.
    const auto* b = reinterpret_cast<const unsigned char*>(value.data.data());
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Each text ends with a NUL and one more NUL ends the list: "ab" and "c" take six bytes, and an
// empty list takes one. An empty text in the middle reads back as the end of the list.
std::string multi_sz_data(const std::vector<std::string>& texts) {
    std::string data;
    for (const std::string& text : texts) {
        data += text;
        data += '\0';
    }
    data += '\0';
    return data;
}

std::vector<std::string> multi_sz_texts(std::string_view data) {
    std::vector<std::string> texts;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        // Data that stops without its final NULs is accepted, and the last text then runs to the
        // end of the data.
        if (end == std::string_view::npos) end = data.size();
        if (end == start) break;  // the empty text that ends the list
        texts.emplace_back(data.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

}  // namespace platform
