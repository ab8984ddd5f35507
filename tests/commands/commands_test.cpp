// Command dispatch and the system command runner: the order of handlers,
// the engine's own commands and the shell environments; RC and the
// condition; the shell rule; environment variables seen by children; the
// argument prompt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/api/commands.h"
#include "engine/api/console.h"
#include "engine/api/task.h"
#include "engine/compiler/errors.h"
#include "platform/directory.h"
#include "platform/environment.h"
#include "tests/api/api_support.h"

namespace {

// The program's registrations by module go to an area of its own: the
// user's shared area may hold names (PromptBox among them) that installed
// packages registered, which would make this program's own registrations
// of those names duplicates.
struct PrivateRegistrationArea {
    std::string path;
    PrivateRegistrationArea() {
        char pattern[] = "/tmp/tamrin-commands-XXXXXX";
        if (mkdtemp(pattern)) {
            path = pattern;
            setenv("XDG_RUNTIME_DIR", pattern, 1);
        }
    }
    ~PrivateRegistrationArea() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
} private_registration_area;

const std::string kHelpers = std::string(TAMRIN_BINARY_DIR) + "/tests/bin";
const std::string kErrors = std::string(TAMRIN_BINARY_DIR) + "/cli/Errors";

struct Dispatched {
    std::string rc;
    uint16_t condition;
};

// The engine lock is held for the whole call. The condition starts at 99, which no case expects,
// so a call that leaves it unset fails the comparison. The text is copied before value_free gives
// up the value it belongs to.
Dispatched dispatch(const std::string& env, const std::string& command) {
    EngineLockHold hold;
    ValueDesc rc = NullValue;
    uint16_t condition = 99;
    execute_command(env, command, &rc, &condition);
    const char* text = value_text(&rc);
    Dispatched d{std::string(text, rc.length), condition};
    value_free(&rc);
    return d;
}

int32_t system_command(const std::string& text) {
    console_flush();
    return run_system_command(text);
}

// A handler that answers by the command's first word.
ULONG test_handler(PRXSTRING command, PUSHORT flags, PRXSTRING retstr) {
    std::string c(command->strptr, command->strlength);
    auto answer = [retstr](const std::string& text) {
        std::memcpy(retstr->strptr, text.data(), text.size());
        retstr->strlength = text.size();
    };
    if (c == "fail") {
        *flags = RXSUBCOM_FAILURE;
        return 5;
    }
    if (c == "error") {
        *flags = RXSUBCOM_ERROR;
        answer("bad");
        return 0;
    }
    if (c == "null") {
        retstr->strptr = nullptr;
        return 0;
    }
    if (c == "quiet") return 0;  // Retstr left as the engine passed it
    if (c == "big") {  // more than the buffer: storage of the handler's own
        retstr->strptr = static_cast<char*>(RexxAllocateMemory(300));
        std::memset(retstr->strptr, 'x', 300);
        retstr->strlength = 300;
        return 0;
    }
    answer("got:" + c);
    return 0;
}

// Registers one handler under two names for the life of the object: TESTENV is addressed as an
// environment, LISTFILE is reached through a command's first word. The destructor removes both so
// that later tests do not find them.
struct Handlers {
    Handlers() {
        char env[] = "TESTENV", listfile[] = "LISTFILE";
        RexxRegisterSubcomExe(env, reinterpret_cast<PFN>(test_handler), nullptr);
        RexxRegisterSubcomExe(listfile, reinterpret_cast<PFN>(test_handler), nullptr);
    }
    ~Handlers() {
        char env[] = "TESTENV", listfile[] = "LISTFILE";
        RexxDeregisterSubcom(env, nullptr);
        RexxDeregisterSubcom(listfile, nullptr);
    }
};

TEST(Commands, DispatchOrder) {
    Handlers handlers;
    static const std::string big(300, 'x');
    struct Case {
        const char* env;
        const char* command;
        const char* rc;
        uint16_t condition;
    };
    const Case cases[] = {
        // Registered handlers: RC from the result, else from Retstr; the
        // condition from the flags.
        {"TESTENV", "hello", "got:hello", COMMAND_CONDITION_NONE},
        {"testenv", "fail", "5", COMMAND_CONDITION_FAILURE},
        {"TESTENV", "error", "bad", COMMAND_CONDITION_ERROR},
        {"TESTENV", "null", "0", COMMAND_CONDITION_NONE},
        {"TESTENV", "big", big.c_str(), COMMAND_CONDITION_NONE},
        // A module name selects module registrations only.
        {"TESTENV.MOD", "hello", "30", COMMAND_CONDITION_NONE},
        // LISTFILE under a shell environment goes to the handler of its name.
        {"CMD", "listfile a b", "got:listfile a b", COMMAND_CONDITION_NONE},
        {"FOO", "LISTFILE a", "30", COMMAND_CONDITION_NONE},
        // Nobody serves FOO: RC 30 and no condition.
        {"FOO", "anything at all", "30", COMMAND_CONDITION_NONE},
        {"FOO", "SET =x", "30", COMMAND_CONDITION_NONE},
        {"CMD.X", "true", "30", COMMAND_CONDITION_NONE},
        // There are no drives: making one current fails.
        {"FOO", "C:", "1", COMMAND_CONDITION_ERROR},
        {"FOO", "1:", "30", COMMAND_CONDITION_NONE},
        // Shell environments start processes.
        {"cmd", "false", "1", COMMAND_CONDITION_ERROR},
        {"DOS", "true", "0", COMMAND_CONDITION_NONE},
        {"Command", "no_such_program_tamrin_test", "-2", COMMAND_CONDITION_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env) + " " + c.command);
        Dispatched d = dispatch(c.env, c.command);
        EXPECT_EQ(d.rc, c.rc);
        EXPECT_EQ(d.condition, c.condition);
    }
    // A handler that writes nothing hands back the whole buffer: zeros, not
    // what the previous command left there.
    dispatch("TESTENV", "hello");
    EXPECT_EQ(dispatch("TESTENV", "quiet").rc, std::string(RXAUTOBUFLEN, '\0'));
}

TEST(Commands, SystemCommandResults) {
    // The four letters of true plus blanks make exactly kMaxSystemCommand characters. One more
    // blank is refused, yet the same text after "CMD " runs, so the limit applies to what is left
    // once that prefix is off.
    std::string at_limit = "true" + std::string(kMaxSystemCommand - 4, ' ');
    struct Case {
        std::string text;
        int32_t rc;
    };
    // The system keeps eight bits of an exit status, so 300 comes back as 44. In the kill case $$
    // is the shell's own process number: the shell dies of signal 9, and the result is the negated
    // sum of kRcSignalBase and 9.
    const Case cases[] = {
        {"true", 0},
        {"false", 1},
        {"@false", 1},
        {"sh -c 'exit 7'", 7},
        {"exit 9", 9},  // a shell built-in
        {"CMD exit 3", 3},
        {"cmd exit 3", 3},
        {"DOS exit 4", 4},
        {"command exit 5", 5},
        {"@CMD exit 6", 6},
        {"no_such_program_tamrin_test", kRcCommandNotFound},
        {"/", kRcCommandRefused},  // not a program
        {"", kRcCommandRefused},
        {"   ", kRcCommandRefused},
        {"kill -9 $$", -(kRcSignalBase + 9)},
        {at_limit, 0},
        {at_limit + " ", kRcCommandRefused},
        {"CMD " + at_limit, 0},
        {kErrors + " 7 x", 7},
        {kErrors + " 300", 300 & 0xFF},
    };
    // The capture replaces the file descriptor itself, which child processes inherit, so it
    // catches their output too.
    testing::internal::CaptureStdout();  // what the children write
    for (const Case& c : cases) EXPECT_EQ(system_command(c.text), c.rc) << "[" << c.text << "]";
    testing::internal::GetCapturedStdout();
}

TEST(Commands, WordsReachTheProgramExactly) {
    struct Case {
        std::string command;
        const char* output;
    };
    const std::string echo = kHelpers + "/argv_echo";
    // argv_echo leaves out its own name and brackets the other words, so a lost, joined or altered
    // word shows. In the first case runs of blanks separate once and the trailing blank adds no
    // empty word. In the third the shell removes the quotes but keeps both blanks inside them.
    const Case cases[] = {
        // Started directly: split at blanks, nothing else changed.
        {echo + "  one  two\tthree ", "[one]\n[two]\n[three]\n"},
        {echo + " %PATH% a,b x+y e@z -n --", "[%PATH%]\n[a,b]\n[x+y]\n[e@z]\n[-n]\n[--]\n"},
        // Through the shell: its quoting rules apply.
        {echo + " 'a  b' \"c\"", "[a  b]\n[c]\n"},
        {"CMD " + echo + " x", "[x]\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        int32_t rc = system_command(c.command);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 0) << c.command;
        EXPECT_EQ(out, c.output) << c.command;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(system_command(kErrors + " 7 x"), 7);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Received 3 command line args."), std::string::npos) << out;
    EXPECT_NE(out.find("Burn factor is 0."), std::string::npos) << out;
}

TEST(Commands, SetChangesTheEnvironmentOfLaterCommands) {
    struct Step {
        const char* command;
        const char* value;  // null: the variable is not set afterwards
    };
    // The steps run in order on one variable. Both removals follow a step that set it, so an
    // absent value proves that SET took it away. A value ends at a second equals sign:
    // first=second leaves first.
    const Step steps[] = {
        {"SET TAMRIN_CMD_T=abc", "abc"},
        {"set TAMRIN_CMD_T=first=second", "first"},
        {"SET TAMRIN_CMD_T=", nullptr},
        {"SET   TAMRIN_CMD_T=spaced value", "spaced value"},
        {"SET TAMRIN_CMD_T", nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        Dispatched d = dispatch("FOO", s.command);  // served by the engine under any environment
        EXPECT_EQ(d.rc, "0");
        EXPECT_EQ(d.condition, COMMAND_CONDITION_NONE);
        auto v = platform::get_environment("TAMRIN_CMD_T");
        if (s.value) {
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(*v, s.value);
        } else {
            EXPECT_FALSE(v.has_value());
        }
    }
    dispatch("FOO", "SET TAMRIN_CMD_T=seen by the child");
    testing::internal::CaptureStdout();
    EXPECT_EQ(dispatch("CMD", "echo \"$TAMRIN_CMD_T\"").rc, "0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "seen by the child\n");
    dispatch("FOO", "SET TAMRIN_CMD_T=");
}

TEST(Commands, CdChangesDirectoryOrFallsThrough) {
    // The working directory belongs to the whole process, so it is saved here and put back before
    // TempDir's destructor runs.
    std::string before = platform::current_directory().value();
    TempDir dir;
    Dispatched d = dispatch("FOO", "CD " + dir.path);
    EXPECT_EQ(d.rc, "0");
    EXPECT_EQ(d.condition, COMMAND_CONDITION_NONE);
    EXPECT_EQ(platform::current_directory().value(), dir.path);
    // A failing CD is not the engine's: RC 30 under FOO, the shell's verdict
    // under a shell environment.
    d = dispatch("FOO", "cd /nonexistent/tamrin");
    EXPECT_EQ(d.rc, "30");
    testing::internal::CaptureStderr();
    d = dispatch("CMD", "cd /nonexistent/tamrin");
    std::string err = testing::internal::GetCapturedStderr();
    // Shells differ in the status of a failed cd, such as 1 or 2, so any number above 0 will do.
    EXPECT_GT(std::atoi(d.rc.c_str()), 0);
    EXPECT_EQ(d.condition, COMMAND_CONDITION_ERROR);
    EXPECT_NE(err.find("/nonexistent/tamrin"), std::string::npos) << err;
    EXPECT_EQ(platform::current_directory().value(), dir.path);
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(Commands, ClsWritesEightyLineEnds) {
    // This flush keeps earlier output out of the capture; the one after the command pushes out
    // line ends that the console still buffers.
    console_flush();
    testing::internal::CaptureStdout();
    Dispatched d = dispatch("FOO", "cls");
    console_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(80, '\n'));
    EXPECT_EQ(d.rc, "0");
    EXPECT_EQ(dispatch("FOO", "CLS x").rc, "30");
}

// Children start while other threads change the environment: every start
// sees a whole environment, and the variable it reads has one of the values
// set, never a mix.
TEST(Commands, ChildrenSeeAConsistentEnvironment) {
    std::atomic<bool> stop{false};
    const std::string a(2000, 'a'), b(2000, 'b');
    std::thread changer([&] {
        // Setting and removing 50 further variables makes the environment grow and shrink while
        // children start. As 50 is no multiple of 3, each name gets both treatments in time: i = 0
        // removes number 0, and i = 50, with remainder 2, sets it.
        for (int i = 0; !stop; ++i) {
            dispatch("FOO", "SET TAMRIN_CMD_MIX=" + (i % 2 ? a : b));
            std::string extra = "TAMRIN_CMD_EXTRA" + std::to_string(i % 50);
            dispatch("FOO", "SET " + extra + (i % 3 ? "=x" : "="));
        }
    });
    // The changer may not have run yet; without this the first child could find the variable unset
    // and print an empty line.
    dispatch("FOO", "SET TAMRIN_CMD_MIX=" + a);
    for (int i = 0; i < 60; ++i) {
        testing::internal::CaptureStdout();
        int32_t rc = system_command("echo \"$TAMRIN_CMD_MIX\"");
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(out == a + "\n" || out == b + "\n") << out.substr(0, 80);
    }
    // The thread must have ended before the cleanup, or its last round could set a variable again
    // after the removal. The numbers 0 to 49 are those that i % 50 can give.
    stop = true;
    changer.join();
    for (int i = 0; i < 50; ++i) platform::unset_environment("TAMRIN_CMD_EXTRA" + std::to_string(i));
    platform::unset_environment("TAMRIN_CMD_MIX");
}

TEST(Commands, EnvironmentValue) {
    EngineLockHold hold;
    platform::unset_environment("TAMRIN_CMD_V");
    // A null new_value becomes a null pointer, which asks for the value without changing it.
    // Otherwise the new value is set and the old one comes back.
    auto value = [](const char* name, const char* new_value, const char* selector) {
        std::string_view text = new_value ? new_value : "";
        ValueDesc v = NullValue;
        environment_value(name, new_value ? &text : nullptr, selector, &v);
        const char* t = value_text(&v);
        std::string out(t, v.length);
        value_free(&v);
        return out;
    };
    // The calls build on each other: the unset variable reads as empty, setting one gives back
    // that empty value, setting two gives back one, and the query then finds two.
    EXPECT_EQ(value("TAMRIN_CMD_V", nullptr, "ENVIRONMENT"), "");
    EXPECT_EQ(value("TAMRIN_CMD_V", "one", "environment"), "");
    EXPECT_EQ(value("TAMRIN_CMD_V", "two", "DosEnvironment"), "one");
    EXPECT_EQ(value("TAMRIN_CMD_V", nullptr, "OS2ENVIRONMENT"), "two");
    EXPECT_EQ(value("", "ignored", "ENVIRONMENT"), "");
    for (const char* bad : {"", "ENV", "SYSTEM", "ENVIRONMENTS"}) {
        try {
            value("TAMRIN_CMD_V", nullptr, bad);
            ADD_FAILURE() << "selector " << bad << " accepted";
        } catch (const RexxError& e) {
            EXPECT_EQ(e.number, 40);
        }
    }
    platform::unset_environment("TAMRIN_CMD_V");
}

// ---- the argument prompt -----------------------------------------------------

std::string prompt_args;  // what the prompt function was given
int prompt_calls = 0;

ULONG prompt_box(PUCHAR, ULONG argc, PRXSTRING argv, PSZ, PRXSTRING result) {
    ++prompt_calls;
    prompt_args.clear();
    for (ULONG i = 0; i < argc; ++i) prompt_args += "[" + std::string(argv[i].strptr, argv[i].strlength) + "]";
    std::memcpy(result->strptr, "typed words", 11);
    result->strlength = 11;
    return 0;
}

TEST(Commands, ArgumentPromptOncePerRunAndNeverNested) {
    const std::string twice = "parse arg a; parse arg b; return a || '|' || b";
    prompt_calls = 0;
    EXPECT_EQ(run_text(twice).result, "|");  // no PromptBox: no prompt
    char name[] = "PromptBox";
    ASSERT_EQ(RexxRegisterFunctionExe(name, reinterpret_cast<PFN>(prompt_box)), 0u);
    // The first PARSE ARG prompts and gets the typed words. The second does not ask again and
    // finds nothing, hence the empty text after the bar.
    EXPECT_EQ(run_text(twice, {}, RXCOMMAND, "prompted").result, "typed words|");
    EXPECT_EQ(prompt_calls, 1);
    EXPECT_EQ(prompt_args, "[Execution ARG Prompt.][prompted]");
    EXPECT_EQ(run_text(twice, {"/NARGS"}).result, "|");
    EXPECT_EQ(run_text(twice, {"given"}).result, "given|given");
    TempDir dir;
    dir.write("inner.rex", "parse arg a; return '['a']'");
    std::string caller = dir.path + "/caller";
    // The outer text has no PARSE ARG, so the one in inner.rex is the first to want arguments.
    // Being in a nested run, it gets the empty string and the prompt count stays at 1.
    EXPECT_EQ(run_text("call inner; return result", {}, RXCOMMAND, caller.c_str()).result, "[]");
    EXPECT_EQ(prompt_calls, 1);
    RexxDeregisterFunction(name);
}

}  // namespace
