// Rexx(): word splitting, result buffer cuts, the subcommand handler of the
// run; nested RexxStart from a handler; RexxThread attach and detach.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/api/api_support.h"

namespace {

// Calls Rexx() and RexxThread() as a host would and checks their codes and the caller's buffer.
// Program texts go into one temporary folder, made on first use and kept until the process exits,
// so files from different tests share it. The handlers answer commands of a running program; the
// nesting one starts further runs and leaves their codes in two globals that its test reads once
// the outer run has returned.
TempDir& programs() {
    static TempDir dir;
    return dir;
}

// Returns the full path, which is passed to Rexx() as the program name. A repeated name would
// overwrite the earlier file, so each test uses its own.
std::string program(const std::string& name, const std::string& text) {
    return programs().write(name, text);
}

TEST(Rexx, SplitsTheArgumentStringIntoWords) {
    std::string prog = program("words.rex",
                               "r = arg(); do i = 1 to arg(); r = r || '|' || arg(i); end; return r");
    struct Case {
        const char* args;
        const char* expected;
    };
    // Blanks at either end add no word. The last string has 20 words, of which 16 arrive, and the
    // call still returns 0.
    const Case cases[] = {
        {"  x  y   z ", "3|x|y|z"},
        {"one", "1|one"},
        {"", "0"},
        {"    ", "0"},
        {nullptr, "0"},
        {"a b c d e f g h i j k l m n o p q r s t",
         "16|a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args ? c.args : "(null)");
        char buf[256];
        std::string args = c.args ? c.args : "";
        EXPECT_EQ(Rexx(prog.data(), c.args ? args.data() : nullptr, nullptr, nullptr, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(Rexx, CutsTheResultToTheBuffer) {
    std::string prog = program("six.rex", "return 123456");
    struct Case {
        LONG length;       // what the caller says the buffer holds
        const char* kept;  // null: the buffer is not written at all
    };
    // The length includes the closing null byte: 6 keeps five of the six digits, 7 keeps them all,
    // and 1 leaves room for the null alone.
    const Case cases[] = {
        {5, "1234"}, {7, "123456"}, {6, "12345"}, {1, ""}, {0, nullptr}, {-3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(Rexx(prog.data(), nullptr, nullptr, nullptr, buf, c.length), 0);
        size_t written = c.kept ? std::strlen(c.kept) + 1 : 0;
        if (c.kept) {
            EXPECT_STREQ(buf, c.kept);
        }
        // Bytes past the null must keep their '#' fill, which catches a write beyond the stated
        // length.
        for (size_t i = written; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << "byte " << i;
    }
    EXPECT_EQ(Rexx(prog.data(), nullptr, nullptr, nullptr, nullptr, 100), 0);
}

TEST(Rexx, ErrorsReachTheCaller) {
    std::string prog = program("bad.rex", "x = 'a' * 2");
    char buf[8] = "unset";
    // The REXX error number comes back negated, and the old buffer text is replaced by an empty
    // string.
    EXPECT_EQ(Rexx(prog.data(), nullptr, nullptr, nullptr, buf, sizeof buf), -41);
    EXPECT_STREQ(buf, "");
    char empty[] = "";
    EXPECT_EQ(Rexx(empty, nullptr, nullptr, nullptr, buf, sizeof buf), 2650);
}

// ---- the run's subcommand handler -----------------------------------------

ULONG echo_handler(PRXSTRING command, PUSHORT flags, PRXSTRING retstr) {
    // The length is used because the command need not end in a null byte.
    std::string text(command->strptr, command->strlength);
    if (text == "fail") {
        *flags = RXSUBCOM_FAILURE;
        // The handler writes into the buffer that retstr already points to and sets the length; it
        // allocates nothing.
        retstr->strptr[0] = '9';
        retstr->strlength = 1;
        return 0;
    }
    // With no reply text set, the returned number itself becomes the program's rc.
    if (text == "number") return 42;
    std::string reply = "got:" + text;
    std::memcpy(retstr->strptr, reply.data(), reply.size());
    retstr->strlength = reply.size();
    return 0;
}

TEST(Rexx, HandlerServesItsEnvironment) {
    std::string prog = program("cmds.rex",
                               "'hello'; a = rc; 'number'; b = rc; 'fail'; c = rc;"
                               "address OTHER 'x'; d = rc; return a b c d");
    char env[] = "TESTENV";
    char buf[64];
    EXPECT_EQ(Rexx(prog.data(), nullptr, env, echo_handler, buf, sizeof buf), 0);
    // The last value is the rc of a command sent to OTHER, which no handler serves.
    EXPECT_STREQ(buf, "got:hello 42 9 30");
    // Once the run is over the handler no longer serves the environment.
    std::string later = program("later.rex", "address TESTENV 'hello'; return rc");
    EXPECT_EQ(Rexx(later.data(), nullptr, nullptr, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "30");
}

// A handler that runs programs of its own while the outer program waits.
LONG nested_from_rexx = 0;
// Zero is what a successful detach returns, so the expected -1 proves that the handler stored a
// value.
LONG detach_while_running = 0;

ULONG nesting_handler(PRXSTRING command, PUSHORT, PRXSTRING retstr) {
    std::string text(command->strptr, command->strlength);
    if (text == "nest") {
        // The inner program sets the same variable names as the outer one, to show that each run
        // has its own variables.
        Outcome inner = run_text("a = 'inner'; b.1 = 'inner'; return a b.1");
        std::string reply = std::to_string(inner.rc) + ":" + inner.result;
        std::memcpy(retstr->strptr, reply.data(), reply.size());
        retstr->strlength = reply.size();
        char name[] = "anything";
        // The program need not exist: the call must be refused for nesting before a missing file
        // could give -43.
        nested_from_rexx = Rexx(name, nullptr, nullptr, nullptr, nullptr, 0);
        detach_while_running = RexxThread(thread_id(), 0);
    }
    return 0;
}

TEST(Rexx, NestedRunFromAHandler) {
    std::string prog = program("outer.rex",
                               "a = 'outer'; b.1 = 'stem'; 'nest'; return rc '/' a b.1");
    char env[] = "NEST";
    char buf[128];
    EXPECT_EQ(Rexx(prog.data(), nullptr, env, nesting_handler, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0:inner inner / outer stem");
    EXPECT_EQ(nested_from_rexx, -27);       // Rexx() does not nest
    EXPECT_EQ(detach_while_running, -1);    // the running thread keeps its entry
}

// ---- RexxThread -------------------------------------------------------------

TEST(RexxThread, AttachAndDetach) {
    // A new thread starts without an entry, whereas the main thread may hold one from earlier
    // runs.
    std::thread worker([] {
        ULONG self = thread_id();
        EXPECT_EQ(RexxThread(self, 1), 0);
        EXPECT_EQ(RexxThread(self, 1), -3);
        // A thread id other than the caller's own is refused, for attaching and detaching alike.
        EXPECT_EQ(RexxThread(self + 1, 1), -1);
        EXPECT_EQ(RexxThread(self + 1, 0), -1);
        EXPECT_EQ(RexxThread(self, 0), 0);
        EXPECT_EQ(RexxThread(self, 0), -1);
        // A run makes an entry of its own; detaching afterwards finds it.
        EXPECT_EQ(run_text("return 1").result, "1");
        EXPECT_EQ(RexxThread(self, 0), 0);
    });
    worker.join();
}

}  // namespace
