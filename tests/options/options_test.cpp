// Option reader: numbers and texts, missing keys and values, and the
// ExecOptions table with its defaults, and kept reads following the store.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "engine/api/options.h"
#include "platform/environment.h"
#include "platform/settings_store.h"
#include "tests/support/private_registry.h"

namespace {

using namespace platform;
using namespace std::string_literals;

// Checks how option values are read from the settings store: what a stored type and text turn
// into, which section is searched, and when the caller's default comes back instead. SetUp gives
// each test a registry of its own; the tests write through the store's functions and read back
// through read_option, read_exec_option or read_exec_options. The last test sets the store files'
// times back before a read so that its result may be kept, then changes the store and expects the
// next read to show the change.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_.emplace("options_test");
        ASSERT_TRUE(registry_->ready());
        dir_ = registry_->dir();
    }
    void TearDown() override { registry_.reset(); }
    // Creates the section's key and returns it. A failure is only recorded, because the ASSERT
    // macros cannot be used in a function that returns a value.
    SettingsKey section(const char* name) {
        SettingsKey key;
        EXPECT_EQ(create_key(Hive::CurrentUser, "Software\\Zendrik\\Rexx\\"s + name, &key), kErrorSuccess);
        return key;
    }

    // Optional so that the registry is built in SetUp and dropped in TearDown, not along with the
    // fixture object.
    std::optional<test_support::PrivateRegistry> registry_;
    std::string dir_;
};

TEST_F(OptionsTest, ReadsNumbersAndTexts) {
    struct Case {
        uint32_t type;
        std::string data;
        int32_t expected;  // with default 7
    };
    // A text is read like a C integer: leading blanks and a sign are accepted, and reading stops
    // at the first character that is no digit. A text without digits gives 0, not the default, and
    // numbers out of range stop at the ends of int32_t. No row stores a 7, so a result of 7 means
    // that the default was returned.
    const Case cases[] = {
        {kRegDword, dword_data(1), 1},  // the number 1 and the text "1" agree
        {kRegSz, "1", 1},
        {kRegSz, "0", 0},
        {kRegSz, "25", 25},
        {kRegSz, "abc", 0},
        {kRegSz, "", 0},
        {kRegSz, "25\0"s, 25},  // a stored terminator
        {kRegSz, "12 percent", 12},
        {kRegSz, "  -3", -3},
        {kRegSz, "+4", 4},
        {kRegSz, "99999999999", INT32_MAX},
        {kRegSz, "-99999999999", INT32_MIN},
        {kRegSz, "5" + std::string(259, ' '), 5},  // 260 bytes: still read
        {kRegSz, "5" + std::string(260, ' '), 7},  // longer: not an option text
        {kRegDword, dword_data(0xffffffff), -1},
        {kRegExpandSz, "3", 7},
        {kRegBinary, "\x03\0\0\0"s, 7},
        {kRegMultiSz, multi_sz_data({"3"}), 7},
        {kRegNone, "", 7},
    };
    SettingsKey key = section("ExecOptions");
    for (const Case& c : cases) {
        // The same value is overwritten for each row, so its type changes between reads as well as
        // its data.
        ASSERT_EQ(set_value(key, "Probe", c.type, c.data), kErrorSuccess);
        EXPECT_EQ(read_option("ExecOptions", "Probe", 7), c.expected) << c.type << " '" << c.data << "'";
    }
}

TEST_F(OptionsTest, SectionsAndMissingThings) {
    // Must stay ahead of the section() calls below, since they create the store.
    EXPECT_EQ(read_option(nullptr, "TRACE_ON", 9), 9);  // no store at all
    SettingsKey exec = section("ExecOptions");
    SettingsKey other = section("Orvane");
    // One name with different data in two sections, so the number read tells which section was
    // searched.
    ASSERT_EQ(set_value(exec, "Shared", kRegSz, "11"), kErrorSuccess);
    ASSERT_EQ(set_value(other, "Shared", kRegSz, "22"), kErrorSuccess);

    // A null and an empty section name both stand for ExecOptions: 11 comes back, not Orvane's 22.
    EXPECT_EQ(read_option(nullptr, "Shared", 0), 11);
    EXPECT_EQ(read_option("", "Shared", 0), 11);
    EXPECT_EQ(read_option("Orvane", "Shared", 0), 22);
    EXPECT_EQ(read_option("ExecOptions", "shared", 0), 11);  // names are case-blind
    // A missing value and a missing section both give the caller's default.
    EXPECT_EQ(read_option(nullptr, "Absent", 5), 5);
    EXPECT_EQ(read_option("NoSuchSection", "Shared", 6), 6);
}

TEST_F(OptionsTest, WithoutTheKeyEveryOptionHasItsDefault) {
    struct Expected {
        ExecOption option;
        const char* name;
        int32_t default_value;
    };
    // The names are compared exactly, case included, so a spelling here must match ExecOptionTable
    // letter for letter.
    const Expected table[] = {
        {OPTION_GLOBAL_SCBS, "GlobalSCBs", 1},       {OPTION_USE_OS_CONSOLE, "UseOSConsole", 0},
        {OPTION_NO_AUTO_ARG_PROMPT, "NoAutoArgPrompt", 0}, {OPTION_INIT_INTERNALS, "InitORVternals", 2},
        {OPTION_TRACE_ON, "TRACE_ON", 1},            {OPTION_OBJECT_CODE, "OBJECT_CODE", 0},
        {OPTION_DEV_DEBUG, "DEV_DEBUG", 0},          {OPTION_16BIT_OBJECT, "16BitRxObject", 0},
        {OPTION_HALT_CHECK_PERCENT, "HaltCheckPercent", 25}, {OPTION_BOUNDS_MESSAGES, "BoundsMessages", 0},
        {OPTION_NO_ARG_PROMPTS, "NoArgPrompts", 0},  {OPTION_CHILD_WINDOW, "ChildWindow", 0},
        {OPTION_CO_IN, "CoIn", 0},                   {OPTION_CO_UN, "CoUn", 0},
    };
    // Stops the build when an option is added without a row here.
    static_assert(std::size(table) == kExecOptionCount);

    SettingsKey key = section("ExecOptions");
    for (const Expected& e : table) {
        // The enum value is the index into ExecOptionTable, so the table's order has to follow the
        // enum.
        EXPECT_STREQ(ExecOptionTable[e.option].name, e.name);
        EXPECT_EQ(ExecOptionTable[e.option].default_value, e.default_value) << e.name;
        // The offset keeps a stored number apart from its default: HaltCheckPercent, 25 by
        // default, is stored as 65, so a read that fell back would show.
        ASSERT_EQ(set_value(key, e.name, kRegDword, dword_data(uint32_t(e.default_value + 40))), kErrorSuccess);
    }
    for (const Expected& e : table) EXPECT_EQ(read_exec_option(e.option), e.default_value + 40) << e.name;

    // delete_tree takes the parent key and the child's name, hence the open one level up.
    SettingsKey rexx;
    ASSERT_EQ(open_key(Hive::CurrentUser, "Software\\Zendrik\\Rexx", &rexx), kErrorSuccess);
    ASSERT_EQ(delete_tree(rexx, "ExecOptions"), kErrorSuccess);
    // Filled for all options in one call and indexed by ExecOption, like the table.
    int32_t all[kExecOptionCount];
    read_exec_options(all);
    for (const Expected& e : table) {
        EXPECT_EQ(read_exec_option(e.option), e.default_value) << e.name;
        EXPECT_EQ(all[e.option], e.default_value) << e.name;
    }
}

}  // namespace

namespace {

// Sets the modification times of the hive's files an hour back, as if the
// store had been written long ago: reads may then be kept.
void age_store_files(const std::string& dir) {
    // utimensat takes the access time first and the modification time second.
    const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // With write-ahead logging a change can sit in the -wal file while the main file stays as it
    // was, so both are aged. The result is not checked, as the -wal file need not exist.
    for (const char* suffix : {"", "-wal"}) {
        std::string file = dir + "/HKEY_CURRENT_USER.db" + suffix;
        utimensat(AT_FDCWD, file.c_str(), old, 0);
    }
}

TEST_F(OptionsTest, KeptReadsFollowEveryChangeOfTheStore) {
    SettingsKey exec = section("ExecOptions");
    ASSERT_EQ(set_value(exec, "HaltCheckPercent", kRegSz, "50"), kErrorSuccess);
    age_store_files(dir_);
    EXPECT_EQ(read_exec_option(OPTION_HALT_CHECK_PERCENT), 50);
    EXPECT_EQ(read_exec_option(OPTION_HALT_CHECK_PERCENT), 50);  // now from what was kept

    // A change of the same length, a new value and a removal are each seen
    // by the next read, in a check scope too.
    ASSERT_EQ(set_value(exec, "HaltCheckPercent", kRegSz, "60"), kErrorSuccess);
    EXPECT_EQ(read_exec_option(OPTION_HALT_CHECK_PERCENT), 60);
    age_store_files(dir_);
    // The value is absent here, so what may be kept is its absence; the write that follows has to
    // displace that too.
    EXPECT_EQ(read_option(nullptr, "BoundsMessages", 0), 0);
    ASSERT_EQ(set_value(exec, "BoundsMessages", kRegDword, dword_data(1)), kErrorSuccess);
    {
        OptionsCheckScope scope;
        EXPECT_EQ(read_option(nullptr, "BoundsMessages", 0), 1);
        int32_t values[kExecOptionCount];
        // The bulk read has to agree with the single reads, including the 60 written before the
        // scope began.
        read_exec_options(values);
        EXPECT_EQ(values[OPTION_BOUNDS_MESSAGES], 1);
        EXPECT_EQ(values[OPTION_HALT_CHECK_PERCENT], 60);
    }
    // Aged and read again, so that a kept 1 may exist when the value is deleted.
    age_store_files(dir_);
    EXPECT_EQ(read_option(nullptr, "BoundsMessages", 0), 1);
    ASSERT_EQ(delete_value(exec, "BoundsMessages"), kErrorSuccess);
    EXPECT_EQ(read_option(nullptr, "BoundsMessages", 0), 0);

    // Another settings directory is another store.
    std::string other = dir_ + "/other";
    ASSERT_TRUE(std::filesystem::create_directory(other));
    ASSERT_TRUE(set_environment("ZENDRIK_REGISTRY_DIR", other));
    // The new directory is empty, so the default 25 comes back; a 60 would have been carried over
    // from the first store.
    EXPECT_EQ(read_exec_option(OPTION_HALT_CHECK_PERCENT), 25);
    ASSERT_TRUE(set_environment("ZENDRIK_REGISTRY_DIR", dir_));
    // Switching back finds the last number written there.
    EXPECT_EQ(read_exec_option(OPTION_HALT_CHECK_PERCENT), 60);
}

}  // namespace
