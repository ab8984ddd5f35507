// Programs run through the interpreter: calls and returns, SIGNAL, INTERPRET,
// loops, results and the run-time error report.
#include <cctype>

#include "tests/runtime/run_helper.h"

namespace {

// Runs whole REXX programs and checks what they print, return and report. Most are rows of a
// table, each executed by run_rexx and judged by its return code, its output and, if it should
// fail, the start of its error report. Separate tests cover what the table has no field for: the
// result value, the arguments passed in, and the text of the traceback.
struct ProgramCase {
    const char* what;
    const char* source;
    const char* out;  // expected standard output; null: not compared (error cases)
    // Zero for a normal end, otherwise the positive REXX error number, which is also searched for
    // in the error report.
    int rc;
};

class Programs : public testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, Run) {
    const ProgramCase& c = GetParam();
    RunOutcome r = run_rexx(c.source);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    // A null skips the comparison, while an empty string still demands that nothing was printed,
    // as for SIGNAL VALUE to a missing label.
    if (c.out) {
        EXPECT_EQ(r.out, c.out) << r.err;
    }
    if (c.rc) {
        // Only the start of the report is matched, so a row does not pin the line number or the
        // message text.
        EXPECT_NE(r.err.find("Error " + std::to_string(c.rc) + " on line"), std::string::npos) << r.err;
    }
}

// In the NUMERIC DIGITS row, adding 1 to i leaves it at 1.2346E+5, so the loop never passes its
// limit and only LEAVE ends it, with n at 4. In the row with INTERPRET inside procedures, call 1
// sets V11 to 1 * 10 + 1 = 11 and V12 to 12 in the procedure's own variables, while W1 to W3
// belong to the main program; V1 was never set there and shows its name.
const ProgramCase kPrograms[] = {
    {"say", "say 'hi' 1+2", "hi 3\n", 0},
    {"do loop with control and TO",
     "do i = 1 to 3; say i; end; say i", "1\n2\n3\n4\n", 0},
    {"do loop by a negative step",
     "do i = 5 to 1 by -2; say i; end", "5\n3\n1\n", 0},
    {"do loop limit that is not a number", "do i = 1 to 'x'; end", nullptr, 41},
    {"nested loops keep their registers",
     "do i = 1 to 2; do j = 1 to 2; say i j; end; end",
     "1 1\n1 2\n2 1\n2 2\n", 0},
    {"call with RESULT and SIGL",
     "call sub 4\nsay result sigl\nexit\nsub: return arg(1) * 2",
     "8 1\n", 0},
    {"call without a value drops RESULT",
     "result = 'old'\ncall sub\nsay result\nexit\nsub: return",
     "RESULT\n", 0},
    {"function RETURN without value is error 45",
     "say f()\nexit\nf: return", nullptr, 45},
    {"function result",
     "say f(2, 3)\nexit\nf: procedure; parse arg a, b; return a * b", "6\n", 0},
    {"recursion",
     "say fact(10)\nexit\nfact: procedure; arg n; if n <= 1 then return 1; return n * fact(n - 1)",
     "3628800\n", 0},
    {"exit inside nested calls ends the program",
     "call a\nsay 'not here'\nexit\na: call b\nsay 'nor here'\nreturn\nb: exit 'done'", "", 0},
    {"signal out of a loop inside a routine keeps the routine",
     "call r\nsay 'back' result\nexit\nr: do i = 1 to 5\nif i = 2 then signal out\nend\nout: return i",
     "back 2\n", 0},
    {"signal value to a missing label", "signal value 'NOWHERE'",
     "", 16},
    {"interpret runs a loop",
     "interpret 'do i=1 to 3; say i; end'", "1\n2\n3\n", 0},
    {"interpret sees and sets variables",
     "x = 2; interpret 'y = x * 5'; say y", "10\n", 0},
    {"nested interpret",
     "interpret \"interpret 'say 7'\"; say 8", "7\n8\n", 0},
    {"parse source and numeric",
     "parse source s; say word(s, 1) word(s, 2); numeric digits 12; parse numeric n; say n",
     "UNIX COMMAND\n12 0 SCIENTIFIC\n", 0},
    {"numeric fuzz must stay below digits", "numeric digits 5; numeric fuzz 5", nullptr, 33},
    {"numeric digits must be whole", "numeric digits 'x'", nullptr, 26},
    {"logical value", "if 2 then say 'x'", nullptr, 34},
    {"procedure twice", "call p\nexit\np: procedure\nprocedure\nreturn", nullptr, 17},
    {"built-in functions as functions and with CALL",
     "say max(3, 7, 2) abs(-4) length('abc'); call length 'abcd'; say result",
     "7 4 3\n4\n", 0},
    {"parse arg without an argument assigns empty strings",
     "parse arg a b\nsay '[' || a || ']' '[' || b || ']'", "[] []\n", 0},
    // Integers compare as machine integers only where DIGITS - FUZZ keeps
    // them exact; elsewhere they compare as rounded decimal numbers.
    {"integer comparisons honour NUMERIC DIGITS and FUZZ",
     "numeric digits 5\n"
     "say (1234567 = 1234568) (12345 = 12346) (1234567 < 1234568) (99999 < 100000) (-1234567 = -1234568)\n"
     "n = 0\ndo i = 123456 to 123457; n = n + 1; if n > 3 then leave; end; say n i\n"
     "numeric digits 9; numeric fuzz 3\n"
     "say (1234567 = 1234568) (1234567 > 1234560)\n"
     "numeric fuzz 0\nsay (999999999 > 999999998) (-999999999 < 999999999)",
     "1 0 0 1 1\n4 1.2346E+5\n0 1\n1 1\n", 0},
    {"interpret in procedures reusing the symbols of ended blocks",
     "do i = 1 to 3\n  call p i\n  interpret 'w'i '= i'\nend\nsay w1 w2 w3 v1\nexit\n"
     "p: procedure\n  do k = 1 to 2\n    interpret 'v'arg(1)k '= arg(1) * 10 + k'\n  end\n"
     "  interpret 'say v'arg(1)'1 v'arg(1)'2'\n  return",
     "11 12\n21 22\n31 32\n1 2 3 V1\n", 0},
    {"address swap and set",
     "say address(); address SYSTEM; say address(); address; say address()",
     "COMMAND\nSYSTEM\nCOMMAND\n", 0},
};

// Test names may hold only letters, digits and underscores, so other characters become '_': "call
// with RESULT and SIGL" runs as call_with_RESULT_and_SIGL. Descriptions must still differ after
// that, since googletest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Interpreter, Programs, testing::ValuesIn(kPrograms), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(Results, ExitValueBecomesTheResult) {
    EXPECT_EQ(run_rexx("exit 3").result, "3");
    EXPECT_EQ(run_rexx("exit 'abc'").result, "abc");
    EXPECT_EQ(run_rexx("exit").result, "<none>");
    EXPECT_EQ(run_rexx("return 5").result, "5");
}

TEST(Arguments, MainProgramArguments) {
    // The null is an omitted argument: it still counts towards ARG() = 3, yet ARG(2, 'O') reports
    // it as omitted.
    RunOutcome r = run_rexx("say arg() arg(1) arg(2, 'O') arg(3, 'E')", {"one", nullptr, "three"});
    EXPECT_EQ(r.out, "3 one 1 1\n");
    RunOutcome p = run_rexx("parse arg a, b; say a '|' b", {"x y"});
    // The comma in the template moves on to the second argument, which was not passed, so b is
    // empty and only the blank after the bar remains.
    EXPECT_EQ(p.out, "x y | \n");
}

TEST(Errors, TracebackOneLinePerLevelThenTheErrorLine) {
    RunOutcome r = run_rexx(
        "call a\n"
        "exit\n"
        "a: call b\n"
        "return\n"
        "b: x = 1 + 'q'\n");
    EXPECT_EQ(r.rc, 41);
    // The traceback goes with the error message, not to the program's output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "     5 +++ x = 1 + 'q'\n"
              "     3 +++ call b\n"
              "     1 +++ call a\n"
              "Error 41 on line 5 of test.rex: Bad arithmetic conversion\n");
}

TEST(Errors, InterpretSyntaxErrorReportsTheInterpretLine) {
    RunOutcome r = run_rexx("say 1\n\ninterpret 'x = 1 +'\n");
    EXPECT_EQ(r.rc, 35);
    EXPECT_NE(r.err.find("Error 35 on line 3 of test.rex: Invalid expression"), std::string::npos) << r.err;
}

}  // namespace
