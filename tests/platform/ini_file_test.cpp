// Profile files: case-blind reading of files written by hand, values that
// keep their blanks and quotes, texts that would inject lines refused, and
// two processes changing one file at once losing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ini_file.h"

namespace {

using namespace platform;
using namespace std::string_literals;

// Checks the profile-file functions for reading, writing and deleting keys and sections. Each test
// has its own temporary directory, and file_ is only a path until put or ini_write creates the
// file. put and text move raw bytes past the functions under test, so a test can start from an
// exact layout and compare the exact result as well as the parsed values.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ini_file_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        file_ = root_ + "/test.ini";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // The temporary stream closes at the end of the statement, so the whole text is in the file
    // before anything reads it.
    void put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::string text() {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string root_, file_;
};

TEST_F(IniFileTest, ReadsHandWrittenFilesWithoutRegardToCase) {
    // Mixes both kinds of line ending, a line without an equals sign, blanks inside a heading, and
    // one key twice in different case.
    put("; a comment\r\n[First]\r\nName = Value with blanks  \r\nquoted=\"  kept  \"\r\n"
        "noequals\r\n[second]\nk=2\nK=3\n[ Third ]\nempty=\n");
    struct Case {
        const char* section;
        const char* key;
        // No value means that the key is missing; "empty=" is present and gives an empty string.
        std::optional<std::string> value;
    } cases[] = {
        {"first", "NAME", "Value with blanks"}, {"FIRST", "quoted", "  kept  "}, {"second", "k", "2"},
        {"Third", "empty", ""}, {"first", "noequals", std::nullopt}, {"first", "k", std::nullopt},
        {"nosuch", "k", std::nullopt},
    };
    // Blanks around a value are dropped unless quotes enclose them. Of k=2 and K=3 the first one
    // wins.
    for (const Case& c : cases) EXPECT_EQ(ini_read(file_, c.section, c.key), c.value) << c.section << "/" << c.key;
    // Names come in file order with their own case, and "[ Third ]" loses its inner blanks.
    EXPECT_EQ(ini_sections(file_), (std::vector<std::string>{"First", "second", "Third"}));
    // Both spellings are listed, though a lookup reaches only the first.
    EXPECT_EQ(ini_keys(file_, "SECOND"), (std::vector<std::string>{"k", "K"}));
    EXPECT_EQ(ini_read(root_ + "/missing.ini", "a", "b"), std::nullopt);
}

TEST_F(IniFileTest, WritesKeepOtherLinesAndRoundTripValues) {
    put("; keep me\n[App]\nOld=1\n\n[Other]\nx=y\n");
    // Texts that the reader could alter or mistake: outer blanks, quotes that belong to the value,
    // separators, and something that looks like a heading.
    const std::string values[] = {"plain", "", "  leading and trailing  ", "\"quoted\"", "a=b;c", "[not a heading]"};
    for (size_t i = 0; i < std::size(values); ++i) {
        std::string key = "key" + std::to_string(i);
        ASSERT_EQ(ini_write(file_, "app", key, values[i]), kIniSuccess) << values[i];
        EXPECT_EQ(ini_read(file_, "APP", key), values[i]);
    }
    ASSERT_EQ(ini_write(file_, "app", "OLD", "2"), kIniSuccess);
    ASSERT_EQ(ini_write(file_, "New Section", "n", "1"), kIniSuccess);
    EXPECT_EQ(ini_read(file_, "app", "old"), "2");
    EXPECT_EQ(ini_read(file_, "other", "x"), "y");
    EXPECT_EQ(ini_read(file_, "new section", "N"), "1");
    std::string t = text();
    // rfind from position 0 tests for a prefix. It shows that OLD was replaced in its place, and
    // that key0 went straight after it, ahead of the blank line that ends the section.
    EXPECT_EQ(t.rfind("; keep me\n[App]\nOld=2\nkey0=plain\n", 0), 0u) << t;  // the key keeps its case

    ASSERT_EQ(ini_delete_key(file_, "APP", "old"), kIniSuccess);
    EXPECT_EQ(ini_read(file_, "app", "old"), std::nullopt);
    ASSERT_EQ(ini_delete_section(file_, "app"), kIniSuccess);
    // The keys of a removed section are an empty list, not an error.
    EXPECT_EQ(ini_keys(file_, "app"), std::vector<std::string>{});
    EXPECT_EQ(ini_read(file_, "other", "x"), "y");
    // Deleting from a missing file succeeds and does not create it.
    EXPECT_EQ(ini_delete_section(root_ + "/never.ini", "app"), kIniSuccess);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/never.ini"));
}

TEST_F(IniFileTest, TextsThatWouldMakeNewLinesAreRefused) {
    put("[s]\nk=v\n");
    const std::string before = text();
    // Besides line breaks, the rows hold a bracket that would close the heading early, an equals
    // sign that would split the key, a semicolon that would turn the line into a comment, empty
    // names, and a zero byte. Equals signs and semicolons inside a value are allowed, as "a=b;c"
    // shows above.
    struct Case {
        std::string section, key, value;
    } cases[] = {
        {"s\n[evil]", "k", "v"}, {"s", "k\nevil", "v"}, {"s", "k", "v\n[evil]\nx=1"}, {"s", "k", "v\rx"},
        {"s]", "k", "v"},        {"s", "k=1", "v"},     {"", "k", "v"},           {"s", "", "v"},
        {"s", ";k", "v"},        {"s", "k", "nul\0"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini_write(file_, c.section, c.key, c.value), kIniInvalidText) << c.section << "|" << c.key;
        // A refusal must come before the file is touched, so the bytes are compared after every
        // row.
        EXPECT_EQ(text(), before);
    }
    EXPECT_EQ(ini_delete_key(file_, "s\nx", "k"), kIniInvalidText);
    // A missing directory is reported, not created.
    EXPECT_EQ(ini_write(root_ + "/no/dir/x.ini", "s", "k", "v"), kIniNotFound);
}

TEST_F(IniFileTest, ANewFileIsPrivateAndAReplacedOneKeepsItsMode) {
    ASSERT_EQ(ini_write(file_, "s", "k", "v"), kIniSuccess);
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A mode other than the 0600 of a new file, so the next write shows whether it is carried
    // over.
    ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
    ASSERT_EQ(ini_write(file_, "s", "k", "w"), kIniSuccess);
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);
}

// Every write changes a file that both children share. If one child read it, and the other wrote
// before the first stored its copy, that other key would vanish.
TEST_F(IniFileTest, TwoProcessesChangingOneFileLoseNothing) {
    constexpr int kPerProcess = 100;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // Counts the failed writes and carries on, so one failure does not cut the contention
            // short.
            int failures = 0;
            for (int i = 0; i < kPerProcess; ++i)
                failures += ini_write(file_, "shared", "p" + std::to_string(c) + "_" + std::to_string(i),
                                      std::to_string(i)) != kIniSuccess;
            // Skips TearDown, which would remove the directory under the other child.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The key names differ by child and turn, p0_0 to p1_99, so 200 keys mean that no write was
    // lost.
    EXPECT_EQ(ini_keys(file_, "shared").size(), size_t(2 * kPerProcess));
    EXPECT_EQ(ini_read(file_, "shared", "p1_99"), "99");
}

}  // namespace
