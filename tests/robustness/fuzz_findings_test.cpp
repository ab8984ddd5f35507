// Inputs the fuzz targets found that broke the engine, kept so the faults
// stay fixed: each is the smallest input that showed its fault.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/api/registration_area.h"
#include "tests/robustness/robustness_support.h"

namespace {

// ---- sources -----------------------------------------------------------------------

// A ")" in the arguments of CALL closed the call's own argument list, and
// what followed was compiled as an operation on a value never pushed.
struct SourceCase {
    const char* source;
    long rc;
};

const SourceCase kSources[] = {
    {"call trace)(a", -37},
    {"call trace 1)(2", -37},
    {"call x)(a\nexit\nx: return", -37},
    {"call x 1, 2)\nexit\nx: return", -37},
    {"call x (1)(2), (3)\nexit\nx: return arg()", 0},
};

class FoundSource : public testing::TestWithParam<SourceCase> {};

TEST_P(FoundSource, EndsWithItsError) {
    const SourceCase& c = GetParam();
    StartOutcome o = rexx_start_captured(c.source, nullptr);
    EXPECT_EQ(o.rc, c.rc) << c.source << "\n" << o.err;
}

INSTANTIATE_TEST_SUITE_P(Table, FoundSource, testing::ValuesIn(kSources));

// PROCEDURE EXPOSE on the main level, which has no caller to expose from,
// ended the run with "Internal REXX error 8" (error 49).
TEST(FoundSourceMain, ProcedureExposeOnTheMainLevel) {
    for (const char* source : {"procedure expose n", "procedure expose n (list) s."}) {
        StartOutcome o = rexx_start_captured(source, nullptr);
        EXPECT_EQ(o.rc, -17) << source << "\n" << o.err;
        EXPECT_NE(o.err.find("Error 17 on line 1 of robust.rex: Unexpected PROCEDURE"), std::string::npos)
            << o.err;
    }
}

// ---- object images -------------------------------------------------------------------

std::string from_hex(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return out;
}

// An image that passes the image check but whose code pops more values than
// it pushed: PUSH_VAR HI, SAY, PUSH_LIT 2, XOR. The value stack was read
// below its bottom; the image check now follows the stack depth.
const char kUnbalancedImage[] =
    "01000016006294830200000000000000000000000c0000005400000001000000"
    "60000000000000006a000000040000006a00000006000000aa00000000000000"
    "00000000b000000000000000b0000000b9000000000203005d380100004d1718"
    "00000000020000000f0002000000524300000800010000000000060000000000"
    "00000800010000000000040000005349474c0800010000000000020000004849"
    "00000800010000000000524553554c54031600000000006294";

TEST(FoundImage, UnbalancedStackIsRefusedAndTheSourceRuns) {
    std::string image = from_hex(kUnbalancedImage);
    ASSERT_EQ(image.size(), 185u);
    StartOutcome o = rexx_start_captured("return 'compiled from source'", &image);
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.result, "compiled from source");
}

// An image (images/whole_number_overflow.img, 1215 bytes) whose literals
// carry classification flags their texts do not have: a value marked whole
// that is not overflowed the whole-number conversion when it ran. The image
// check refuses it and the source runs instead.
TEST(FoundImage, WholeNumberFlagsAreNotTrusted) {
    std::ifstream in(TAMRIN_SOURCE_DIR "/tests/robustness/images/whole_number_overflow.img", std::ios::binary);
    std::string image(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(image.size(), 1215u);
    StartOutcome o = rexx_start_captured("return 'compiled from source'", &image);
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.result, "compiled from source");
}

// ---- the registration area -----------------------------------------------------------

// A damaged header whose block count stood at the most the area can hold
// passed the header check; the next registration counted one block more,
// the header then failed the check, and the new record could not be found.
TEST(FoundArea, RegistrationIsFoundAfterADamagedBlockCount) {
    TempDirectory dir;
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = previous ? previous : "";
    setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    close_registration_area();
    ASSERT_TRUE(open_registration_area());
    close_registration_area();

    // A count of kAreaMaxBlocks blocks with nothing allocated.
    int fd = open(registration_area_path().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t count[4] = {uint8_t(kAreaMaxBlocks), uint8_t(kAreaMaxBlocks >> 8), 0, 0};
    ASSERT_EQ(pwrite(fd, count, 4, AREA_BLOCKS), 4);
    close(fd);

    AreaRecord found;
    EXPECT_EQ(area_register("fuzz", nullptr, "Proc", nullptr, 0, REG_EXIT, 1, 2), AREA_OK);
    EXPECT_EQ(area_lookup("fuzz", nullptr, REG_EXIT, &found), AREA_OK);
    EXPECT_EQ(found.procedure, "Proc");

    close_registration_area();
    if (previous)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
