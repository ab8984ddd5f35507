// SQLite is loaded when the settings store first opens a hive file, not at
// start-up: reading a hive that has no file must not load it, and the first
// write must load it and work.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/settings_store.h"
#include "platform/sqlite_library.h"

namespace {

using namespace platform;

bool sqlite_loaded() {
    void* handle = dlopen(kSqliteLibraryFile, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(SqliteOnDemand, LoadedByTheFirstHiveFileOnly) {
    char pattern[] = "/tmp/sqlite_on_demand_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    ASSERT_TRUE(set_environment("ZENDRIK_REGISTRY_DIR", root + "/registry"));
    ASSERT_FALSE(sqlite_loaded()) << "loaded before any hive was used";

    SettingsKey key;
    EXPECT_EQ(open_key(Hive::CurrentUser, "Software\\Zendrik\\Rexx\\ExecOptions", &key), kErrorFileNotFound);
    SettingsKey root_key;
    ASSERT_EQ(open_hive(Hive::CurrentUser, &root_key), kErrorSuccess);
    SettingsValue value;
    EXPECT_EQ(query_value(root_key, "Missing", &value), kErrorFileNotFound);
    EXPECT_FALSE(sqlite_loaded()) << "loaded by reads of a hive without a file";

    ASSERT_EQ(create_key(Hive::CurrentUser, "Software\\Test", &key), kErrorSuccess);
    ASSERT_EQ(set_value(key, "Answer", kRegSz, "42"), kErrorSuccess);
    EXPECT_TRUE(sqlite_loaded());
    ASSERT_EQ(query_value(key, "Answer", &value), kErrorSuccess);
    EXPECT_EQ(value.data, "42");

    unset_environment("ZENDRIK_REGISTRY_DIR");
    std::filesystem::remove_all(root);
}

}  // namespace
