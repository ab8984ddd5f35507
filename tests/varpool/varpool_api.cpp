// RexxVariablePool as a handler uses it from inside a running program: every
// request code, the name rules of the direct and symbolic forms, texts cut to
// the caller's buffer or handed over in new memory, the private names, the
// walk over all variables (its position kept per run, so two programs on two
// threads walk independently), and the answer when nothing runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/rexxsaa.h"
#include "tests/api/api_support.h"
#include "tests/registration/registration_support.h"

namespace {

AreaDirectory area_dir("varpool");

// What the handler of the run on this thread does with each command.
thread_local std::function<void(const std::string&)> on_command;

ULONG handler(PRXSTRING command, PUSHORT, PRXSTRING retstr) {
    if (on_command) on_command(std::string(command->strptr, command->strlength));
    retstr->strlength = 0;
    return 0;
}

struct RunOutcome {
    LONG rc;
    std::string result;
    std::string path;
};

// Runs program text from a file under Rexx(), its commands going to handler.
RunOutcome run_program(const std::string& text, const char* args = "") {
    TempDir dir;
    RunOutcome run;
    run.path = dir.write("prog.rex", text);
    char buffer[512] = {};
    run.rc = Rexx(run.path.data(), const_cast<PSZ>(args), const_cast<PSZ>("TESTENV"), handler, buffer,
                  sizeof buffer);
    run.result = buffer;
    return run;
}

// One request with its own storage. capacity < 0: a null value buffer.
struct Request {
    SHVBLOCK shv{};
    std::string name;
    std::string value;
    std::vector<char> buffer;

    Request(UCHAR code, const char* n, const char* set_value = nullptr, int capacity = 64) {
        shv.shvcode = code;
        if (n) {
            name = n;
            shv.shvname = {name.size(), name.data()};
        }
        if (set_value) {
            value = set_value;
            shv.shvvalue = {value.size(), value.data()};
        } else if (capacity >= 0) {
            buffer.assign(size_t(capacity) + 1, '\0');
            shv.shvvalue = {ULONG(capacity), buffer.data()};
        }
    }
    std::string fetched() const {
        return shv.shvvalue.strptr ? std::string(shv.shvvalue.strptr, shv.shvvaluelen) : std::string();
    }
    // Frees what the pool allocated.
    void release() {
        if (shv.shvvalue.strptr && shv.shvvalue.strptr != buffer.data() && shv.shvvalue.strptr != value.data())
            RexxFreeMemory(shv.shvvalue.strptr);
        if (shv.shvname.strptr && shv.shvname.strptr != name.data()) RexxFreeMemory(shv.shvname.strptr);
        shv.shvvalue.strptr = nullptr;
        shv.shvname.strptr = nullptr;
    }
};

APIRET pool(Request& r) { return RexxVariablePool(&r.shv); }

struct Case {
    UCHAR code;
    const char* name;
    const char* set;   // SET: the value
    int capacity;      // fetches: the buffer size
    UCHAR ret;
    const char* text;  // fetches: what comes back; null: not looked at
};

constexpr UCHAR OK = RXSHV_OK;

TEST(VariablePool, RequestsOneByOne) {
    std::string long_name(251, 'A');
    std::string nineteen = "PARM.00000000000001";  // the longest private name
    std::string twenty = "PARM.000000000000001";
    const Case cases[] = {
        // Direct names: upper-case symbol characters up to the first period.
        {RXSHV_SET, "lower", "v", 0, RXSHV_BADN, nullptr},
        {RXSHV_SYSET, "lower", "v", 0, OK, nullptr},
        {RXSHV_FETCH, "LOWER", nullptr, 64, OK, "v"},
        {RXSHV_SET, "STEM.b c", "tail as written", 0, OK, nullptr},
        {RXSHV_FETCH, "STEM.b c", nullptr, 64, OK, "tail as written"},
        {RXSHV_SYFET, "stem.b c", nullptr, 64, RXSHV_BADN, nullptr},
        {RXSHV_FETCH, "1ABC", nullptr, 64, RXSHV_BADN, nullptr},
        {RXSHV_FETCH, ".X", nullptr, 64, RXSHV_BADN, nullptr},
        {RXSHV_FETCH, "", nullptr, 64, RXSHV_BADN, nullptr},
        {RXSHV_FETCH, nullptr, nullptr, 64, RXSHV_BADN, nullptr},
        {RXSHV_FETCH, long_name.c_str(), nullptr, 64, RXSHV_BADN, nullptr},
        {RXSHV_SET, "NULLV", nullptr, -1, OK, nullptr},
        {RXSHV_FETCH, "NULLV", nullptr, 64, OK, ""},
        // Fetches: cut to the buffer, new memory for a null buffer, the name
        // for a variable without value.
        {RXSHV_FETCH, "X", nullptr, 3, RXSHV_TRUNC, "hel"},
        {RXSHV_FETCH, "X", nullptr, 5, OK, "hello"},
        {RXSHV_FETCH, "X", nullptr, -1, OK, "hello"},
        {RXSHV_FETCH, "EMPTY", nullptr, -1, OK, ""},
        {RXSHV_FETCH, "NOSUCH", nullptr, 64, RXSHV_NEWV, "NOSUCH"},
        {RXSHV_FETCH, "N", nullptr, 64, OK, "12"},  // an integer's digits
        // Symbolic names substitute their tails; direct ones take them as written.
        {RXSHV_SYFET, "s.i", nullptr, 64, OK, "one"},
        {RXSHV_FETCH, "S.I", nullptr, 64, RXSHV_NEWV, "S.I"},
        {RXSHV_FETCH, "S.1", nullptr, 64, OK, "one"},
        {RXSHV_SYSET, "s.j", "two", 0, OK, nullptr},
        {RXSHV_FETCH, "S.2", nullptr, 64, OK, "two"},
        // Drops.
        {RXSHV_DROPV, "X", nullptr, 0, OK, nullptr},
        {RXSHV_FETCH, "X", nullptr, 64, RXSHV_NEWV, "X"},
        {RXSHV_SYDRO, "s.i", nullptr, 0, OK, nullptr},
        {RXSHV_FETCH, "S.1", nullptr, 64, RXSHV_NEWV, "S.1"},
        {RXSHV_DROPV, "lower", nullptr, 0, RXSHV_BADN, nullptr},
        // Private names.
        {RXSHV_PRIV, "QUENAME", nullptr, 64, OK, "SESSION"},
        {RXSHV_PRIV, "version", nullptr, 64, OK, "REXX/Zendrik 4.0 26 Feb 1995"},
        {RXSHV_PRIV, "PARM", nullptr, 64, OK, "2"},
        {RXSHV_PRIV, "PARM.1", nullptr, 64, OK, "first"},
        {RXSHV_PRIV, "Parm.2", nullptr, -1, OK, "second"},
        {RXSHV_PRIV, "PARM.3", nullptr, 64, OK, ""},
        {RXSHV_PRIV, "PARM.0", nullptr, 64, RXSHV_BADF, nullptr},
        {RXSHV_PRIV, "PARM.x", nullptr, 64, RXSHV_BADF, nullptr},
        {RXSHV_PRIV, "PARM.", nullptr, 64, RXSHV_BADF, nullptr},
        {RXSHV_PRIV, "PARM.99999999999999", nullptr, 64, OK, ""},
        {RXSHV_PRIV, "OTHER", nullptr, 64, RXSHV_BADF, nullptr},
        {RXSHV_PRIV, nineteen.c_str(), nullptr, 64, OK, "first"},
        {RXSHV_PRIV, twenty.c_str(), nullptr, 64, RXSHV_BADF, nullptr},
        {RXSHV_PRIV, nullptr, nullptr, 64, RXSHV_BADF, nullptr},
        // Codes the pool does not serve.
        {RXSHV_EXIT, "X", nullptr, 64, RXSHV_BADF, nullptr},
        {99, "X", nullptr, 64, RXSHV_BADF, nullptr},
    };
    std::string source;
    on_command = [&](const std::string&) {
        int i = 0;
        for (const Case& c : cases) {
            Request r(c.code, c.name, c.set, c.set ? 0 : c.capacity);
            APIRET rc = pool(r);
            EXPECT_EQ(r.shv.shvret, c.ret) << "case " << i << " (" << (c.name ? c.name : "null") << ")";
            EXPECT_EQ(rc, APIRET(c.ret & 0x3F)) << "case " << i;
            if (c.text) {
                EXPECT_EQ(r.fetched(), c.text) << "case " << i;
                // A caller's buffer keeps its size; new memory has the text's.
                ULONG size = c.capacity >= 0 ? ULONG(c.capacity)
                                             : std::max<ULONG>(1, ULONG(std::strlen(c.text)));
                EXPECT_EQ(r.shv.shvvalue.strlength, size) << "case " << i;
            }
            r.release();
            ++i;
        }
        Request src(RXSHV_PRIV, "SOURCE");
        pool(src);
        source = src.fetched();
    };
    RunOutcome run = run_program(
        "x = 'hello'; empty = ''; n = 12; s.1 = 'one'; i = 1; j = 2\n"
        "'go'\n"
        "t = 'b c'\n"
        "return lower stem.t symbol('X') nullv'|'\n",
        "first second");
    on_command = nullptr;
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.result, "v tail as written LIT |");
    EXPECT_EQ(source, "UNIX COMMAND " + run.path);
}

TEST(VariablePool, CombinedResultOfAList) {
    on_command = [](const std::string&) {
        // A bad request's flag stays in its block; the list goes on.
        Request bad(RXSHV_EXIT, "X"), good(RXSHV_FETCH, "X");
        bad.shv.shvnext = &good.shv;
        EXPECT_EQ(RexxVariablePool(&bad.shv), 0u);
        EXPECT_EQ(bad.shv.shvret, RXSHV_BADF);
        EXPECT_EQ(good.fetched(), "hello");
        // The other flags are ORed.
        Request unset(RXSHV_FETCH, "UNSET"), cut(RXSHV_FETCH, "X", nullptr, 2), badname(RXSHV_SET, "x", "1");
        unset.shv.shvnext = &cut.shv;
        cut.shv.shvnext = &badname.shv;
        EXPECT_EQ(RexxVariablePool(&unset.shv), APIRET(RXSHV_NEWV | RXSHV_TRUNC | RXSHV_BADN));
        EXPECT_EQ(RexxVariablePool(nullptr), 0u);
    };
    RunOutcome run = run_program("x = 'hello'; 'go'; return 'done'");
    on_command = nullptr;
    EXPECT_EQ(run.result, "done");
}

// Walks the current level with one NEXTV request per call.
std::map<std::string, std::string> walk_all(bool null_buffers, int* calls) {
    std::map<std::string, std::string> seen;
    for (*calls = 0; *calls < 100; ++*calls) {
        Request r(RXSHV_NEXTV, nullptr, nullptr, null_buffers ? -1 : 64);
        if (!null_buffers) {
            r.name.assign(64, '\0');
            r.shv.shvname = {r.name.size(), r.name.data()};
        }
        APIRET rc = RexxVariablePool(&r.shv);
        if (rc == RXSHV_LVAR) {
            ++*calls;
            break;
        }
        EXPECT_EQ(rc, 0u);
        std::string name(r.shv.shvname.strptr, r.shv.shvnamelen);
        EXPECT_EQ(seen.count(name), 0u) << name << " came twice";
        seen[name] = r.fetched();
        r.release();
    }
    return seen;
}

TEST(VariablePool, NextWalksEveryVariableOnce) {
    const std::map<std::string, std::string> expected = {
        {"A", "1"}, {"C", "three"}, {"S.", "default"}, {"S.1", "x"}, {"S.TWO", "y"}, {"S.b c", "z"},
    };
    on_command = [&](const std::string& command) {
        int calls = 0;
        if (command == "walk") {
            EXPECT_EQ(walk_all(false, &calls), expected);
            EXPECT_EQ(calls, int(expected.size()) + 1);
            // After the end the walk starts again.
            EXPECT_EQ(walk_all(true, &calls), expected);
        } else if (command == "restart") {
            Request first(RXSHV_NEXTV, nullptr, nullptr, -1);
            pool(first);
            std::string name(first.shv.shvname.strptr, first.shv.shvnamelen);
            first.release();
            Request second(RXSHV_NEXTV, nullptr, nullptr, -1), fetch(RXSHV_FETCH, "A"),
                third(RXSHV_NEXTV, nullptr, nullptr, -1);
            second.shv.shvnext = &fetch.shv;  // a FETCH between starts the walk again
            fetch.shv.shvnext = &third.shv;
            RexxVariablePool(&second.shv);
            EXPECT_NE(std::string(second.shv.shvname.strptr, second.shv.shvnamelen), name);
            EXPECT_EQ(std::string(third.shv.shvname.strptr, third.shv.shvnamelen), name);
            second.release();
            third.release();
        } else if (command == "local") {
            EXPECT_EQ(walk_all(false, &calls), (std::map<std::string, std::string>{{"LOCAL", "5"}}));
            Request parm(RXSHV_PRIV, "PARM"), second(RXSHV_PRIV, "PARM.2"), third(RXSHV_PRIV, "PARM.3");
            parm.shv.shvnext = &second.shv;
            second.shv.shvnext = &third.shv;
            EXPECT_EQ(RexxVariablePool(&parm.shv), 0u);
            EXPECT_EQ(parm.fetched(), "3");
            EXPECT_EQ(second.fetched(), "");
            EXPECT_EQ(third.fetched(), "c");
        }
    };
    RunOutcome run = run_program(
        "a = 1; b = 2; c = 'three'; s. = 'default'; s.1 = 'x'; s.two = 'y'; t = 'b c'; s.t = 'z'\n"
        "drop b t\n"
        "'walk'\n"
        "'restart'\n"
        "call sub 'a', , 'c'\n"
        "return 'done'\n"
        "sub: procedure\n"
        "local = 5\n"
        "'local'\n"
        "return\n");
    on_command = nullptr;
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.result, "done");
}

// Two programs on two threads walk their variables step by step in turns:
// each walk goes on from where it stood, whatever the other did meanwhile.
TEST(VariablePool, EachRunWalksOnItsOwn) {
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;
    std::map<std::string, std::string> seen[2];
    auto worker = [&](int me, const char* program) {
        on_command = [&, me](const std::string&) {
            for (int step = 0; step < 6; ++step) {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return turn == me; });
                Request r(RXSHV_NEXTV, nullptr, nullptr, -1);
                if (RexxVariablePool(&r.shv) == 0)
                    seen[me][std::string(r.shv.shvname.strptr, r.shv.shvnamelen)] = r.fetched();
                r.release();
                turn = 1 - me;
                cv.notify_all();
            }
        };
        run_program(program);
        on_command = nullptr;
    };
    std::thread t0(worker, 0, "a1 = 1; a2 = 2; a3 = 3; 'walk'; return 0");
    std::thread t1(worker, 1, "b1 = 4; b2 = 5; b3 = 6; b4 = 7; 'walk'; return 0");
    t0.join();
    t1.join();
    EXPECT_EQ(seen[0], (std::map<std::string, std::string>{{"A1", "1"}, {"A2", "2"}, {"A3", "3"}}));
    EXPECT_EQ(seen[1], (std::map<std::string, std::string>{{"B1", "4"}, {"B2", "5"}, {"B3", "6"}, {"B4", "7"}}));
}

TEST(VariablePool, NothingRunningGives144) {
    Request r(RXSHV_FETCH, "X");
    EXPECT_EQ(RexxVariablePool(&r.shv), 144u);
    // Nor does another thread reach a program running on this one.
    APIRET other = 0;
    on_command = [&](const std::string&) {
        std::thread t([&] {
            Request q(RXSHV_FETCH, "X");
            other = RexxVariablePool(&q.shv);
        });
        t.join();
        Request mine(RXSHV_FETCH, "X");
        EXPECT_EQ(RexxVariablePool(&mine.shv), 0u);
        EXPECT_EQ(mine.fetched(), "1");
    };
    run_program("x = 1; 'go'; return 0");
    on_command = nullptr;
    EXPECT_EQ(other, 144u);
    EXPECT_EQ(RexxVariablePool(&r.shv), 144u) << "and not after the run";
}

}  // namespace
