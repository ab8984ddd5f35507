// SQLite, loaded on first use (see sqlite_library.h).
#include "platform/sqlite_library.h"

#include "platform/module_loader.h"

namespace platform {

namespace {

struct LoadedSqlite {
    Module module;
    SqliteLibrary entries{};
    bool complete = false;
    std::string error;
};

template <typename Entry>
bool resolve(const Module& module, const char* name, Entry* entry) {
    *entry = reinterpret_cast<Entry>(module.symbol(name));
    return *entry != nullptr;
}

// Never destroyed: connections closed by static destructors at exit still
// call into the library.
LoadedSqlite* load() {
    auto* l = new LoadedSqlite;
    l->module = Module::open_file(kSqliteLibraryFile, &l->error);
    if (!l->module) return l;
    const Module& m = l->module;
    SqliteLibrary& e = l->entries;
    l->complete = resolve(m, "sqlite3_open_v2", &e.open_v2) && resolve(m, "sqlite3_close_v2", &e.close_v2) &&
                  resolve(m, "sqlite3_busy_timeout", &e.busy_timeout) && resolve(m, "sqlite3_exec", &e.exec) &&
                  resolve(m, "sqlite3_prepare_v3", &e.prepare_v3) && resolve(m, "sqlite3_reset", &e.reset) &&
                  resolve(m, "sqlite3_clear_bindings", &e.clear_bindings) &&
                  resolve(m, "sqlite3_finalize", &e.finalize) && resolve(m, "sqlite3_bind_int64", &e.bind_int64) &&
                  resolve(m, "sqlite3_bind_text", &e.bind_text) && resolve(m, "sqlite3_bind_blob", &e.bind_blob) &&
                  resolve(m, "sqlite3_step", &e.step) && resolve(m, "sqlite3_column_int64", &e.column_int64) &&
                  resolve(m, "sqlite3_column_blob", &e.column_blob) &&
                  resolve(m, "sqlite3_column_bytes", &e.column_bytes) && resolve(m, "sqlite3_changes", &e.changes) &&
                  resolve(m, "sqlite3_last_insert_rowid", &e.last_insert_rowid) &&
                  resolve(m, "sqlite3_wal_checkpoint_v2", &e.wal_checkpoint_v2);
    if (!l->complete) l->error = std::string(kSqliteLibraryFile) + ": an entry point is missing";
    return l;
}

}  // namespace

const SqliteLibrary* sqlite_library(std::string* error) {
    static const LoadedSqlite* loaded = load();
    if (!loaded->complete && error) *error = loaded->error;
    return loaded->complete ? &loaded->entries : nullptr;
}

}  // namespace platform
