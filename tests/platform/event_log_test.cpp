// Event-log store: records round-trip with any bytes, names that name no log,
// backups that never overwrite, clearing only after a good backup, record
// numbers that survive a clear, and two processes writing one log at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/event_log.h"

namespace {

using namespace platform;
using namespace std::string_literals;

// Checks the event-log store by writing records and reading them back, from the log itself or from
// a backup file. SetUp points ZENDRIK_EVENTLOG_DIR into a new temporary directory before any log
// is touched, and TearDown restores the variable and removes the directory. The logs subdirectory
// is not made here, so the first write has to create it. Most checks compare whole record lists,
// while the last test has two child processes write and the parent count the result.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/event_log_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        saved_ = get_environment("ZENDRIK_EVENTLOG_DIR");
        ASSERT_TRUE(set_environment("ZENDRIK_EVENTLOG_DIR", root_ + "/logs"));
    }
    void TearDown() override {
        // A variable that was unset before is unset again, which differs from leaving it empty.
        if (saved_) set_environment("ZENDRIK_EVENTLOG_DIR", *saved_);
        else unset_environment("ZENDRIK_EVENTLOG_DIR");
        std::filesystem::remove_all(root_);
    }
    // A failed read is recorded but still returns the list, so callers check its size before they
    // index it.
    std::vector<EventRecord> read(std::string_view log) {
        std::vector<EventRecord> records;
        EXPECT_TRUE(event_log_read(log, &records)) << log;
        return records;
    }
    // Writes ids 101 to 103, each with one string such as "n101". An ASSERT that fails here leaves
    // only this helper, not the calling test.
    void write_three(std::string_view log) {
        for (uint32_t id : {101u, 102u, 103u})
            ASSERT_TRUE(event_log_write(log, "Src", kEventWarning, 2, id, {"n" + std::to_string(id)}));
    }

    std::string root_;
    // Empty when the variable was not set before the test.
    std::optional<std::string> saved_;
};

// Everything a record holds, compared field by field.
void expect_same(const std::vector<EventRecord>& a, const std::vector<EventRecord>& b) {
    // Has to stop on unequal sizes, because the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].record_number, b[i].record_number);
        EXPECT_EQ(a[i].time_generated, b[i].time_generated);
        EXPECT_EQ(a[i].time_written, b[i].time_written);
        EXPECT_EQ(a[i].event_id, b[i].event_id);
        EXPECT_EQ(a[i].event_type, b[i].event_type);
        EXPECT_EQ(a[i].category, b[i].category);
        EXPECT_EQ(a[i].source, b[i].source);
        EXPECT_EQ(a[i].computer, b[i].computer);
        EXPECT_EQ(a[i].strings, b[i].strings);
        EXPECT_EQ(a[i].data, b[i].data);
    }
}

TEST_F(EventLogTest, RecordsRoundTripWithAnyBytes) {
    // The strings hold what could upset storage: an empty entry, quotes and SQL text, digits with
    // a colon that look like a length prefix, and a zero byte. The s suffix keeps the bytes after
    // that zero.
    const std::vector<std::string> strings = {"plain", "", "quote ' and \"; DROP TABLE events;--", "3:abc",
                                              "nul\0inside"s};
    // Five bytes: 0, 1, 255, a colon and the digit 7. The colon also ends the hex escape, which
    // would otherwise take in the 7.
    const std::string data = "\0\x01\xff:7"s;
    // Taken before the first write, as a lower bound for the record's time.
    time_t before = time(nullptr);
    ASSERT_TRUE(event_log_write("Application", "Halix'); --", kEventError, 7, 4001, strings, data));
    // Differs from the first name only in case, so it must land in the same log as record 2. The
    // id is the largest a uint32_t holds.
    ASSERT_TRUE(event_log_write("application", "Other", kEventAuditFailure, 0, 0xffffffffu, {}));

    auto records = read("APPLICATION");  // the name's case does not matter
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].record_number, 1u);
    EXPECT_EQ(records[1].record_number, 2u);
    EXPECT_EQ(records[0].source, "Halix'); --");
    EXPECT_EQ(records[0].strings, strings);
    EXPECT_EQ(records[0].data, data);
    EXPECT_EQ(records[0].event_type, kEventError);
    EXPECT_EQ(records[0].category, 7);
    EXPECT_EQ(records[0].event_id, 4001u);
    EXPECT_GE(records[0].time_generated, before);
    EXPECT_EQ(records[0].time_generated, records[0].time_written);
    // No argument of the write names the computer; the store fills it in.
    EXPECT_FALSE(records[0].computer.empty());
    EXPECT_EQ(records[1].event_id, 0xffffffffu);
    EXPECT_TRUE(records[1].strings.empty());

    struct stat st;
    ASSERT_EQ(stat(event_log_file("Application").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may use the
    // file, and below, the directory.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((root_ + "/logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(EventLogTest, WhichNamesNameALog) {
    // The standard logs exist before anything is written; others once written.
    for (const char* log : {"Application", "System", "security"}) {
        EXPECT_EQ(event_log_check(log), kEventLogSuccess) << log;
        // A standard log that was never written reads as an empty list, not as an error.
        EXPECT_TRUE(read(log).empty());
    }
    std::vector<EventRecord> records;
    // A well-formed name without a log is "not found"; the malformed names below get "invalid
    // name" instead.
    EXPECT_EQ(event_log_check("NoSuchLog"), kEventLogNotFound);
    EXPECT_FALSE(event_log_read("NoSuchLog", &records));
    EXPECT_EQ(event_log_clear("NoSuchLog"), kEventLogNotFound);

    for (std::string bad : {""s, "."s, ".."s, "a/b"s, "../x"s, "tab\there"s, "nul\0x"s, std::string(kMaxLogNameChars + 1, 'a')}) {
        // A refused name yields an empty path.
        EXPECT_EQ(event_log_file(bad), "") << bad;
        EXPECT_EQ(event_log_check(bad), kEventLogInvalidName) << bad;
        EXPECT_FALSE(event_log_write(bad, "s", kEventError, 0, 1, {})) << bad;
    }
    // Joined unchecked, the path would be logs/../x.db, which is x.db in root_.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/x.db"));  // "../x" stayed out of the directory above
    // The longest accepted name; one character more is refused above.
    EXPECT_TRUE(event_log_write(std::string(kMaxLogNameChars, 'a'), "s", kEventError, 0, 1, {}));
}

TEST_F(EventLogTest, BackupEqualsTheLogAndNeverOverwrites) {
    write_three("Custom");
    const std::string file = root_ + "/saved.evt";
    ASSERT_EQ(event_log_backup("Custom", file), kEventLogSuccess);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<EventRecord> saved;
    ASSERT_EQ(event_log_read_file(file, &saved), kEventLogSuccess);
    expect_same(saved, read("Custom"));

    // A second backup to the same file is refused and leaves the first whole.
    ASSERT_TRUE(event_log_write("Custom", "Src", kEventInformation, 0, 104, {}));
    // The log now has four records and the file three, so an overwrite would show in the
    // comparison below.
    EXPECT_EQ(event_log_backup("Custom", file), kEventLogFileExists);
    std::vector<EventRecord> again;
    ASSERT_EQ(event_log_read_file(file, &again), kEventLogSuccess);
    expect_same(again, saved);

    // A plain file in the way is kept too, byte for byte.
    const std::string other = root_ + "/notes.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // backup is tried.
    std::ofstream(other) << "keep me";
    EXPECT_EQ(event_log_backup("Custom", other), kEventLogFileExists);
    std::ifstream in(other);
    // The extra parentheses keep this from being parsed as a function declaration; the empty
    // braces make the end iterator.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "keep me");

    EXPECT_EQ(event_log_backup("Custom", root_ + "/no/such/dir/x.evt"), kEventLogPathNotFound);
    // The last path component has 304 characters, above the 255 that Linux file systems commonly
    // allow.
    EXPECT_EQ(event_log_backup("Custom", root_ + "/" + std::string(300, 'n') + ".evt"), kEventLogNameTooLong);
    EXPECT_EQ(event_log_backup("NoSuchLog", root_ + "/x.evt"), kEventLogNotFound);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/x.evt"));
    // A file that exists but is no saved log also reports "not found".
    EXPECT_EQ(event_log_read_file(other, &again), kEventLogNotFound);
}

TEST_F(EventLogTest, ClearWithBackupEmptiesOnlyAfterAGoodBackup) {
    write_three("Application");
    const std::string file = root_ + "/before-clear.evt";
    std::ofstream(file) << "in the way";
    // The backup comes before the deletion, so when it is refused all three records must still be
    // there.
    EXPECT_EQ(event_log_clear("Application", file), kEventLogFileExists);
    EXPECT_EQ(read("Application").size(), 3u);

    std::filesystem::remove(file);
    // Has to be read before the clear, as the reference for the backup.
    auto before = read("Application");
    EXPECT_EQ(event_log_clear("Application", file), kEventLogSuccess);
    EXPECT_TRUE(read("Application").empty());
    std::vector<EventRecord> saved;
    ASSERT_EQ(event_log_read_file(file, &saved), kEventLogSuccess);
    expect_same(saved, before);

    // Numbers go on after a clear; the count and oldest follow the rows.
    write_three("Application");
    uint32_t count = 0, oldest = 0;
    EXPECT_EQ(event_log_count("Application", &count), kEventLogSuccess);
    EXPECT_EQ(event_log_oldest("Application", &oldest), kEventLogSuccess);
    EXPECT_EQ(count, 3u);
    // The cleared records had numbers 1 to 3, so the new ones are 4 to 6 and the oldest is 4.
    EXPECT_EQ(oldest, 4u);
    EXPECT_EQ(event_log_clear("Application"), kEventLogSuccess);
    EXPECT_EQ(event_log_count("Application", &count), kEventLogSuccess);
    EXPECT_EQ(event_log_oldest("Application", &oldest), kEventLogSuccess);
    EXPECT_EQ(count, 0u);
    // Numbers start at 1, so an oldest of 0 can only mean an empty log.
    EXPECT_EQ(oldest, 0u);
}

TEST_F(EventLogTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kPerProcess = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // The write stands before the && and so runs on every turn, even after an earlier
            // failure.
            bool ok = true;
            for (int i = 0; i < kPerProcess; ++i)
                ok = event_log_write("Shared", "child" + std::to_string(c), kEventInformation, 0, uint32_t(i), {}) && ok;
            // Leaves at once: a child that returned would run TearDown and delete the directory
            // the other one is writing to.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status has a meaning only when the child ended normally, so that is tested
        // first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto records = read("Shared");
    ASSERT_EQ(records.size(), size_t(2 * kPerProcess));
    // However the writes interleave, the numbers must run from 1 to 120 without a gap or a repeat.
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].record_number, i + 1);
}

}  // namespace
