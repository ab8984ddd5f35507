// Registration of the package: the order of the registration calls, which
// answers it accepts, stopping at the first refused call, the OrvaneEnviron
// setting, and the real registration run twice against the engine.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/package_registrations.h"
#include "include/rexxsaa.h"
#include "winfuncs/package.h"
#include "winfuncs/registration.h"

// Runs the package's registration through a table of fake calls, each of which adds its own text
// to one shared recorder, and compares the result with a sequence built from the function group
// table. The fakes also take their answers from that recorder, so a test assigns a fresh one and
// sets the answers before it registers. One test calls the exported procedure against the engine
// instead, after pointing the registration area and settings at a temporary directory. Number
// parsing and message texts are checked separately at the end.
extern "C" ULONG FendelRexxRegister(void*);

namespace {

using namespace fendel;

// What the fake registration calls saw, and what they answer.
struct Recorder {
    std::vector<std::string> calls;
    // Compared with the whole recorded text, drop flag included; only the subcom and function
    // fakes look at it.
    std::string refuse;        // the call to refuse ("" none)
    APIRET refusal = 0;
    APIRET answer = 0;         // the answer of every other call
    long orvane_environ = 1;
};
// The fakes are plain functions with no argument to carry state, so they share this object.
// Without a fresh Recorder before each run, the calls of the last run would stay in front of the
// new ones.
Recorder recorder;

APIRET fake_subcom(PSZ environment, PSZ module, PSZ entry, PUCHAR user_area, ULONG drop) {
    // " user" appears only for a non-null user area, so an expected text without it also checks
    // that the package passes none.
    std::string call = std::string("subcom ") + environment + " " + module + " " + entry +
                       (user_area ? " user" : "") + " drop=" + std::to_string(drop);
    // Recorded before the answer is chosen, so a refused call is in the list too, as its last
    // entry.
    recorder.calls.push_back(call);
    return call == recorder.refuse ? recorder.refusal : recorder.answer;
}
APIRET fake_function(PSZ name, PSZ module, PSZ entry) {
    std::string call = std::string("function ") + name + " " + module + " " + entry;
    recorder.calls.push_back(call);
    return call == recorder.refuse ? recorder.refusal : recorder.answer;
}
long fake_option(std::string_view name, long fallback) {
    // The fallback goes into the text, so the expected "option OrvaneEnviron 1" also checks the
    // default the package asks for.
    recorder.calls.push_back("option " + std::string(name) + " " + std::to_string(fallback));
    return recorder.orvane_environ;
}
void fake_probe() { recorder.calls.push_back("probe"); }

const RegistrationCalls kFakes = {fake_subcom, fake_function, fake_option, fake_probe};

// Every function call of the table, in table order.
std::vector<std::string> function_calls() {
    // Built from the package's own table: a comparison with it proves order and completeness, not
    // the table's contents.
    std::vector<std::string> calls;
    GroupList list = function_groups();
    for (size_t g = 0; g < list.count; ++g)
        for (size_t i = 0; i < list.groups[g].count; ++i)
            calls.push_back(std::string("function ") + list.groups[g].names[i] + " Fendel " + list.groups[g].entry);
    return calls;
}

TEST(Registration, EnvironmentsThenProbeThenFunctionsInTableOrder) {
    // 7 shows that a nonzero value other than the default still registers Orvane; 0 leaves out
    // that one call and changes nothing else.
    for (long orvane : {1L, 7L, 0L}) {
        recorder = Recorder{};
        recorder.orvane_environ = orvane;
        ASSERT_TRUE(register_package(kFakes));
        std::vector<std::string> expected = {"option OrvaneEnviron 1"};
        if (orvane) expected.push_back("subcom Orvane Fendel OrvaneEnviron drop=1");
        expected.push_back("subcom GLOBALV Fendel OrvanGlobalVars drop=1");
        expected.push_back("probe");
        for (const std::string& call : function_calls()) expected.push_back(call);
        EXPECT_EQ(recorder.calls, expected) << "OrvaneEnviron " << orvane;
        // The engine starts a deferred package only for a look at one of
        // the environments it declares: each one registered must be there.
        for (const std::string& call : recorder.calls) {
            if (call.rfind("subcom ", 0) != 0) continue;
            // 7 is the length of "subcom ". In "subcom GLOBALV Fendel ..." the next blank is at
            // 14, so 14 - 7 = 7 characters give GLOBALV.
            std::string environment = call.substr(7, call.find(' ', 7) - 7);
            EXPECT_TRUE(std::any_of(std::begin(package_registrations::kEnvironments), std::end(package_registrations::kEnvironments),
                                    [&](const char* own) { return same_caseless(environment, own); }))
                << environment;
        }
    }
    // The table's order, as the package registers it.
    auto calls = function_calls();
    // Fixed count and positions, because the comparison above would still pass if the table itself
    // changed.
    ASSERT_EQ(calls.size(), 54u);
    EXPECT_EQ(calls[0], "function Spawn Fendel OrvaneProcess");
    EXPECT_EQ(calls[3], "function FindWindow Fendel RxTappin");
    EXPECT_EQ(calls[4], "function GetProfile Fendel RxWinUtilities");
    EXPECT_EQ(calls[21], "function _Copy Fendel RxWinUtilities");
    EXPECT_EQ(calls[22], "function MessageBox Fendel OrvBoxFunctions");
    EXPECT_EQ(calls[27], "function RegistryConnect Fendel RxRegistryFuncs");
    EXPECT_EQ(calls[40], "function BackupEventLog Fendel RxEventLogFuncs");
    EXPECT_EQ(calls[53], "function EventLogReportEvent Fendel RxEventLogFuncs");
}

TEST(Registration, AlreadyRegisteredIsAcceptedAndAnyOtherAnswerStops) {
    recorder = Recorder{};
    // Each environment and function now answers 10, as if it were registered already.
    recorder.answer = 10;
    EXPECT_TRUE(register_package(kFakes));
    const size_t all = recorder.calls.size();

    struct Case {
        std::string refuse;
        APIRET refusal;
        // Spawn is call 5: the option, two environments and the probe come before it.
        // RegistryOpenRoot is at index 28 of the table, hence 5 + 28.
        size_t calls_made;  // up to and including the refused one
    } cases[] = {
        {"subcom Orvane Fendel OrvaneEnviron drop=1", 20, 2},
        {"subcom GLOBALV Fendel OrvanGlobalVars drop=1", 1002, 3},
        {"function Spawn Fendel OrvaneProcess", 20, 5},
        {"function RegistryOpenRoot Fendel RxRegistryFuncs", 30, 5 + 28},
        {"function EventLogReportEvent Fendel RxEventLogFuncs", 1003, all},
    };
    for (const Case& c : cases) {
        recorder = Recorder{};
        recorder.refuse = c.refuse;
        recorder.refusal = c.refusal;
        EXPECT_FALSE(register_package(kFakes)) << c.refuse;
        EXPECT_EQ(recorder.calls.size(), c.calls_made) << c.refuse;
        EXPECT_EQ(recorder.calls.back(), c.refuse);
    }
}

TEST(Registration, TwiceAgainstTheEngineSucceedsBothTimes) {
    char pattern[] = "/tmp/fendel-registration-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("XDG_RUNTIME_DIR", pattern, 1);  // a registration area of this test's own
    setenv("ZENDRIK_REGISTRY_DIR", (std::string(pattern) + "/registry").c_str(), 1);
    EXPECT_EQ(FendelRexxRegister(nullptr), 0u);
    // The first run has left its registrations behind, so this one succeeds only if the engine's
    // answer for a taken name is accepted.
    EXPECT_EQ(FendelRexxRegister(nullptr), 0u);
    for (const std::string& call : function_calls()) {
        // 9 is the length of "function "; the name ends at the next blank.
        std::string name = call.substr(9, call.find(' ', 9) - 9);
        EXPECT_EQ(RexxQueryFunction(name.data()), 0u) << name;
    }
    USHORT flag = 0;
    char globalv[] = "GLOBALV", orvane[] = "Orvane";
    EXPECT_EQ(RexxQuerySubcom(globalv, nullptr, &flag, nullptr), 0u);
    EXPECT_EQ(RexxQuerySubcom(orvane, nullptr, &flag, nullptr), 0u);
    std::filesystem::remove_all(pattern);
}

TEST(Helpers, LeadingNumbersAndMessages) {
    struct Case {
        const char* text;
        long value;
    } cases[] = {{"12", 12},   {"  -7x", -7},  {"+3 4", 3},  {"abc", 0},
                 {"", 0},      {" - 5", 0},    {"99999999999999999999", LONG_MAX},
                 {"-99999999999999999999", LONG_MIN}};
    // Leading blanks and one sign are taken, and reading stops at the first other character: "
    // -7x" gives -7. A blank after the sign leaves no number, so " - 5" gives 0. Values out of
    // range stop at the limits of long.
    for (const Case& c : cases) EXPECT_EQ(leading_number(c.text), c.value) << c.text;

    EXPECT_EQ(message(MSG_OPEN_KEY_FAILED, "Soft", "HKEY_CURRENT_USER", 5L),
              "Error: RegOpenKey() for Soft under key HKEY_CURRENT_USER failed, code 5. (ORV315)");
    EXPECT_EQ(message(MSG_COMPUTER_UNAVAILABLE, "far", 1722L),
              "Error: RegConnectRegistry() computer name far unavailable, code 1722. (ORV322)");
    EXPECT_EQ(message(MSG_WAIT_FAILED, 6UL),
              "Error: WaitForSingleObject() for completion of created process failed with error 6. (ORV404).");
    // A number without a message gives an empty text.
    EXPECT_EQ(message(1), "");
}

}  // namespace
