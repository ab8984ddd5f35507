// A summary of one key of a hive, kept in a small file beside the hive's
// database, so that a reader wanting only that key's few values (a program
// start reading its options) need not load SQLite and open the database.
//
// The summary holds the key's values as they were when it was written,
// together with the hive's stamp (hive_stamp) taken before they were read.
// It answers only while the hive's files carry that same stamp, and it is
// only written from a settled stamp that was still the same after the read,
// so it never answers with values older than the database's. A summary of
// another key, of another file, torn, or not a summary at all is stale:
// the reader then goes to the database and writes a fresh one.
//
// The file is "<hive name>.summary" in the settings directory, replaced
// whole by a rename; it is only written into a directory that already holds
// the hive's database, and a failed write is no error.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/settings_store.h"

namespace platform {

struct KeySummary {
    bool key_exists = false;
    std::vector<std::pair<std::string, SettingsValue>> values;  // in creation order
    // The value of that name (ASCII case-blind, as the store compares), or null.
    const SettingsValue* find(std::string_view name) const;
};

// Values larger than this in all are not summarised: the key is read from
// the database every time.
constexpr size_t kMaxSummaryBytes = 16 * 1024;

// The summary of key_path when it is fresh (see above); false when there is
// none, it is stale, or the hive has no database file.
bool read_key_summary(Hive hive, std::string_view key_path, KeySummary* out);
// The same against a stamp of the hive the caller has just taken.
bool read_key_summary(const HiveStamp& stamp, std::string_view key_path, KeySummary* out);

// Reads key_path's values from the database into *out and writes the
// summary when the hive's files stayed the same, settled stamp while it read.
// kErrorSuccess (a missing key is a summary with key_exists false), or the
// error of the read (kErrorBusy when another process held the hive too long).
int refresh_key_summary(Hive hive, std::string_view key_path, KeySummary* out);

// The summary file of a hive.
std::string summary_file(Hive hive);

}  // namespace platform
