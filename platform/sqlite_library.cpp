// SQLite, loaded on first use (see sqlite_library.h).
#include "platform/sqlite_library.h"

#include "platform/module_loader.h"

namespace platform {

namespace {

// Loads the SQLite library once and fills a table of its entry points, which sqlite_library()
// hands out only when every symbol was found. The static local there runs load() on the first
// call, and later calls read the same finished record, so a failed load is remembered too and not
// tried again.
struct LoadedSqlite {
    Module module;
    SqliteLibrary entries{};
    bool complete = false;
    std::string error;
};

// Never destroyed: connections closed by static destructors at exit still
// call into the library.
LoadedSqlite* load() {
    auto* l = new LoadedSqlite;
    l->module = Module::open_file(kSqliteLibraryFile, &l->error);
    if (!l->module) return l;
    const Module& m = l->module;
    SqliteLibrary& e = l->entries;
    // The chain stops at the first name that does not resolve, and the entries after it stay null
    // from the {} initialiser. The complete flag keeps such a half-filled table from reaching a
    // caller.
    l->complete = m.resolve("sqlite3_open_v2", &e.open_v2) && m.resolve("sqlite3_close_v2", &e.close_v2) &&
                  m.resolve("sqlite3_busy_timeout", &e.busy_timeout) && m.resolve("sqlite3_exec", &e.exec) &&
                  m.resolve("sqlite3_prepare_v3", &e.prepare_v3) && m.resolve("sqlite3_reset", &e.reset) &&
                  m.resolve("sqlite3_clear_bindings", &e.clear_bindings) &&
                  m.resolve("sqlite3_finalize", &e.finalize) && m.resolve("sqlite3_bind_int64", &e.bind_int64) &&
                  m.resolve("sqlite3_bind_text", &e.bind_text) && m.resolve("sqlite3_bind_blob", &e.bind_blob) &&
                  m.resolve("sqlite3_step", &e.step) && m.resolve("sqlite3_column_int64", &e.column_int64) &&
                  m.resolve("sqlite3_column_blob", &e.column_blob) &&
                  m.resolve("sqlite3_column_bytes", &e.column_bytes) && m.resolve("sqlite3_changes", &e.changes) &&
                  m.resolve("sqlite3_last_insert_rowid", &e.last_insert_rowid) &&
                  m.resolve("sqlite3_wal_checkpoint_v2", &e.wal_checkpoint_v2);
    if (!l->complete) l->error = std::string(kSqliteLibraryFile) + ": an entry point is missing";
    return l;
}

}  // namespace

const SqliteLibrary* sqlite_library(std::string* error) {
    // Threads that arrive during the first load wait here until the static is initialised.
    static const LoadedSqlite* loaded = load();
    if (!loaded->complete && error) *error = loaded->error;
    return loaded->complete ? &loaded->entries : nullptr;
}

}  // namespace platform
