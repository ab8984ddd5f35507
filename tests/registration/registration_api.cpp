// The registration calls as a host uses them, within one process: duplicate
// and drop rules of handlers, exits and functions by module and by entry
// point, null arguments, which of several registrations is found, thread
// ownership of entry-point registrations, calling handlers and functions
// through their modules, and the RXFUNC built-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "include/rexxsaa.h"
#include "tests/api/api_support.h"
#include "tests/registration/registration_support.h"

namespace {

// Built before main runs, so every test in this file shares one area. Each test therefore has to
// drop what it registers, or later ones would meet its records.
AreaDirectory area_dir("registration");

// In-process routines for the registrations by entry point.
ULONG exe_handler(PRXSTRING, PUSHORT, PRXSTRING retstr) {
    retstr->strlength = 0;
    return 0;
}
// Writes three bytes without looking at the room given. One test calls it with a null result and
// expects 0, which needs the engine to pass a buffer of its own.
ULONG exe_function(PUCHAR, ULONG, PRXSTRING, PSZ, PRXSTRING retstr) {
    std::memcpy(retstr->strptr, "exe", 3);
    retstr->strlength = 3;
    return 0;
}
LONG exe_exit(LONG, LONG, PEXIT) { return RXEXIT_NOT_HANDLED; }

// One overload for each routine type: a routine with a wrong signature does not compile, where a
// bare reinterpret_cast would take it and the call would be undefined.
PFN pfn(ULONG (*f)(PRXSTRING, PUSHORT, PRXSTRING)) { return reinterpret_cast<PFN>(f); }
PFN pfn(ULONG (*f)(PUCHAR, ULONG, PRXSTRING, PSZ, PRXSTRING)) { return reinterpret_cast<PFN>(f); }
PFN pfn(LONG (*f)(LONG, LONG, PEXIT)) { return reinterpret_cast<PFN>(f); }

// Null passes through unchanged, which the steps and loops below use for a left-out module.
PSZ sz(const char* s) { return const_cast<PSZ>(s); }

// Whether the test module is loaded in this process right now.
bool module_loaded() {
    // RTLD_NOLOAD gives a handle only if the module is already loaded, but that handle counts as
    // one more reference. Without the dlclose this check would itself keep the module in memory.
    void* h = dlopen(TESTSUB_PATH, RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

enum Op {
    SUB_DLL, SUB_EXE, SUB_QUERY, SUB_DROP,
    EXIT_DLL, EXIT_EXE, EXIT_QUERY, EXIT_DROP,
    FUN_DLL, FUN_EXE, FUN_QUERY, FUN_DROP,
};

// For functions a query or drop takes no module, so perform ignores the field there.
struct Step {
    Op op;
    const char* name;
    const char* module;  // module calls; the drop and query module argument
    ULONG expect;
};

ULONG perform(const Step& s) {
    // Neither 0 nor 1, so the checks below see whether the query wrote the flag in both outcomes:
    // 1 when found, 0 when not.
    USHORT flag = 9;
    UCHAR user[8];
    ULONG rc = 0;
    switch (s.op) {
    case SUB_DLL: return RexxRegisterSubcomDll(sz(s.name), sz(s.module), sz("TestHandler"), nullptr, 0);
    case SUB_EXE: return RexxRegisterSubcomExe(sz(s.name), pfn(exe_handler), nullptr);
    case SUB_QUERY:
        rc = RexxQuerySubcom(sz(s.name), sz(s.module), &flag, user);
        EXPECT_EQ(flag, rc == 0 ? 1 : 0) << s.name;
        return rc;
    case SUB_DROP: return RexxDeregisterSubcom(sz(s.name), sz(s.module));
    case EXIT_DLL: return RexxRegisterExitDll(sz(s.name), sz(s.module), sz("TestExit"), nullptr, 0);
    case EXIT_EXE: return RexxRegisterExitExe(sz(s.name), pfn(exe_exit), nullptr);
    case EXIT_QUERY:
        rc = RexxQueryExit(sz(s.name), sz(s.module), &flag, user);
        EXPECT_EQ(flag, rc == 0 ? 1 : 0) << s.name;
        return rc;
    case EXIT_DROP: return RexxDeregisterExit(sz(s.name), sz(s.module));
    case FUN_DLL: return RexxRegisterFunctionDll(sz(s.name), sz(s.module), sz("TestFunc"));
    case FUN_EXE: return RexxRegisterFunctionExe(sz(s.name), pfn(exe_function));
    case FUN_QUERY: return RexxQueryFunction(sz(s.name));
    case FUN_DROP: return RexxDeregisterFunction(sz(s.name));
    }
    // Reached only with a value outside Op; no step expects 9999, so it would show as a mismatch.
    return 9999;
}

// One script, run in order: each step's result depends on those before it.
TEST(Registration, DuplicateAndDropRules) {
    // After the first five steps ENVA is held three times: by testsub.DLL, by othermod.DLL and by
    // this thread's entry point. Each successful drop removes one of them, so the later queries
    // depend on which are left. The modules need not exist, as registering does not load them.
    // Functions differ in one direction only: an entry point is refused once the name is taken,
    // while a module may join an entry point.
    const Step script[] = {
        // Handlers: a duplicate is the same name (any case) and module.
        {SUB_DLL, "ENVA", "testsub", 0},
        {SUB_DLL, "enva", "testsub", 10},
        {SUB_DLL, "ENVA", "TESTSUB.DLL", 10},
        {SUB_DLL, "ENVA", "othermod", 0},      // another library may use the name
        {SUB_EXE, "ENVA", nullptr, 0},         // module registrations do not block it
        {SUB_EXE, "Enva", nullptr, 10},
        {SUB_QUERY, "ENVA", nullptr, 0},
        {SUB_QUERY, "ENVA", "testsub", 0},
        {SUB_QUERY, "ENVA", "nomod", 30},
        {SUB_DROP, "ENVA", nullptr, 0},        // the thread's own first
        {SUB_DROP, "ENVA", "testsub", 30},     // the stored name ends in .DLL
        {SUB_DROP, "ENVA", "TESTSUB.dll", 0},
        {SUB_QUERY, "ENVA", "testsub", 30},
        {SUB_QUERY, "ENVA", nullptr, 0},       // othermod's is left
        {SUB_DROP, "ENVA", "othermod.DLL", 0},
        {SUB_QUERY, "ENVA", nullptr, 30},
        {SUB_DROP, "ENVA", nullptr, 30},
        // A module name with a period before its last component still gets
        // the extension; one with an extension keeps its own.
        {SUB_DLL, "ENVP", "/opt/lib.d/mod", 0},
        {SUB_DROP, "ENVP", "/opt/lib.d/mod", 30},
        {SUB_DROP, "ENVP", "/opt/lib.d/mod.DLL", 0},
        {SUB_DLL, "ENVQ", "libmod.so", 0},
        {SUB_DROP, "ENVQ", "libmod.so", 0},
        // Exits follow the handler rules.
        {EXIT_DLL, "EXA", "testsub", 0},
        {EXIT_DLL, "EXA", "testsub", 10},
        {EXIT_EXE, "EXA", nullptr, 0},
        {EXIT_EXE, "EXA", nullptr, 10},
        {EXIT_QUERY, "exa", nullptr, 0},
        {EXIT_DROP, "EXA", nullptr, 0},        // the entry-point one
        {EXIT_DROP, "EXA", nullptr, 0},        // then the module one
        {EXIT_DROP, "EXA", nullptr, 30},
        {EXIT_QUERY, "EXA", nullptr, 30},
        // Functions: any registration of the name blocks an entry point.
        {FUN_DLL, "FUNA", "testsub", 0},
        {FUN_DLL, "funa", "testsub", 10},
        {FUN_DLL, "FUNA", "other", 0},
        {FUN_EXE, "FUNA", nullptr, 10},
        {FUN_QUERY, "Funa", nullptr, 0},
        {FUN_DROP, "FUNA", nullptr, 0},
        {FUN_DROP, "FUNA", nullptr, 0},
        {FUN_QUERY, "FUNA", nullptr, 30},
        {FUN_EXE, "FUNA", nullptr, 0},
        {FUN_EXE, "FUNA", nullptr, 10},
        {FUN_DLL, "FUNA", "testsub", 0},       // a module registration may join it
        {FUN_DROP, "FUNA", nullptr, 0},
        {FUN_DROP, "FUNA", nullptr, 0},
        {FUN_DROP, "FUNA", nullptr, 30},
    };
    int i = 0;
    for (const Step& s : script) {
        // A mismatch does not stop the script, but steps after it may then fail only because of
        // it; the first one reported is the one to look at.
        EXPECT_EQ(perform(s), s.expect) << "step " << i << " (" << s.name << ")";
        ++i;
    }
}

TEST(Registration, NullArgumentsAreRefused) {
    UCHAR user[8];
    // Starts at 7 to show that a refused query still sets the flag to 0.
    USHORT flag = 7;
    // The calls are made while the array is filled, from top to bottom, and the loop only compares
    // their codes. The rows that use N1 each lack or spoil one other argument, so a missing check
    // would store something under that name. A count of 2 without an argument array is refused as
    // well.
    struct Case {
        const char* what;
        ULONG rc;
    } cases[] = {
        {"dll no name", RegisterDllScb(nullptr, sz("m"), sz("p"), nullptr, 0, 0)},
        {"dll no module", RegisterDllScb(sz("N1"), nullptr, sz("p"), nullptr, 0, 0)},
        {"dll no procedure", RegisterDllScb(sz("N1"), sz("m"), nullptr, nullptr, 0, 1)},
        {"dll bad kind", RegisterDllScb(sz("N1"), sz("m"), sz("p"), nullptr, 0, 7)},
        {"exe no name", RegisterExeScb(nullptr, pfn(exe_handler), nullptr, 0)},
        {"exe no entry", RegisterExeScb(sz("N1"), nullptr, nullptr, 1)},
        {"subcom dll", RexxRegisterSubcomDll(sz("N1"), nullptr, sz("p"), user, 0)},
        {"exit exe", RexxRegisterExitExe(nullptr, pfn(exe_exit), user)},
        {"function dll", RexxRegisterFunctionDll(sz("N1"), sz("m"), nullptr)},
        {"function exe", RexxRegisterFunctionExe(sz("N1"), nullptr)},
        {"query", RexxQuerySubcom(nullptr, nullptr, &flag, user)},
        {"query exit", RexxQueryExit(nullptr, nullptr, nullptr, nullptr)},
        {"query function", RexxQueryFunction(nullptr)},
        {"drop", RexxDeregisterSubcom(nullptr, nullptr)},
        {"drop exit", RexxDeregisterExit(nullptr, sz("m"))},
        {"drop function", RexxDeregisterFunction(nullptr)},
        {"execute", RexxExecuteSubcom(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
        {"load", RexxLoadSubcom(nullptr, nullptr)},
        {"call", RexxCallFunction(nullptr, 0, nullptr, nullptr, nullptr, nullptr)},
        {"call no arguments", RexxCallFunction(sz("N1"), 2, nullptr, nullptr, nullptr, nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rc, 1003u) << c.what;
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(RexxQueryFunction(sz("N1")), 30u) << "nothing was stored";

    // Optional outputs left out are simply not written.
    ASSERT_EQ(RexxRegisterSubcomExe(sz("NULLOUT"), pfn(exe_handler), nullptr), 0u);
    EXPECT_EQ(RexxQuerySubcom(sz("NULLOUT"), nullptr, nullptr, nullptr), 0u);
    // Even the command may be null, as long as the environment is named.
    EXPECT_EQ(RexxExecuteSubcom(sz("NULLOUT"), nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(RexxRegisterFunctionExe(sz("NULLOUTF"), pfn(exe_function)), 0u);
    // With a count of 0 the missing argument array is accepted, unlike the count of 2 above.
    EXPECT_EQ(RexxCallFunction(sz("NULLOUTF"), 0, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(RexxDeregisterSubcom(sz("NULLOUT"), nullptr), 0u);
    EXPECT_EQ(RexxDeregisterFunction(sz("NULLOUTF")), 0u);
}

TEST(Registration, NewestOfSeveralIsFoundAndUserAreasAreKept) {
    UCHAR a[8] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'};
    UCHAR b[8] = {'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B'};
    // The zero in the middle shows that all eight bytes are kept, not just a string up to its
    // first NUL.
    UCHAR e[8] = {'E', 'X', 'E', 0, 1, 2, 3, 4};
    ASSERT_EQ(RexxRegisterSubcomDll(sz("NEWEST"), sz("testsub"), sz("TestHandler"), a, 0), 0u);
    // Registered after the one from testsub, so a search without a module must give this one; the
    // order of these two lines decides the expected results.
    ASSERT_EQ(RexxRegisterSubcomDll(sz("NEWEST"), sz("second"), sz("TestHandler"), b, 1), 0u);
    ASSERT_EQ(RexxRegisterSubcomDll(sz("NOAREA"), sz("testsub"), sz("TestHandler"), nullptr, 0), 0u);
    struct Case {
        const char* name;
        const char* module;
        const UCHAR* user;
    } cases[] = {
        {"NEWEST", nullptr, b},
        {"newest", "testsub", a},
        {"NEWEST", "second.dll", b},
        {"NOAREA", nullptr, (const UCHAR*)"\0\0\0\0\0\0\0\0"},
    };
    for (const Case& c : cases) {
        // Filled with nines so that the zeros expected for NOAREA must have been written by the
        // query.
        UCHAR got[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        USHORT flag = 0;
        EXPECT_EQ(RexxQuerySubcom(sz(c.name), sz(c.module), &flag, got), 0u) << c.name;
        EXPECT_EQ(std::memcmp(got, c.user, 8), 0) << c.name << " " << (c.module ? c.module : "");
    }
    // The thread's own registration comes before the area's.
    ASSERT_EQ(RexxRegisterSubcomExe(sz("NEWEST"), pfn(exe_handler), e), 0u);
    UCHAR got[8];
    USHORT flag;
    EXPECT_EQ(RexxQuerySubcom(sz("NEWEST"), nullptr, &flag, got), 0u);
    EXPECT_EQ(std::memcmp(got, e, 8), 0);
    // Null comes first and removes the thread's own registration. The other two are given with
    // .DLL because a drop compares with the stored name, while a query adds the extension.
    for (const char* module : {(const char*)nullptr, "testsub.DLL", "second.DLL"})
        EXPECT_EQ(RexxDeregisterSubcom(sz("NEWEST"), sz(module)), 0u);
    EXPECT_EQ(RexxDeregisterSubcom(sz("NOAREA"), nullptr), 0u);
}

TEST(Registration, EntryPointRegistrationsBelongToTheirThread) {
    ASSERT_EQ(RexxRegisterSubcomExe(sz("MINE"), pfn(exe_handler), nullptr), 0u);
    ASSERT_EQ(RexxRegisterExitExe(sz("MINE"), pfn(exe_exit), nullptr), 0u);
    ASSERT_EQ(RexxRegisterFunctionExe(sz("MINE"), pfn(exe_function)), 0u);
    std::vector<ULONG> other;
    // The thread fills the vector and is joined before it is read, so no lock is needed.
    std::thread t([&] {
        USHORT flag;
        UCHAR user[8];
        other.push_back(RexxQuerySubcom(sz("MINE"), nullptr, &flag, user));
        other.push_back(RexxQueryExit(sz("MINE"), nullptr, &flag, user));
        other.push_back(RexxQueryFunction(sz("MINE")));
        // This drop gets 30 and must not touch the other thread's function, which is queried again
        // after the join.
        other.push_back(RexxDeregisterFunction(sz("MINE")));
        // Its own registration of the name is no duplicate of this thread's.
        other.push_back(RexxRegisterFunctionExe(sz("MINE"), pfn(exe_function)));
        other.push_back(RexxQueryFunction(sz("MINE")));
    });
    t.join();
    // In the order of the calls: three queries and a drop that find nothing, then the thread's own
    // registration and its query.
    EXPECT_EQ(other, (std::vector<ULONG>{30, 30, 30, 30, 0, 0}));
    EXPECT_EQ(RexxQueryFunction(sz("MINE")), 0u);
    EXPECT_EQ(RexxDeregisterSubcom(sz("MINE"), nullptr), 0u);
    EXPECT_EQ(RexxDeregisterExit(sz("MINE"), nullptr), 0u);
    EXPECT_EQ(RexxDeregisterFunction(sz("MINE")), 0u);
}

// ---- calling through the module ------------------------------------------------

TEST(Registration, ExecuteSubcomThroughTheModule) {
    // The text of each command tells the handler in the module what to return, so the table covers
    // the ways an answer can come back.
    ASSERT_EQ(RexxRegisterSubcomDll(sz("TESTENV"), sz("testsub"), sz("TestHandler"), nullptr, 0), 0u);
    // The return code has 16 bits while the text keeps the full value: 70000 arrives as 70000 -
    // 65536 = 4464 and -1 as 65535.
    struct Case {
        const char* command;
        USHORT retc;
        USHORT flags;
        const char* text;  // null: a null text is expected
    } cases[] = {
        {"rc=12", 12, 0, "12"},
        {"ret=5", 5, 0, ""},
        {"rc=abc", 0, 0, "abc"},
        {"rc=-1", 0xFFFF, 0, "-1"},
        {"rc=70000", 70000 & 0xFFFF, 0, "70000"},
        {"flags=2", 7, 2, "7"},
        {"long", 0, 0, "LLLLLLLLLLLLLLLL"},  // cut to the 16-byte buffer
        {"null", 0, 0, nullptr},
        {"alloc", 0, 0, "allocated"},
        {"echo me", 0, 0, "echo me"},
    };
    for (const Case& c : cases) {
        // A copy, because the command is passed as writable memory and the table holds literals.
        std::string command = c.command;
        RXSTRING cmd = {command.size(), command.data()};
        char buffer[16];
        RXSTRING ret = {sizeof buffer, buffer};
        // 999 is not an expected code, so the rows that expect 0 prove that the call wrote it.
        USHORT flags = 0, retc = 999;
        ASSERT_EQ(RexxExecuteSubcom(sz("TESTENV"), nullptr, &cmd, &flags, &retc, &ret), 0u) << c.command;
        EXPECT_EQ(retc, c.retc) << c.command;
        EXPECT_EQ(flags, c.flags) << c.command;
        // A null text differs from an empty one: 'ret=5' leaves a pointer with length 0, and
        // 'null' leaves no pointer at all.
        if (!c.text) {
            EXPECT_EQ(ret.strptr, nullptr);
            EXPECT_EQ(ret.strlength, 0u);
            continue;
        }
        ASSERT_NE(ret.strptr, nullptr) << c.command;
        EXPECT_EQ(std::string(ret.strptr, ret.strlength), c.text) << c.command;
        // An answer outside the caller's buffer is memory that now belongs to the caller, who must
        // release it with RexxFreeMemory. Freeing the stack buffer would be an error, hence the
        // comparison.
        if (ret.strptr != buffer) RexxFreeMemory(ret.strptr);
    }
    EXPECT_FALSE(module_loaded()) << "the module is freed after each call";
    EXPECT_EQ(RexxDeregisterSubcom(sz("TESTENV"), sz("testsub.DLL")), 0u);
}

TEST(Registration, LoadFailuresFreeTheModule) {
    ASSERT_EQ(RexxRegisterSubcomDll(sz("LGOOD"), sz("testsub"), sz("TestHandler"), nullptr, 0), 0u);
    // Accepted although no such module exists: a registration only stores the names, and the
    // failure shows at the first load or call.
    ASSERT_EQ(RexxRegisterSubcomDll(sz("LNOMOD"), sz("nosuchmodule"), sz("TestHandler"), nullptr, 0), 0u);
    ASSERT_EQ(RexxRegisterSubcomDll(sz("LNOPROC"), sz("testsub"), sz("NoSuchProc"), nullptr, 0), 0u);
    ASSERT_EQ(RexxRegisterSubcomExe(sz("LEXE"), pfn(exe_handler), nullptr), 0u);
    ASSERT_EQ(RexxRegisterFunctionDll(sz("FNOMOD"), sz("nosuchmodule"), sz("TestFunc")), 0u);
    ASSERT_EQ(RexxRegisterFunctionDll(sz("FNOPROC"), sz("testsub"), sz("NoSuchProc")), 0u);
    RXSTRING cmd = {1, sz("x")};
    char buffer[32];
    // The codes depend on the kind of call. A missing module gives 50 for a handler but 40 for a
    // function, and a missing procedure gives 127 for a handler but 50 for a function, so 50 alone
    // does not tell what was missing.
    struct Case {
        const char* what;
        ULONG rc;
        ULONG expect;
    } cases[] = {
        {"load", RexxLoadSubcom(sz("LGOOD"), nullptr), 0},
        {"load by module", RexxLoadSubcom(sz("LGOOD"), sz("testsub")), 0},
        {"load entry point", RexxLoadSubcom(sz("LEXE"), nullptr), 0},
        {"load unknown", RexxLoadSubcom(sz("LUNKNOWN"), nullptr), 30},
        {"load no module", RexxLoadSubcom(sz("LNOMOD"), nullptr), 50},
        {"load no procedure", RexxLoadSubcom(sz("LNOPROC"), nullptr), 127},
        {"execute no module", [&] {
             // Each lambda runs at once and sets up its own result, so the room stated is the full
             // buffer whatever an earlier call did to its length.
             RXSTRING ret = {sizeof buffer, buffer};
             return RexxExecuteSubcom(sz("LNOMOD"), nullptr, &cmd, nullptr, nullptr, &ret);
         }(), 50},
        {"execute no procedure", [&] {
             RXSTRING ret = {sizeof buffer, buffer};
             return RexxExecuteSubcom(sz("LNOPROC"), nullptr, &cmd, nullptr, nullptr, &ret);
         }(), 127},
        {"execute unknown", RexxExecuteSubcom(sz("LUNKNOWN"), nullptr, &cmd, nullptr, nullptr, nullptr), 30},
        {"call no module", RexxCallFunction(sz("FNOMOD"), 0, nullptr, nullptr, nullptr, nullptr), 40},
        {"call no procedure", RexxCallFunction(sz("FNOPROC"), 0, nullptr, nullptr, nullptr, nullptr), 50},
        {"call unknown", RexxCallFunction(sz("FUNKNOWN"), 0, nullptr, nullptr, nullptr, nullptr), 30},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rc, c.expect) << c.what;
    // This covers the successful loads too: RexxLoadSubcom checks that the handler can be reached
    // but does not keep the module.
    EXPECT_FALSE(module_loaded()) << "a failed load or look-up leaves no module loaded";
    // One drop without a module is enough for each name, since each was registered once.
    for (const char* n : {"LGOOD", "LNOMOD", "LNOPROC", "LEXE"})
        EXPECT_EQ(RexxDeregisterSubcom(sz(n), nullptr), 0u);
    for (const char* n : {"FNOMOD", "FNOPROC"}) EXPECT_EQ(RexxDeregisterFunction(sz(n)), 0u);
}

TEST(Registration, CallFunctionThroughTheModule) {
    ASSERT_EQ(RexxRegisterFunctionDll(sz("TFUNC"), sz("testsub"), sz("TestFunc")), 0u);
    // Procedures are found under other letter cases too.
    ASSERT_EQ(RexxRegisterFunctionDll(sz("TLOWER"), sz("testsub"), sz("LOWERPROC")), 0u);
    ASSERT_EQ(RexxRegisterFunctionDll(sz("TUPPER"), sz("testsub"), sz("upperproc")), 0u);
    // Two codes are kept apart here: RexxCallFunction returns 0 when the function could be called,
    // and retcode holds what the function itself returned, such as 3 for the argument 'rc=3'.
    struct Case {
        const char* name;
        std::vector<const char*> args;
        USHORT retcode;
        const char* result;
    } cases[] = {
        {"TFUNC", {"a", "b"}, 0, "a,b"},
        {"tfunc", {}, 0, ""},
        {"TFUNC", {"x", "rc=3"}, 3, "x,rc=3"},  // the function's own return code
        {"TLOWER", {}, 0, "lower"},
        {"TUPPER", {}, 0, "upper"},
    };
    for (const Case& c : cases) {
        std::vector<RXSTRING> args = make_args(c.args);
        char buffer[64];
        RXSTRING result = {sizeof buffer, buffer};
        // Not a code any row expects, so a retcode left unwritten would show.
        USHORT retcode = 999;
        ASSERT_EQ(RexxCallFunction(sz(c.name), ULONG(args.size()), args.data(), &retcode, &result,
                                   sz("SESSION")),
                  0u)
            << c.name;
        EXPECT_EQ(retcode, c.retcode) << c.name;
        EXPECT_EQ(std::string(result.strptr, result.strlength), c.result) << c.name;
    }
    // Every call above loaded the module for itself and released it again, whatever the function
    // returned.
    EXPECT_FALSE(module_loaded());
    for (const char* n : {"TFUNC", "TLOWER", "TUPPER"}) EXPECT_EQ(RexxDeregisterFunction(sz(n)), 0u);
}

TEST(Registration, RxFuncBuiltins) {
    // The built-ins give only 0 or 1, so 10 for a duplicate and 30 for not found both become 1.
    // The terms run from left to right: added, found, duplicate in lower case, dropped, no longer
    // found, nothing to drop, unknown name.
    Outcome out = run_text(
        "return rxfuncadd('RXTF', 'testsub', 'TestFunc') rxfuncquery('RXTF')"
        " rxfuncadd('rxtf', 'testsub', 'TestFunc') rxfuncdrop('RXTF') rxfuncquery('RXTF')"
        " rxfuncdrop('RXTF') rxfuncquery('NOSUCH')");
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.result, "0 0 1 0 1 1 1");
    // What RXFUNCADD registered is a module registration like any other.
    out = run_text("return rxfuncadd('RXTG', 'testsub', 'TestFunc')");
    EXPECT_EQ(out.result, "0");
    // The program has ended, yet its registration stays until the host drops it, and it is found
    // in another letter case.
    EXPECT_EQ(RexxQueryFunction(sz("rxtg")), 0u);
    EXPECT_EQ(RexxDeregisterFunction(sz("RXTG")), 0u);
    // Too few or too many arguments end the program with an error instead of giving 1.
    for (const char* bad : {"call rxfuncadd 'A', 'B'", "call rxfuncquery", "call rxfuncdrop 'a', 'b'"})
        EXPECT_EQ(run_text(bad).rc, -40) << bad;
}

// ---- handlers a program's commands reach --------------------------------------

TEST(Registration, HandlerFlagsRaiseErrorOrFailure) {
    // The handler answers each 'flags=' command with return code 7, so only the letter in the
    // result tells which condition was raised.
    ASSERT_EQ(RexxRegisterSubcomDll(sz("FLAGENV"), sz("testsub"), sz("TestHandler"), nullptr, 0), 0u);
    // 1 and 2 are the handler's ERROR and FAILURE; any other non-zero value
    // is taken as ERROR.
    Outcome out = run_text(
        "seen = ''; call on error name e; call on failure name f\n"
        "address FLAGENV\n"
        "'flags=0'; 'flags=1'; 'flags=2'; 'flags=3'; 'flags=65535'\n"
        "return seen\n"
        "e: seen = seen 'E'rc; return\n"
        "f: seen = seen 'F'rc; return\n");
    EXPECT_EQ(out.rc, 0);
    // 'flags=0' raises nothing and adds nothing. The other four add a blank, the letter and the
    // code: 1 gives E7, 2 gives F7, and 3 and 65535 give E7 each. Both conditions stay on after
    // the first call.
    EXPECT_EQ(out.result, " E7 F7 E7 E7");
    EXPECT_EQ(RexxDeregisterSubcom(sz("FLAGENV"), nullptr), 0u);
}

// A handler that drops its own registration while the program runs: the run
// goes on with what it looked up, and the next command finds nobody.
ULONG self_dropping(PRXSTRING, PUSHORT, PRXSTRING retstr) {
    ULONG rc = RexxDeregisterSubcom(sz("SELFDROP"), nullptr);
    // Turns the code of the drop into one digit, so a successful drop answers "0". This works for
    // codes up to 9 only: 30 would come out as the letter N.
    retstr->strptr[0] = char('0' + rc);
    retstr->strlength = 1;
    return 0;
}

TEST(Registration, DroppedWhileInUse) {
    UCHAR user[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(RexxRegisterSubcomExe(sz("SELFDROP"), pfn(self_dropping), user), 0u);
    // The first command still reaches the handler, whose answer "0" becomes rc. The second finds
    // no environment and gets 30.
    Outcome out = run_text("address SELFDROP 'x'; first = rc; 'y'; return first rc");
    EXPECT_EQ(out.rc, 0);
    EXPECT_EQ(out.result, "0 30");
    // The handler has removed its own registration, so this test has nothing left to drop.
    EXPECT_EQ(RexxQuerySubcom(sz("SELFDROP"), nullptr, nullptr, nullptr), 30u);
}

// ---- the records in the area ------------------------------------------------

TEST(Registration, DropMarksTheRecordInTheArea) {
    ASSERT_EQ(RexxRegisterFunctionDll(sz("ABCD"), sz("testsub"), sz("TestFunc")), 0u);
    // Two pictures of the file, one with the record linked and one after the drop, so the header
    // counters can be compared.
    area_image::Image before, after;
    ASSERT_TRUE(before.read(area_dir.file()));
    std::vector<area_image::Record> list;
    ASSERT_TRUE(before.list(2, &list));
    ASSERT_FALSE(list.empty());
    // New records go to the front of the list, so the one just made is at index 0 even if older
    // ones exist.
    EXPECT_EQ(list[0].name, "ABCD");
    EXPECT_EQ(list[0].module, "testsub.DLL");
    EXPECT_EQ(list[0].procedure, "TestFunc");
    // Kept because the record cannot be reached through the list after the drop; only its offset
    // leads to it.
    uint32_t record = list[0].offset;

    ASSERT_EQ(RexxDeregisterFunction(sz("ABCD")), 0u);
    ASSERT_TRUE(after.read(area_dir.file()));
    // A drop is counted in the header but does not take back the block, so BLOCKS stays as it was
    // and the room is not freed by it.
    EXPECT_EQ(after.get(area_image::DROPPED), before.get(area_image::DROPPED) + 1);
    EXPECT_EQ(after.get(area_image::BLOCKS), before.get(area_image::BLOCKS));
    // The mark is written over the old texts and cut to their lengths, so no text outgrows its
    // place: 4 characters for "ABCD", all 11 for "testsub.DLL" and 8 for "TestFunc". The offsets
    // in the record still point to them.
    EXPECT_EQ(after.text(after.get(record + 4)), "@#Dr");
    EXPECT_EQ(after.text(after.get(record + 8)), "@#Dropped#@");
    EXPECT_EQ(after.text(after.get(record + 12)), "@#Droppe");
    ASSERT_TRUE(after.list(2, &list));
    // The list has been read anew and may be empty by now, in which case there is nothing to
    // compare.
    for (const auto& r : list) EXPECT_NE(r.offset, record) << "the record is unlinked";
}

}  // namespace
