// A settings database locked by another process never stalls a run: the
// tamrin command waits at most the busy limit, says why on standard error
// in one line, and runs with the default settings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/api/options.h"
#include "platform/environment.h"
#include "platform/settings_store.h"
#include "platform/sqlite_library.h"

extern char** environ;

namespace {

using namespace platform;

constexpr int kLockSeconds = 30;
// A bound on a hang, not a speed goal: the busy limit and the start-up.
constexpr auto kRunBound = std::chrono::seconds(6);

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child that makes the current user's hive, then holds an exclusive lock on
// it for kLockSeconds; it dies with the test. Its pid once the lock is held.
pid_t hold_locked_hive(const std::string& file) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        // The hive is made by a process of its own, so this one has no
        // connection of the store's open beside the locking one.
        pid_t maker = fork();
        if (maker == 0) {
            SettingsKey key;
            _exit(create_key(Hive::CurrentUser, std::string(kOptionsKeyPrefix) + kExecOptionsSection, &key) ==
                          kErrorSuccess
                      ? 0
                      : 1);
        }
        int made = -1;
        if (maker < 0 || waitpid(maker, &made, 0) != maker || made != 0) _exit(2);
        const SqliteLibrary* sql = sqlite_library();
        sqlite3* db = nullptr;
        if (!sql || sql->open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(3);
        if (sql->exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM vals WHERE 0;", nullptr,
                      nullptr, nullptr) != SQLITE_OK)
            _exit(4);
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(5);
        sleep(kLockSeconds);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ssize_t n = pid > 0 ? read(ready[0], &byte, 1) : -1;
    close(ready[0]);
    if (n == 1) return pid;
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    ADD_FAILURE() << "the lock holder ended with " << status;
    return -1;
}

TEST(SettingsLock, LockedStoreDelaysARunByTheBusyLimitAtMost) {
    char pattern[] = "/tmp/settings_lock_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_TRUE(set_environment("ZENDRIK_REGISTRY_DIR", root + "/registry"));
    const std::string hive = root + "/registry/HKEY_CURRENT_USER.db";

    pid_t holder = hold_locked_hive(hive);
    ASSERT_GT(holder, 0);

    const std::string tamrin = std::string(TAMRIN_BINARY_DIR) + "/cli/tamrin";
    const std::string out = root + "/out", err = root + "/err";
    const char* argv[] = {tamrin.c_str(), "-e", "say 1", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto start = std::chrono::steady_clock::now();
    pid_t run = 0;
    ASSERT_EQ(posix_spawn(&run, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Waits a little past the bound, so a hang shows as a failure, not as a
    // suite that never ends.
    int status = -1;
    pid_t got = 0;
    while ((got = waitpid(run, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - start < 2 * kRunBound)
        usleep(20 * 1000);
    auto took = std::chrono::steady_clock::now() - start;
    if (got == 0) {
        kill(run, SIGKILL);
        waitpid(run, &status, 0);
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    EXPECT_LT(took, kRunBound) << "the run took "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(out), "1\n");
    std::string notice = read_file(err);
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1) << notice;
    EXPECT_NE(notice.find("settings"), std::string::npos) << notice;
    EXPECT_NE(notice.find("default"), std::string::npos) << notice;
    unset_environment("ZENDRIK_REGISTRY_DIR");
    std::filesystem::remove_all(root);
}

}  // namespace
