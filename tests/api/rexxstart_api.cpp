// RexxStart: results and return codes, run switches, program files, object
// images handed in and out, and the errors a caller gets back.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/api/api_support.h"

namespace {

// Runs small programs through RexxStart and compares what the caller gets back with tables of
// expected outcomes. The rc of the call reports errors, while the program's own value arrives as a
// SHORT return code and a result string, which may be absent. Most tables go through run_text or
// run_file, which free what the library allocated. Tests that need the image slots or a null name
// call RexxStart directly and must free results and images themselves.
struct ResultCase {
    const char* program;
    LONG rc;
    SHORT return_code;
    bool has_result;
    const char* result;
};

TEST(RexxStart, ResultAndReturnCode) {
    // The return code is set when the result is a whole number from -32768 to 32767, and is 0
    // otherwise; the string keeps its spelling, so "1E3" gives 1000 and "1E3". An empty string is
    // still a result, unlike a plain exit.
    const ResultCase cases[] = {
        {"exit 3", 0, 3, true, "3"},
        {"exit 'abc'", 0, 0, true, "abc"},
        {"exit 70000", 0, 0, true, "70000"},
        {"exit -32768", 0, -32768, true, "-32768"},
        {"exit 32768", 0, 0, true, "32768"},
        {"exit 3.0", 0, 3, true, "3.0"},
        {"exit ' 12 '", 0, 12, true, " 12 "},
        {"exit 2.5", 0, 0, true, "2.5"},
        {"exit 1E3", 0, 1000, true, "1E3"},
        {"exit ''", 0, 0, true, ""},
        {"return 7", 0, 7, true, "7"},
        {"exit", 0, 0, false, ""},
        {"say", 0, 0, false, ""},
        {"x = 'a' + 1", -41, 0, false, ""},  // run-time error
        {"x = (1", -36, 0, false, ""},       // compile error
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.program);
        Outcome out = run_text(c.program);
        EXPECT_EQ(out.rc, c.rc);
        EXPECT_EQ(out.return_code, c.return_code);
        EXPECT_EQ(out.has_result, c.has_result);
        EXPECT_EQ(out.result, c.result);
    }
}

TEST(RexxStart, MissingProgramName) {
    RXSTRING result = {0, nullptr};
    // Starts at 99 so that the check below proves the failed calls set it to 0.
    SHORT rc = 99;
    char empty[] = "";
    EXPECT_EQ(RexxStart(0, nullptr, nullptr, nullptr, nullptr, RXCOMMAND, nullptr, &rc, &result), 2650);
    EXPECT_EQ(RexxStart(0, nullptr, empty, nullptr, nullptr, RXCOMMAND, nullptr, &rc, &result), 2650);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(result.strptr, nullptr);
    // The thread is not left marked as running: Rexx() would refuse with -27.
    EXPECT_EQ(run_text("return 1").result, "1");
    char name[] = "/nonexistent/x";
    // Getting -43, the code for a program that cannot be found, shows that the call went as far as
    // looking for the file.
    EXPECT_EQ(Rexx(name, nullptr, nullptr, nullptr, nullptr, 0), -43);
}

TEST(RexxStart, ArgumentsAndCallTypes) {
    // The omitted second argument still counts towards the 3, but its existence test gives 0.
    Outcome sub = run_text("return arg() arg(2, 'E') arg(1) arg(3)", {"a", nullptr, "c"}, RXSUBROUTINE);
    EXPECT_EQ(sub.result, "3 0 a c");
    Outcome fn = run_text("parse source s; return s", {}, RXFUNCTION, "prog.rex");
    EXPECT_EQ(fn.result, "UNIX FUNCTION prog.rex");
    Outcome cmd = run_text("parse source s; return s", {}, RXCOMMAND, "prog.rex");
    EXPECT_EQ(cmd.result, "UNIX COMMAND prog.rex");
}

TEST(RexxStart, RunSwitches) {
    struct Case {
        std::vector<const char*> args;
        const char* result;  // null: the program did not run
    };
    const char* program = "r = arg(); do i = 1 to arg(); r = r '[' || arg(i) || ']'; end; return r";
    // Switches come off the front before the program counts its arguments, so "/TRN", "/NARGS",
    // "z" leaves one. An unknown switch such as "/X" stays an argument.
    const Case cases[] = {
        {{"/TRN", "x"}, "1 [x]"},   // initial trace taken off
        {{"/TRN"}, "0"},
        {{"/TR", "x"}, nullptr},     // too short for a trace switch: "/T" compiles only
        {{"/T", "x"}, nullptr},
        {{"/O"}, nullptr},
        {{"/Tmp/file"}, nullptr},    // any "/T..." or "/O..." first argument
        {{"/NARGS", "y"}, "1 [y]"},
        {{"/TRN", "/NARGS", "z"}, "1 [z]"},
        {{"/X", "x"}, "2 [/X] [x]"},
        {{"x", "/T"}, "2 [x] [/T]"},  // only the first argument is looked at
        {{"/"}, "1 [/]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome out = run_text(program, c.args);
        // Compiling only is no error, so a missing result is the one sign that the program did not
        // run.
        EXPECT_EQ(out.rc, 0);
        if (c.result) {
            EXPECT_EQ(out.result, c.result);
        } else {
            EXPECT_FALSE(out.has_result);
        }
    }
}

TEST(RexxStart, DefaultEnvironment) {
    struct Case {
        const char* name;
        const char* env;
        const char* expected;
    };
    // The extension names the environment with its case kept, and REX stands in when there is
    // none. A dot in a folder name is no extension, and an empty environment name counts as not
    // given.
    const Case cases[] = {
        {"prog.cmd", nullptr, "cmd"},
        {"PROG.CMD", nullptr, "CMD"},
        {"noext", nullptr, "REX"},
        {"dir.d/noext", nullptr, "REX"},
        {"trailing.", nullptr, "REX"},
        {"c:prog.bat", nullptr, "bat"},
        {"prog.rex", "FOO", "FOO"},
        {"prog.rex", "", "rex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_text("return address()", {}, RXCOMMAND, c.name, c.env).result, c.expected);
    }
}

TEST(RexxStart, InstoreImageHandedOutAndReused) {
    std::string source = "return 'compiled from text'";
    char name[] = "instore";
    // Slot 0 holds the source text. Slot 1 starts empty, which asks the library to hand out the
    // compiled image there.
    RXSTRING instore[2] = {{source.size(), source.data()}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT rc = 0;
    ASSERT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
    Outcome first;
    take_result(&result, &first);
    EXPECT_EQ(first.result, "compiled from text");
    ASSERT_NE(instore[1].strptr, nullptr);
    ASSERT_GT(instore[1].strlength, 93u);
    // Keeps the pointer and true length, because the slot is altered below and the block is freed
    // through this copy.
    RXSTRING image = instore[1];

    // With the image given, the text is not compiled: a changed text does
    // not change what runs, and is never looked at.
    std::string other = "this is ( not a program";
    // This text would not compile, so a successful run proves that the image was used.
    instore[0] = {other.size(), other.data()};
    ASSERT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
    Outcome second;
    take_result(&result, &second);
    EXPECT_EQ(second.result, "compiled from text");
    EXPECT_EQ(instore[1].strptr, image.strptr);  // a given image is not replaced

    // An image whose length disagrees with its header is ignored and the text
    // compiled instead.
    std::string replacement = "return 'text again'";
    instore[0] = {replacement.size(), replacement.data()};
    // One byte short is enough to make the image disagree with its header.
    instore[1].strlength = image.strlength - 1;
    ASSERT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
    Outcome third;
    take_result(&result, &third);
    EXPECT_EQ(third.result, "text again");
    RexxFreeMemory(image.strptr);

    // Compile-only still hands out the image.
    char compile_only[] = "/T";
    RXSTRING args[1] = {{2, compile_only}};
    // Emptied so that a newly made image can be told from the old one.
    instore[1] = {0, nullptr};
    ASSERT_EQ(RexxStart(1, args, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
    EXPECT_EQ(result.strptr, nullptr);
    ASSERT_NE(instore[1].strptr, nullptr);
    RexxFreeMemory(instore[1].strptr);
}

// A host that keeps an image and rewrites it in place: each run runs the
// bytes it is given, however often the same address came before, and a
// damaged image there is refused for the text.
TEST(RexxStart, ImageRewrittenInPlaceRunsAsGiven) {
    char name[] = "instore";
    auto compile = [&](const std::string& text) {
        RXSTRING instore[2] = {{text.size(), const_cast<char*>(text.data())}, {0, nullptr}};
        RXSTRING result = {0, nullptr};
        SHORT rc = 0;
        EXPECT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
        Outcome ignored;
        take_result(&result, &ignored);
        std::string image(instore[1].strptr, instore[1].strlength);
        RexxFreeMemory(instore[1].strptr);
        return image;
    };
    // Texts of one length compile to images of one length.
    const std::string first = compile("return 'first'"), second = compile("return 'other'");
    ASSERT_EQ(first.size(), second.size());
    ASSERT_NE(first, second);

    std::string source = "return 'from the text'";
    std::vector<char> kept(first.begin(), first.end());
    auto run = [&] {
        RXSTRING instore[2] = {{source.size(), source.data()}, {kept.size(), kept.data()}};
        RXSTRING result = {0, nullptr};
        SHORT rc = 0;
        EXPECT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
        Outcome out;
        take_result(&result, &out);
        return out.result;
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run(), "first");
    std::copy(second.begin(), second.end(), kept.begin());
    EXPECT_EQ(run(), "other");
    EXPECT_EQ(run(), "other");
    kept[kept.size() / 2] ^= 0x5A;  // inside the code: the checks refuse it
    EXPECT_EQ(run(), "from the text");
    std::copy(first.begin(), first.end(), kept.begin());
    EXPECT_EQ(run(), "first");
}

TEST(RexxStart, InstoreTextEndsAtCtrlZ) {
    // Character 26 is Ctrl-Z. The open parenthesis behind it would be a compile error if that part
    // were read.
    std::string text = std::string("return 'before'") + char(26) + "garbage (";
    EXPECT_EQ(run_text(text).result, "before");
}

TEST(RexxStart, SourceTooLargeEndsTheRun) {
    // 0x1000000 is 16,777,216 blanks, or 16 MiB of source.
    std::string text(0x1000000, ' ');
    EXPECT_EQ(run_text(text).rc, -5);
    // A normal run on the same thread shows that the failure left nothing behind that blocks later
    // runs.
    EXPECT_EQ(run_text("return 'still fine'").result, "still fine");
}

TEST(RexxStart, ProgramFiles) {
    TempDir dir;
    dir.write("found.rex", "return 'lower'");
    dir.write("upper.REX", "return 'upper'");
    dir.write("exact", "return 'exact'");
    dir.write("empty.rex", "");
    dir.write("script.rex", "#!/usr/bin/env tamrin\nreturn sigl_line()\nsigl_line: return sigl");
    struct Case {
        std::string name;
        LONG rc;
        const char* result;
    };
    const Case cases[] = {
        {dir.path + "/found", 0, "lower"},
        {dir.path + "/found.rex", 0, "lower"},
        {dir.path + "/upper", 0, "upper"},
        {dir.path + "/exact", 0, "exact"},
        {dir.path + "/empty", -2, ""},
        {dir.path + "/missing", -43, ""},
        {dir.path, -43, ""},  // a directory is no program
        {dir.path + "/script", 0, "2"},
        {std::string(5000, 'x'), -136, ""},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters to keep the 5000-character name out of failure messages.
        SCOPED_TRACE(c.name.substr(0, 80));
        Outcome out = run_file(c.name);
        EXPECT_EQ(out.rc, c.rc);
        EXPECT_EQ(out.result, c.result);
    }
}

// Object code saved behind a file's source is what runs; compile-only
// compiles the source in front of it.
TEST(RexxStart, ObjectCodeBehindTheSource) {
    TempDir dir;
    std::string path = dir.write("saved.rex", "return 'from source'");
    // Differs from the file's own text, so the result tells which of the two ran.
    std::string object_text = "return 'from object code'";
    char name[] = "saved";
    RXSTRING instore[2] = {{object_text.size(), object_text.data()}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT rc = 0;
    // This run serves to obtain an image; its result is freed unread.
    ASSERT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
    RexxFreeMemory(result.strptr);
    ASSERT_NE(instore[1].strptr, nullptr);
    // Opened without O_APPEND or a seek, so placing the object code at the end is up to
    // RexxAppendObjectToFile.
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Success is reported as the number of image bytes.
    EXPECT_EQ(RexxAppendObjectToFile(fd, &instore[1]), instore[1].strlength);
    close(fd);
    RexxFreeMemory(instore[1].strptr);

    EXPECT_EQ(run_file(path).result, "from object code");
    Outcome compiled = run_file(path, {"/T"});
    EXPECT_EQ(compiled.rc, 0);
    EXPECT_FALSE(compiled.has_result);
}

}  // namespace
