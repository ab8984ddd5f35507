// The system exits of a run as a host sees them: the I/O exit for SAY,
// trace and error lines, PULL, debug input and the default console stream;
// the function and command exits; the start and end exits; the exit table
// (unknown names, codes out of range, module registrations, a registration
// dropped during the run); texts handed back in the engine's buffer, in
// storage of the handler's own, or clobbered; RexxStdOutput and RexxStdInput.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/exits/exit_support.h"
#include "tests/registration/registration_support.h"

namespace {

// Constructed at namespace scope, so it is set up before the tests of this program run.
AreaDirectory area_dir("exits");

// One run of a program: which exits it names, how the scripted handler answers, and what must be
// seen from outside. The members are filled by position in kCases, so their order matters.
struct Case {
    const char* title;
    const char* program;
    // The codes put in the exit list, separate from the answers. A listed code without an answer
    // is declined by the handler, and an answer for a code that is not listed is not used, because
    // the handler is not called for it.
    std::vector<int> exits;
    // Each is code, subfunction, result, text, flags and way of giving, with the trailing ones
    // left at their defaults. If two answers match the same code and subfunction, the later one
    // counts, since the handler searches the whole list.
    std::vector<Answer> answers;
    // Zero for a normal end, otherwise the negative REXX error number: -48 when an exit fails, -43
    // when a function is not found.
    LONG rc;
    const char* result;   // null: no result expected
    const char* console;  // what standard output holds afterwards
    // An empty string demands that nothing was logged, while null skips the check. Halt tests do
    // not appear in the log, because the handler leaves RXHLT calls out of it.
    const char* log;      // the handler's calls, "|" between them; null: not checked
};

// Without this, GoogleTest would describe a failed case by the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

class Exits : public ::testing::TestWithParam<Case> {};

TEST_P(Exits, Run) {
    const Case& c = GetParam();
    // Registers once per thread; later calls return at once, so each case can call it.
    register_exits();
    ExitScript sc;
    sc.answers = c.answers;
    // The handler reaches its script through this thread-local pointer, so it must be set before
    // the run. It points at a local object and is cleared again before that object goes away.
    script = &sc;
    // The entries point into strings owned by the list object, so it has to live until the run is
    // over.
    ExitList list(c.exits);
    CapturedConsole console;
    RunResult r = run_with_exits(c.program, list.get());
    // Standard output is restored before the first expectation. GoogleTest prints its failure
    // messages there too, and they would otherwise end up in the captured file.
    std::string out = console.finish();
    script = nullptr;
    EXPECT_EQ(r.rc, c.rc);
    if (c.result) {
        // Set when the run handed back a non-null pointer, which tells an empty result from no
        // result.
        EXPECT_TRUE(r.has_result);
        EXPECT_EQ(r.result, c.result);
    }
    // A handled SAY must leave this empty: the exit gets the line instead of the console, not in
    // addition to it. A declined one must show here and in the log.
    EXPECT_EQ(out, c.console);
    if (c.log) {
        // The entries are joined in the order of the calls, so this also checks sequence, such as
        // INI before SAY before TER.
        EXPECT_EQ(joined(sc.log), c.log);
    }
}

const std::string kLong(4096, 'x');

// Some expected values come from limits. An Overlong answer claims 1 << 30 bytes, and the program
// sees 4096 for a read and 256 for a command's RC. A function answer of 0x10000 has zero in its
// low 16 bits, so it counts as handled. Flags of 3 on a command set the failure and error bits
// together, and the failure trap is the one taken. Four characters for a charin of three are not
// cut but end in error 48. The codes RXSIO + 100 and 11 both get the name T_NONE, which is not
// registered.
const Case kCases[] = {
    // SAY and the console.
    {"say handled", "say 'one'; say 'two'", {RXSIO}, {{RXSIO, RXSIOSAY, 0}}, 0, nullptr, "",
     "SAY:one|SAY:two"},
    {"say declined", "say 'one'; say 'two'", {RXSIO}, {{RXSIO, RXSIOSAY, 1}}, 0, nullptr,
     "one\ntwo\n", "SAY:one|SAY:two"},
    {"say other answer declines", "say 'one'", {RXSIO}, {{RXSIO, RXSIOSAY, 7}}, 0, nullptr, "one\n",
     "SAY:one"},
    {"say failing is error 48", "say 'one'; say 'two'", {RXSIO}, {{RXSIO, RXSIOSAY, -1}}, -48,
     nullptr, "", nullptr},
    {"empty say", "say", {RXSIO}, {{RXSIO, RXSIOSAY, 0}}, 0, nullptr, "", "SAY:"},

    // Trace and error output.
    {"trace lines", "trace r; x = 1", {RXSIO}, {{RXSIO, RXSIOTRC, 0}}, 0, nullptr, "",
     "TRC:     1 *-* x = 1|TRC:       >>>   \"1\""},
    {"error report", "x = 1\nsay 1/0", {RXSIO}, {{RXSIO, RXSIOTRC, 0}}, -42, nullptr, "",
     "TRC:     2 +++ say 1/0|TRC:Error 42 on line 2 of test: Arithmetic overflow/underflow"},

    // Terminal reads.
    {"pull from the exit", "pull x; return x", {RXSIO}, {{RXSIO, RXSIOTRD, 0, "hello"}}, 0, "HELLO",
     "", "TRD"},
    {"pull takes the queue first", "queue 'q'; pull x; return x", {RXSIO},
     {{RXSIO, RXSIOTRD, 0, "hello"}}, 0, "Q", "", ""},
    {"parse linein", "parse linein x; return x", {RXSIO}, {{RXSIO, RXSIOTRD, 0, "Mixed"}}, 0,
     "Mixed", "", "TRD"},
    {"read in own storage", "parse pull x; return x", {RXSIO},
     {{RXSIO, RXSIOTRD, 0, "own", 0, Give::OwnStorage}}, 0, "own", "", "TRD"},
    {"read with a null text", "parse pull x; return '<' || x || '>'", {RXSIO},
     {{RXSIO, RXSIOTRD, 0, "", 0, Give::NullPointer}}, 0, "<>", "", "TRD"},
    {"overlong read is cut to the buffer", "parse pull x; return length(x)", {RXSIO},
     {{RXSIO, RXSIOTRD, 0, "abc", 0, Give::Overlong}}, 0, "4096", "", "TRD"},
    {"read failing", "parse pull x", {RXSIO}, {{RXSIO, RXSIOTRD, -1}}, -48, nullptr, "", nullptr},
    {"debug input", "trace ?r; do forever; nop; end", {RXSIO},
     {{RXSIO, RXSIOTRC, 0}, {RXSIO, RXSIODTR, 0, "exit 5"}}, 0, "5", "", nullptr},

    // The default console stream.
    {"linein", "return linein()", {RXSIO}, {{RXSIO, RXSIOLIN, 0, "line one"}}, 0, "line one", "",
     "LIN"},
    {"lineout", "call lineout , 'abc'; return result", {RXSIO}, {{RXSIO, RXSIOLOT, 0}}, 0, "0", "",
     "LOT:abc"},
    {"lineout declined", "call lineout , 'abc'", {RXSIO}, {{RXSIO, RXSIOLOT, 1}}, 0, nullptr,
     "abc\n", "LOT:abc"},
    {"charout", "call charout , 'xy'; call charout 'con', 'z'", {RXSIO}, {{RXSIO, RXSIOCOT, 0}}, 0,
     nullptr, "", "COT:xy|COT:z"},
    {"charout declined", "call charout , 'xy'", {RXSIO}, {{RXSIO, RXSIOCOT, 1}}, 0, nullptr, "xy",
     "COT:xy"},
    {"charin", "return charin(,,3)", {RXSIO}, {{RXSIO, RXSIOCIN, 0, "abc"}}, 0, "abc", "", "CIN:3"},
    {"charin shorter", "return charin(,,3)", {RXSIO}, {{RXSIO, RXSIOCIN, 0, "a"}}, 0, "a", "",
     "CIN:3"},
    {"charin in own storage", "return charin(, , 2)", {RXSIO},
     {{RXSIO, RXSIOCIN, 0, "ab", 0, Give::OwnStorage}}, 0, "ab", "", "CIN:2"},
    {"charin longer than asked", "return charin(,,3)", {RXSIO},
     {{RXSIO, RXSIOCIN, 0, "abcd", 0, Give::OwnStorage}}, -48, nullptr, "", nullptr},
    {"lineout failing", "call lineout , 'abc'", {RXSIO}, {{RXSIO, RXSIOLOT, -1}}, -48, nullptr, "",
     nullptr},

    // Start and end.
    {"start and end", "say 'x'; return 1", {RXINI, RXTER, RXSIO}, {{RXSIO, RXSIOSAY, 0}}, 0, "1", "",
     "INI:userarea|SAY:x|TER:userarea"},
    {"start failing", "say 'x'", {RXINI}, {{RXINI, RXINIEXT, -1}}, -48, nullptr, "", nullptr},
    {"end failing is not looked at", "return 2", {RXTER}, {{RXTER, RXTEREXT, -1}}, 0, "2", "",
     "TER:userarea"},
    {"end before a halt", "say 'a'; do forever; end", {RXHLT, RXTER, RXSIO},
     {{RXHLT, RXHLTTST, 0, "", 1}, {RXSIO, RXSIOSAY, 0}, {RXSIO, RXSIOTRC, 0}}, -4, nullptr, "",
     "SAY:a|TER:userarea|TRC:     1 +++ end|"
     "TRC:Error 4 on line 1 of test: Program interrupted"},
    {"trapped halt ends once", "signal on halt; do forever; end; halt: return 'trapped'",
     {RXHLT, RXTER}, {{RXHLT, RXHLTTST, 0, "", 1}}, 0, "trapped", "", "TER:userarea"},
    {"halt exit failing", "do forever; end", {RXHLT}, {{RXHLT, RXHLTTST, -1}}, -48, nullptr, "",
     nullptr},

    // The exit table.
    {"unknown name and code out of range", "say 'x'", {RXSIO + 100, 11}, {}, 0, nullptr, "x\n", ""},
    {"exits never called", "queue 'a'; pull x; say x", {RXMSQ, RXTRC},
     {{RXMSQ, RXMSQPLL, 0}, {RXTRC, RXTRCTST, 0}}, 0, nullptr, "A\n", ""},

    // Functions and commands.
    {"function handled", "return f(1, , 'b')", {RXFNC}, {{RXFNC, RXFNCCAL, 0, "res"}}, 0, "res", "",
     "FNC:F/fn,1,,b"},
    {"subroutine handled", "call sub 'a'; return result", {RXFNC}, {{RXFNC, RXFNCCAL, 0, "r"}}, 0,
     "r", "", "FNC:SUB/sub,a"},
    {"function result in own storage", "return f()", {RXFNC},
     {{RXFNC, RXFNCCAL, 0, "mine", 0, Give::OwnStorage}}, 0, "mine", "", "FNC:F/fn"},
    {"function without result", "call f; return symbol('RESULT')", {RXFNC},
     {{RXFNC, RXFNCCAL, 0, "", 0, Give::NullPointer}}, 0, "LIT", "", "FNC:F/sub"},
    {"function not found", "return f()", {RXFNC}, {{RXFNC, RXFNCCAL, 0, "", 2}}, -43, nullptr, "",
     nullptr},
    {"function incorrect call", "return f()", {RXFNC}, {{RXFNC, RXFNCCAL, 0, "", 1}}, -40, nullptr,
     "", nullptr},
    {"function declined", "return f()", {RXFNC}, {{RXFNC, RXFNCCAL, 1}}, -43, nullptr, "", nullptr},
    {"function exit failing", "return f()", {RXFNC}, {{RXFNC, RXFNCCAL, -1}}, -48, nullptr, "",
     nullptr},
    {"function answer is 16 bits", "return f()", {RXFNC}, {{RXFNC, RXFNCCAL, 0x10000, "r"}}, 0, "r",
     "", "FNC:F/fn"},
    {"command handled", "address TENV 'do it'; return rc", {RXCMD}, {{RXCMD, RXCMDHST, 0, "17"}}, 0,
     "17", "", "CMD:TENV:do it"},
    {"command module", "address 'TENV.MOD' 'x'; return rc", {RXCMD}, {{RXCMD, RXCMDHST, 0, "0"}}, 0,
     "0", "", "CMD:TENV.MOD:x"},
    {"command failure", "signal on failure; 'x'; return 'no'; failure: return 'F' rc", {RXCMD},
     {{RXCMD, RXCMDHST, 0, "-3", 1}}, 0, "F -3", "", nullptr},
    {"command error", "signal on error; 'x'; return 'no'; error: return 'E' rc", {RXCMD},
     {{RXCMD, RXCMDHST, 0, "5", 2}}, 0, "E 5", "", nullptr},
    {"command failure before error",
     "signal on error; signal on failure; 'x'; return 'no'; failure: return 'F'; error: return 'E'",
     {RXCMD}, {{RXCMD, RXCMDHST, 0, "1", 3}}, 0, "F", "", nullptr},
    {"command without RC text", "'x'; return rc", {RXCMD},
     {{RXCMD, RXCMDHST, 0, "", 0, Give::NullPointer}}, 0, "0", "", nullptr},
    {"command RC cut to the buffer", "'x'; return length(rc)", {RXCMD},
     {{RXCMD, RXCMDHST, 0, "9", 0, Give::Overlong}}, 0, "256", "", nullptr},
    {"command exit failing", "'x'", {RXCMD}, {{RXCMD, RXCMDHST, -1}}, -48, nullptr, "", nullptr},
};

// The function in the last argument names each case after its title, so that one case can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Table, Exits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so "say handled" becomes say_handled, and two titles
                             // must not differ in punctuation alone. The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (const char* p = info.param.title; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// A registration dropped while the run uses it: the run keeps its copy.
TEST(ExitTable, DroppedRegistrationStaysUsable) {
    // Eight bytes without a terminator, unlike the "userarea" of the shared registrations, so the
    // log shows which registration the data came from.
    UCHAR user[8] = {'c', 'o', 'p', 'i', 'e', 'd', '!', '!'};
    // The test uses a name of its own because it drops it. The shared names are registered only
    // once per thread, and a dropped one would be missing in later cases.
    ASSERT_EQ(RexxRegisterExitExe(const_cast<PSZ>("T_DROP"), reinterpret_cast<PFN>(scripted_exit),
                                  user),
              RXEXIT_OK);
    ExitScript sc;
    sc.answers = {{RXSIO, RXSIOSAY, 0}};
    // Runs before the handler answers, so the first SAY removes the name while its own exit call
    // is still in progress. The second SAY removes it again, and that return code is ignored.
    sc.on_call = [](int code, int) {
        if (code == RXSIO) RexxDeregisterExit(const_cast<PSZ>("T_DROP"), nullptr);
    };
    script = &sc;
    std::string name = "T_DROP";
    // Both codes use the same name, so dropping it once removes the registration behind the I/O
    // exit and the end exit alike.
    RXSYSEXIT list[] = {{name.data(), RXSIO}, {name.data(), RXTER}, {nullptr, RXENDLST}};
    CapturedConsole console;
    RunResult r = run_with_exits("say 'a'; say 'b'", list);
    std::string out = console.finish();
    script = nullptr;
    EXPECT_EQ(r.rc, 0);
    // Had the run looked the name up again for the second SAY, the b would have come out on the
    // console.
    EXPECT_EQ(out, "");
    // The end exit still gets the registered user area, long after the name was dropped.
    EXPECT_EQ(joined(sc.log), "SAY:a|SAY:b|TER:copied!!");
    USHORT flag = 9;
    // For a new lookup the name is gone, although the run that had already started could go on
    // using it.
    EXPECT_EQ(RexxQueryExit(const_cast<PSZ>("T_DROP"), nullptr, &flag, nullptr), RXEXIT_NOTREG);
}

// An exit registered by module gives no handler: the run goes on without it.
TEST(ExitTable, ModuleRegistrationIsNotCalled) {
    // Registration succeeds although there is no such module, so the name is accepted without the
    // module being loaded.
    ASSERT_EQ(RexxRegisterExitDll(const_cast<PSZ>("T_DLLEXIT"), const_cast<PSZ>("no_such_module"),
                                  const_cast<PSZ>("Proc"), nullptr, RXEXIT_DROPPABLE),
              RXEXIT_OK);
    std::string name = "T_DLLEXIT";
    RXSYSEXIT list[] = {{name.data(), RXSIO}, {nullptr, RXENDLST}};
    CapturedConsole console;
    RunResult r = run_with_exits("say 'plain'", list);
    // The SAY comes out as if no exit had been listed, and the run does not fail over the entry it
    // cannot use.
    EXPECT_EQ(console.finish(), "plain\n");
    EXPECT_EQ(r.rc, 0);
    // Dropped again so that the name does not stay registered for later tests.
    RexxDeregisterExit(const_cast<PSZ>("T_DLLEXIT"), const_cast<PSZ>("no_such_module"));
}

// External functions write and read the way SAY and PULL do.
ULONG APIENTRY std_io_function(PUCHAR, ULONG argc, PRXSTRING argv, PSZ, PRXSTRING result) {
    // The first argument picks what to try: "out" writes, "null" passes null pointers to both
    // calls, and anything else, or no argument, reads.
    std::string what = argc ? text_of(argv[0]) : "";
    std::string answer;
    if (what == "out") {
        answer = std::to_string(RexxStdOutput(const_cast<PSZ>("from function")));
    } else if (what == "null") {
        answer = std::to_string(RexxStdOutput(nullptr)) + " " + std::to_string(RexxStdInput(nullptr, 5));
    } else {
        // Filled with zeros so that bytes the exit claims but did not write are predictable: "xy"
        // with an overlong length gives 4:xy followed by two zero bytes.
        char buffer[4] = {};
        LONG n = RexxStdInput(buffer, sizeof buffer);
        // A negative n is an error code, not a length. Turned into a size_t it would be huge, so
        // the text is left empty and a failing read gives "-48:".
        answer = std::to_string(n) + ":" + std::string(buffer, n > 0 ? size_t(n) : 0);
    }
    // Written into the result buffer that the caller supplies. The answers are short, the longest
    // being the nine characters of "1003 1003", so no storage has to be allocated.
    std::memcpy(result->strptr, answer.data(), answer.size());
    result->strlength = answer.size();
    // The function itself succeeds even when a call inside it failed; the failure travels in the
    // text.
    return 0;
}

TEST(StdIo, ThroughTheRunsExit) {
    register_exits();
    // The name is in capitals because REXX uppercases an unquoted function name, so the stdio( of
    // the programs is looked up as STDIO.
    ASSERT_EQ(RexxRegisterFunctionExe(const_cast<PSZ>("STDIO"), reinterpret_cast<PFN>(std_io_function)),
              RXFUNC_OK);
    struct IoCase {
        const char* program;
        std::vector<Answer> answers;
        // A std::string, because one expected result ends in two zero bytes and needs its length
        // given.
        std::string result;
        const char* log;
    } cases[] = {
        {"return stdio('out')", {{RXSIO, RXSIOSAY, 0}}, "0", "SAY:from function"},
        {"return stdio('null')", {}, "1003 1003", ""},
        {"return stdio('in')", {{RXSIO, RXSIOTRD, 0, "ab"}}, "2:ab", "TRD"},
        // Cut to the caller's buffer, also from storage of the exit's own.
        {"return stdio('in')", {{RXSIO, RXSIOTRD, 0, "abcdef", 0, Give::OwnStorage}}, "4:abcd", "TRD"},
        {"return stdio('in')", {{RXSIO, RXSIOTRD, 0, "xy", 0, Give::Overlong}}, {"4:xy\0\0", 6}, "TRD"},
        {"return stdio('in')", {{RXSIO, RXSIOTRD, -1}}, "-48:", "TRD"},
    };
    for (const IoCase& c : cases) {
        SCOPED_TRACE(c.program);
        ExitScript sc;
        sc.answers = c.answers;
        script = &sc;
        // Only the I/O exit is listed. With RXFNC in the list, the call of stdio would go to the
        // scripted handler first and appear in the log.
        ExitList list({RXSIO});
        RunResult r = run_with_exits(c.program, list.get());
        script = nullptr;
        // This holds for the failing read too. The function receives -48 as a return value and the
        // run goes on, whereas a failing read for PARSE PULL ends the run with error 48.
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.result, c.result);
        // The empty log of the null case shows that a null pointer is refused before the exit is
        // called.
        EXPECT_EQ(joined(sc.log), c.log);
    }
    // The registration would otherwise outlast this test.
    RexxDeregisterFunction(const_cast<PSZ>("STDIO"));
}

// Outside any run the console serves RexxStdOutput.
TEST(StdIo, OutsideARun) {
    CapturedConsole console;
    // No run is active, so there is no exit list to consult and the line goes to the console.
    EXPECT_EQ(RexxStdOutput(const_cast<PSZ>("alone")), 0);
    // Flushed by the end of the next run.
    run_with_exits("nop", nullptr);
    // The newline is added by RexxStdOutput. The console must be read after the run above, since
    // until then the line may still sit in a buffer.
    EXPECT_EQ(console.finish(), "alone\n");
}

}  // namespace
