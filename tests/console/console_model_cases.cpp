// The console's model without any window: how written bytes fill the ring,
// the message colouring, the ring's wrap and scroll range, the input line's
// limits, the settings' texts, the log, and the exports' argument checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_log.h"
#include "console/console_model.h"
#include "console/console_settings.h"
#include "console/lanto.h"

namespace {

using namespace lanto;

// A small ring lets the expected rows be written out by hand: unless a test asks for other sizes,
// it has 4 rows of 10 characters.
constexpr int kW = 10;
constexpr int kN = 4;
// A model set up with a default ConsoleColours is expected to colour its rows with these two.
constexpr Colour kText = kDefaultTextColour;
constexpr Colour kMsg = kDefaultMessageColour;

ConsoleModel model_of(int lines = kN, int width = kW) {
    ConsoleModel m;
    m.set_up(lines, width, ConsoleColours{});
    return m;
}

// The rows from the oldest kept to the newest.
std::vector<std::string> rows(const ConsoleModel& m) {
    std::vector<std::string> out;
    // View row r with no scroll-back runs from the oldest row at 0 to the newest at lines() - 1.
    // Rows not yet written come out as empty strings, so one written row in a ring of four gives
    // three empty ones before it.
    for (int r = 0; r < m.lines(); ++r) out.emplace_back(m.row_text(m.ring_row_at(r, 0)));
    return out;
}

TEST(ConsoleModel, WritesFillRowsByTheRules) {
    // A row filled exactly stays current with the column at 10, and it takes one more byte to
    // start the next row. In the last case the pieces are counted from the start of the written
    // text, not of the row: "abc\n" takes 4 of the first 10 bytes, so just 6 x's follow it, and
    // the other 4 go with the z on the next row.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> rows;  // oldest to newest
        int column;
    };
    const std::string w(kW, 'x');
    const Case cases[] = {
        {"exactly W", w, {"", "", "", w}, kW},
        {"W + 1", w + "y", {"", "", w, "y"}, 1},
        {"2W + 1", w + w + "z", {"", w, w, "z"}, 1},
        {"backspace", "ab\bc", {"", "", "", "ac"}, 2},
        {"backspace at column 0", "\b\bq", {"", "", "", "q"}, 1},
        {"tab ignored", "a\tb", {"", "", "", "ab"}, 2},
        {"carriage return", "abc\rX", {"", "", "", "Xbc"}, 1},
        {"VT and FF kept", "a\vb\fc", {"", "", "", "a\vb\fc"}, 5},
        {"line feed", "one\ntwo", {"", "", "one", "two"}, 3},
        {"split counts from the text", "abc\n" + w + "z", {"", "abc", "xxxxxx", "xxxxz"}, 5},
    };
    for (const Case& c : cases) {
        ConsoleModel m = model_of();
        m.write(c.text.data(), int32_t(c.text.size()));
        EXPECT_EQ(rows(m), c.rows) << c.name;
        EXPECT_EQ(m.column(), c.column) << c.name;
    }
}

// Splitting looks at the length of each write, not at the space left in the row. Two writes of 6
// bytes are each within 10, so neither is split, and b and c are lost at the full row; the same
// bytes in one write would have gone on to a second row.
TEST(ConsoleModel, AppendingDropsWhatDoesNotFitBeforeTheNextLineFeed) {
    ConsoleModel m = model_of();
    m.write("123456", 6);
    m.write("789abc", 6);  // fits the width alone: no split, the row is full at 10
    m.write("\nnext", 5);
    EXPECT_EQ(rows(m), (std::vector<std::string>{"", "", "123456789a", "next"}));
}

TEST(ConsoleModel, NegativeLengthMeansUpToTheZeroByte) {
    ConsoleModel m = model_of();
    m.write("abc\0def", -1);
    EXPECT_EQ(m.row_text(m.current_row()), "abc");
}

TEST(ConsoleModel, RingWrapsAndTheOldestKeptRowIsTheTopRowShown) {
    ConsoleModel m = model_of(3, kW);
    // Four lines go into three rows, so the row that held "1" is reused for "4".
    m.write("1\n2\n3\n4", -1);
    EXPECT_EQ(rows(m), (std::vector<std::string>{"2", "3", "4"}));
    const int visible = 2;
    // With 3 lines and 2 visible this is 3 + 1 - 2 = 2. Scrolled back by the maximum of 2, that
    // view row shows the oldest kept line, "2".
    int top_view_row = m.lines() + 1 - visible;  // rows above it lie outside the window
    int s = ConsoleModel::scroll_maximum(m.lines(), visible);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(m.row_text(m.ring_row_at(top_view_row, s)), "2");
    EXPECT_EQ(m.row_text(m.ring_row_at(m.lines() - 1, 0)), "4");  // s = 0: newest at the bottom
    m.scroll_back = s;
    m.write("x", 1);
    EXPECT_EQ(m.scroll_back, 0);  // a write snaps back to the newest line
    // A window taller than the ring has nothing to scroll, and the result stops at 0 instead of
    // going negative.
    EXPECT_EQ(ConsoleModel::scroll_maximum(3, 10), 0);
}

// The start message colours the empty row before it and its own row, and the row after its line
// feed is back to the text colour. After the end message the next row still has the message
// colour.
TEST(ConsoleModel, RunMessagesColourTheirRows) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Colour> colours;  // of the row written first and the next ones
    };
    const std::string start = "\r\nORV600: prog.rex beginning execution.\r\n";
    // The two texts differ by one byte, filled up with dots to either side of the search limit.
    // The longer one is not coloured at all, although its message stands at the front.
    std::string long_start = start + std::string(kMessageSearchLimit + 1 - start.size(), '.');
    std::string edge_start = start + std::string(kMessageSearchLimit - start.size(), '.');
    const Case cases[] = {
        {"start message", start, {kMsg, kMsg, kText}},
        {"end message", "ORV699: prog.rex execution ended.\r\n", {kMsg, kMsg}},
        {"plain text", "hello\nworld\n", {kText, kText, kText}},
        {"128 bytes", long_start, {kText, kText, kText}},
        {"127 bytes", edge_start, {kMsg, kMsg, kText}},
    };
    for (const Case& c : cases) {
        // The width of 200 keeps the 128-byte text from being split, so that length alone decides
        // the colours.
        ConsoleModel m = model_of(20, 200);
        // Taken before the write, which moves the current row on.
        int first = m.current_row();
        m.write(c.text.data(), int32_t(c.text.size()));
        for (size_t i = 0; i < c.colours.size(); ++i)
            EXPECT_EQ(m.row_colour(int(first + i)), c.colours[i]) << c.name << " row " << i;
    }
    // The mark is 1 for the start code, 2 for the end code and 0 for neither. The length bounds
    // the search: "xxORV600" with length 5 shows just "xxORV", so the code is not found. Case
    // counts too.
    struct Mark { std::string text; size_t length; int mark; };
    const Mark marks[] = {
        {"ORV600", 6, 1}, {"ORV699 ORV600", 13, 2}, {"xxORV600", 5, 0}, {"ORV69", 5, 0}, {"orv600", 6, 0},
    };
    for (const Mark& k : marks)
        EXPECT_EQ(ConsoleModel::message_mark(k.text.data(), k.length), k.mark) << k.text << "/" << k.length;
}

TEST(ConsoleModel, SizesTakeDefaultsAndTheRingIsCapped) {
    // A want_lines of 0 means that the exact number is not checked, just the bounds below.
    struct Case { int lines, width, want_lines, want_width; };
    const Case cases[] = {
        {0, 0, kDefaultBufferLines, kDefaultLineWidth},
        {-3, -1, kDefaultBufferLines, kDefaultLineWidth},
        {7, 20, 7, 20},
        {500, 1 << 20, 256, kMaxLineWidth},
        {2000000000, 100, 0, 100},  // lines: cut until the ring fits
    };
    for (const Case& c : cases) {
        ConsoleModel m;
        m.set_up(c.lines, c.width, ConsoleColours{});
        EXPECT_EQ(m.width(), c.want_width) << c.lines << "x" << c.width;
        if (c.want_lines) {
            EXPECT_EQ(m.lines(), c.want_lines) << c.lines << "x" << c.width;
        }
        // A row takes width + 1 bytes of the ring. The factors are widened first, because
        // 2000000000 lines of 101 bytes, if left uncut, would overflow an int.
        EXPECT_LE(size_t(m.lines()) * size_t(m.width() + 1), kMaxRingBytes);
        EXPECT_GE(m.lines(), 1);
    }
}

TEST(InputLine, KeepsRoomForTheLineEnd) {
    char buffer[8];
    InputLine line;
    std::string echo;
    EXPECT_FALSE(line.begin(buffer, 1));
    EXPECT_FALSE(line.begin(buffer, 0));

    ASSERT_TRUE(line.begin(buffer, 5));
    EXPECT_EQ(line.recall(&echo), InputResult::Beep);  // nothing typed before
    EXPECT_EQ(line.backspace(&echo), InputResult::Beep);
    EXPECT_EQ(line.type('a', 1, &echo), InputResult::Taken);
    // Four more are asked for and two fit after the a. Those two are stored even though the result
    // is LineFull.
    EXPECT_EQ(line.type('b', 4, &echo), InputResult::LineFull);  // capacity - 2 = 3
    EXPECT_EQ(std::string(buffer, 3), "abb");
    EXPECT_EQ(line.enter(&echo), InputResult::Ended);
    // Each call sets the echo anew: what the earlier calls put there is gone.
    EXPECT_EQ(echo, "\n\r");
    EXPECT_EQ(line.length(), 4);
    // Enter stores two line feeds but counts one in the length, 3 + 1 = 4. The second explains why
    // typing stops at capacity - 2.
    EXPECT_EQ(std::string(buffer, 5), "abb\n\n");

    ASSERT_TRUE(line.begin(buffer, 5));
    line.enter(&echo);
    EXPECT_EQ(line.length(), 1);  // Enter alone: the LF
    ASSERT_TRUE(line.begin(buffer, 8));
    line.type('q', 1, &echo);
    // Enter on an empty line replaced "abb" as the line to recall, so recalling it wipes the q and
    // leaves nothing in its place.
    EXPECT_EQ(line.recall(&echo), InputResult::Taken);  // the empty line of the last Enter
    EXPECT_EQ(line.length(), 0);
    EXPECT_EQ(echo, "\b");  // the typed q leaves the screen

    ASSERT_TRUE(line.begin(buffer, 8));
    // A repeat count above the limit is accepted and cut to the room there is, 8 - 2 = 6.
    EXPECT_EQ(line.type('z', kMaxRepeatTaken + 1, &echo), InputResult::LineFull);
    EXPECT_EQ(line.length(), 6);
}

// The recalled line outlives the buffer it was typed into: begin() with another buffer keeps it. A
// capacity of 4 leaves room for 4 - 2 = 2 characters, so "hello" comes back as "he", and the echo
// holds no more than was taken.
TEST(InputLine, RecallIsCutToTheNewCapacity) {
    char big[16], small[4];
    InputLine line;
    std::string echo;
    ASSERT_TRUE(line.begin(big, sizeof big));
    for (char c : std::string("hello")) line.type(c, 1, &echo);
    line.enter(&echo);
    ASSERT_TRUE(line.begin(small, sizeof small));
    line.recall(&echo);
    EXPECT_EQ(line.length(), 2);
    EXPECT_EQ(echo, "he");
}

// move_to returns the number of characters kept, and 0 both when no line is being typed and when
// the new buffer has no room. A move into 5 bytes keeps 5 - 2 = 3 of the 6 characters.
TEST(InputLine, MovingToAnotherBufferClampsAndRefusesNoRoom) {
    char first[16], second[16];
    InputLine line;
    std::string echo;
    EXPECT_EQ(line.move_to(second, 16), 0);  // no line being typed
    ASSERT_TRUE(line.begin(first, sizeof first));
    for (char c : std::string("abcdef")) line.type(c, 1, &echo);
    EXPECT_EQ(line.move_to(second, 0), 0);
    EXPECT_EQ(line.move_to(second, -5), 0);
    EXPECT_EQ(line.move_to(second, 1), 0);
    EXPECT_EQ(line.length(), 6);  // a refused move changes nothing
    EXPECT_EQ(line.move_to(second, 5), 3);
    EXPECT_EQ(std::string(second, 3), "abc");
    // The new capacity applies at once: the 3 kept characters already fill the line, and Enter
    // then puts its line feeds into the second buffer.
    EXPECT_EQ(line.type('x', 1, &echo), InputResult::LineFull);
    line.enter(&echo);
    EXPECT_EQ(std::string(second, 5), "abc\n\n");
}

TEST(ConsoleSettings, FontDescriptions) {
    // The face is followed by height, charset, pitch, weight and italic, of which just the height
    // is required; the others default to 255, 0, 400 and off. Charset and pitch keep their low
    // byte: 256 gives 0, 300 gives 44 and 305 gives 49. A digit within the face makes the text
    // invalid.
    struct Case { const char* text; bool parses; const char* face; int height, charset, pitch, weight; bool italic; };
    const Case cases[] = {
        {"Courier New -13 0 49 400 0", true, "Courier New", -13, 0, 49, 400, false},
        {"Fixedsys -12 0 49 400 0", true, "Fixedsys", -12, 0, 49, 400, false},
        {"Terminal 9", true, "Terminal", 9, 255, 0, 400, false},
        {"Terminal 9 300", true, "Terminal", 9, 44, 0, 400, false},
        {"Courier New -13 256 305 700 1", true, "Courier New", -13, 0, 49, 700, true},
        {"12", false, "", 0, 0, 0, 0, false},
        {"Courier New", false, "", 0, 0, 0, 0, false},   // no height
        {"Courier", false, "", 0, 0, 0, 0, false},
        {"Cour1er 12", false, "", 0, 0, 0, 0, false},
        {"", false, "", 0, 0, 0, 0, false},
        {"Abcdefghijklmnopqrstuvwxyzabcdefg 12", false, "", 0, 0, 0, 0, false},  // 33 letters
    };
    for (const Case& c : cases) {
        auto desc = parse_font_description(c.text);
        ASSERT_EQ(desc.has_value(), c.parses) << c.text;
        // A refused text has no fields to compare, and reading an empty optional is undefined.
        if (!desc) continue;
        EXPECT_EQ(desc->face, c.face) << c.text;
        EXPECT_EQ(desc->height, c.height) << c.text;
        EXPECT_EQ(desc->charset, c.charset) << c.text;
        EXPECT_EQ(desc->pitch_family, c.pitch) << c.text;
        EXPECT_EQ(desc->weight, c.weight) << c.text;
        EXPECT_EQ(desc->italic, c.italic) << c.text;
    }
}

TEST(ConsoleSettings, ColourTexts) {
    // Red is the lowest byte and blue the highest, so "255 128 0" is 0x0080FF. A part above 255
    // keeps its low byte: 300 is 0x12C, which leaves 2C.
    struct Case { const char* text; bool parses; Colour colour; };
    const Case cases[] = {
        {"0 0 0", true, 0x000000}, {"255 128 0", true, 0x0080FF}, {"300 0 1", true, 0x01002C},
        {"0 0", false, 0},          {"1 2", false, 0},           {"red green blue", false, 0},
    };
    for (const Case& c : cases) {
        auto colour = parse_colour(c.text);
        ASSERT_EQ(colour.has_value(), c.parses) << c.text;
        if (colour) {
            EXPECT_EQ(*colour, c.colour) << c.text;
        }
    }
    EXPECT_EQ(colour_text(0x0080FF), "255 128 0");
}

TEST(ConsoleLog, HeaderThenEveryByte) {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/console_log_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/out.log";
    {
        // The inner scope destroys the log before the file is opened again and read.
        ConsoleLog log;
        ASSERT_EQ(log.open(path, std::time(nullptr)), ConsoleLog::OpenResult::Opened);
        // The length is given because the text holds a zero byte, where a plain C string would
        // end.
        std::string bytes("a\0b\r\n\x08\x09\xff", 8);
        EXPECT_TRUE(log.append(bytes.data(), bytes.size()));
    }
    {
        ConsoleLog again;  // a second opening appends
        ASSERT_EQ(again.open(path, std::time(nullptr)), ConsoleLog::OpenResult::Opened);
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string header = R"(\nOutput Log Opened [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n)";
    // The data is matched with [\s\S] because a dot does not match the line ends among the bytes.
    EXPECT_TRUE(std::regex_match(all.str(), std::regex(header + "a[\\s\\S]{7}" + header))) << all.str();
    // The header is 44 bytes long: a line feed, 18 for the words with their blanks, 24 for the
    // date and another line feed.
    EXPECT_EQ(all.str().substr(44, 8), std::string("a\0b\r\n\x08\x09\xff", 8));
    EXPECT_EQ(ConsoleLog::header_date(0).size(), 24u);

    {
        // A later write that fails (the file may not grow) closes the log.
        ConsoleLog log;
        ASSERT_EQ(log.open(path, std::time(nullptr)), ConsoleLog::OpenResult::Opened);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // The file read above has 44 + 8 + 44 = 96 bytes, and this third opening makes it 140. The
        // limit of 96 * 2 + 4 = 196 leaves 56 bytes, so the 64 below do not fit. Just the soft
        // limit is lowered, so the old value can be put back.
        small.rlim_cur = rlim_t(all.str().size() * 2 + 4);
        // By default this signal ends the process; when it is ignored, the write fails with an
        // error instead. It has to be ignored before the limit is lowered.
        auto old_handler = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        std::string big(64, 'y');
        EXPECT_FALSE(log.append(big.data(), big.size()));
        // The limit holds for the whole process, so it is lifted before anything else writes a
        // file.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(log.is_open());
        EXPECT_FALSE(log.append("z", 1));
    }

    ConsoleLog full;
    // /dev/full can be opened, but writes to it fail for lack of space, so the header is what
    // fails here.
    EXPECT_EQ(full.open("/dev/full", 0), ConsoleLog::OpenResult::HeaderFailed);
    EXPECT_FALSE(full.is_open());  // a failed write closes the log
    EXPECT_EQ(full.open(std::string(dir) + "/no/such/dir/x.log", 0), ConsoleLog::OpenResult::CannotOpen);
    std::system(("rm -rf " + std::string(dir)).c_str());
}

// The exports before any console exists, and their argument checks.
TEST(LantoExports, RefuseWhatCannotBeServed) {
    char dir[] = "/tmp/console_exports_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("ZENDRIK_REGISTRY_DIR", dir, 1);  // every setting at its default
    char buffer[16];
    EXPECT_EQ(RxWinPuts("not shown", -1, 1), 1);  // no console, none made
    EXPECT_EQ(RxWinGets(0, buffer, sizeof buffer), 0);
    // From here on a console exists, so the zeros below no longer come from its absence.
    ASSERT_NE(CreateRxWindow("test", 0, kDefaultPosition, kDefaultPosition, 400, 200, 0, nullptr, 0), 0u);
    // These capacities have no room for a line, so the call returns 0 at once and does not wait
    // for input.
    for (int capacity : {-1, 0, 1}) EXPECT_EQ(RxWinGets(0, buffer, capacity), 0) << capacity;
    for (int capacity : {-1, 0, 1, 16}) EXPECT_EQ(RxWinGetsBack(buffer, capacity, 1), 0) << capacity;
    EXPECT_EQ(RxWinGetsBack(buffer, 16, 0), 0);

    // RxWinColors as an external function.
    struct Case { std::vector<std::string> args; ULONG rc; const char* result; };
    // The order matters, as the cases share one console. The second sets the text colour to "A",
    // byte 65, and returns the old value; the third then reads "65 0 0". Names match in either
    // case and may be longer than "text", but "Te" is too short.
    const Case cases[] = {
        {{"Text"}, 0, "0 0 0"},          {{"text", "A"}, 0, "0 0 0"}, {{"TEXTCOLOUR"}, 0, "65 0 0"},
        {{"back"}, 0, "0 0 0"},          {{"Te"}, 1, ""},             {{"Blue"}, 1, ""},
        {{}, ULONG(-1), "RXWINCOLORS: too few arguments"},
    };
    for (const Case& c : cases) {
        std::vector<RXSTRING> argv;
        for (const std::string& a : c.args) argv.push_back(RXSTRING{a.size(), const_cast<char*>(a.data())});
        char out[256];
        // The result comes in as a buffer with its size in strlength; after the call strlength is
        // the length of the text, which is compared by that length.
        RXSTRING result{sizeof out, out};
        ULONG rc = RxWinColors("RXWINCOLORS", ULONG(argv.size()), argv.empty() ? nullptr : argv.data(), "SESSION",
                               &result);
        EXPECT_EQ(rc, c.rc) << (c.args.empty() ? "-" : c.args[0]);
        if (rc != 1) {
            EXPECT_EQ(std::string(result.strptr, result.strlength), c.result) << c.args.size();
        }
    }
    std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace
