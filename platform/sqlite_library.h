// SQLite, loaded when the settings store first opens a hive file.
//
// Only the settings store uses SQLite, and most runs never open a hive file
// (a missing hive reads as empty without it). Linking the library would make
// every process that loads the engine map it and bind its symbols at start-up,
// which costs more than the whole of a short program's run. So the library is
// loaded by its soname on first use, and its entry points are reached through
// this table. Once loaded it stays loaded for the life of the process: open
// connections are closed by static destructors at exit.
#pragma once

#include <sqlite3.h>

#include <string>

namespace platform {

// The soname of SQLite 3 on every Linux system.
constexpr const char* kSqliteLibraryFile = "libsqlite3.so.0";

// The entry points the settings store calls, named after the SQLite
// functions without their "sqlite3_" prefix.
struct SqliteLibrary {
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_close_v2) close_v2;
    decltype(&::sqlite3_busy_timeout) busy_timeout;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_prepare_v3) prepare_v3;
    decltype(&::sqlite3_reset) reset;
    decltype(&::sqlite3_clear_bindings) clear_bindings;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_bind_int64) bind_int64;
    decltype(&::sqlite3_bind_text) bind_text;
    decltype(&::sqlite3_bind_blob) bind_blob;
    decltype(&::sqlite3_step) step;
    decltype(&::sqlite3_column_int64) column_int64;
    decltype(&::sqlite3_column_blob) column_blob;
    decltype(&::sqlite3_column_bytes) column_bytes;
    decltype(&::sqlite3_changes) changes;
    decltype(&::sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&::sqlite3_wal_checkpoint_v2) wal_checkpoint_v2;
};

// The loaded library, or null when it cannot be loaded or lacks an entry
// point (then *error, when given, holds the loader's message). The first
// call loads it; later calls, from any thread, give the same answer.
const SqliteLibrary* sqlite_library(std::string* error = nullptr);

}  // namespace platform
