// The event-log store over SQLite (see event_log.h).
//
// A log database holds one table, events, whose record_number is an
// AUTOINCREMENT key: SQLite then never hands out a number again, so record
// numbers keep growing across a clear. Each call opens its own connection and
// closes it before returning; nothing is cached, so a forked child or
// another thread never shares a connection. SQLite is loaded on first use
// (sqlite_library.h).
//
// A backup attaches the new, empty file as a second database and copies the
// rows in one transaction; a clear with a backup deletes the rows in that
// same transaction, so a record written meanwhile is either in the backup or
// still in the log.
#include "platform/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/sqlite_library.h"
#include "platform/user_directories.h"

namespace platform {

namespace {

// The most digits of an insertion string's length: more could overflow size_t.
constexpr size_t kMaxLengthDigits = 19;

constexpr const char* kStandardLogs[] = {"application", "system", "security"};

constexpr const char* kCreateEvents =
    "CREATE TABLE IF NOT EXISTS events("
    " record_number INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_generated INTEGER NOT NULL, time_written INTEGER NOT NULL,"
    " event_id INTEGER NOT NULL, event_type INTEGER NOT NULL, category INTEGER NOT NULL,"
    " source TEXT NOT NULL, computer TEXT NOT NULL, strings BLOB NOT NULL, data BLOB NOT NULL)";
constexpr const char* kCreateBackupEvents =
    "CREATE TABLE backup.events("
    " record_number INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_generated INTEGER NOT NULL, time_written INTEGER NOT NULL,"
    " event_id INTEGER NOT NULL, event_type INTEGER NOT NULL, category INTEGER NOT NULL,"
    " source TEXT NOT NULL, computer TEXT NOT NULL, strings BLOB NOT NULL, data BLOB NOT NULL)";
constexpr const char* kColumns =
    "record_number, time_generated, time_written, event_id, event_type, category, source, computer, strings, data";

const SqliteLibrary& sqlite() { return *sqlite_library(); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lower_name(std::string_view log) {
    std::string name(log);
    for (char& c : name) c = lower(c);
    return name;
}

bool valid_log_name(std::string_view log) {
    if (log.empty() || log.size() > kMaxLogNameChars || log == "." || log == "..") return false;
    for (unsigned char c : log)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

bool standard_log(std::string_view log) {
    std::string name = lower_name(log);
    for (const char* standard : kStandardLogs)
        if (name == standard) return true;
    return false;
}

int map_sqlite_error(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return kEventLogSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kEventLogSharingViolation;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return kEventLogAccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return kEventLogNotFound;
    default: return kEventLogIoFailed;
    }
}

int map_errno(int error) {
    switch (error) {
    case EEXIST: return kEventLogFileExists;
    case ENOENT:
    case ENOTDIR: return kEventLogPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kEventLogAccessDenied;
    case ENAMETOOLONG: return kEventLogNameTooLong;
    default: return kEventLogIoFailed;
    }
}

// One connection, closed when the object ends.
class Connection {
public:
    Connection() = default;
    ~Connection() {
        if (db_) sqlite().close_v2(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens an existing database file (or, with create, makes it 0600).
    int open(const std::string& file, bool create, bool read_only = false) {
        if (!sqlite_library()) return kEventLogNotReady;
        if (create) {
            size_t slash = file.find_last_of('/');
            if (slash != std::string::npos && slash > 0 && !make_private_directories(file.substr(0, slash)))
                return kEventLogAccessDenied;
            int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) return map_errno(errno);
            ::close(fd);
        }
        int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
        int rc = sqlite().open_v2(file.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) return map_sqlite_error(rc);
        sqlite().busy_timeout(db_, kEventLogBusyMillis);
        if (!read_only) {
            rc = exec_retrying("PRAGMA journal_mode=WAL");
            if (rc == SQLITE_OK) rc = exec_retrying("PRAGMA synchronous=NORMAL");
            if (rc == SQLITE_OK) rc = exec_retrying(kCreateEvents);
            if (rc != SQLITE_OK) return map_sqlite_error(rc);
        }
        return kEventLogSuccess;
    }
    sqlite3* db() const { return db_; }

    int exec(const char* sql) { return sqlite().exec(db_, sql, nullptr, nullptr, nullptr); }

    // Opening statements may meet another process switching the file to WAL;
    // they are retried for as long as a writer would wait.
    int exec_retrying(const char* sql) {
        int rc = SQLITE_OK;
        for (int waited = 0;; waited += 10) {
            rc = exec(sql);
            if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) break;
            if (waited >= kEventLogBusyMillis) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return rc;
    }

private:
    sqlite3* db_ = nullptr;
};

// One prepared statement, finalised when the object ends.
class Statement {
public:
    Statement(const Connection& c, const std::string& sql) {
        rc_ = sqlite().prepare_v3(c.db(), sql.c_str(), int(sql.size()), 0, &stmt_, nullptr);
    }
    ~Statement() {
        if (stmt_) sqlite().finalize(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, int64_t v) {
        if (rc_ == SQLITE_OK) rc_ = sqlite().bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind_text(int i, std::string_view s) {
        if (rc_ == SQLITE_OK) rc_ = sqlite().bind_text(stmt_, i, s.data() ? s.data() : "", int(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind_blob(int i, std::string_view s) {
        if (rc_ == SQLITE_OK) rc_ = sqlite().bind_blob(stmt_, i, s.data() ? s.data() : "", int(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return rc_ == SQLITE_OK ? sqlite().step(stmt_) : rc_; }
    int64_t column_int(int i) const { return sqlite().column_int64(stmt_, i); }
    std::string column_text(int i) const {
        const void* p = sqlite().column_blob(stmt_, i);
        return p ? std::string(static_cast<const char*>(p), size_t(sqlite().column_bytes(stmt_, i))) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// The insertion strings as one blob: each text as its decimal length, ":"
// and its bytes, so a text may hold any byte.
std::string encode_strings(const std::vector<std::string>& strings) {
    std::string out;
    for (const std::string& s : strings) {
        out += std::to_string(s.size());
        out += ':';
        out += s;
    }
    return out;
}

std::vector<std::string> decode_strings(std::string_view blob) {
    std::vector<std::string> out;
    while (!blob.empty()) {
        size_t colon = blob.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > kMaxLengthDigits) break;
        size_t length = 0;
        for (char c : blob.substr(0, colon)) {
            if (c < '0' || c > '9') return out;
            length = length * 10 + size_t(c - '0');
        }
        blob.remove_prefix(colon + 1);
        if (length > blob.size()) break;
        out.emplace_back(blob.substr(0, length));
        blob.remove_prefix(length);
    }
    return out;
}

std::string computer_name() {
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0) return "localhost";
    return host;
}

int read_records(Connection& c, std::vector<EventRecord>* records) {
    Statement s(c, std::string("SELECT ") + kColumns + " FROM events ORDER BY record_number");
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        EventRecord r;
        r.record_number = uint32_t(s.column_int(0));
        r.time_generated = s.column_int(1);
        r.time_written = s.column_int(2);
        r.event_id = uint32_t(s.column_int(3));
        r.event_type = uint16_t(s.column_int(4));
        r.category = uint16_t(s.column_int(5));
        r.source = s.column_text(6);
        r.computer = s.column_text(7);
        r.strings = decode_strings(s.column_text(8));
        r.data = s.column_text(9);
        records->push_back(std::move(r));
    }
    return rc == SQLITE_DONE ? kEventLogSuccess : map_sqlite_error(rc);
}

// Opens an existing log. *missing_standard is set when the log is a standard
// one that was never written: it then reads as empty, with no connection.
int open_existing(std::string_view log, Connection* c, bool* missing_standard) {
    *missing_standard = false;
    std::string file = event_log_file(log);
    if (file.empty()) return kEventLogInvalidName;
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT && standard_log(log)) {
            *missing_standard = true;
            return kEventLogSuccess;
        }
        return errno == ENOENT ? kEventLogNotFound : map_errno(errno);
    }
    return c->open(file, false);
}

// A single-row count query over the events table.
int query_number(std::string_view log, const char* sql, uint32_t* out) {
    *out = 0;
    Connection c;
    bool empty;
    if (int rc = open_existing(log, &c, &empty)) return rc;
    if (empty) return kEventLogSuccess;
    Statement s(c, sql);
    int rc = s.step();
    if (rc != SQLITE_ROW) return map_sqlite_error(rc);
    *out = uint32_t(s.column_int(0));
    return kEventLogSuccess;
}

// Copies the log into the new file backup_file and, with clear, deletes the
// rows in the same transaction. The file is made here (O_EXCL, 0600) and
// removed again when the copy fails.
int copy_out(std::string_view log, const std::string& given_file, bool clear) {
    Connection c;
    bool empty;
    std::string file = event_log_file(log);
    if (file.empty()) return kEventLogInvalidName;
    int rc = open_existing(log, &c, &empty);
    if (rc != kEventLogSuccess) return rc;
    if (empty && (rc = c.open(file, true)) != kEventLogSuccess) return rc;
    // An absolute name, so SQLite never reads it as a "file:" URI.
    std::optional<std::string> absolute = absolute_path(given_file);
    if (!absolute) return kEventLogPathNotFound;
    const std::string& backup_file = *absolute;

    int fd = ::open(backup_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return map_errno(errno);
    ::close(fd);
    struct Remover {
        const std::string& file;
        bool keep = false;
        ~Remover() {
            if (!keep) unlink(file.c_str());
        }
    } remover{backup_file};

    {
        Statement attach(c, "ATTACH DATABASE ?1 AS backup");
        rc = attach.bind_text(1, backup_file).step();
        if (rc != SQLITE_DONE) return map_sqlite_error(rc);
    }
    rc = c.exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) rc = c.exec(kCreateBackupEvents);
    if (rc == SQLITE_OK)
        rc = c.exec((std::string("INSERT INTO backup.events(") + kColumns + ") SELECT " + kColumns +
                     " FROM main.events ORDER BY record_number").c_str());
    if (rc == SQLITE_OK && clear) rc = c.exec("DELETE FROM main.events");
    if (rc == SQLITE_OK) rc = c.exec("COMMIT");
    if (rc != SQLITE_OK) c.exec("ROLLBACK");
    c.exec("DETACH DATABASE backup");
    if (rc != SQLITE_OK) return map_sqlite_error(rc);
    remover.keep = true;
    return kEventLogSuccess;
}

}  // namespace

std::string event_log_directory() {
    if (auto dir = get_environment("ZENDRIK_EVENTLOG_DIR"); dir && !dir->empty()) return *dir;
    return state_home() + "/zendrik/eventlog";
}

std::string event_log_file(std::string_view log) {
    if (!valid_log_name(log)) return {};
    return event_log_directory() + "/" + lower_name(log) + ".db";
}

bool event_log_write(std::string_view log, std::string_view source, uint16_t event_type, uint16_t category,
                     uint32_t event_id, const std::vector<std::string>& strings, std::string_view data) {
    try {
        std::string file = event_log_file(log);
        if (file.empty()) return false;
        Connection c;
        if (c.open(file, true) != kEventLogSuccess) return false;
        int64_t now = int64_t(time(nullptr));
        Statement s(c,
                    "INSERT INTO events(time_generated, time_written, event_id, event_type, category, source,"
                    " computer, strings, data) VALUES(?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        s.bind(1, now).bind(2, event_id).bind(3, event_type).bind(4, category);
        s.bind_text(5, source).bind_text(6, computer_name()).bind_blob(7, encode_strings(strings)).bind_blob(8, data);
        return s.step() == SQLITE_DONE;
    } catch (...) {
        return false;
    }
}

bool event_log_read(std::string_view log, std::vector<EventRecord>* records) {
    records->clear();
    try {
        Connection c;
        bool empty;
        if (open_existing(log, &c, &empty) != kEventLogSuccess) return false;
        if (empty) return true;
        if (read_records(c, records) == kEventLogSuccess) return true;
    } catch (...) {
    }
    records->clear();
    return false;
}

int event_log_read_file(const std::string& given_file, std::vector<EventRecord>* records) {
    records->clear();
    std::optional<std::string> absolute = absolute_path(given_file);
    if (!absolute) return kEventLogNotFound;
    const std::string& file = *absolute;
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return errno == ENOENT ? kEventLogNotFound : map_errno(errno);
    if (!S_ISREG(st.st_mode)) return kEventLogNotFound;
    try {
        Connection c;
        if (int rc = c.open(file, false, true)) return rc;
        int rc = read_records(c, records);
        if (rc != kEventLogSuccess) records->clear();
        return rc;
    } catch (...) {
        records->clear();
        return kEventLogIoFailed;
    }
}

int event_log_check(std::string_view log) {
    Connection c;
    bool empty;
    return open_existing(log, &c, &empty);
}

int event_log_count(std::string_view log, uint32_t* count) {
    return query_number(log, "SELECT count(*) FROM events", count);
}

int event_log_oldest(std::string_view log, uint32_t* record_number) {
    return query_number(log, "SELECT coalesce(min(record_number), 0) FROM events", record_number);
}

int event_log_backup(std::string_view log, const std::string& file) {
    try {
        return copy_out(log, file, false);
    } catch (...) {
        return kEventLogIoFailed;
    }
}

int event_log_clear(std::string_view log, const std::string& backup_file) {
    try {
        if (!backup_file.empty()) return copy_out(log, backup_file, true);
        Connection c;
        bool empty;
        if (int rc = open_existing(log, &c, &empty)) return rc;
        if (empty) return kEventLogSuccess;
        return map_sqlite_error(c.exec("DELETE FROM events"));
    } catch (...) {
        return kEventLogIoFailed;
    }
}

}  // namespace platform
