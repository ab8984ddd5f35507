// The compatibility built-ins that need no files: refused functions, fixed
// answers, the argument checks of the timed and drive functions, and the
// path-splitting functions on names of both systems.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "tests/support/bif_call.h"

namespace {

using test_support::Arg;

// Runs built-ins from a table and compares the returned text with the expected one, then checks
// separately the answers that depend on the machine. A raised error comes back from BifScope as
// the text "error N", so results and errors share one column. GetParam hands one row of kCases to
// each run of the parameterised test. The later tests compare with getpid, with variables they set
// themselves, or with a pattern or a sum where no fixed text is possible.
struct Case {
    const char* function;
    // Arg can stand for an omitted argument, written nullptr, and can carry a NUL when given a
    // length, as in Arg("a\0b", 3).
    std::vector<Arg> args;
    std::string expected;  // the result, or "error N"
};

class SystemBuiltins : public testing::TestWithParam<Case> {};

TEST_P(SystemBuiltins, Result) {
    test_support::BifScope call;
    const Case& c = GetParam();
    // The function name is added to the message because the rows are otherwise told apart only by
    // their index.
    EXPECT_EQ(call(c.function, c.args), c.expected) << c.function;
}

// Limits are tested on both sides where that is cheap: BEEP refuses 36 and accepts 37. DELAY
// checks the sign after rounding, so -0.04 passes and -1 does not. PARSEFN answers with drive,
// path, name and extension, "-" for an empty field, and splits at the last period: a.b.c gives
// "a.b c". The DOSFDATE rows expect error 40 although x.txt need not exist, because the fields are
// checked before the file is touched. Paths such as /usr/bin and /dev/null must exist on the test
// machine.
const Case kCases[] = {
    // Refused: the argument check comes first.
    {"SCRSIZE", {}, "error 99"},
    {"CURSOR", {"1", "2"}, "error 99"},
    {"DOSMEM", {}, "error 99"},
    {"_SYSMEM", {}, "error 99"},
    {"INP", {"1"}, "error 98"},
    {"INP", {}, "error 40"},
    {"OUTP", {"1", "2"}, "error 98"},
    {"PCSERIAL", {}, "error 98"},
    {"SCRPUT", {"1", "1", "x"}, "error 99"},
    // Fixed answers.
    {"PCVIDEO", {}, "4"},
    {"PCTYPE", {}, "3"},
    {"PCDISPLAY", {}, "3 2 7"},
    {"SCRMETHOD", {}, "W"},
    {"STACKSTATUS", {}, "E 0 1000"},
    {"EMSMEM", {}, "0 0"},
    {"FCNPKG", {"any"}, "0"},
    {"TRXSWAP", {}, "0"},
    {"GETENVSIZE", {}, "0"},
    {"TRXVERSION", {}, "3.00"},
    {"PCKEYBOARD", {}, "4"},
    // No drive letters: every drive is absent.
    {"PCFLOPPY", {}, "error 40"},
    {"PCDISK", {"N"}, "0"},
    {"PCDISK", {"N", "C"}, "error 40"},
    {"PCDISK", {"F"}, "0"},
    {"PCDISK", {"t", "c"}, "0"},
    {"PCDISK", {"S"}, "error 98"},
    {"DOSDISK", {"Q"}, "error 40"},
    {"DOSDRIVE", {}, ""},
    {"_DRIVE", {"D"}, ""},
    {"DOSVOLUME", {}, ""},
    {"DOSCD", {"C"}, ""},
    {"DIRECTORY", {"c:\\windows"}, ""},
    // Timed functions: only their checks (durations of 0).
    {"DELAY", {"-1"}, "error 40"},
    {"DELAY", {"-0.04"}, "1"},  // rounds to 0 tenths
    {"DELAY", {"abc"}, "error 40"},
    {"DELAY", {"0"}, "1"},
    {"SOUND", {"-1", "0"}, "error 40"},
    {"SOUND", {"440", "-0.1"}, "error 40"},
    {"SOUND", {"440", "4294967.3"}, "error 40"},
    {"SOUND", {"70000", "0.04"}, "1"},
    {"BEEP", {"36", "10"}, "error 40"},
    {"BEEP", {"32768", "10"}, "error 40"},
    {"BEEP", {"440", "60001"}, "error 40"},
    {"BEEP", {"440", "0"}, "error 40"},
    {"BEEP", {"37", "60000"}, ""},
    // Path splitting takes either separator and a leading drive.
    {"FILESPEC", {"D", "C:\\DIR\\F.TXT"}, "C:"},
    {"FILESPEC", {"P", "C:\\DIR\\F.TXT"}, "\\DIR\\"},
    {"FILESPEC", {"N", "C:\\DIR\\F.TXT"}, "F.TXT"},
    {"FILESPEC", {"name", "/usr/bin/ls"}, "ls"},
    {"FILESPEC", {"Path", "/usr/bin/ls"}, "/usr/bin/"},
    {"FILESPEC", {"D", "/usr/bin/ls"}, ""},
    {"FILESPEC", {"P", "c:f.txt"}, ""},
    {"FILESPEC", {"N", "c:f.txt"}, "f.txt"},
    {"FILESPEC", {"D", "/tmp/a:b"}, ""},  // a colon inside a name is no drive
    {"FILESPEC", {"N", "/tmp/a:b"}, "a:b"},
    {"FILESPEC", {"X", "a"}, "error 40"},
    {"PARSEFN", {"C:\\DIR\\F.TXT"}, "C \\DIR\\ F TXT"},
    {"PARSEFN", {"F"}, "- - F -"},
    {"PARSEFN", {"src/Main.cpp"}, "- src/ Main cpp"},  // case kept
    {"PARSEFN", {"/"}, "- / - -"},
    {"PARSEFN", {"/usr/bin"}, "- /usr/bin/ - -"},  // an existing directory
    {"PARSEFN", {"a.b.c"}, "- - a.b c"},
    {"PARSEFN", {""}, ""},
    // Names and their validity.
    {"VALIDNAME", {"a*.txt"}, "0"},
    {"VALIDNAME", {"a*.txt", "1"}, "1"},
    {"VALIDNAME", {"a.txt", "2"}, "error 40"},
    {"VALIDNAME", {""}, "0"},
    {"VALIDNAME", {Arg("a\0b", 3)}, "0"},
    {"DOSFNAME", {"/usr/./lib/../bin//ls"}, "/usr/bin/ls"},
    {"DOSFNAME", {Arg("a\0b", 3)}, ""},
    {"DOSISDEV", {""}, "error 40"},
    {"DOSISDEV", {"/dev/null"}, "1"},
    {"DOSISDEV", {"/dev/nu*"}, "0"},
    {"DOSISDEV", {"/usr"}, "0"},
    {"DOSISDIR", {"/usr"}, "1"},
    {"DOSISDIR", {"/dev/null"}, "0"},
    {"DOSPATHFIND", {"s*"}, ""},
    {"DOSPATHFIND", {"no-such-program-here"}, ""},
    {"DOSCHMOD", {"x", "Q"}, "error 40"},
    {"DOSDIR", {"*.*", "N", nullptr, "Q"}, "error 40"},
    {"DOSDIR", {"*.*", "NX"}, "error 40"},
    {"DOSDIR", {"*.*", "N", "R"}, "error 40"},
    {"DOSDIR", {nullptr, "N", nullptr, nullptr, "ABC"}, "error 40"},
    {"DOSDIR", {nullptr, "N", nullptr, nullptr, "ZZZZ"}, ""},
    {"DOSDIRCLOSE", {"ZZZZ"}, "0"},
    {"DOSDIRCLOSE", {"00"}, "error 40"},
    {"DOSFDATE", {"x.txt", "19791231"}, "error 40"},
    {"DOSFDATE", {"x.txt", "21000101"}, "error 40"},
    {"DOSFDATE", {"x.txt", "20241301"}, "error 40"},
    {"DOSFDATE", {"x.txt", "20240132"}, "error 40"},
    {"DOSFDATE", {"x.txt", "20240101", "240000"}, "error 40"},
    {"DOSFDATE", {"x.txt", "20240101", "126000"}, "error 40"},
    {"ENDLOCAL", {}, "0"},
};

// Without this line the parameterised test has no rows to run on.
INSTANTIATE_TEST_SUITE_P(Table, SystemBuiltins, testing::ValuesIn(kCases));

TEST(SystemQueries, ProcessAndEnvironment) {
    test_support::BifScope call;
    // The built-in runs inside the test process, so both numbers must be equal.
    EXPECT_EQ(call("DOSPID", {}), std::to_string(getpid()));
    EXPECT_EQ(call("_GETPID", {}), std::to_string(getpid()));
    EXPECT_TRUE(std::regex_match(call("DOSVERSION", {}), std::regex("[0-9]+\\.[0-9][0-9]")));
    ASSERT_TRUE(platform::set_environment("USERID", "jdoe"));
    // The variable holds lower case and the answer is in upper case.
    EXPECT_EQ(call("USERID", {}), "JDOE");
    platform::unset_environment("USERID");
    EXPECT_EQ(call("USERID", {}), "");
    ASSERT_TRUE(platform::set_environment("TAMRIN_PROBE", "Value"));
    // The name is tried in upper case first, so tamrin_probe finds TAMRIN_PROBE. The value keeps
    // its case.
    EXPECT_EQ(call("DOSENV", {"tamrin_probe"}), "Value");
    EXPECT_EQ(call("GETENV", {"TAMRIN_PROBE"}), "Value");
    ASSERT_TRUE(platform::set_environment("MixedProbe", "m"));
    EXPECT_EQ(call("DOSENV", {"MixedProbe"}), "m");  // no upper-case variable: as written
    EXPECT_EQ(call("DOSENV", {"tamrin_absent_probe"}), "");
    // The directory of sh differs between systems, so only the form is checked: an absolute path
    // ending in "/sh". The size test comes first because size() - 3 would wrap round for a shorter
    // string.
    std::string sh = call("DOSPATHFIND", {"sh"});
    EXPECT_TRUE(sh.size() > 3 && sh.compare(sh.size() - 3, 3, "/sh") == 0 && sh[0] == '/') << sh;
    // The second argument names the variable that holds the list. Lower-case "path" gives the same
    // file as the default search.
    EXPECT_EQ(call("DOSPATHFIND", {"sh", "path"}), sh);
}

// Byte counts held in 32 bits would wrap at 4 GiB, which an ordinary disk exceeds.
TEST(SystemQueries, DiskSpaceIsSixtyFourBit) {
    test_support::BifScope call;
    for (const char* option : {"A", "B", "C", "F", "S", "T", "U"}) {
        std::string v = call("DOSDISK", {option});
        // The whole answer must be digits. That rules out "error N", which the conversions below
        // could not read.
        EXPECT_TRUE(std::regex_match(v, std::regex("[0-9]+"))) << option << " " << v;
    }
    unsigned long long total = std::stoull(call("DOSDISK", {"T"}));
    unsigned long long clusters = std::stoull(call("DOSDISK", {"C"}));
    // B times S is the size of a cluster in bytes. With 512, 8 and 1000 clusters the total has to
    // be exactly 4096000.
    unsigned long long cluster_bytes = std::stoull(call("DOSDISK", {"B"})) * std::stoull(call("DOSDISK", {"S"}));
    EXPECT_EQ(total, clusters * cluster_bytes);
    // Used and free come from two readings of a file system other programs
    // write to meanwhile: they must agree with the total within what those
    // writes can move (well under 1 GiB).
    unsigned long long free_bytes = std::stoull(call("DOSDISK", {"F"}));
    unsigned long long used = std::stoull(call("DOSDISK", {"U"}));
    EXPECT_LE(used, total);
    // The sum is converted to double for EXPECT_NEAR; what rounding that brings is tiny beside the
    // tolerance of 2^30 bytes.
    EXPECT_NEAR(double(used + free_bytes), double(total), double(1ull << 30));
}

}  // namespace
