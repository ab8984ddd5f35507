// Recursion without end, and deep nesting: each ends in the REXX error of the
// resource it exhausts, never in a segmentation fault. Internal routines and
// nested INTERPRETs stop at a fixed depth (error 11), unless the arguments
// they hold fill the value stack first (error 39); a program file that
// calls itself nests whole runs on the C stack, where the engine stops at the
// stack the thread really has (error 11) -- a thread's own stack size, or for
// the main thread its RLIMIT_STACK. Storage that really runs out is error 5.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/robustness/robustness_support.h"

namespace {

struct InternalCase {
    const char* what;
    const char* source;
    long rc = -39;
    const char* message = "Evaluation stack overflow";
};

// Each level holds its arguments on the value stack: a few fit 10,000
// levels, 150 do not. Each INTERPRET also adds its new literals to the
// program's table: one a level fits, two fill the table first.
const std::string kManyArguments = "call s 1\nexit\ns: call s arg(1) + 1" + [] {
    std::string list;
    for (int i = 0; i < 150; ++i) list += ",1";
    return list;
}();
const InternalCase kWithArguments[] = {
    {"function", "say f(1)\nexit\nf: return f(arg(1) + 1)", -11, "Control stack full"},
    {"subroutine", "call s 1\nexit\ns: call s arg(1) + 1", -11, "Control stack full"},
    {"procedure", "say f(1)\nexit\nf: procedure\n  return f(arg(1) + 1)", -11, "Control stack full"},
    {"many arguments", kManyArguments.c_str()},
    {"inside INTERPRET", "interpret 'call s 1'\nexit\ns: interpret 'call s' arg(1) + 1", -11,
     "Control stack full"},
    {"two literals per INTERPRET", "interpret 'call s 1'\nexit\ns: interpret 'call s' arg(1) + 1 || ', \"x' || arg(1) || '\"'",
     -5, "Memory full: literal"},
};

// Without arguments a level costs no value-stack slot, only its record, and
// a nested INTERPRET only its code: the interpreter's own bounds end them.
const InternalCase kWithoutArguments[] = {
    {"function", "return f()\nf: return f()", -11, "Error 11 on line 2 of robust.rex: Control stack full"},
    {"subroutine", "call s\nexit\ns: call s", -11, "Error 11 on line 3 of robust.rex: Control stack full"},
    {"inside INTERPRET", "interpret 'call s'\nexit\ns: interpret 'call s'", -11, "Control stack full"},
    {"nested INTERPRET", "s = 'interpret s'; interpret s", -11,
     "Error 11 on line 1 of robust.rex: Control stack full"},
};

class InternalRecursion : public testing::TestWithParam<InternalCase> {};

TEST_P(InternalRecursion, EndsWithALimitError) {
    const InternalCase& c = GetParam();
    StartOutcome o = rexx_start_captured(c.source, nullptr);
    EXPECT_EQ(o.rc, c.rc) << c.what << ": " << o.err.substr(0, 400);
    // The message follows the traceback of every level: show the end.
    EXPECT_NE(o.err.find(c.message), std::string::npos)
        << o.err.substr(o.err.size() - std::min<size_t>(o.err.size(), 400));
    // The same on a thread with a small stack: routine levels do not nest on
    // the C stack.
    StartOutcome small;
    testing::internal::CaptureStderr();
    on_thread_with_stack(256 * 1024, [&] { small = rexx_start(c.source, nullptr); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(small.rc, c.rc) << c.what;
}

INSTANTIATE_TEST_SUITE_P(WithArguments, InternalRecursion, testing::ValuesIn(kWithArguments));
INSTANTIATE_TEST_SUITE_P(WithoutArguments, InternalRecursion, testing::ValuesIn(kWithoutArguments));

// The tamrin command in a child process with a resource limit set (limit
// RLIM_INFINITY: none). Returns the exit status, or minus the signal that
// ended the child; *err receives its standard error.
int run_command_limited(const std::string& program, int resource, rlim_t limit, std::string* err) {
    std::string err_path = program + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit r{limit, limit};
        setrlimit(resource, &r);
        if (!freopen("/dev/null", "w", stdout) || !freopen(err_path.c_str(), "w", stderr)) _exit(120);
        const char* tamrin = TAMRIN_BINARY_DIR "/cli/tamrin";
        execl(tamrin, tamrin, program.c_str(), "0", static_cast<char*>(nullptr));
        _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(err_path);
    err->assign(std::istreambuf_iterator<char>(in), {});
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Under a limit on the address space, storage runs out for real. The report
// must not need storage itself: the first message of these runs ("Memory
// full") is also the first use of the console, and the last allocations to
// fail are small ones.
struct LimitedCase {
    const char* what;
    const char* source;
    int status;
    const char* message;
};

const LimitedCase kUnderAddressLimit[] = {
    {"new variables", "do i = 1\n  call value 'V'i, i\nend", 5, "Error 5 on line 2 of "},
    {"recursion holding storage", "call s\nexit\ns: procedure\n  x = copies('x', 200000)\n  call s", 5,
     "Machine resources exhausted"},
    {"recursion without arguments", "call s\nexit\ns: call s", 11, "Control stack full"},
};

class UnderAddressLimit : public testing::TestWithParam<LimitedCase> {};

TEST_P(UnderAddressLimit, EndsWithAReportedError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
    const LimitedCase& c = GetParam();
    TempDirectory dir;
    std::string path = dir.file("endless.rex");
    std::ofstream(path) << c.source;
    std::string err;
    int status = run_command_limited(path, RLIMIT_AS, rlim_t(256) << 20, &err);
    EXPECT_EQ(status, c.status) << c.what << "\n" << err.substr(0, 400);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << "\n" << err.substr(0, 400);
    if (c.status == 5) {
        EXPECT_NE(err.find("Memory full: "), std::string::npos) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UnderAddressLimit, testing::ValuesIn(kUnderAddressLimit));

// ---- a program file that calls itself --------------------------------------------------

// Each level says its depth; the deepest one reached is the last line.
const char kSelfCaller[] =
    "parse arg n\n"
    "say 'depth' n\n"
    "call selfcall n + 1\n";

struct SelfCaller {
    TempDirectory dir;
    std::string path;
    SelfCaller() : path(dir.file("selfcall.rex")) { std::ofstream(path) << kSelfCaller; }
};

int deepest(const std::string& out) {
    int depth = -1;
    std::regex line("depth (\\d+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        depth = std::max(depth, std::stoi((*it)[1]));
    return depth;
}

TEST(ProgramRecursion, StopsAtTheThreadStackWithControlStackFull) {
    SelfCaller program;
    int depth_small = 0, depth_large = 0;
    for (size_t stack : {size_t(1) << 20, size_t(32) << 20}) {
        StartOutcome o;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        on_thread_with_stack(stack, [&] { o = rexx_start({}, nullptr, program.path.c_str(), "0"); });
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        EXPECT_LT(o.rc, 0) << "stack " << stack;
        EXPECT_NE(o.err.find("Error 11 on line 3 of " + program.path + ": Control stack full"),
                  std::string::npos)
            << o.err.substr(0, 400);
        (stack == (size_t(1) << 20) ? depth_small : depth_large) = deepest(o.out);
    }
    // The depth follows the stack the thread has, not a fixed count.
    EXPECT_GT(depth_small, 10);
    EXPECT_GT(depth_large, 8 * depth_small);
}

TEST(ProgramRecursion, MainThreadStopsAtItsStackLimit) {
    SelfCaller program;
    for (rlim_t limit : {rlim_t(1) << 20, rlim_t(8) << 20, rlim_t(RLIM_INFINITY)}) {
        std::string err;
        int status = run_command_limited(program.path, RLIMIT_STACK, limit, &err);
        // The innermost run ends with error 11; each caller then reports the
        // failed call (error 40), and the command ends with that number.
        EXPECT_EQ(status, 40) << "limit " << limit << ": " << err.substr(0, 400);
        EXPECT_NE(err.find("Control stack full"), std::string::npos) << "limit " << limit;
    }
}

// ---- deep nesting inside one clause ------------------------------------------------------

struct NestingCase {
    const char* what;
    std::string source;
};

std::string nested(const char* open, const char* close, int depth, const char* inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

const NestingCase kNesting[] = {
    {"parentheses", "return " + nested("(", ")", 490, "1")},
    {"function calls", "return " + nested("abs(", ")", 200, "-1")},
    {"prefix operators", "return " + nested("-+", "", 450, "1")},  // "--" opens a line comment
    {"continued lines", "return " + nested("(,\n", ")", 490, "1")},
    {"interpreted", "interpret 'return' '" + nested("(", ")", 490, "1") + "'"},
};

class DeepNesting : public testing::TestWithParam<NestingCase> {};

TEST_P(DeepNesting, CompilesOrFailsOnASmallStack) {
    const NestingCase& c = GetParam();
    StartOutcome o;
    testing::internal::CaptureStderr();
    on_thread_with_stack(512 * 1024, [&] { o = rexx_start(c.source, nullptr); });
    o.err = testing::internal::GetCapturedStderr();
    EXPECT_LE(o.rc, 0) << c.what;
    if (o.rc == 0) {
        EXPECT_EQ(o.result, "1") << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeepNesting, testing::ValuesIn(kNesting));

}  // namespace
