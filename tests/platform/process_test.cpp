// Process starts and environment variables: exit status, signal and
// could-not-start kept apart, the shell used only where it is needed, and the
// child seeing the environment set through the platform calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"

namespace {

using namespace platform;

// Starts real programs and checks how their endings are reported, first as a status with an
// outcome and a code, then as the single number that run_system_command returns. The code depends
// on the outcome: an exit status, a signal number or an errno value. The last test changes
// environment variables through the platform calls and uses a child process to confirm that they
// are passed on.
TEST(Process, OutcomesAreKeptApart) {
    ProcessStatus s = spawn_and_wait({"false"});
    EXPECT_EQ(s.outcome, ProcessOutcome::Exited);
    EXPECT_EQ(s.code, 1);

    s = spawn_and_wait({"no-such-program-for-this-test"});
    EXPECT_EQ(s.outcome, ProcessOutcome::NotStarted);
    EXPECT_EQ(s.code, ENOENT);
    EXPECT_EQ(spawn_and_wait({}).outcome, ProcessOutcome::NotStarted);

    // $$ is the shell's own process id, so the shell ends itself by the signal.
    s = shell_and_wait("kill -TERM $$");
    EXPECT_EQ(s.outcome, ProcessOutcome::Signaled);
    EXPECT_EQ(s.code, SIGTERM);

    pid_t pid;
    // Here Exited only means that the start worked; the 42 comes from wait_process.
    ASSERT_EQ(start_process({"sh", "-c", "exit 42"}, &pid).outcome, ProcessOutcome::Exited);
    s = wait_process(pid);
    EXPECT_EQ(s.outcome, ProcessOutcome::Exited);
    EXPECT_EQ(s.code, 42);
}

TEST(Process, CommandTextsUseTheShellOnlyWhenNeeded) {
    struct Case {
        const char* command;
        bool needs_shell;
    };
    // Built-ins such as cd and exit need the shell even without special characters. The whole
    // first word counts, so exitcode does not match exit.
    const Case cases[] = {
        {"ls -l /tmp", false}, {"  plain\twords  ", false}, {"echo $HOME", true}, {"a | b", true},
        {"prog > out", true},  {"prog 'quoted'", true},     {"FOO=1 prog", true}, {"ls *.rex", true},
        {"cd /tmp", true},     {"exit 3", true},            {"exitcode 3", false},
    };
    for (const Case& c : cases) EXPECT_EQ(command_needs_shell(c.command), c.needs_shell) << c.command;
    EXPECT_EQ(command_words("  plain\twords  "), (std::vector<std::string>{"plain", "words"}));

    EXPECT_EQ(run_system_command("exit 7"), 7);                         // a shell built-in
    // An ending by signal is folded into the number as 128 plus the signal: 128 + 9 = 137.
    EXPECT_EQ(run_system_command("sh -c 'kill -KILL $$'"), 128 + SIGKILL);
    EXPECT_EQ(run_system_command("no-such-program-for-this-test x"), -1);  // not the shell's 127
    EXPECT_EQ(run_system_command(""), -1);
    EXPECT_EQ(run_system_command("test a = b"), 1);
}

TEST(Environment, GetSetUnset) {
    const std::string name = "PLATFORM_ENVIRONMENT_TEST";
    ASSERT_TRUE(unset_environment(name));
    EXPECT_EQ(get_environment(name), std::nullopt);
    ASSERT_TRUE(set_environment(name, ""));
    EXPECT_EQ(get_environment(name), "");  // set but empty is not unset
    ASSERT_TRUE(set_environment(name, "hello world"));
    EXPECT_EQ(get_environment(name), "hello world");
    EXPECT_EQ(run_system_command("test \"$PLATFORM_ENVIRONMENT_TEST\" = 'hello world'"), 0);
    ASSERT_TRUE(unset_environment(name));
    EXPECT_EQ(get_environment(name), std::nullopt);

    EXPECT_FALSE(set_environment("", "x"));
    EXPECT_FALSE(set_environment("A=B", "x"));
    // The explicit length 3 keeps the zero byte in the string; without it the text would end after
    // "a".
    EXPECT_FALSE(set_environment(name, std::string("a\0b", 3)));
    EXPECT_EQ(get_environment("A=B"), std::nullopt);
}

}  // namespace
