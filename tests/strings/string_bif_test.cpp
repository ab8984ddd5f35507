// The character, word and conversion built-ins, called through call_builtin so
// that the argument checks run as in a program. Each case: a function name,
// its arguments (nullptr for an omitted one) and the expected result, or the
// REXX error the call must raise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bif_call.h"

namespace {

using test_support::Arg;

// One row of the table. A nonzero error takes precedence and the expected text is then ignored, so
// those rows leave it empty.
struct Case {
    const char* function;
    // Plain literals and nullptr convert to Arg implicitly. A text containing a NUL needs the
    // two-argument form, as in the C2X and LENGTH rows, because the length is otherwise taken up
    // to the first NUL.
    std::vector<Arg> args;
    // The same limit applies here: the XRANGE row passes the length 4 so that the bytes after its
    // NUL are compared too.
    std::string expected;  // the result text
    int error;             // or the error number raised
};

class StringBuiltins : public ::testing::TestWithParam<Case> {};

TEST_P(StringBuiltins, Result) {
    // Each row gets its own value heap and activation, so no row depends on one before it.
    test_support::BifScope call;
    const Case& c = GetParam();
    // call_bif returns a raised error as the text "error N", so one string comparison covers both
    // results and errors: 40 becomes "error 40".
    std::string expected = c.error ? "error " + std::to_string(c.error) : c.expected;
    EXPECT_EQ(call(c.function, c.args), expected) << c.function;
}

const Case kCases[] = {
    {"CENTER", {"abc", "8", "*"}, "**abc***", 0},
    {"CENTRE", {"abcdefgh", "3"}, "cde", 0},
    {"CENTER", {"abc", "8", "**"}, "", 40},
    {"LEFT", {"abc", "5"}, "abc  ", 0},
    {"RIGHT", {"abc", "5", "0"}, "00abc", 0},
    {"RIGHT", {"abcdef", "2"}, "ef", 0},
    {"LEFT", {"abc", "5", "."}, "abc..", 0},
    {"LEFT", {"abcdef", "0"}, "", 0},
    {"RIGHT", {"abc", "5"}, "  abc", 0},
    {"RIGHT", {"abc", "4", ".."}, "", 40},
    {"LEFT", {"abc", "-1"}, "", 40},
    {"DELWORD", {"Now is the time", "2", "2"}, "Now time", 0},
    {"DELWORD", {"Now is the time", "5"}, "Now is the time", 0},
    {"SUBWORD", {"Now is  the time", "2", "2"}, "is  the", 0},
    {"SUBWORD", {"Now is the time ", "3"}, "the time", 0},
    {"JUSTIFY", {"The blue sky", "14"}, "The  blue  sky", 0},
    {"JUSTIFY", {"The blue sky", "8", "+"}, "The+blue", 0},
    {"JUSTIFY", {"word", "6"}, "word  ", 0},
    {"JUSTIFY", {"a b c d", "10"}, "a  b  c  d", 0},
    {"WORDPOS", {"the", "now is the time"}, "3", 0},
    {"WORDPOS", {"is the", "now is   the time"}, "2", 0},
    {"WORDPOS", {"is the", "now is the time", "3"}, "0", 0},
    {"WORDPOS", {"", "now"}, "0", 0},
    {"FIND", {"now is the time", "the"}, "3", 0},
    {"LASTPOS", {"a", "banana", "4"}, "4", 0},
    {"LASTPOS", {"an", "banana"}, "4", 0},
    {"POS", {"", "abc"}, "0", 0},
    {"POS", {"na", "banana", "4"}, "5", 0},
    {"POS", {"x", "abc", "9"}, "0", 0},
    {"INDEX", {"banana", "na"}, "3", 0},
    {"TRANSLATE", {"abc"}, "ABC", 0},
    {"TRANSLATE", {"abc", "xy", "abc", "-"}, "xy-", 0},
    {"TRANSLATE", {"aab", "x", "aa"}, "xxb", 0},
    {"BITAND", {"\x12", "\x12\x34"}, "\x12\x34", 0},
    {"BITAND", {"\xFF", "", "\x0F"}, "\x0F", 0},
    {"BITOR", {"\x01\x02", "\x10"}, "\x11\x02", 0},
    {"BITXOR", {"\xFF\xFF", "\x0F", "\xF0"}, "\xF0\x0F", 0},
    {"X2C", {"1 23"}, "\x01\x23", 0},
    {"X2C", {"12 3"}, "", 40},
    {"X2C", {" 12"}, "", 40},
    {"X2C", {"616263"}, "abc", 0},
    {"X2B", {""}, "", 0},
    {"X2B", {"1F"}, "00011111", 0},
    {"X2B", {"G"}, "", 40},
    {"B2X", {"11 0000"}, "30", 0},
    {"B2X", {"111"}, "7", 0},
    {"B2X", {"1 000"}, "", 40},
    {"C2X", {Arg("a\0b", 3)}, "610062", 0},
    {"C2X", {""}, "", 0},
    {"DATATYPE", {"", "Q"}, "0", 0},
    {"DATATYPE", {"", "X"}, "1", 0},
    {"DATATYPE", {"12", "Q"}, "", 40},
    {"DATATYPE", {" 12 "}, "NUM", 0},
    {"DATATYPE", {"12a"}, "CHAR", 0},
    {"DATATYPE", {"5.0", "W"}, "1", 0},
    {"DATATYPE", {"1E+10", "W"}, "0", 0},
    {"DATATYPE", {"1E+8", "W"}, "1", 0},
    {"DATATYPE", {"5.5", "W"}, "0", 0},
    {"DATATYPE", {"-123456789", "W"}, "1", 0},
    {"DATATYPE", {"a.b", "S"}, "1", 0},
    {"DATATYPE", {"a-b", "S"}, "0", 0},
    {"DATATYPE", {"ab1", "a"}, "1", 0},
    {"DATATYPE", {"abC", "L"}, "0", 0},
    {"DATATYPE", {"1 23", "X"}, "1", 0},
    {"XRANGE", {"\xFE", "\x01"}, std::string("\xFE\xFF\x00\x01", 4), 0},
    {"COPIES", {"ab", "3"}, "ababab", 0},
    {"COPIES", {"ab", "0"}, "", 0},
    {"COPIES", {"ab", "300000000"}, "", 5},
    {"COMPARE", {"abc", "abc  "}, "0", 0},
    {"COMPARE", {"abc", "abd"}, "3", 0},
    {"DELSTR", {"abcdef", "3", "2"}, "abef", 0},
    {"DELSTR", {"abc", "9"}, "abc", 0},
    {"INSERT", {"123", "abc", "5", "6", "+"}, "abc++123+++", 0},
    {"INSERT", {"x", "abc"}, "xabc", 0},
    {"OVERLAY", {"12", "abcdef", "3"}, "ab12ef", 0},
    {"OVERLAY", {"12", "abc", "5", "3", "."}, "abc.12.", 0},
    {"SUBSTR", {"abc", "2"}, "bc", 0},
    {"SUBSTR", {"abc", "2", "4", "."}, "bc..", 0},
    {"SUBSTR", {"abc", "5", "2"}, "  ", 0},
    {"SUBSTR", {"abcdef", "5", "4"}, "ef  ", 0},
    {"SUBSTR", {"abc", "4", "0"}, "", 0},
    {"SUBSTR", {"abc", "998", "0"}, "", 0},
    {"SUBSTR", {"abc", "0"}, "", 40},
    {"STRIP", {"  ab  "}, "ab", 0},
    {"STRIP", {"xxabxx", "L", "x"}, "abxx", 0},
    {"STRIP", {"ab", "Q"}, "", 40},
    {"SPACE", {"  a   b  c "}, "a b c", 0},
    {"SPACE", {"a b", "3", "-"}, "a---b", 0},
    {"SPACE", {"   "}, "", 0},
    {"VERIFY", {"123a5", "0123456789"}, "4", 0},
    {"VERIFY", {"abc", "c", "M"}, "3", 0},
    {"VERIFY", {"abc", "c", "X"}, "", 40},
    {"WORD", {"a b c", "2"}, "b", 0},
    {"WORD", {"a b c", "4"}, "", 0},
    {"WORDINDEX", {"  a bb", "2"}, "5", 0},
    {"WORDLENGTH", {"a bbb", "2"}, "3", 0},
    {"WORDS", {" a\tb  c "}, "2", 0},
    {"REVERSE", {"abc"}, "cba", 0},
    {"ABBREV", {"PRINT", "PRI"}, "1", 0},
    {"ABBREV", {"PRINT", "PRI", "4"}, "0", 0},
    {"ABBREV", {"PRINT", ""}, "1", 0},
    {"LENGTH", {Arg("a\0b", 3)}, "3", 0},
    {"UPPER", {"aBc"}, "ABC", 0},
    {"LOWER", {"aBc"}, "abc", 0},
};

// Without a name generator the rows are numbered from 0, so inserting a row renumbers those after
// it. The function name could not serve as the test name, since several rows share one and names
// must be unique; the failure message prints it instead.
INSTANTIATE_TEST_SUITE_P(Table, StringBuiltins, ::testing::ValuesIn(kCases));

}  // namespace
