// Settings store: typed values, case-blind names that keep their case, the
// two enumeration orders, the error codes, deletion, the directory rules and
// privacy of the files, and two processes writing one key at the same time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/settings_store.h"

namespace {

using namespace platform;
using namespace std::string_literals;

// Points the store at a fresh temporary directory for one test.
class SettingsStoreTest : public ::testing::Test {
protected:
    // The store's directory is a subdirectory that does not exist yet, so tests can see whether an
    // operation creates it. The previous setting is kept for TearDown.
    void SetUp() override {
        char pattern[] = "/tmp/settings_store_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ + "/registry";
        saved_ = get_environment("ZENDRIK_REGISTRY_DIR");
        ASSERT_TRUE(set_environment("ZENDRIK_REGISTRY_DIR", dir_));
    }
    // The optional tells a variable that was unset from one that was empty, so either state is put
    // back as it was.
    void TearDown() override {
        if (saved_) set_environment("ZENDRIK_REGISTRY_DIR", *saved_);
        else unset_environment("ZENDRIK_REGISTRY_DIR");
        std::filesystem::remove_all(root_);
    }

    // Uses EXPECT because gtest's fatal assertions cannot be used in a function that returns a
    // value. After a failure the test goes on with whatever key create_key left.
    SettingsKey create(std::string_view path, Hive hive = Hive::CurrentUser) {
        SettingsKey key;
        EXPECT_EQ(create_key(hive, path, &key), kErrorSuccess) << path;
        return key;
    }
    // Counts the index up from 0 until a call does not succeed. Checking the final code makes the
    // test fail if the listing stopped for another reason than running out of values.
    std::vector<std::string> value_names(const SettingsKey& key) {
        std::vector<std::string> names;
        std::string name;
        int rc;
        for (uint32_t i = 0; (rc = enum_value(key, i, &name, nullptr)) == kErrorSuccess; ++i) names.push_back(name);
        EXPECT_EQ(rc, kErrorNoMoreItems);
        return names;
    }
    std::vector<std::string> subkey_names(const SettingsKey& key) {
        std::vector<std::string> names;
        std::string name;
        int rc;
        // The index must run without gaps: the first code other than success ends the listing.
        for (uint32_t i = 0; (rc = enum_key(key, i, &name)) == kErrorSuccess; ++i) names.push_back(name);
        EXPECT_EQ(rc, kErrorNoMoreItems);
        return names;
    }

    std::string root_, dir_;
    std::optional<std::string> saved_;
};

TEST_F(SettingsStoreTest, EveryValueTypeRoundTrips) {
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
    };
    // The s suffix gives the binary entry its full length of five bytes, zeros included; as a
    // plain C string it would be empty. Empty data appears under two types, so the type has to be
    // stored apart from the data.
    const Case cases[] = {
        {"", kRegSz, "the default value"},
        {"none", kRegNone, ""},
        {"text", kRegSz, "plain text"},
        {"expand", kRegExpandSz, "%HOME%/bin"},
        {"binary", kRegBinary, "\0\x01\0\xff\0"s},
        {"number", kRegDword, dword_data(0xdeadbeef)},
        {"list", kRegMultiSz, multi_sz_data({"one", "two", "three"})},
        {"empty binary", kRegBinary, ""},
    };
    SettingsKey key = create("Software\\Test");
    for (const Case& c : cases) ASSERT_EQ(set_value(key, c.name, c.type, c.data), kErrorSuccess) << c.name;

    // Reads go through a second handle, so they do not depend on anything the writing handle may
    // remember.
    SettingsKey again;
    ASSERT_EQ(open_key(Hive::CurrentUser, "Software\\Test", &again), kErrorSuccess);
    for (const Case& c : cases) {
        SettingsValue v;
        ASSERT_EQ(query_value(again, c.name, &v), kErrorSuccess) << c.name;
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(v.data, c.data) << c.name;
    }

    SettingsValue v;
    ASSERT_EQ(query_value(again, "number", &v), kErrorSuccess);
    EXPECT_EQ(dword_value(v), 0xdeadbeefu);
    ASSERT_EQ(query_value(again, "list", &v), kErrorSuccess);
    EXPECT_EQ(multi_sz_texts(v.data), (std::vector<std::string>{"one", "two", "three"}));

    // A value larger than the caller allows: its type and first bytes.
    ASSERT_EQ(query_value(again, "text", &v, 5), kErrorMoreData);
    EXPECT_EQ(v.type, kRegSz);
    EXPECT_EQ(v.data, "plain");

    // A number is four bytes or nothing.
    EXPECT_EQ(set_value(key, "bad", kRegDword, "123"), kErrorInvalidParameter);
    EXPECT_EQ(set_value(key, "bad\0name"s, kRegSz, "x"), kErrorInvalidParameter);
    // Neither rejected call may leave a value behind, nor may the name with the zero byte be cut
    // down to "bad".
    EXPECT_EQ(query_value(key, "bad", &v), kErrorFileNotFound);
}

TEST_F(SettingsStoreTest, NamesAreCaseBlindAndKeepTheirCase) {
    create("Software\\MyApp\\Window");
    SettingsKey key;
    ASSERT_EQ(open_key(Hive::CurrentUser, "SOFTWARE\\myapp", &key), kErrorSuccess);
    // The path shows the names as they were created, not as this open call spelled them.
    EXPECT_EQ(key.path(), "Software\\MyApp");

    // Starts as true, so the false expected below must have been written by create_key.
    bool created = true;
    SettingsKey same;
    ASSERT_EQ(create_key(key, "WINDOW", &same, &created), kErrorSuccess);
    EXPECT_FALSE(created);
    EXPECT_EQ(same.path(), "Software\\MyApp\\Window");
    EXPECT_EQ(subkey_names(key), std::vector<std::string>{"Window"});

    ASSERT_EQ(set_value(key, "Colour", kRegSz, "red"), kErrorSuccess);
    ASSERT_EQ(set_value(key, "COLOUR", kRegSz, "blue"), kErrorSuccess);  // the same value
    SettingsValue v;
    ASSERT_EQ(query_value(key, "colour", &v), kErrorSuccess);
    EXPECT_EQ(v.data, "blue");
    // The second write replaced the data but kept the first spelling, and it added no second
    // entry.
    EXPECT_EQ(value_names(key), std::vector<std::string>{"Colour"});

    ASSERT_EQ(delete_value(key, "cOLOUR"), kErrorSuccess);
    EXPECT_EQ(query_value(key, "Colour", &v), kErrorFileNotFound);
}

TEST_F(SettingsStoreTest, ValuesInCreationOrderSubkeysInCaseBlindNameOrder) {
    SettingsKey key = create("Order");
    for (const char* name : {"zeta", "Alpha", "mid", "beta"})
        ASSERT_EQ(set_value(key, name, kRegSz, "x"), kErrorSuccess);
    ASSERT_EQ(set_value(key, "zeta", kRegDword, dword_data(1)), kErrorSuccess);  // keeps its place
    ASSERT_EQ(delete_value(key, "mid"), kErrorSuccess);
    ASSERT_EQ(set_value(key, "Last", kRegSz, "y"), kErrorSuccess);
    EXPECT_EQ(value_names(key), (std::vector<std::string>{"zeta", "Alpha", "beta", "Last"}));

    // Without regard to case, alpha is a prefix of alpha2 and so comes first. By bytes, the L of
    // ALPHA2 (76) would sort before the l of Alpha (108).
    for (const char* name : {"gamma", "beta", "ALPHA2", "Alpha"}) create("Order\\"s + name);
    // Byte order would put ALPHA2 first.
    EXPECT_EQ(subkey_names(key), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));

    SettingsKeyInfo info;
    ASSERT_EQ(query_key_info(key, &info), kErrorSuccess);
    EXPECT_EQ(info.subkeys, 4u);
    EXPECT_EQ(info.values, 4u);
    // The longest subkey name is ALPHA2 with 6 characters and the longest value name is Alpha with
    // 5. The largest data is the four-byte number in zeta, since the strings hold one byte each.
    EXPECT_EQ(info.max_subkey_name, 6u);
    EXPECT_EQ(info.max_value_name, 5u);
    EXPECT_EQ(info.max_value_data, 4u);
}

TEST_F(SettingsStoreTest, MissingThingsGiveTheirCodes) {
    SettingsKey closed;
    SettingsValue v;
    std::string name;
    EXPECT_EQ(query_value(closed, "x", &v), kErrorInvalidHandle);
    // The same object is parent and result here; the closed parent must still be noticed.
    EXPECT_EQ(create_key(closed, "x", &closed), kErrorInvalidHandle);

    // Reading a hive that was never written finds nothing and writes nothing.
    SettingsKey key;
    EXPECT_EQ(open_key(Hive::LocalMachine, "Software", &key), kErrorFileNotFound);
    SettingsKey root;
    ASSERT_EQ(open_hive(Hive::LocalMachine, &root), kErrorSuccess);
    EXPECT_EQ(query_value(root, "x", &v), kErrorFileNotFound);
    EXPECT_EQ(enum_key(root, 0, &name), kErrorNoMoreItems);
    // Opening the hive root succeeded above although there is no file behind it. The missing
    // directory proves that none of these reads created anything.
    EXPECT_FALSE(std::filesystem::exists(dir_));

    key = create("Software\\Present");
    EXPECT_EQ(open_key(Hive::CurrentUser, "Software\\Absent", &key), kErrorFileNotFound);
    EXPECT_EQ(open_key(Hive::CurrentUser, "Software\\Present\\Deeper", &key), kErrorFileNotFound);
    ASSERT_EQ(open_key(Hive::CurrentUser, "\\Software\\\\Present\\", &key), kErrorSuccess);  // empty names skipped
    EXPECT_EQ(query_value(key, "absent", &v), kErrorFileNotFound);
    EXPECT_EQ(delete_value(key, "absent"), kErrorFileNotFound);
    EXPECT_EQ(enum_value(key, 0, &name, &v), kErrorNoMoreItems);
    EXPECT_EQ(delete_key(key, "absent"), kErrorFileNotFound);
    // One character over the limit. The key is also the result argument, and it must survive the
    // failed call because the lines below go on using it.
    EXPECT_EQ(open_key(key, std::string(kMaxKeyNameChars + 1, 'k'), &key), kErrorInvalidParameter);

    // A handle to a key deleted meanwhile.
    ASSERT_EQ(set_value(key, "v", kRegSz, "1"), kErrorSuccess);
    // Software exists already, so create only opens it. It serves as the parent through which
    // Present is deleted while key still refers to it.
    SettingsKey software = create("Software");
    ASSERT_EQ(delete_tree(software, "Present"), kErrorSuccess);
    EXPECT_EQ(query_value(key, "v", &v), kErrorKeyDeleted);
    EXPECT_EQ(set_value(key, "v", kRegSz, "2"), kErrorKeyDeleted);
    EXPECT_EQ(create_key(key, "child", &closed), kErrorKeyDeleted);

    // An empty machine name means the local store; another machine is refused with its own code.
    EXPECT_EQ(connect_hive("", Hive::Users, &key), kErrorSuccess);
    EXPECT_EQ(connect_hive("\\\\elsewhere", Hive::Users, &key), kErrorRemoteNotAvailable);
}

TEST_F(SettingsStoreTest, DeletingKeysAndSubtrees) {
    SettingsKey top = create("Top");
    SettingsKey leaf = create("Top\\Middle\\Leaf");
    ASSERT_EQ(set_value(leaf, "deep", kRegSz, "x"), kErrorSuccess);
    ASSERT_EQ(set_value(top, "own", kRegSz, "x"), kErrorSuccess);

    SettingsKey root;
    ASSERT_EQ(open_hive(Hive::CurrentUser, &root), kErrorSuccess);
    EXPECT_EQ(delete_key(root, "Top"), kErrorAccessDenied);  // it has subkeys
    EXPECT_EQ(delete_key(root, ""), kErrorAccessDenied);     // a hive root stays
    EXPECT_EQ(delete_tree(root, ""), kErrorAccessDenied);
    // The path may have several names, but only the last one, Leaf, is deleted; Middle stays as
    // the next line shows.
    ASSERT_EQ(delete_key(top, "Middle\\Leaf"), kErrorSuccess);
    EXPECT_EQ(subkey_names(top), std::vector<std::string>{"Middle"});

    // Puts Leaf back so that delete_tree has more than one level to remove. The tree is then named
    // in lower case, which must find Top all the same.
    create("Top\\Middle\\Leaf");
    ASSERT_EQ(delete_tree(root, "top"), kErrorSuccess);
    SettingsKey gone;
    EXPECT_EQ(open_key(root, "Top", &gone), kErrorFileNotFound);
    EXPECT_TRUE(subkey_names(root).empty());

    // Made again, the keys are new and empty.
    SettingsKey fresh = create("Top\\Middle\\Leaf");
    // Leaf held "deep" and Top held "own" before the deletion. Neither may come back with the new
    // keys.
    EXPECT_TRUE(value_names(fresh).empty());
    // Top is opened again because the old handle belongs to the deleted key, and using that would
    // give kErrorKeyDeleted.
    ASSERT_EQ(open_key(root, "Top", &top), kErrorSuccess);
    EXPECT_TRUE(value_names(top).empty());
    EXPECT_EQ(flush_key(top), kErrorSuccess);
}

TEST_F(SettingsStoreTest, StoreIsMadePrivateWhereTheEnvironmentSays) {
    // Two levels are missing below dir_, so the store has to create the parents as well.
    ASSERT_EQ(set_environment("ZENDRIK_REGISTRY_DIR", dir_ + "/nested/deeper"), true);
    create("Software", Hive::ClassesRoot);
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/nested/deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((dir_ + "/nested/deeper/HKEY_CLASSES_ROOT.db").c_str(), &st), 0);
    // The mask 0077 covers the group and other bits; the owner's bits are left open.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // A program started meanwhile inherits no descriptor of the store.
    EXPECT_EQ(run_system_command("ls -l /proc/self/fd/ | grep -q HKEY_"), 1);

    struct DirCase {
        const char* registry_dir;
        const char* config_home;
        const char* home;
        const char* expected;
    };
    // The store's own variable wins and is used as it stands, then XDG_CONFIG_HOME, then .config
    // under HOME, the last two with zendrik/registry added. An empty variable counts as unset, and
    // a relative XDG_CONFIG_HOME is passed over.
    const DirCase cases[] = {
        {"/r", "/c", "/h", "/r"},
        {nullptr, "/c", "/h", "/c/zendrik/registry"},
        {nullptr, nullptr, "/h", "/h/.config/zendrik/registry"},
        {nullptr, "relative", "/h", "/h/.config/zendrik/registry"},
        {"", "", "/h", "/h/.config/zendrik/registry"},
    };
    // These two are restored by hand after the loop, since TearDown only puts back the store's own
    // variable.
    auto saved_config = get_environment("XDG_CONFIG_HOME");
    auto saved_home = get_environment("HOME");
    // A null pointer removes the variable, while an empty string sets it to empty; the table uses
    // both.
    auto put = [](const char* name, const char* value) {
        if (value) set_environment(name, value);
        else unset_environment(name);
    };
    for (const DirCase& c : cases) {
        put("ZENDRIK_REGISTRY_DIR", c.registry_dir);
        put("XDG_CONFIG_HOME", c.config_home);
        put("HOME", c.home);
        EXPECT_EQ(settings_directory(), c.expected);
    }
    put("XDG_CONFIG_HOME", saved_config ? saved_config->c_str() : nullptr);
    put("HOME", saved_home ? saved_home->c_str() : nullptr);

    for (const char* name : {"HKEY_CURRENT_USER", "hkey_local_machine", "HKEY_Classes_Root", "HKEY_USERS"})
        EXPECT_TRUE(hive_from_name(name)) << name;
    EXPECT_EQ(hive_from_name("hkey_users"), Hive::Users);
    // The whole name has to match, so one missing letter is enough to be refused.
    EXPECT_FALSE(hive_from_name("HKEY_USER"));
    EXPECT_STREQ(hive_name(Hive::LocalMachine), "HKEY_LOCAL_MACHINE");
}

TEST_F(SettingsStoreTest, TwoProcessesWritingOneKeyLoseNothing) {
    constexpr int kPerProcess = 1000;
    // Opened before the forks, so both children inherit the same handle and write to the same key.
    SettingsKey key = create("Software\\Race");
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // The inherited handle must lead the child to a connection of its own.
            int failures = 0;
            for (int i = 0; i < kPerProcess; ++i) {
                // The process number is part of the name, as in p0_17 and p1_17, so the two never
                // write the same value and a lost write lowers the count.
                std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
                if (set_value(key, name, kRegDword, dword_data(uint32_t(i))) != kErrorSuccess) ++failures;
            }
            // Leaves without running destructors or exit handlers; otherwise the child would go on
            // into the rest of the test program.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    // Both children must have ended before the values are counted. A status other than 0 means
    // that at least one write failed.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    SettingsKeyInfo info;
    ASSERT_EQ(query_key_info(key, &info), kErrorSuccess);
    // Two processes with 1000 names each must give exactly 2000 values. The loops below then check
    // that each name kept its own number.
    EXPECT_EQ(info.values, uint32_t(2 * kPerProcess));
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kPerProcess; ++i) {
            SettingsValue v;
            std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
            ASSERT_EQ(query_value(key, name, &v), kErrorSuccess) << name;
            ASSERT_EQ(dword_value(v), uint32_t(i)) << name;
        }
    }
}

}  // namespace
