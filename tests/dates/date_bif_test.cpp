// DATE, TIME and DATECONV on a fixed clock (TAMRIN_TEST_CLOCK).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/bif_call.h"

namespace {

using test_support::Arg;

// Checks the date and time functions against a table of calls, each with the clock set to a fixed
// moment through the environment. A row gives the clock, the function, its arguments and the
// expected text, so a new case needs only a new row. The elapsed timer depends on earlier calls
// and therefore has its own test.
struct Case {
    const char* clock;  // the local time the functions see
    const char* function;
    std::vector<Arg> args;
    std::string expected;  // a result text, or "error N"
};

class DateBuiltins : public ::testing::TestWithParam<Case> {};

TEST_P(DateBuiltins, Result) {
    const Case& c = GetParam();
    // Set before the call, and replaces any value already there.
    setenv("TAMRIN_TEST_CLOCK", c.clock, 1);
    test_support::BifScope call;
    // EXPECT lets the test go on after a mismatch, so the clock variable is still removed.
    EXPECT_EQ(call(c.function, c.args), c.expected) << c.function;
    unsetenv("TAMRIN_TEST_CLOCK");
}

// A leap-year day: the seven months before August have 213 days, so the 10th is day 223.
constexpr const char* kAug10 = "1996-08-10 14:07:09.25";

// B counts from 0 at 1 January 0001, and C from 1 at 1 January 1900. TIME M is 14 * 60 + 7 = 847,
// and S is 847 * 60 + 9 = 50829. An unknown option gives error 40, but a text that is no valid
// date gives an empty result. 2000 is a leap year and 2100 is not, so 1 March is day 61 in one and
// day 60 in the other.
const Case kCases[] = {
    {kAug10, "DATE", {}, "10 Aug 1996"},
    {kAug10, "DATE", {"B"}, "728880"},
    {kAug10, "DATE", {"C"}, "35286"},
    {kAug10, "DATE", {"D"}, "223"},
    {kAug10, "DATE", {"E"}, "10/08/96"},
    {kAug10, "DATE", {"J"}, "96223"},
    {kAug10, "DATE", {"L"}, "10 August 1996"},
    {kAug10, "DATE", {"month"}, "August"},
    {kAug10, "DATE", {"O"}, "96/08/10"},
    {kAug10, "DATE", {"S"}, "19960810"},
    {kAug10, "DATE", {"U"}, "08/10/96"},
    {kAug10, "DATE", {"W"}, "Saturday"},
    {kAug10, "DATE", {"Q"}, "error 40"},
    {"2000-01-01 00:00:00", "DATE", {"B"}, "730119"},
    {"2000-03-01 00:00:00", "DATE", {"D"}, "61"},
    {kAug10, "TIME", {}, "14:07:09"},
    {kAug10, "TIME", {"H"}, "14"},
    {kAug10, "TIME", {"L"}, "14:07:09.250000"},
    {kAug10, "TIME", {"M"}, "847"},
    {kAug10, "TIME", {"S"}, "50829"},
    {kAug10, "TIME", {"C"}, "2:07pm"},
    {"1996-08-10 00:05:00", "TIME", {"C"}, "12:05am"},
    {"1996-08-10 12:30:00", "TIME", {"C"}, "12:30pm"},
    {kAug10, "TIME", {"X"}, "error 40"},
    {kAug10, "DATECONV", {"19960810", "S", "W"}, "Saturday"},
    {kAug10, "DATECONV", {"29 Feb 1900", "N", "S"}, ""},
    {kAug10, "DATECONV", {Arg("1\0Jan\0" "2027", 10), "N", "S"}, ""},  // NUL is no separator
    {kAug10, "DATECONV", {"29 Feb 2000", "N", "S"}, "20000229"},
    {kAug10, "DATECONV", {"728880", "B"}, "10 Aug 1996"},
    {kAug10, "DATECONV", {"0", "B", "S"}, "00010101"},
    {kAug10, "DATECONV", {"10 august 1996", "L", "B"}, "728880"},
    {kAug10, "DATECONV", {"35286", "C", "S"}, "19960810"},
    {kAug10, "DATECONV", {"96223", "J", "E"}, "10/08/96"},
    {kAug10, "DATECONV", {"19960810", "S", "C"}, "35286"},
    {kAug10, "DATECONV", {"19960810", "S", "D"}, "223"},
    {kAug10, "DATECONV", {"08/10/96", "U", "O"}, "96/08/10"},
    {kAug10, "DATECONV", {"xyz", "S"}, ""},
    {kAug10, "DATECONV", {"19961310", "S"}, ""},
    {kAug10, "DATECONV", {"1/1/96", "Q"}, "error 40"},
    {kAug10, "DATECONV", {"10 Aug 1996 and much more", "N"}, ""},
    // Gregorian leap years throughout; no drift in the weekday for far years.
    {"2100-03-01 00:00:00", "DATE", {"D"}, "60"},
    {kAug10, "DATECONV", {"40000101", "S", "W"}, "Saturday"},
    {kAug10, "DATECONV", {"44000301", "S", "W"}, "Wednesday"},
    // A year of 100 or more is a full year; two digits take the current century.
    {"2026-05-05 00:00:00", "DATECONV", {"10/08/1996", "E", "S"}, "19960810"},
    {"2026-05-05 00:00:00", "DATECONV", {"10/08/96", "E", "S"}, "20960810"},
    {"2026-05-05 00:00:00", "DATECONV", {"1996-08-10", "O", "S"}, "19960810"},
};

INSTANTIATE_TEST_SUITE_P(Table, DateBuiltins, ::testing::ValuesIn(kCases));

TEST(ElapsedClock, FirstCallStartsTheClockAndResetRestartsIt) {
    // One scope serves all four calls, because the later ones measure from the start set by the
    // first.
    test_support::BifScope call;
    setenv("TAMRIN_TEST_CLOCK", "2026-01-01 10:00:00.00", 1);
    EXPECT_EQ(call("TIME", {"E"}), "0");
    setenv("TAMRIN_TEST_CLOCK", "2026-01-01 10:00:01.50", 1);
    EXPECT_EQ(call("TIME", {"E"}), "1.500000");
    setenv("TAMRIN_TEST_CLOCK", "2026-01-01 10:00:02.25", 1);
    // R reports the time since the first call, 2.25 seconds, and then restarts the clock.
    EXPECT_EQ(call("TIME", {"R"}), "2.250000");
    setenv("TAMRIN_TEST_CLOCK", "2026-01-01 10:00:03.00", 1);
    // Measured from the reset at 2.25, not from the first call: 3.00 - 2.25 = 0.75.
    EXPECT_EQ(call("TIME", {"E"}), "0.750000");
    unsetenv("TAMRIN_TEST_CLOCK");
}

}  // namespace
