// Halting and tracing a program from outside: the halt exit's rate under
// HaltCheckPercent, RexxSetHalt from another thread (a loop or a DELAY ends,
// or runs its HALT trap, also when it runs nested under a subcommand handler), and
// RexxSetTrace starting interactive tracing in a running loop.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/settings_store.h"
#include "tests/exits/exit_support.h"
#include "tests/registration/registration_support.h"

namespace {

using namespace std::chrono_literals;
// How long a run that should end may take: far beyond any normal run, even
// under a sanitizer on a loaded machine, and far below the DELAYs the cases
// halt.
constexpr auto kEndLimit = 20s;

AreaDirectory area_dir("halt");

void set_halt_percent(const char* text) {
    platform::SettingsKey key;
    ASSERT_EQ(platform::create_key(platform::Hive::CurrentUser, "Software\\Zendrik\\Rexx\\ExecOptions",
                                   &key),
              platform::kErrorSuccess);
    if (text)
        ASSERT_EQ(platform::set_value(key, "HaltCheckPercent", platform::kRegSz, text),
                  platform::kErrorSuccess);
    else
        platform::delete_value(key, "HaltCheckPercent");
}

// Halt tests of one run of a fixed loop.
int halt_tests_of_loop() {
    register_exits();
    ExitScript sc;
    script = &sc;
    ExitList list({RXHLT});
    RunResult r = run_with_exits("do i = 1 to 400; x = i; end", list.get());
    script = nullptr;
    EXPECT_EQ(r.rc, 0);
    return sc.halt_tests;
}

TEST(HaltExit, RateFollowsHaltCheckPercent) {
    set_halt_percent("100");
    int every = halt_tests_of_loop();  // one test at every check point
    ASSERT_GT(every, 400);
    struct {
        const char* percent;
        int interval;
    } cases[] = {{"25", 4}, {"0", 4}, {"50", 2}, {"33", 3}, {"1000", 1}, {nullptr, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent ? c.percent : "(default)");
        set_halt_percent(c.percent);
        int tests = halt_tests_of_loop();
        EXPECT_NEAR(tests, every / c.interval, 1);
    }
    set_halt_percent(nullptr);
}

// Runs text on a thread of its own (with handlers and exits registered
// there by setup) and gives its outcome.
std::future<RunResult> run_on_thread(std::string text, std::function<void()> setup = {},
                                     std::vector<int> exits = {}) {
    return std::async(std::launch::async, [text, setup, exits] {
        register_exits();
        if (setup) setup();
        ExitList list(exits);
        return run_with_exits(text, exits.empty() ? nullptr : list.get());
    });
}

// Halts whatever runs until the future is ready; a watchdog for runs that
// should have ended on their own.
RunResult wait_or_halt(std::future<RunResult>& f, std::chrono::milliseconds limit) {
    if (f.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the run did not end in time";
        while (f.wait_for(100ms) != std::future_status::ready) RexxSetHalt(0, 0);
    }
    return f.get();
}

ULONG APIENTRY nested_loop_handler(PRXSTRING, PUSHORT, PRXSTRING retstr) {
    RunResult inner = run_with_exits("do forever; end", nullptr);
    std::string rc = std::to_string(inner.rc);
    std::memcpy(retstr->strptr, rc.data(), rc.size());
    retstr->strlength = rc.size();
    return 0;
}

TEST(SetHalt, FromAnotherThread) {
    struct {
        const char* title;
        const char* program;
        LONG rc;
        const char* result;
    } cases[] = {
        {"loop ends", "do forever; end", -4, nullptr},
        {"trap runs", "signal on halt; do forever; end; halt: return 'trapped'", 0, "trapped"},
        {"call trap runs", "call on halt; do until stop = 1; end; return 'called'; halt: stop = 1; return",
         0, "called"},
        {"nested under a handler", "address HALTENV 'go'; return 'outer' rc", 0, "outer -4"},
        {"delay ends", "call delay 30; return 'slept'", -4, nullptr},
        {"delay trap runs", "signal on halt; call delay 30; return 'slept'; halt: return 'halted' sigl", 0,
         "halted 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto run = run_on_thread(c.program, [] {
            RexxRegisterSubcomExe(const_cast<PSZ>("HALTENV"), reinterpret_cast<PFN>(nested_loop_handler),
                                  nullptr);
        });
        std::this_thread::sleep_for(200ms);
        ASSERT_NE(run.wait_for(0ms), std::future_status::ready) << "the program ended by itself";
        EXPECT_EQ(RexxSetHalt(LONG(getpid()), 0), 0U);
        RunResult r = wait_or_halt(run, kEndLimit);
        EXPECT_EQ(r.rc, c.rc);
        if (c.result) {
            EXPECT_EQ(r.result, c.result);
        }
    }
    // The request was taken: the next program runs to its end.
    RunResult after = run_with_exits("do i = 1 to 100; end; return 'ok'", nullptr);
    EXPECT_EQ(after.rc, 0);
    EXPECT_EQ(after.result, "ok");
}

// Two programs loop on two threads; one request halts one of them, a
// second request the other.
TEST(SetHalt, OneRequestPerHalt) {
    auto a = run_on_thread("do forever; end");
    auto b = run_on_thread("do forever; end");
    std::this_thread::sleep_for(200ms);
    RexxSetHalt(0, 0);
    auto ended = [&] {
        return (a.wait_for(0ms) == std::future_status::ready) + (b.wait_for(0ms) == std::future_status::ready);
    };
    for (auto waited = 0ms; ended() == 0 && waited < kEndLimit; waited += 10ms) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);  // were the request taken twice, both would end by now
    EXPECT_EQ(ended(), 1);
    RexxSetHalt(0, 0);
    EXPECT_EQ(wait_or_halt(a, kEndLimit).rc, -4);
    EXPECT_EQ(wait_or_halt(b, kEndLimit).rc, -4);
}

// A request the looping program takes leaves the other's DELAY to its end;
// taken by the DELAY, it halts that program and the loop runs on.
TEST(SetHalt, DelayLeftToItsEndWhenAnotherTakesTheRequest) {
    auto loop = run_on_thread("do forever; end");
    auto sleeper = run_on_thread("call time 'R'; call delay 2; return time('E') >= 2");
    std::this_thread::sleep_for(200ms);
    RexxSetHalt(0, 0);
    auto ready = [](std::future<RunResult>& f) { return f.wait_for(0ms) == std::future_status::ready; };
    for (auto waited = 0ms; !ready(loop) && !ready(sleeper) && waited < kEndLimit; waited += 10ms)
        std::this_thread::sleep_for(10ms);
    if (ready(loop)) {
        EXPECT_EQ(loop.get().rc, -4);
        RunResult r = wait_or_halt(sleeper, kEndLimit);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.result, "1");  // slept out in full
    } else {
        EXPECT_EQ(wait_or_halt(sleeper, kEndLimit).rc, -4);
        RexxSetHalt(0, 0);
        EXPECT_EQ(wait_or_halt(loop, kEndLimit).rc, -4);
    }
}

// Halting is the host's business: a run, a halted one included, leaves the
// process's signal handling as the host set it.
void host_signal_handler(int) {}

TEST(SetHalt, RunsLeaveTheHostsSignalHandlingAlone) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD};
    struct sigaction own = {};
    own.sa_handler = host_signal_handler;
    sigaction(SIGINT, &own, nullptr);
    struct sigaction before[5];
    for (int i = 0; i < 5; ++i) sigaction(signals[i], nullptr, &before[i]);
    EXPECT_EQ(run_with_exits("'true'; return 'ok'", nullptr).result, "ok");
    auto run = run_on_thread("do forever; end");
    std::this_thread::sleep_for(100ms);
    RexxSetHalt(0, 0);
    EXPECT_EQ(wait_or_halt(run, kEndLimit).rc, -4);
    for (int i = 0; i < 5; ++i) {
        struct sigaction after;
        sigaction(signals[i], nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << "signal " << signals[i];
    }
    signal(SIGINT, SIG_DFL);
}

TEST(SetTrace, NothingRunning) { EXPECT_EQ(LONG(RexxSetTrace(0, 0)), -1); }

TEST(SetTrace, StartsTracingARunningLoop) {
    std::atomic<bool> traced{false};
    std::atomic<int> loops{0};
    auto run = std::async(std::launch::async, [&] {
        register_exits();
        ExitScript sc;
        sc.answers = {{RXSIO, RXSIOTRC, 0}, {RXSIO, RXSIODTR, 0, "exit 3"}};
        sc.on_call = [&](int code, int sub) {
            if (code == RXSIO && sub == RXSIOTRC) traced = true;
            if (code == RXHLT) ++loops;
        };
        script = &sc;
        ExitList list({RXSIO, RXHLT});
        RunResult r = run_with_exits("do forever; n = 1; end", list.get());
        script = nullptr;
        return r;
    });
    while (loops < 10 && run.wait_for(1ms) != std::future_status::ready) {
    }
    EXPECT_FALSE(traced);
    EXPECT_EQ(RexxSetTrace(0, 0), 0U);
    RunResult r = wait_or_halt(run, kEndLimit);
    EXPECT_TRUE(traced);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.result, "3");  // the answer typed at the first pause
}

}  // namespace
