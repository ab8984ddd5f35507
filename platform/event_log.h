// The event-log store: named logs of event records, one SQLite database per
// log, which components write to and the event-log functions back up and
// clear.
//
// A log named NAME is the file "<name lower-cased>.db" in the event-log
// directory: $ZENDRIK_EVENTLOG_DIR, else ${XDG_STATE_HOME:-~/.local/state}/
// zendrik/eventlog/ (made 0700 when first written; files 0600). Log names
// compare without regard to ASCII case; a name that is empty, longer than
// kMaxLogNameChars, or holds "/", NUL or a control character, or is "." or
// "..", names no log. The logs "Application", "System" and "Security" always
// exist (empty until written); any other exists once something was written
// to it.
//
// Record numbers start at 1 and grow by one for each record written; they
// are never reused, not even after the log is cleared. Several processes may
// write one log at once (WAL mode; a writer waits up to kEventLogBusyMillis).
// Every text a caller supplies reaches the database only as a bound
// parameter. A backup is a database file of the same form, written to a new
// file (never over an existing one) with mode 0600.
//
// Functions that answer an int give 0 or one of the codes below, numbered
// as the system the log first lived in numbers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct EventRecord {
    uint32_t record_number;
    int64_t time_generated;  // seconds since 1970, UTC
    int64_t time_written;
    uint32_t event_id;
    uint16_t event_type;  // kEventError ...
    uint16_t category;
    std::string source;
    std::string computer;
    std::vector<std::string> strings;
    std::string data;  // binary data of the event, any bytes
};

constexpr uint16_t kEventError = 1, kEventWarning = 2, kEventInformation = 4, kEventAuditSuccess = 8,
                   kEventAuditFailure = 16;

// Result codes.
constexpr int kEventLogSuccess = 0;
constexpr int kEventLogNotFound = 2;           // no such log, or the backup file is not a log
constexpr int kEventLogPathNotFound = 3;       // a directory of the backup path is missing
constexpr int kEventLogNotReady = 21;          // the store cannot be loaded or opened
constexpr int kEventLogSharingViolation = 32;  // another writer held the log too long
constexpr int kEventLogAccessDenied = 65;      // a file or directory refused access
constexpr int kEventLogFileExists = 80;        // the backup file exists already
constexpr int kEventLogInvalidName = 123;      // the log name names no log
constexpr int kEventLogNameTooLong = 206;      // the backup path is longer than the system takes
constexpr int kEventLogIoFailed = 1016;        // any other failure of the database

// Limits.
constexpr size_t kMaxLogNameChars = 240;  // leaves room for ".db-wal" in a file name
constexpr int kEventLogBusyMillis = 5000;

// The event-log directory (see above); not created by this call.
std::string event_log_directory();
// The database file of a log; empty when the name names no log.
std::string event_log_file(std::string_view log);

// Appends one record stamped with the current time and this computer's name.
// False on failure; never throws.
bool event_log_write(std::string_view log, std::string_view source, uint16_t event_type, uint16_t category,
                     uint32_t event_id, const std::vector<std::string>& strings, std::string_view data = {});

// Every record of the log, oldest first. False when the log does not exist or
// cannot be read (then *records is empty).
bool event_log_read(std::string_view log, std::vector<EventRecord>* records);
// The records of a backup file, oldest first; the result code.
int event_log_read_file(const std::string& file, std::vector<EventRecord>* records);

// Whether the log can be opened: 0, kEventLogInvalidName, kEventLogNotFound
// or another code.
int event_log_check(std::string_view log);
// The number of records, and the number of the oldest (0 when empty).
int event_log_count(std::string_view log, uint32_t* count);
int event_log_oldest(std::string_view log, uint32_t* record_number);

// Writes the log's records to the new file (mode 0600); kEventLogFileExists
// when the file exists, which is left as it was.
int event_log_backup(std::string_view log, const std::string& file);
// Removes every record. With a non-empty backup_file the log is first backed
// up there, and is cleared only when that backup succeeded.
int event_log_clear(std::string_view log, const std::string& backup_file = {});

}  // namespace platform
