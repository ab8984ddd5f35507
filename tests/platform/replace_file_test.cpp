// Replacing a file whole: the new contents and mode arrive together, and a
// failure at any step leaves the old file and no temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_io.h"
#include "platform/replace_file.h"

namespace {

using namespace platform;

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/replace_file_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        file_ = root_ + "/target";
        std::ofstream(file_, std::ios::binary) << "old";
        chmod(file_.c_str(), 0600);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string text() {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t entries() {
        return size_t(std::distance(std::filesystem::directory_iterator(root_), std::filesystem::directory_iterator()));
    }
    std::string root_, file_;
};

ReplaceResult write_text(const std::string& path, mode_t mode, const std::string& text) {
    return replace_file(path, mode, [&](int fd) { return file_write(fd, text.data(), text.size()) == text.size(); });
}

TEST_F(ReplaceFileTest, NewContentsArriveWithTheGivenMode) {
    ASSERT_EQ(write_text(file_, 0640, "new contents"), ReplaceResult::Done);
    EXPECT_EQ(text(), "new contents");
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), 1u);
    // A new file by a bare name, in the current directory.
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    EXPECT_EQ(write_text("fresh", 0644, "x"), ReplaceResult::Done);
    std::filesystem::current_path(here);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/fresh"));
}

TEST_F(ReplaceFileTest, FailuresLeaveTheOldFileAlone) {
    // The writer refuses: its errno reaches the caller.
    ReplaceResult refused = replace_file(file_, 0600, [](int fd) {
        file_write(fd, "part", 4);
        errno = ENOSPC;
        return false;
    });
    EXPECT_EQ(refused, ReplaceResult::Failed);
    EXPECT_EQ(errno, ENOSPC);
    // The target is a directory: the rename fails.
    std::filesystem::create_directory(root_ + "/dir");
    EXPECT_EQ(write_text(root_ + "/dir", 0600, "x"), ReplaceResult::Failed);
    // No directory to make the temporary file in.
    EXPECT_EQ(write_text(root_ + "/missing/target", 0600, "x"), ReplaceResult::NotCreated);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(text(), "old");
    EXPECT_EQ(entries(), 2u);  // the target and the directory only
}

}  // namespace
