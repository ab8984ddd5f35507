// The SESSION queue across runs of one process, and the SAA queue and
// macro-space exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/api/queues.h"
#include "engine/api/task.h"
#include "tests/api/api_support.h"

namespace {

// Runs short programs through run_text and calls the C queue exports on the same SESSION queue,
// which belongs to the process and outlives each run. Tests that use the queue therefore empty it
// first, or lines left by an earlier test would shift their counts and order. The engine lock is
// held only while clearing, not during the runs and export calls that follow. Lines travel to and
// from the exports by pointer and length, so they may hold any byte. The last test touches no
// lines and checks only return codes.
void clear_session() {
    EngineLockHold hold;
    session_queue_clear();
}

// The entry points into the storage of line, which may be a temporary gone after the call. The
// tests pull later, so they rely on the queue having its own copy.
APIRET add(const char* name, const std::string& line, ULONG flag = RXQUEUE_FIFO) {
    RXSTRING entry = {line.size(), const_cast<char*>(line.data())};
    return RexxAddQueue(const_cast<char*>(name), &entry, flag);
}

TEST(SessionQueue, LinesOutliveTheRunThatQueuedThem) {
    clear_session();
    // Unset symbols stand for their names in upper case. The queue grows as A, then A B, then C A
    // B, and the mixed-case line goes last, which makes 4.
    Outcome first = run_text("push a; queue b; push c; queue 'ff00'x'Mixed'; return queued()");
    ASSERT_EQ(first.rc, 0);
    EXPECT_EQ(first.result, "4");
    // PULL turns a line into upper case, so the last one is read with PARSE PULL to show that FF,
    // 00 and the small letters came through unchanged.
    Outcome second = run_text(
        "pull x; pull y; pull z; parse pull w\n"
        "return x y z c2x(w) queued() rxqueue('Get')");
    ASSERT_EQ(second.rc, 0);
    EXPECT_EQ(second.result, "C A B FF004D69786564 0 SESSION");
}

TEST(SessionQueue, RxqueueOnTheSessionQueue) {
    clear_session();
    // Commands are leading parts of the names: Q queues, P pushes, Pul pulls.
    Outcome out = run_text(
        "r = rxqueue('q', 'one') rxqueue('P', 'two') rxqueue('Queue', 'three')\n"
        "r = r '|' rxqueue('Pul') rxqueue('pull') rxqueue('PULL') '|' rxqueue('Pull') '|'\n"
        "r = r rxqueue('zz') rxqueue('Createx') '|' rxqueue('Set') rxqueue('Get')\n"
        "return r");
    ASSERT_EQ(out.rc, 0);
    // Each answer is joined with one blank, so the blanks count: two between bars mean one empty
    // answer, from the pull on the drained queue, and three mean two, from zz and Createx.
    EXPECT_EQ(out.result, "0 0 0 | two one three |  |   |  SESSION");
    // REXX error 40, an incorrect call to a routine, comes back as a negative rc.
    EXPECT_EQ(run_text("return rxqueue()").rc, -40);
}

TEST(SessionQueue, ExportsServeTheSessionQueueByName) {
    clear_session();
    // Case does not matter in the name, but a trailing blank does, and a null name is refused
    // rather than taken as SESSION.
    struct Case {
        const char* name;
        APIRET rc;
    } cases[] = {{"SESSION", RXQUEUE_OK}, {"session", RXQUEUE_OK}, {"Session", RXQUEUE_OK},
                 {"SESSION ", RXQUEUE_SIZE}, {"Q1", RXQUEUE_SIZE}, {"", RXQUEUE_SIZE}, {nullptr, RXQUEUE_SIZE}};
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.name, c.name ? c.name : "null"), c.rc) << (c.name ? c.name : "null");
        char buffer[16];
        RXSTRING data = {sizeof buffer, buffer};
        // Pulls only for refused names, so the three accepted lines stay for the count below.
        if (c.rc != RXQUEUE_OK) {
            EXPECT_EQ(RexxPullQueue(const_cast<char*>(c.name), &data), c.rc);
        }
    }
    // Starts at a wrong value so that a call that leaves it unwritten is noticed. Unlike add and
    // pull, the query accepts a name other than SESSION.
    ULONG count = 99;
    EXPECT_EQ(RexxQueryQueue(const_cast<char*>("anything"), &count), RXQUEUE_OK);
    EXPECT_EQ(count, 3u);
    clear_session();

    // LIFO goes to the head; a line is cut to the caller's buffer.
    EXPECT_EQ(add("SESSION", "abcde"), RXQUEUE_OK);
    EXPECT_EQ(add("SESSION", std::string("\0x\xff", 3), RXQUEUE_LIFO), RXQUEUE_OK);
    char small[3];
    RXSTRING data = {sizeof small, small};
    EXPECT_EQ(RexxPullQueue(const_cast<char*>("session"), &data), RXQUEUE_OK);
    EXPECT_EQ(std::string(data.strptr, data.strlength), std::string("\0x\xff", 3));
    // strlength goes in as the size of the buffer and comes out as the length of the line, so the
    // record is set anew before each pull.
    data = {sizeof small, small};
    EXPECT_EQ(RexxPullQueue(const_cast<char*>("session"), &data), RXQUEUE_OK);
    EXPECT_EQ(std::string(data.strptr, data.strlength), "abc");
    data = {sizeof small, small};
    // The cut-off de is gone, not left as a line. Pulling from the empty queue still returns
    // RXQUEUE_OK; only the zero length tells.
    EXPECT_EQ(RexxPullQueue(const_cast<char*>("session"), &data), RXQUEUE_OK);
    EXPECT_EQ(data.strlength, 0u);

    // Without a buffer the whole line comes in storage of the library's.
    EXPECT_EQ(add("SESSION", "a longer line"), RXQUEUE_OK);
    RXSTRING none = {0, nullptr};
    EXPECT_EQ(RexxPullQueue(const_cast<char*>("SESSION"), &none), RXQUEUE_OK);
    ASSERT_NE(none.strptr, nullptr);
    EXPECT_EQ(std::string(none.strptr, none.strlength), "a longer line");
    // The caller owns the storage it was given and releases it with RexxFreeMemory.
    RexxFreeMemory(none.strptr);

    // Lines from the exports reach a program, and back.
    EXPECT_EQ(add("SESSION", "from host"), RXQUEUE_OK);
    Outcome out = run_text("parse pull l; queue 'from' l; return queued()");
    EXPECT_EQ(out.result, "1");
    char buffer[32];
    data = {sizeof buffer, buffer};
    EXPECT_EQ(RexxPullQueue(const_cast<char*>("SESSION"), &data), RXQUEUE_OK);
    EXPECT_EQ(std::string(data.strptr, data.strlength), "from from host");

    // Faults of the caller's records are refused, never followed.
    RXSTRING broken = {5, nullptr};
    EXPECT_EQ(RexxAddQueue(const_cast<char*>("SESSION"), &broken, RXQUEUE_FIFO), RXQUEUE_MEMFAIL);
    EXPECT_EQ(RexxAddQueue(const_cast<char*>("SESSION"), nullptr, RXQUEUE_FIFO), RXQUEUE_MEMFAIL);
    EXPECT_EQ(RexxPullQueue(const_cast<char*>("SESSION"), nullptr), RXQUEUE_MEMFAIL);
    EXPECT_EQ(RexxQueryQueue(const_cast<char*>("SESSION"), nullptr), RXQUEUE_MEMFAIL);
}

TEST(SessionQueue, FixedAnswersOfTheOtherExports) {
    char name[] = "Q";
    PSZ names[1] = {name};
    USHORT position = 7;
    EXPECT_EQ(RexxCreateQueue(name), RXQUEUE_NOEMEM);
    EXPECT_EQ(RexxDeleteQueue(name), RXQUEUE_BADQNAME);
    EXPECT_EQ(RexxAddMacro(name, name, RXMACRO_SEARCH_BEFORE), RXMACRO_OK);
    EXPECT_EQ(RexxDropMacro(name), RXMACRO_OK);
    EXPECT_EQ(RexxSaveMacroSpace(1, names, name), RXMACRO_OK);
    EXPECT_EQ(RexxLoadMacroSpace(1, names, name), RXMACRO_OK);
    // Still RXMACRO_OK although the same name was dropped above: the answer does not depend on the
    // earlier calls.
    EXPECT_EQ(RexxQueryMacro(name, &position), RXMACRO_OK);
    EXPECT_EQ(RexxReorderMacro(name, RXMACRO_SEARCH_AFTER), RXMACRO_OK);
    EXPECT_EQ(RexxClearMacroSpace(), RXMACRO_OK);
}

}  // namespace
