// Malformed input through RexxStart: programs of random bytes, object images
// cut short at every length (in storage and behind the source in a file),
// and source lines far beyond the line limit. Each must end in the REXX
// error it deserves, or in the source being compiled in place of the image,
// never in a crash.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "tests/robustness/robustness_support.h"

namespace {

// "/T" as the first argument: compile only, so no random program ever runs.
const char kCompileOnly[] = "/T";

struct RandomCase {
    uint32_t seed;
    size_t length;
    std::string_view alphabet;  // empty: every byte value
    bool must_fail;             // no such program can compile
};

const RandomCase kRandomCases[] = {
    {1, 1, {}, true},      {2, 17, {}, true},    {3, 300, {}, true},  {4, 4096, {}, true},
    {5, 65536, {}, true},  {6, 1000000, {}, true},
    // Characters of the language only: these may compile, or fail anywhere.
    {7, 200, "abc XYZ 019 .!?_ +-*/%|&=<>\\()',;:\"\n", false},
    {8, 5000, "do end if then else; say x=1 ( ) , ' \" /* */ \n", false},
    {9, 2000, "(((((((((())))))))))''\"\"/**/,,;;\n", false},
};

class RandomProgram : public testing::TestWithParam<RandomCase> {};

TEST_P(RandomProgram, EndsInACompileErrorNeverACrash) {
    const RandomCase& c = GetParam();
    std::mt19937 rng(c.seed);
    for (int round = 0; round < 20; ++round) {
        std::string source(c.length, '\0');
        for (char& ch : source) {
            ch = c.alphabet.empty() ? char(rng() & 0xFF) : c.alphabet[rng() % c.alphabet.size()];
        }
        // A byte outside the language's characters that no comment or string
        // can hide: the first position of the program.
        if (c.must_fail) source[0] = '\x01';
        StartOutcome o = rexx_start_captured(source, nullptr, nullptr, kCompileOnly);
        EXPECT_LE(o.rc, 0) << "seed " << c.seed << " round " << round;
        EXPECT_GE(o.rc, -99) << "seed " << c.seed << " round " << round;
        if (c.must_fail) {
            EXPECT_EQ(o.rc, -13) << o.err;
            EXPECT_NE(o.err.find("Error 13 on line 1 of robust.rex"), std::string::npos) << o.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RandomProgram, testing::ValuesIn(kRandomCases));

// ---- object images cut short ---------------------------------------------------------

// The image's program uses every section of an image: literals and symbols
// (long and short), labels, a procedure, loops and the statement table.
const char kImageProgram[] =
    "/* the program of the image */\n"
    "parse arg x\n"
    "total = 0\n"
    "do i = 1 to 5\n"
    "  total = total + square(i)\n"
    "end\n"
    "select\n"
    "  when total > 50 then word = 'a rather long literal text'\n"
    "  otherwise word = 'small'\n"
    "end\n"
    "return 'image' total word\n"
    "square: procedure\n"
    "  return arg(1) ** 2\n";
const char kImageResult[] = "image 55 a rather long literal text";
const char kSource[] = "return 'compiled from source'";
const char kSourceResult[] = "compiled from source";

std::string compiled_image() {
    StartOutcome o = rexx_start_captured(kImageProgram, nullptr);
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.result, kImageResult);
    EXPECT_GT(o.image.size(), 200u);
    return o.image;
}

TEST(ImageCut, InStorageAtEveryLengthTheSourceRuns) {
    const std::string image = compiled_image();
    for (size_t n = 0; n < image.size(); ++n) {
        std::string cut = image.substr(0, n);
        StartOutcome o = rexx_start_captured(kSource, &cut);
        ASSERT_EQ(o.rc, 0) << "image cut to " << n << " bytes: " << o.err;
        ASSERT_EQ(o.result, kSourceResult) << "image cut to " << n << " bytes";
    }
    StartOutcome whole = rexx_start_captured(kSource, &image);
    EXPECT_EQ(whole.rc, 0);
    EXPECT_EQ(whole.result, kImageResult);
}

TEST(ImageCut, InAFileAtEveryLengthTheSourceRuns) {
    const std::string image = compiled_image();
    TempDirectory dir;
    const std::string path = dir.file("cut.rex");
    {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, kSource, sizeof kSource - 1), ssize_t(sizeof kSource - 1));
        RXSTRING r{image.size(), const_cast<char*>(image.data())};
        ASSERT_EQ(RexxAppendObjectToFile(fd, &r), image.size());
        close(fd);
    }
    std::string whole_file;
    {
        std::ifstream in(path, std::ios::binary);
        whole_file.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole_file.size(), image.size());
    StartOutcome whole = rexx_start_captured({}, nullptr, path.c_str());
    EXPECT_EQ(whole.result, kImageResult) << whole.err;

    // Every cut inside the object code, from the Ctrl-Z on.
    for (size_t n = sizeof kSource - 1; n < whole_file.size(); ++n) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(whole_file.data(), std::streamsize(n));
        }
        StartOutcome o = rexx_start_captured({}, nullptr, path.c_str());
        ASSERT_EQ(o.rc, 0) << "file cut to " << n << " bytes: " << o.err;
        ASSERT_EQ(o.result, kSourceResult) << "file cut to " << n << " bytes";
    }
}

// ---- lines beyond the limit ------------------------------------------------------

struct LongLineCase {
    const char* what;
    size_t line_length;  // characters of the one line, line end excluded
    long rc;
};

const LongLineCase kLongLines[] = {
    {"the longest line", 1024, 0},
    {"one character over", 1025, -51},
    {"16 MB on one line", 16'000'000, -51},
    {"16 MiB - 1, the longest source", 0xFFFFFF, -51},
    {"16 MiB, past the longest source", 0x1000000, -5},
};

class LongLine : public testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, InStorageAndInAFile) {
    const LongLineCase& c = GetParam();
    // A clause with a comment filling the line.
    std::string source = "say 1 /*";
    source.append(c.line_length - 10, 'x');
    source += "*/";
    ASSERT_EQ(source.size(), c.line_length);

    StartOutcome o = rexx_start_captured(source, nullptr, nullptr, kCompileOnly);
    EXPECT_EQ(o.rc, c.rc) << c.what << ": " << o.err;
    if (c.rc == -51) {
        EXPECT_NE(o.err.find("Error 51 on line 1 of robust.rex: Line is longer than 1024 characters"),
                  std::string::npos)
            << o.err;
    }

    TempDirectory dir;
    const std::string path = dir.file("long.rex");
    {
        std::ofstream out(path, std::ios::binary);
        out << source;
    }
    StartOutcome f = rexx_start_captured({}, nullptr, path.c_str(), kCompileOnly);
    EXPECT_EQ(f.rc, c.rc) << c.what << " (file): " << f.err;
}

INSTANTIATE_TEST_SUITE_P(Table, LongLine, testing::ValuesIn(kLongLines));

}  // namespace
