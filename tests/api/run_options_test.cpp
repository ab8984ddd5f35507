// The ExecOptions settings a run reads: compile-only, trace instructions
// with the /TR switch, the halt check interval (no value makes it divide by
// zero) and the start and end lines on the console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/console.h"
#include "engine/compiler/object_code.h"
#include "include/rexxsaa.h"
#include "platform/environment.h"
#include "platform/settings_store.h"

namespace {

using namespace platform;

// Runs small programs through RexxStart under different ExecOptions settings and checks the result
// and the console text. The fixture points the settings store at a temporary folder, so a test
// must write its settings after SetUp and before the run that reads them. Table cases redirect
// standard output to a file in that folder during the run. A separate test saves object code after
// its run has ended and reads the layout version back from the file.
struct Setting {
    const char* name;
    const char* text;
};

struct Case {
    const char* title;
    std::vector<Setting> settings;
    std::vector<const char*> args;
    const char* result;   // null: the program did not run
    const char* console;  // text standard output must hold, or null
};

class RunOptions : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/run_options_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Kept as an optional so that TearDown can tell a variable that was unset from one set to
        // an empty string.
        saved_ = get_environment("ZENDRIK_REGISTRY_DIR");
        ASSERT_TRUE(set_environment("ZENDRIK_REGISTRY_DIR", dir_));
    }
    void TearDown() override {
        if (saved_)
            set_environment("ZENDRIK_REGISTRY_DIR", *saved_);
        else
            unset_environment("ZENDRIK_REGISTRY_DIR");
        std::filesystem::remove_all(dir_);
    }

    std::string dir_;
    std::optional<std::string> saved_;
};

TEST_P(RunOptions, Apply) {
    const Case& c = GetParam();
    SettingsKey key;
    ASSERT_EQ(create_key(Hive::CurrentUser, "Software\\Zendrik\\Rexx\\ExecOptions", &key),
              kErrorSuccess);
    for (const Setting& s : c.settings)
        ASSERT_EQ(set_value(key, s.name, kRegSz, s.text), kErrorSuccess);

    // Standard output goes to a file for the run.
    std::string out_path = dir_ + "/stdout";
    // Pushes out text still buffered from before, which would otherwise land in this case's file.
    console_flush();
    // From the redirect to the restore below no ASSERT may be used: it would return early and
    // leave standard output on the file for later tests.
    int saved_stdout = dup(STDOUT_FILENO);
    int file = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    close(file);

    // The result 'ran' appears only if the loop finishes, which is how the halt percent rows show
    // that their value did no harm.
    std::string text = "do i = 1 to 30; end; return 'ran'";
    char name[] = "options";
    std::vector<RXSTRING> args;
    // Unlike the optional console text, an argument may not be null here, because strlen reads it.
    for (const char* a : c.args) args.push_back({std::strlen(a), const_cast<char*>(a)});
    RXSTRING instore[2] = {{text.size(), text.data()}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT rc = 0;
    LONG r = RexxStart(LONG(args.size()), args.data(), name, instore, nullptr, RXCOMMAND, nullptr,
                       &rc, &result);
    // Must come before standard output is restored, or buffered text from the run would miss the
    // file.
    console_flush();
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);

    EXPECT_EQ(r, 0);
    // A compile-only run also returns 0, so the null result is what shows that the program did not
    // run.
    if (c.result) {
        ASSERT_NE(result.strptr, nullptr);
        EXPECT_EQ(std::string(result.strptr, result.strlength), c.result);
    } else {
        EXPECT_EQ(result.strptr, nullptr);
    }
    RexxFreeMemory(result.strptr);
    RexxFreeMemory(instore[1].strptr);
    // The whole output is compared: an empty string demands that nothing was printed, while null
    // leaves the output unchecked.
    if (c.console) {
        std::ifstream in(out_path);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), c.console);
    }
}

// Titles become test names, so they must stay distinct after every character other than a letter
// or digit turns into an underscore.
const Case kCases[] = {
    {"defaults", {}, {}, "ran", ""},
    {"object code only", {{"OBJECT_CODE", "1"}}, {}, nullptr, nullptr},
    {"trace switch", {}, {"/TRN"}, "ran", nullptr},
    // Without trace instructions "/TR..." is no trace switch, and as any
    // "/T..." first argument it asks for compiling only.
    {"trace switch refused", {{"TRACE_ON", "0"}}, {"/TRN"}, nullptr, nullptr},
    {"halt percent 0", {{"HaltCheckPercent", "0"}}, {}, "ran", nullptr},
    {"halt percent negative", {{"HaltCheckPercent", "-20"}}, {}, "ran", nullptr},
    {"halt percent above 100", {{"HaltCheckPercent", "1000"}}, {}, "ran", nullptr},
    {"halt percent 1", {{"HaltCheckPercent", "1"}}, {}, "ran", nullptr},
    {"bounds messages",
     {{"BoundsMessages", "1"}},
     {},
     "ran",
     "\nORV600: options beginning execution.\nORV699: options execution ended.\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, RunOptions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "halt percent 0" becomes "halt_percent_0".
                             std::string n = info.param.title;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// 16BitRxObject also governs object code a host saves after its run ended.
using SavedObjectCode = RunOptions;

// Uses the fixture only for its private settings folder. TEST_F supplies no parameter, so
// GetParam() must not be called here.
TEST_F(SavedObjectCode, SixteenBitLayoutWithoutARun) {
    SettingsKey key;
    ASSERT_EQ(create_key(Hive::CurrentUser, "Software\\Zendrik\\Rexx\\ExecOptions", &key),
              kErrorSuccess);
    ASSERT_EQ(set_value(key, "16BitRxObject", kRegSz, "1"), kErrorSuccess);
    std::string text = "return 'saved'";
    char name[] = "saved";
    RXSTRING instore[2] = {{text.size(), text.data()}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT rc = 0;
    ASSERT_EQ(RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &rc, &result), 0);
    RexxFreeMemory(result.strptr);
    ASSERT_NE(instore[1].strptr, nullptr);

    std::string path = dir_ + "/saved.rex";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Leaves the file position behind the source, where the object code is to follow.
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    EXPECT_EQ(RexxAppendObjectToFile(fd, &instore[1]), instore[1].strlength);
    close(fd);
    RexxFreeMemory(instore[1].strptr);

    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text has 14 bytes, so the end mark is at offset 14 and the image starts at 15.
    size_t image = text.size() + 1;  // the source, its end mark, the image
    // Guards the two reads below, at offsets 18 and 19 for this text.
    ASSERT_GT(file.size(), image + 5);
    // The version is stored low byte first: bytes 0x34 0x12 would give 0x1234. The uint8_t casts
    // keep a byte of 0x80 or more from being sign-extended and spoiling the other half.
    uint16_t version = uint16_t(uint8_t(file[image + 3]) | uint8_t(file[image + 4]) << 8);
    EXPECT_EQ(version, kObjectVersion16);
}

}  // namespace
