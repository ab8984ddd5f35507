// Module loader: the name mapping, and loading the sample library from the
// engine directory, through the system search, and never from ".".
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/module_loader.h"

namespace {

using platform::load_module;
using platform::map_module_candidates;
using platform::Module;
using Files = std::vector<std::string>;

// Checks which files a module name can stand for and which of them a load really takes. The
// mapping test compares candidate lists with a table and opens nothing. The loading tests open the
// sample libraries and call a function in them to tell the copies apart, while the engine
// directory they pass decides which places are searched. The last test checks the directory that
// the platform code reports for the running program.
struct MappingCase {
    const char* name;
    const char* engine_dir;
    Files expected;
};

TEST(ModuleLoader, MapsNamesToCandidateFiles) {
    // Candidates go from the engine directory to bare names, from the lib prefix to none, and from
    // the case as written to lower case. That makes eight for Lanto.dll but four for halix, whose
    // two spellings are the same. An empty engine directory leaves just the bare names, and a name
    // that is empty or nothing but the suffix gives no candidates.
    const MappingCase cases[] = {
        {"Lanto.dll", "/e",
         {"/e/libLanto.so", "/e/liblanto.so", "/e/Lanto.so", "/e/lanto.so", "libLanto.so", "liblanto.so",
          "Lanto.so", "lanto.so"}},
        {"FENDEL.DLL", "/e/",
         {"/e/libFENDEL.so", "/e/libfendel.so", "/e/FENDEL.so", "/e/fendel.so", "libFENDEL.so",
          "libfendel.so", "FENDEL.so", "fendel.so"}},
        {"halix", "/e", {"/e/libhalix.so", "/e/halix.so", "libhalix.so", "halix.so"}},
        {"Tappin.Dll", "", {"libTappin.so", "libtappin.so", "Tappin.so", "tappin.so"}},
        {"lib.dll.dll", "", {"liblib.dll.so", "lib.dll.so"}},  // one suffix only
        {"./plugins/Foo.DLL", "/e", {"./plugins/Foo.DLL"}},    // a path, as written
        {"/opt/x/libfoo.so", "/e", {"/opt/x/libfoo.so"}},
        {"", "/e", {}},
        {".DLL", "/e", {}},
    };
    for (const MappingCase& c : cases)
        EXPECT_EQ(map_module_candidates(c.name, c.engine_dir), c.expected) << c.name;
}

using AnswerFn = int (*)();

// The engine copy answers 1 and the system copy 2, so -1 can stand for a missing symbol.
int answer_of(const Module& m) {
    auto fn = reinterpret_cast<AnswerFn>(m.symbol("sample_answer"));
    return fn ? fn() : -1;
}

TEST(ModuleLoader, LoadsFromEngineDirectoryThenSystemPath) {
    const std::string dir = SAMPLE_ENGINE_DIR;
    std::string error;

    // Found in the engine directory under its lower-cased name.
    Module engine_copy = load_module("SampleMod.DLL", dir, &error);
    ASSERT_TRUE(engine_copy) << error;
    EXPECT_EQ(engine_copy.file(), dir + "/libsamplemod.so");
    EXPECT_EQ(answer_of(engine_copy), 1);
    EXPECT_EQ(engine_copy.symbol("no_such_symbol"), nullptr);

    // Not in the engine directory: the system search finds it.
    Module system_copy = load_module("SystemMod", dir, &error);
    ASSERT_TRUE(system_copy) << error;
    EXPECT_EQ(system_copy.file(), "libsystemmod.so");
    EXPECT_EQ(answer_of(system_copy), 2);

    Module moved = std::move(system_copy);
    // The move must empty the source, while symbols still resolve through the new owner.
    EXPECT_FALSE(system_copy);
    EXPECT_EQ(answer_of(moved), 2);

    Module missing = load_module("NoSuchModule.dll", dir, &error);
    EXPECT_FALSE(missing);
    EXPECT_NE(error.find("NoSuchModule.dll"), std::string::npos) << error;
}

TEST(ModuleLoader, NeverLoadsFromTheCurrentDirectory) {
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(SAMPLE_ENGINE_DIR), 0);
    // The sample lies in the current directory now, and the empty engine directory leaves only
    // bare names to try.
    Module m = load_module("samplemod", "", nullptr);
    // Changes back before checking the result, so a failed expectation does not leave later tests
    // in the wrong directory.
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_FALSE(m) << m.file();
}

TEST(ModuleLoader, EngineDirectoryIsTheProgramsDirectory) {
    // The platform code is linked into this test program.
    char expected[PATH_MAX];
    // realpath resolves symbolic links, so the reported directory has to be in resolved form as
    // well.
    ASSERT_NE(realpath(TAMRIN_BINARY_DIR "/tests", expected), nullptr);
    EXPECT_EQ(platform::engine_directory(), expected);
}

}  // namespace
