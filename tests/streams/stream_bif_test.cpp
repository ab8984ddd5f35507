// The stream built-ins on files in a temporary directory: line and character
// transfers, positions, the long-line split, Ctrl-Z, the table limit, STREAM
// commands and queries, and the failures that must set NOTREADY instead of
// touching the wrong file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "engine/api/console.h"
#include "tests/streams/temp_dir.h"
#include "tests/support/bif_call.h"

namespace {

using test_support::Arg;

// Every test gets a directory and a call scope of its own, so no file or open stream carries over
// from one test to the next. The tests use bare names such as "x.txt" and expect them under
// dir.path, so the directory has to be the current one while a test runs. Members are destroyed in
// reverse order: call goes before dir. A call yields the function's result as text, or "error N"
// when it raises an error.
struct StreamTest : testing::Test {
    TempDir dir;
    test_support::BifScope call;
};

TEST_F(StreamTest, TwoLinesWrittenAndReadBack) {
    // LINEOUT leaves the stream open, and the first LINEIN still starts at the top because reading
    // has a position of its own.
    EXPECT_EQ(call("LINEOUT", {"x.txt", "a"}), "0");
    EXPECT_EQ(call("LINEOUT", {"x.txt", "a"}), "0");
    EXPECT_EQ(call("LINEIN", {"x.txt"}), "a");
    EXPECT_EQ(call("LINEIN", {"x.txt"}), "a");
    EXPECT_EQ(call("LINES", {"x.txt"}), "0");
    // Taking the last line does not count as meeting the end. The state changes to NOTREADY only
    // with the next LINEIN, which finds nothing.
    EXPECT_EQ(call("STREAM", {"x.txt"}), "READY");
    EXPECT_EQ(call("LINEIN", {"x.txt"}), "");
    EXPECT_EQ(call("STREAM", {"x.txt", "D"}), "NOTREADY:");
    // A name without a line closes the stream, which forgets its state: UNKNOWN, not NOTREADY.
    EXPECT_EQ(call("LINEOUT", {"x.txt"}), "0");
    EXPECT_EQ(call("STREAM", {"x.txt"}), "UNKNOWN");
    EXPECT_EQ(read_file("x.txt"), "a\na\n");  // line ends are LF
}

TEST_F(StreamTest, LineEndsAndLongLines) {
    // A line of 5000 characters comes back in two reads, 4000 and then 1000. The line of exactly
    // kLinePieceChars checks the boundary: its CR LF must be consumed with it, or an empty line
    // would appear before "last".
    std::string long_line(5000, 'x');
    std::string exact(kLinePieceChars, 'y');
    write_file("in.txt", "dos\r\n" + long_line + "\n" + exact + "\r\nlast");
    EXPECT_EQ(call("LINEIN", {"in.txt"}), "dos");
    EXPECT_EQ(call("LINEIN", {"in.txt"}), std::string(4000, 'x'));
    EXPECT_EQ(call("LINEIN", {"in.txt"}), std::string(1000, 'x'));
    EXPECT_EQ(call("LINEIN", {"in.txt"}), exact);  // its line end belongs to it
    EXPECT_EQ(call("LINES", {"in.txt"}), "1");
    EXPECT_EQ(call("LINEIN", {"in.txt"}), "last");  // no line end at the end of the file
    EXPECT_EQ(call("STREAM", {"in.txt"}), "READY");
    EXPECT_EQ(call("LINES", {"in.txt"}), "0");
}

TEST_F(StreamTest, CtrlZEndsTheTextAndIsOverwrittenByAppends) {
    // The hex escape ends at the "t" of "three", which is no hex digit. A text starting with a to
    // f would be swallowed into the escape.
    write_file("z.txt", std::string("one\ntwo\x1Athree\n"));
    EXPECT_EQ(call("LINEIN", {"z.txt"}), "one");
    EXPECT_EQ(call("LINEIN", {"z.txt"}), "two");
    // Line reads stop in front of the Ctrl-Z and do not step over it, however often they are
    // repeated. That is why the CHARIN below still finds it as its first character.
    EXPECT_EQ(call("LINES", {"z.txt"}), "0");
    EXPECT_EQ(call("LINEIN", {"z.txt"}), "");
    EXPECT_EQ(call("STREAM", {"z.txt"}), "NOTREADY");
    EXPECT_EQ(call("LINEIN", {"z.txt"}), "");
    // CHARIN takes it as an ordinary character.
    EXPECT_EQ(call("CHARIN", {"z.txt", nullptr, "4"}), "\x1Athr");

    write_file("end.txt", std::string("a\n\x1A"));
    EXPECT_EQ(call("LINEOUT", {"end.txt", "b"}), "0");
    EXPECT_EQ(call("LINEOUT", {"end.txt"}), "0");
    EXPECT_EQ(read_file("end.txt"), "a\nb\n");
}

TEST_F(StreamTest, PositioningArguments) {
    write_file("p.txt", "first\nsecond\n");
    EXPECT_EQ(call("LINEIN", {"p.txt", "2"}), "error 40");
    EXPECT_EQ(call("LINEIN", {"p.txt", nullptr, "2"}), "error 40");
    EXPECT_EQ(call("LINEIN", {"", "1"}), "error 40");
    EXPECT_EQ(call("LINEIN", {"p.txt"}), "first");
    EXPECT_EQ(call("LINEIN", {"p.txt", "1", "0"}), "");  // rewinds without reading
    EXPECT_EQ(call("LINEIN", {"p.txt"}), "first");
    // Character positions count from 1 and include line ends: "first" and its LF fill 1 to 6, so 8
    // is the "e" of "second". Reading three characters leaves 11 to 13.
    EXPECT_EQ(call("CHARIN", {"p.txt", "8", "3"}), "eco");
    EXPECT_EQ(call("CHARS", {"p.txt"}), "3");  // "nd\n" is left
    EXPECT_EQ(call("CHARIN", {"p.txt", nullptr, "0"}), "");
    EXPECT_EQ(call("CHAROUT", {"p.txt", "XY", "2"}), "0");
    EXPECT_EQ(call("CHARIN", {"p.txt", "1", "6"}), "fXYst\n");
    // Writing at the top overwrites without cutting the file: the four bytes of "new" and its LF
    // replace "fXYs", and "t" with its LF stays behind as a line.
    EXPECT_EQ(call("LINEOUT", {"p.txt", "new", "1"}), "0");  // writing restarts at the top
    EXPECT_EQ(call("LINEOUT", {"p.txt"}), "0");
    EXPECT_EQ(read_file("p.txt"), "new\nt\nsecond\n");
    EXPECT_EQ(call("CHARIN", {"", "1"}), "error 40");
    EXPECT_EQ(call("LINEOUT", {"p.txt", "x", "2"}), "error 40");
    EXPECT_EQ(call("LINEOUT", {"con", "x", "1"}), "error 40");  // the console has no positions
}

TEST_F(StreamTest, DirectionSwitchesKeepBothPositions) {
    EXPECT_EQ(call("LINEOUT", {"d.txt", "1"}), "0");
    EXPECT_EQ(call("LINEOUT", {"d.txt", "2"}), "0");
    // This read leaves the read position after "1" and its LF. Were there a single position, the
    // next LINEOUT would overwrite "2" instead of adding a third line.
    EXPECT_EQ(call("LINEIN", {"d.txt"}), "1");
    EXPECT_EQ(call("LINEOUT", {"d.txt", "3"}), "0");  // appends at the write position
    EXPECT_EQ(call("LINEIN", {"d.txt"}), "2");
    EXPECT_EQ(call("LINEIN", {"d.txt"}), "3");
    EXPECT_EQ(call("LINES", {"d.txt"}), "0");
}

TEST_F(StreamTest, StreamSeek) {
    write_file("s.txt", "abc\ndef\n");
    EXPECT_EQ(call("STREAM", {"s.txt", "C", "seek =1"}), "");  // not open yet
    EXPECT_EQ(call("LINEIN", {"s.txt"}), "abc");
    EXPECT_EQ(call("STREAM", {"s.txt", "C", "SEEK =1"}), "1");
    EXPECT_EQ(call("LINEIN", {"s.txt"}), "abc");
    // The file has 8 bytes and position 5 is the "d". A plain number seeks from the start like
    // "=", "<" counts back from the end, and a sign moves from the current position: 9 - 4 gives
    // 5, while 5 + 5 = 10 lies past the last allowed position, 9.
    EXPECT_EQ(call("STREAM", {"s.txt", "C", "seek 5"}), "5");
    EXPECT_EQ(call("LINEIN", {"s.txt"}), "def");
    EXPECT_EQ(call("STREAM", {"s.txt", "C", "seek <0"}), "9");  // size + 1
    EXPECT_EQ(call("STREAM", {"s.txt", "C", "seek -4"}), "5");
    EXPECT_EQ(call("STREAM", {"s.txt", "C", "s +5"}), "");  // beyond the end
    EXPECT_EQ(call("STREAM", {"s.txt"}), "ERROR");
    EXPECT_EQ(call("STREAM", {"s.txt", "C", "seek =0"}), "");
    // Malformed commands raise error 40, unlike the well-formed but unreachable positions above,
    // which return an empty text.
    for (const char* bad : {"seek", "seek x1", "seek =1234567890", "seek 1 2"})
        EXPECT_EQ(call("STREAM", {"s.txt", "C", bad}), "error 40") << bad;
}

TEST_F(StreamTest, StreamCommandsAndQueries) {
    write_file("q.txt", "12345");
    EXPECT_EQ(call("STREAM", {"nofile.txt", "C", "query exists"}), "");
    EXPECT_EQ(call("STREAM", {"q.txt", "C", "QUERY EXISTS"}), (dir.path / "q.txt").string());
    EXPECT_EQ(call("STREAM", {"q.txt", "C", "query size"}), "5");
    EXPECT_EQ(call("STREAM", {"q*.txt", "C", "query size"}), "");
    // The time itself varies, so only the shape is checked: ten characters of date with a dash
    // after the first two, a blank, and eight more characters.
    std::string when = call("STREAM", {"q.txt", "C", "query datetime"});
    EXPECT_EQ(when.size(), 19u) << when;
    EXPECT_EQ(when[2], '-');
    EXPECT_EQ(when[10], ' ');

    EXPECT_EQ(call("STREAM", {"q.txt", "C", "o read"}), "READY:");
    EXPECT_EQ(call("STREAM", {"q.txt"}), "READY");
    // The result of LINEOUT is the number of lines not written, so 1 means failure.
    EXPECT_EQ(call("LINEOUT", {"q.txt", "no"}), "1");  // opened for reading only
    EXPECT_EQ(call("STREAM", {"q.txt"}), "ERROR");
    EXPECT_EQ(call("STREAM", {"q.txt", "C", "close"}), "READY:");
    EXPECT_EQ(call("STREAM", {"q.txt"}), "UNKNOWN");
    EXPECT_EQ(read_file("q.txt"), "12345");
    EXPECT_EQ(call("STREAM", {"new.txt", "C", "open write"}), "READY:");
    EXPECT_TRUE(exists("new.txt"));
    EXPECT_EQ(call("STREAM", {"missing.txt", "C", "open read"}), "ERROR:");
    EXPECT_FALSE(exists("missing.txt"));

    const std::vector<std::vector<Arg>> bad = {
        {""}, {"q.txt", "X"}, {"q.txt", "S", "open"}, {"q.txt", "C"}, {"q.txt", "C", "open both"},
        {"q.txt", "C", "close now"}, {"q.txt", "C", "query"}, {"q.txt", "C", "query owner"},
        {"q.txt", "C", "opened"}, {"q.txt", "C", "a b c"}};
    for (const auto& args : bad) EXPECT_EQ(call("STREAM", args), "error 40");
}

TEST_F(StreamTest, WrittenDataIsInTheFileWhenAnyoneLooks) {
    EXPECT_EQ(call("LINEOUT", {"w.txt", "hello"}), "0");
    // A query, a second stream on the same file and an explicit flush all
    // see what was written, although the stream is still open.
    EXPECT_EQ(call("STREAM", {"w.txt", "C", "query size"}), "6");
    EXPECT_EQ(call("LINEOUT", {"w.txt", "again"}), "0");
    // "./w.txt" is another name and therefore another stream, with its own read position at the
    // top of the same file.
    EXPECT_EQ(call("LINEIN", {"./w.txt"}), "hello");
    EXPECT_EQ(call("LINEIN", {"./w.txt"}), "again");
    EXPECT_EQ(call("CHAROUT", {"w.txt", "!"}), "0");
    // The file is read here without closing the stream first, so the "!" must already have left
    // any buffer.
    EXPECT_EQ(read_file("w.txt"), "hello\nagain\n!");
}

TEST_F(StreamTest, TheTwentyFirstStreamIsError1) {
    // The names run from f1 to the last slot, so f21 is a new name only while kStreamSlots is
    // below 21. Closing f1 further down frees the slot that f21 then takes.
    for (int i = 1; i <= kStreamSlots; ++i)
        ASSERT_EQ(call("LINEOUT", {("f" + std::to_string(i)).c_str(), "x"}), "0") << i;
    EXPECT_EQ(call("LINEOUT", {"f21", "x"}), "error 1");
    EXPECT_EQ(call("LINEIN", {"con", nullptr, "0"}), "");  // the console is not one of them
    EXPECT_EQ(call("LINEOUT", {"f1"}), "0");
    EXPECT_EQ(call("LINEOUT", {"f21", "x"}), "0");
}

TEST_F(StreamTest, ReadingNeverCreatesAFile) {
    const std::vector<std::pair<const char*, std::string>> reads = {
        {"LINEIN", ""}, {"CHARIN", ""}, {"LINES", "0"}, {"CHARS", "0"}};
    for (const auto& [function, result] : reads) {
        EXPECT_EQ(call(function, {"nofile.txt"}), result) << function;
        EXPECT_FALSE(exists("nofile.txt")) << function;
        // A failed read must not leave an entry behind for the missing file.
        EXPECT_EQ(call("STREAM", {"nofile.txt"}), "UNKNOWN") << function;
    }
    EXPECT_EQ(call("LINEOUT", {"nofile.txt"}), "0");  // closing what is not open
    EXPECT_FALSE(exists("nofile.txt"));
}

TEST_F(StreamTest, NamesAreExactAndHoldNoNul) {
    EXPECT_EQ(call("LINEOUT", {"Data.txt", "x"}), "0");
    EXPECT_EQ(call("STREAM", {"data.txt"}), "UNKNOWN");
    EXPECT_EQ(call("STREAM", {"Data.txt"}), "READY");
    // "a\0b" must not write to "a".
    EXPECT_EQ(call("LINEOUT", {Arg("a\0b", 3), "x"}), "1");
    // CHAROUT reports characters not written, here all three of "xyz", where LINEOUT reports
    // lines.
    EXPECT_EQ(call("CHAROUT", {Arg("a\0b", 3), "xyz"}), "3");
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(call("LINEIN", {Arg("a\0b", 3)}), "");
}

TEST_F(StreamTest, ReadOnlyFileRefusesWrites) {
    write_file("ro.txt", "keep\n");
    chmod("ro.txt", 0444);
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    EXPECT_EQ(call("LINEIN", {"ro.txt"}), "keep");
    EXPECT_EQ(call("LINEOUT", {"ro.txt", "more"}), "1");
    EXPECT_EQ(call("STREAM", {"ro.txt"}), "ERROR");
    EXPECT_EQ(read_file("ro.txt"), "keep\n");
}

TEST_F(StreamTest, DeviceFailuresAreReported) {
    // On Linux every write to /dev/full fails for lack of space. The failure has to show in the
    // result of this very call, not first at a later flush or close.
    EXPECT_EQ(call("LINEOUT", {"/dev/full", "x"}), "1");
    EXPECT_EQ(call("STREAM", {"/dev/full"}), "ERROR");
    EXPECT_EQ(call("CHAROUT", {"/dev/full", "abc"}), "3");
    EXPECT_EQ(call("CHARS", {"/dev/null"}), "0");
    EXPECT_EQ(call("STREAM", {"/dev/null", "D"}), "NOTREADY:");
    EXPECT_EQ(call("LINEIN", {"."}), "");  // a directory is no stream
    EXPECT_EQ(call("STREAM", {"."}), "UNKNOWN");
}

TEST_F(StreamTest, ConsoleNamesAndOutput) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("CHAROUT", {nullptr, "abc"}), "0");
    EXPECT_EQ(call("LINEOUT", {"con", "x"}), "0");
    EXPECT_EQ(call("LINEOUT", {"Co", "y"}), "0");
    EXPECT_EQ(call("LINEOUT", {}), "0");  // the console is never closed
    EXPECT_EQ(call("LINEOUT", {"c", "z"}), "0");
    // Without the flush, output still held back would be missing from the captured text.
    console_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abcx\ny\nz\n");
    EXPECT_FALSE(exists("con") || exists("Co") || exists("c"));
    EXPECT_EQ(call("STREAM", {"CON"}), "READY");
    EXPECT_EQ(call("LINEOUT", {"cons", "file"}), "0");  // four characters: a file
    EXPECT_TRUE(exists("cons"));
}

TEST_F(StreamTest, FifosAreDevices) {
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    std::string got;
    // Opening a FIFO normally blocks until the other end is opened too, so the far side needs its
    // own thread.
    std::thread reader([&] {
        int fd = open("pipe", O_RDONLY);
        char buffer[64];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
        close(fd);
    });
    EXPECT_EQ(call("LINEOUT", {"pipe", "hello"}), "0");
    EXPECT_EQ(call("CHAROUT", {"pipe", "abc"}), "0");
    EXPECT_EQ(call("LINEOUT", {"pipe", "x", "1"}), "error 40");
    // The close gives the reader its end of file. Without it the read loop would not finish and
    // the join would hang; got may be examined only after that join.
    EXPECT_EQ(call("LINEOUT", {"pipe"}), "0");
    reader.join();
    EXPECT_EQ(got, "hello\nabc");

    std::thread writer([] {
        int fd = open("pipe", O_WRONLY);
        (void)!write(fd, "one\ntwo\n", 8);
        close(fd);
    });
    EXPECT_EQ(call("CHARS", {"pipe"}), "1");  // something is there: no size to subtract
    EXPECT_EQ(call("LINES", {"pipe"}), "1");
    EXPECT_EQ(call("LINEIN", {"pipe"}), "one");
    // A pipe has no positions, so the seek fails, but it must not discard what is buffered: "two"
    // is still read next.
    EXPECT_EQ(call("STREAM", {"pipe", "C", "seek =1"}), "");
    EXPECT_EQ(call("LINEIN", {"pipe"}), "two");
    // Once the writer has ended, its side is closed, so the checks that follow see a definite end
    // of input.
    writer.join();
    EXPECT_EQ(call("LINES", {"pipe"}), "0");
    EXPECT_EQ(call("CHARS", {"pipe"}), "0");
    EXPECT_EQ(call("STREAM", {"pipe"}), "NOTREADY");
}

TEST_F(StreamTest, RunEndClosesTheRunsStreams) {
    EXPECT_EQ(call("LINEOUT", {"r.txt", "kept"}), "0");
    // No LINEOUT closes r.txt here; closing all streams must itself bring the pending line into
    // the file.
    stream_close_all();
    EXPECT_EQ(call("STREAM", {"r.txt"}), "UNKNOWN");
    EXPECT_EQ(read_file("r.txt"), "kept\n");
}

}  // namespace
