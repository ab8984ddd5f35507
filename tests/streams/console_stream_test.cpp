// The console entry reading standard input that is not a terminal: LINEIN,
// CHARIN, LINES and the console's line reader share one buffer, and the
// end of input is NOTREADY. Its own program, since the end of standard input
// is final for the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/api/console.h"
#include "engine/builtins/stream_table.h"
#include "tests/support/bif_call.h"

namespace {

TEST(ConsoleStream, ReadsStandardInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char input[] = "first\r\nsecond\nthird\n";
    ASSERT_EQ(write(fds[1], input, sizeof input - 1), ssize_t(sizeof input - 1));
    close(fds[1]);
    ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    close(fds[0]);

    test_support::BifScope call;
    EXPECT_EQ(call("LINES", {}), "1");
    EXPECT_EQ(call("CHARS", {"CON"}), "1");
    EXPECT_EQ(call("LINEIN", {}), "first");
    EXPECT_EQ(call("CHARIN", {"co", nullptr, "3"}), "sec");
    std::string line;
    EXPECT_TRUE(console_read_line(&line));  // PULL with the queue empty
    EXPECT_EQ(line, "ond");
    EXPECT_EQ(call("LINEIN", {""}), "third");
    EXPECT_EQ(call("LINES", {}), "0");
    EXPECT_EQ(call("LINEIN", {}), "");
    EXPECT_EQ(call("STREAM", {"con"}), "NOTREADY");
    EXPECT_FALSE(stream_read_console_line(&line));
    EXPECT_FALSE(console_read_line(&line));
    EXPECT_EQ(call("CHARIN", {"", "1"}), "error 40");
}

}  // namespace
