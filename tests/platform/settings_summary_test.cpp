// The key summary beside a hive: it answers only for the store exactly as it
// was summarised, every kind of write makes it stale, it is only written from
// a settled store, and a torn, foreign or altered summary never answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/environment.h"
#include "platform/settings_store.h"
#include "platform/settings_summary.h"
#include "tests/support/private_registry.h"

namespace {

using namespace platform;

// Hive path used by the summary helpers and by most of the writes; the tests set it against
// sibling and unrelated keys in the same hive.
constexpr char kKey[] = "Software\\Zendrik\\Rexx\\ExecOptions";

// A write, then age(), then refresh() is the order that leaves a summary that answers. With age()
// left out, refresh() still succeeds but summarised() goes on returning "stale".
class SettingsSummaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_.emplace("settings_summary_test");
        // A fatal failure here keeps the test body from running, so dir_ is only taken from a
        // registry that is ready.
        ASSERT_TRUE(registry_->ready());
        dir_ = registry_->dir();
    }
    void TearDown() override { registry_.reset(); }

    SettingsKey key(const char* path = kKey) {
        SettingsKey k;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
        EXPECT_EQ(create_key(Hive::CurrentUser, path, &k), kErrorSuccess);
        return k;
    }
    // The hive's files as if written an hour ago: their stamp is settled.
    void age() {
        // Access time first, then modification time, both 3600 seconds back.
        const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        // The empty suffix is the database itself and "-wal" is SQLite's write-ahead log, which
        // can hold newer writes than the database. The result of utimensat is not checked, so a
        // log that does not exist is passed over.
        for (const char* suffix : {"", "-wal"})
            utimensat(AT_FDCWD, (dir_ + "/HKEY_CURRENT_USER.db" + suffix).c_str(), old, 0);
    }
    // The values a fresh summary holds, as "name=data;" in order, or
    // "stale" when none answers.
    std::string summarised() {
        KeySummary s;
        if (!read_key_summary(Hive::CurrentUser, kKey, &s)) return "stale";
        // A summary may answer that the key does not exist, which is different from not answering:
        // "no key;" against "stale".
        std::string text = s.key_exists ? "" : "no key;";
        for (const auto& [name, value] : s.values) text += name + "=" + value.data + ";";
        return text;
    }
    void refresh() {
        KeySummary s;
        // Success does not mean a summary was written; the tests also expect it from an unsettled
        // store and where there is no database.
        EXPECT_EQ(refresh_key_summary(Hive::CurrentUser, kKey, &s), kErrorSuccess);
    }
    std::string file_text() {
        std::ifstream in(summary_file(Hive::CurrentUser), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write_file(const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next read.
        std::ofstream(summary_file(Hive::CurrentUser), std::ios::binary | std::ios::trunc) << text;
    }

    std::optional<test_support::PrivateRegistry> registry_;
    std::string dir_;
};

TEST_F(SettingsSummaryTest, AnswersUntilAnyWriteAndOnlyFromASettledStore) {
    SettingsKey exec = key();
    ASSERT_EQ(set_value(exec, "HaltCheckPercent", kRegSz, "50"), kErrorSuccess);
    ASSERT_EQ(set_value(exec, "CoIn", kRegDword, dword_data(3)), kErrorSuccess);
    refresh();  // just written: not summarised
    EXPECT_EQ(summarised(), "stale");
    age();
    refresh();
    EXPECT_EQ(summarised(), "HaltCheckPercent=50;CoIn=" + dword_data(3) + ";");
    KeySummary s;
    ASSERT_TRUE(read_key_summary(Hive::CurrentUser, kKey, &s));
    ASSERT_NE(s.find("haltcheckpercent"), nullptr);  // names compare as the store compares them
    EXPECT_EQ(s.find("haltcheckpercent")->type, kRegSz);
    EXPECT_EQ(s.find("Missing"), nullptr);

    // The rows run in order and build on each other: the 60 set by the first is still expected in
    // the fourth. "50" and "60" have equal length, so size cannot give the change away. A write to
    // another key must also make this summary stale, though its values stay the same. The key's
    // removal comes last because the earlier rows write through exec.
    struct Write {
        const char* what;
        std::function<void()> write;
        std::string after;
    } writes[] = {
        {"same length", [&] { set_value(exec, "HaltCheckPercent", kRegSz, "60"); },
         "HaltCheckPercent=60;CoIn=" + dword_data(3) + ";"},
        {"new value", [&] { set_value(exec, "BoundsMessages", kRegSz, "1"); },
         "HaltCheckPercent=60;CoIn=" + dword_data(3) + ";BoundsMessages=1;"},
        {"removal", [&] { delete_value(exec, "CoIn"); }, "HaltCheckPercent=60;BoundsMessages=1;"},
        {"another key", [&] { set_value(key("Software\\Other"), "x", kRegSz, "y"); },
         "HaltCheckPercent=60;BoundsMessages=1;"},
        {"the key's removal", [&] { delete_tree(key("Software\\Zendrik\\Rexx"), "ExecOptions"); }, "no key;"},
    };
    for (const Write& w : writes) {
        w.write();
        // Checked before age(), which sets a time about an hour back and so could repeat the stamp
        // of the round before.
        EXPECT_EQ(summarised(), "stale") << w.what;
        refresh();
        EXPECT_EQ(summarised(), "stale") << w.what << ": written from an unsettled store";
        age();
        refresh();
        EXPECT_EQ(summarised(), w.after) << w.what;
    }
}

TEST_F(SettingsSummaryTest, WithoutADatabaseNothingIsWritten) {
    KeySummary s;
    EXPECT_FALSE(read_key_summary(Hive::CurrentUser, kKey, &s));
    // Succeeds and reports a missing key, yet must leave no file behind. This test never calls
    // key(), so nothing has been created in the store.
    EXPECT_EQ(refresh_key_summary(Hive::CurrentUser, kKey, &s), kErrorSuccess);
    EXPECT_FALSE(s.key_exists);
    EXPECT_FALSE(std::filesystem::exists(summary_file(Hive::CurrentUser)));
}

TEST_F(SettingsSummaryTest, TornForeignOrAlteredSummariesAreStale) {
    ASSERT_EQ(set_value(key(), "HaltCheckPercent", kRegSz, "50"), kErrorSuccess);
    age();
    refresh();
    const std::string good = file_text();
    // Fatal, since the "stale" results below would prove nothing if the untouched summary did not
    // answer.
    ASSERT_EQ(summarised(), "HaltCheckPercent=50;");

    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"torn", good.substr(0, good.size() / 2)},
        {"a byte changed", [&] {
             std::string t = good;
             // Turns the last "50" in the file into "90", keeping the length, so only a check of
             // the content can notice.
             t[t.rfind("50")] = '9';
             return t;
         }()},
        {"trailing bytes", good + "x"},
        {"not a summary", "HaltCheckPercent=50\n"},
    };
    for (const Case& c : cases) {
        write_file(c.text);
        EXPECT_EQ(summarised(), "stale") << c.what;
    }

    write_file(good);
    KeySummary s;
    // The file is whole and current here; only the key asked for differs from the one summarised.
    EXPECT_FALSE(read_key_summary(Hive::CurrentUser, "Software\\Zendrik\\Rexx\\Other", &s)) << "another key";
    EXPECT_EQ(summarised(), "HaltCheckPercent=50;");

    // The same summary beside a copy of the store in another directory.
    std::string other = dir_ + "/other";
    std::filesystem::create_directory(other);
    std::filesystem::copy(dir_ + "/HKEY_CURRENT_USER.db", other + "/HKEY_CURRENT_USER.db");
    std::filesystem::copy(summary_file(Hive::CurrentUser), other + "/HKEY_CURRENT_USER.summary");
    // From here summarised() looks in the copied directory, where the database and summary have
    // the same bytes as the originals.
    ASSERT_TRUE(set_environment("ZENDRIK_REGISTRY_DIR", other));
    EXPECT_EQ(summarised(), "stale") << "another store";
    ASSERT_TRUE(set_environment("ZENDRIK_REGISTRY_DIR", dir_));
}

}  // namespace
