// SIGNAL ON and CALL ON traps, CONDITION(), RC and SIGL.
#include <cctype>

#include "tests/runtime/run_helper.h"

namespace {

// Checks how a condition trap is taken, what its handler can learn about the event, and whether
// the trap stays on afterwards. Rows of a table go through run_rexx one at a time, and return code
// and standard output must match. The CALL ON tests have their own programs, because they need
// shell commands that fail with a chosen code. Standard error only helps to explain a failed
// check.
struct ConditionCase {
    const char* what;
    const char* source;
    const char* out;
    int rc;
};

class Conditions : public testing::TestWithParam<ConditionCase> {};

TEST_P(Conditions, Run) {
    const ConditionCase& c = GetParam();
    RunOutcome r = run_rexx(c.source);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    // Failing rows are compared too: output written before an untrapped error must survive, as
    // 'first 41' does in the row that ends with 41.
    EXPECT_EQ(r.out, c.out) << r.err;
}

// SIGNAL ON turns its trap off as it fires, hence OFF in the first row; SIGL there is 2, the line
// of the INTERPRET clause.
const ConditionCase kConditions[] = {
    {"syntax trap takes a run-time error, once",
     "signal on syntax\n"
     "interpret 'x = 1 +'\n"
     "exit\n"
     "syntax: say 'rc' rc 'sigl' sigl condition('c') condition('d') condition('i') condition('s')",
     "rc 35 sigl 2 SYNTAX 35 SIGNAL OFF\n", 0},
    {"syntax trap is off after it fired",
     "signal on syntax\n"
     "x = 'a' + 1\n"
     "syntax: say 'first' rc\n"
     "y = 'b' + 1\n",
     "first 41\n", 41},
    {"syntax trap inside a routine unwinds to the routine's handler",
     "call r\n"
     "say 'after' result\n"
     "exit\n"
     "r: signal on syntax\n"
     "do i = 1 to 3\n"
     "  x = i + 'z'\n"
     "end\n"
     "syntax: return 'handled' rc",
     "after handled 41\n", 0},
    {"novalue with signal",
     "signal on novalue\n"
     "say x\n"
     "exit\n"
     "novalue: say 'novalue' condition('d') sigl",
     "novalue X 2\n", 0},
    {"novalue trap of a compound gives the derived name",
     "signal on novalue\n"
     "i = 7\n"
     "say a.i\n"
     "novalue: say condition('d')",
     "A.7\n", 0},
    {"novalue untrapped uses the name",
     "say x y.1", "X Y.1\n", 0},
    {"signal on name with a named handler",
     "signal on novalue name missing\n"
     "say q\n"
     "missing: say 'got' condition('c')",
     "got NOVALUE\n", 0},
    {"signal on a condition without its label is error 16",
     "signal on novalue\n"
     "say x\n",
     "", 16},
    {"condition() outside a handler", "say '[' || condition() || ']' condition('c')", "[] \n", 0},
    {"condition with a bad option", "say condition('x')", "", 40},
};

INSTANTIATE_TEST_SUITE_P(Traps, Conditions, testing::ValuesIn(kConditions), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Commands run through the system shell here: `exit 3` fails with RC 3.
TEST(CallOn, ErrorHandlerRunsAfterTheCommandClause) {
    RunOutcome r = run_rexx(
        "call on error\n"
        "'exit 3'; say 'same clause line' rc\n"
        "say 'next' rc\n"
        "exit\n"
        "error: say 'handler' rc sigl condition('c') condition('i') condition('s')\n"
        "return 'discarded'\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out,
              "handler 3 2 ERROR CALL DELAY\n"
              "same clause line 3\n"
              "next 3\n");
}

TEST(CallOn, ResultIsDiscardedAndTheTrapStaysOn) {
    RunOutcome r = run_rexx(
        "call on error\n"
        "result = 'kept'\n"
        "'exit 1'\n"
        "'exit 2'\n"
        "say result\n"
        "exit\n"
        "error: say 'error' rc\n"
        "return 'gone'\n");
    // Two handler lines show the trap survives a call, and 'kept' that RETURN 'gone' leaves RESULT
    // alone.
    EXPECT_EQ(r.out, "error 1\nerror 2\nkept\n") << r.err;
}

TEST(CallOn, SecondErrorWhileTheHandlerRunsIsIgnored) {
    RunOutcome r = run_rexx(
        "call on error\n"
        "'exit 1'\n"
        "say 'done'\n"
        "exit\n"
        "error: say 'in' rc\n"
        "'exit 2'\n"
        "say 'still in' rc\n"
        "return\n");
    // The inner failure still sets RC to 2, but a second 'in' line would mean the handler had been
    // entered again.
    EXPECT_EQ(r.out, "in 1\nstill in 2\ndone\n") << r.err;
}

}  // namespace
