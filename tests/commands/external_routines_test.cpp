// External routine resolution: the program file names tried and where they
// are looked for, registered functions, and nested runs of program files --
// their results, their errors and what they leave behind in the caller.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/api/external_routines.h"
#include "engine/api/task.h"
#include "platform/directory.h"
#include "platform/environment.h"
#include "tests/api/api_support.h"

namespace {

using Names = std::vector<std::string>;

// For a name without an extension the order is the environment's extension, the bare name, then
// .cmd, with the lower-case spelling before the one as written. A spelling already in the list is
// not repeated.
TEST(ExternalRoutines, FileNamesTriedInOrder) {
    struct Case {
        const char* name;
        const char* environment;
        Names expected;
    };
    // COMMAND is too long to serve as an extension and an empty environment gives none, so both
    // start with .rex, while AB gives sub.ab. Under CMD the closing .cmd step would repeat the
    // first and drops out. Sub.Rexx brings its own extension and gets no other. In a.b/x the dot
    // belongs to the directory, so x still gets .cmd.
    const Case cases[] = {
        {"SUB", "COMMAND", {"sub.rex", "SUB.REX", "sub", "SUB", "sub.cmd", "SUB.CMD"}},
        {"SUB", "CMD", {"sub.cmd", "SUB.CMD", "sub", "SUB"}},
        {"SUB", "AB", {"sub.ab", "SUB.AB", "sub", "SUB", "sub.cmd", "SUB.CMD"}},
        {"SUB", "", {"sub.rex", "SUB.REX", "sub", "SUB", "sub.cmd", "SUB.CMD"}},
        {"sub", "REX", {"sub.rex", "sub.REX", "sub", "sub.cmd", "sub.CMD"}},
        {"Sub.Rexx", "CMD", {"sub.rexx", "Sub.Rexx"}},
        {"Dir/SUB", "REX", {"Dir/sub.rex", "Dir/SUB.REX", "Dir/sub", "Dir/SUB", "Dir/sub.cmd",
                            "Dir/SUB.CMD"}},
        {"a.b/x", "CMD", {"a.b/x.cmd", "a.b/x.CMD", "a.b/x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(program_file_candidates(c.name, c.environment), c.expected) << c.name;
}

struct Tree {
    TempDir root;
    // Takes a name relative to root and returns the full path. mkdir makes one level, so p1 has to
    // exist before p1/dir.
    std::string dir(const std::string& name) {
        std::string p = root.path + "/" + name;
        mkdir(p.c_str(), 0700);
        dirs.push_back(p);
        return p;
    }
    std::string file(const std::string& path, const char* text = "return 1\n") {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text, f);
        std::fclose(f);
        files.push_back(path);
        return path;
    }
    // Files go first and directories in reverse order of creation, since rmdir refuses a directory
    // that still holds something.
    ~Tree() {
        for (const std::string& f : files) unlink(f.c_str());
        for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) rmdir(d->c_str());
    }
    std::vector<std::string> dirs, files;
};

// Sets PATH for the life of the object.
struct SearchPath {
    std::optional<std::string> saved = platform::get_environment("PATH");
    explicit SearchPath(const std::string& path) { platform::set_environment("PATH", path); }
    ~SearchPath() { platform::set_environment("PATH", saved.value_or("")); }
};

TEST(ExternalRoutines, WhereProgramFilesAreFound) {
    Tree t;
    std::string caller = t.dir("caller"), cwd = t.dir("cwd"), p1 = t.dir("p1"), p2 = t.dir("p2");
    t.file(caller + "/both");
    t.file(cwd + "/both");
    t.file(cwd + "/here");
    t.file(p1 + "/here");
    t.file(p2 + "/far");
    t.file(p2 + "/dir");
    t.dir("p1/dir");  // a directory of the name is passed over
    // This file exists under the very name asked for, so the miss expected below comes from the
    // wildcard and not from absence.
    t.file(p2 + "/a?b");
    // The working directory belongs to the whole process, so it is noted here and put back before
    // the Tree removes cwd.
    std::string before = platform::current_directory().value();
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // The empty entry between the colons must not end the search: far is found in p2 behind it.
    SearchPath path(p1 + "::" + p2);
    struct Case {
        const char* file;
        std::string found;  // empty: not found
    };
    // The path returned for ../p2/far has the .. folded away. ../p2/here fails although here lies
    // in cwd and p1, because a name with a slash is not looked for along PATH.
    const Case cases[] = {
        {"both", caller + "/both"},   // the caller's directory first
        {"here", cwd + "/here"},      // then the current directory
        {"far", p2 + "/far"},         // then PATH, in order
        {"dir", p2 + "/dir"},
        {"a?b", ""},                  // wildcards are never found
        {"*", ""},
        {"../p2/far", p2 + "/far"},   // with a "/": as written only
        {"../p2/here", ""},
        {"missing", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string found;
        bool ok = find_program_file(c.file, caller, &found);
        EXPECT_EQ(ok, !c.found.empty()) << c.file;
        if (ok) {
            EXPECT_EQ(found, c.found) << c.file;
        }
    }
    // Longer than any path the system takes: not found, no cut-off name.
    std::string found;
    EXPECT_FALSE(find_program_file(std::string(PATH_MAX + 10, 'x'), caller, &found));
    // An over-long caller directory may make the lookup fail or be skipped, which leaves cwd/here;
    // both pass. found is read only after a success, because && stops at a false left side.
    EXPECT_FALSE(find_program_file("here", std::string(PATH_MAX * 2, 'd'), &found) &&
                 found != cwd + "/here");
    ASSERT_EQ(chdir(before.c_str()), 0);
}

// A program's initial environment chooses the first extension; each
// candidate is tried everywhere before the next.
TEST(ExternalRoutines, ExtensionOrderOfNestedPrograms) {
    TempDir dir;
    dir.write("pick.rex", "return 'rex'");
    dir.write("pick", "return 'bare'");
    dir.write("pick.cmd", "return 'cmd'");
    dir.write("pick.abc", "return 'abc'");
    dir.write("only.cmd", "return 'only cmd'");
    std::string caller = dir.path + "/caller";
    struct Case {
        const char* env;
        const char* text;
        const char* result;
    };
    // Up to three letters the environment itself is the first extension, so ABC runs pick.abc
    // while ABCD falls back to .rex. The quoted 'pick.cmd' carries its extension, which beats the
    // .rex that COMMAND would choose.
    const Case cases[] = {
        {"CMD", "return pick()", "cmd"},
        {"COMMAND", "return pick()", "rex"},
        {"ABC", "return pick()", "abc"},
        {"ABCD", "return pick()", "rex"},
        {"CMD", "return only()", "only cmd"},
        {"COMMAND", "return 'pick.cmd'()", "cmd"},
    };
    for (const Case& c : cases) {
        Outcome o = run_text(c.text, {}, RXCOMMAND, caller.c_str(), c.env);
        EXPECT_EQ(o.rc, 0) << c.env << " " << c.text;
        EXPECT_EQ(o.result, c.result) << c.env << " " << c.text;
    }
    // Taking away the winner uncovers the next candidate. pick.abc stays on disk and is not tried
    // under COMMAND.
    unlink((dir.path + "/pick.rex").c_str());
    EXPECT_EQ(run_text("return pick()", {}, RXCOMMAND, caller.c_str(), "COMMAND").result, "bare");
    unlink((dir.path + "/pick").c_str());
    EXPECT_EQ(run_text("return pick()", {}, RXCOMMAND, caller.c_str(), "COMMAND").result, "cmd");
}

// Paths longer than the old fixed buffers work: the caller's directory,
// the found file and the nested run's name are never cut.
TEST(ExternalRoutines, LongPathsAreNotCut) {
    Tree t;
    std::string dir = t.root.path;
    std::string rel;
    for (int i = 0; i < 8; ++i) {
        // dir() is called with the growing path, so the parent exists each time. Eight components
        // of 60 characters and seven slashes make 487 before the root is counted, so the check for
        // more than 480 holds wherever root lies.
        rel += (i ? "/" : "") + std::string(60, char('a' + i));
        dir = t.dir(rel);
    }
    ASSERT_GT(dir.size(), 480u);
    // The program returns the length of its own name as PARSE SOURCE gives it, so a cut on the way
    // shows as a smaller number. The expected value is the directory's length plus 9 for
    // /deep.rex.
    t.file(dir + "/deep.rex", "parse source . . name\nreturn length(name)\n");
    std::string caller = dir + "/caller";
    Outcome o = run_text("return deep()", {}, RXCOMMAND, caller.c_str());
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.result, std::to_string(dir.size() + std::strlen("/deep.rex")));
}

// ---- registered functions ----------------------------------------------------

std::string seen_args;

// Notes its arguments in seen_args, where a null strptr marks an omitted argument and a zero
// length an empty one. The answer goes into the buffer the engine supplies, so the length has to
// be set along with the bytes.
ULONG args_function(PUCHAR, ULONG argc, PRXSTRING argv, PSZ, PRXSTRING result) {
    seen_args.clear();
    for (ULONG i = 0; i < argc; ++i)
        seen_args += argv[i].strptr ? "[" + std::string(argv[i].strptr, argv[i].strlength) + "]"
                                    : "<omitted>";
    std::memcpy(result->strptr, "done", 4);
    result->strlength = 4;
    return 0;
}

ULONG failing_function(PUCHAR, ULONG, PRXSTRING, PSZ, PRXSTRING) { return 1; }

// A null strptr says there is no result at all, which differs from an empty string: a function
// call then ends in error 44, while CALL accepts it and leaves RESULT without a value.
ULONG silent_function(PUCHAR, ULONG, PRXSTRING, PSZ, PRXSTRING result) {
    result->strptr = nullptr;
    return 0;
}

// Leaves the result buffer as the engine passed it.
ULONG quiet_function(PUCHAR, ULONG, PRXSTRING, PSZ, PRXSTRING) { return 0; }

struct Functions {
    const std::vector<std::pair<std::string, PFN>> list = {
        {"ArgsFn", reinterpret_cast<PFN>(args_function)},
        {"FailFn", reinterpret_cast<PFN>(failing_function)},
        {"SilentFn", reinterpret_cast<PFN>(silent_function)},
        {"QuietFn", reinterpret_cast<PFN>(quiet_function)},
    };
    Functions() {
        for (auto& [name, fn] : list) RexxRegisterFunctionExe(const_cast<char*>(name.c_str()), fn);
    }
    ~Functions() {
        for (auto& [name, fn] : list) RexxDeregisterFunction(const_cast<char*>(name.c_str()));
    }
};

TEST(ExternalRoutines, RegisteredFunctions) {
    Functions functions;
    Outcome o = run_text("x = argsfn('a', , 2 + 3, ''); return x");
    EXPECT_EQ(o.result, "done");
    EXPECT_EQ(seen_args, "[a]<omitted>[5][]");
    struct Case {
        const char* text;
        LONG rc;
        const char* result;
    };
    // LIT from symbol('RESULT') means the variable has no value, so the call dropped 'old'. In the
    // last case argsfn first leaves "done" in a result buffer; one reused without clearing would
    // show those bytes in quietfn's result.
    const Case cases[] = {
        {"call failfn; return 'no'", -40, ""},
        {"return failfn()", -40, ""},
        {"return silentfn()", -44, ""},  // a function call needs a result
        {"result = 'old'; call silentfn; return symbol('RESULT')", 0, "LIT"},
        // an untouched buffer is all zeros, never stale bytes
        {"x = argsfn(); return quietfn() == copies('00'x, 256)", 0, "1"},
    };
    testing::internal::CaptureStdout();  // the traceback lines of the errors
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        Outcome r = run_text(c.text);
        EXPECT_EQ(r.rc, c.rc) << c.text;
        EXPECT_EQ(r.result, c.result) << c.text;
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}

// ---- nested runs ---------------------------------------------------------------

struct Probe {
    TaskBlock* task;
    TaskBlock* inner;
    Activation* activation;
};
std::vector<Probe> probes;

// Records the current pointers as the caller has them at the call.
ULONG probe_function(PUCHAR, ULONG, PRXSTRING, PSZ, PRXSTRING result) {
    EngineLockHold hold;
    probes.push_back({current_task, current_task ? current_task->inner : nullptr, current_activation});
    result->strlength = 0;
    return 0;
}

TEST(ExternalRoutines, NestedErrorLeavesTheCallerAsItWas) {
    TempDir dir;
    dir.write("broken.rex", "say 'in broken'\nx = (1 + \n");
    dir.write("fine.rex", "parse arg a, b\nreturn a + b\n");
    std::string caller = dir.path + "/caller";
    char name[] = "Probe";
    ASSERT_EQ(RexxRegisterFunctionExe(name, reinterpret_cast<PFN>(probe_function)), 0u);
    probes.clear();
    // The program is probed before and after the failed call. The trap sees RC 40, and the
    // returned line shows that x, the ADDRESS environment and the ability to start another
    // program, fine(2, 3), have survived: 40 mine FOO 5.
    const char* text =
        "x = 'mine'; address FOO\n"
        "call probe\n"
        "signal on syntax\n"
        "call broken\n"
        "exit 'not reached'\n"
        "syntax:\n"
        "call probe\n"
        "return rc x address() fine(2, 3)\n";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o = run_text(text, {}, RXCOMMAND, caller.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    RexxDeregisterFunction(name);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.result, "40 mine FOO 5");
    ASSERT_EQ(probes.size(), 2u);
    // Addresses are compared, not contents: after the failure the caller has to run on the same
    // task and activation, with no nested task still hanging from it.
    EXPECT_EQ(probes[1].task, probes[0].task);
    EXPECT_EQ(probes[1].activation, probes[0].activation);
    EXPECT_EQ(probes[1].inner, nullptr);
    // The callee's own error is reported where it happened.
    EXPECT_NE(err.find("broken.rex"), std::string::npos) << err;
    EXPECT_EQ(current_task, nullptr);
}

TEST(ExternalRoutines, UntrappedNestedErrorIsErrorFortyInTheCaller) {
    TempDir dir;
    dir.write("broken.rex", "x = (1 + \n");
    std::string caller = dir.path + "/caller";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o = run_text("call broken", {}, RXCOMMAND, caller.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.rc, -40);
    // One fault gives two reports: the callee's own error first, then error 40 for the call in the
    // caller, hence the check on their positions.
    size_t callee = err.find("broken.rex");
    size_t forty = err.find("Error 40");
    EXPECT_NE(callee, std::string::npos) << err;
    EXPECT_NE(forty, std::string::npos) << err;
    EXPECT_LT(callee, forty) << err;
}

// Recursion between program files without end stops with "Control stack
// full" in the innermost program before the thread's stack runs out.
TEST(ExternalRoutines, RunawayRecursionEndsWithAnError) {
    TempDir dir;
    dir.write("again.rex", "return again() + 1\n");
    std::string caller = dir.path + "/caller";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o = run_text("return again()", {}, RXCOMMAND, caller.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // The innermost run fails with error 11 and its caller with error 40 for the failed call. That
    // passes outwards, so the outermost run ends with -40 and Error 11 shows in the messages
    // alone.
    EXPECT_EQ(o.rc, -40);
    EXPECT_NE(err.find("Error 11"), std::string::npos) << err.substr(0, 300);
    EXPECT_EQ(current_task, nullptr);
}

// An argument is shown as its existence flag and then its value: 'a' gives 1a, the omitted one a
// bare 0, and 1 + 1 gives 12, that is 1 and then 2. The main program's own argument must not show
// up in either result.
TEST(ExternalRoutines, NestedProgramSeesItsOwnArgumentsAndCallType) {
    TempDir dir;
    dir.write("show.rex",
              "parse source . how .\n"
              "r = how arg()\n"
              "do i = 1 to arg(); r = r || '|' || arg(i, 'E') || arg(i); end\n"
              "return r\n");
    std::string caller = dir.path + "/caller";
    Outcome o = run_text("call show 'a', , 'c'; s = result; return s '/' show(1 + 1)", {"main arg"},
                         RXCOMMAND, caller.c_str());
    EXPECT_EQ(o.result, "SUBROUTINE 3|1a|0|1c / FUNCTION 1|12");
}

}  // namespace
