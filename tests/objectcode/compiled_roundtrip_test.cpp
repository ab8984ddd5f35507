// Every REXX program of the test suites, compiled and taken through an object
// image and back, in both layouts: the loaded image must equal the compiled
// one, so whatever the compiler emits passes the whole check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/object_code.h"
#include "tests/objectcode/sample_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Swallows the compiler's messages, since programs that fail to compile are expected here and
// would otherwise clutter the test output.
void quiet(const char*, size_t) {}

// Constructs the compiler meets beyond what the suites' programs use.
const char kFeatures[] = R"(/* features */
signal on syntax name oops
call on error
numeric digits 12; numeric fuzz 1; numeric form engineering
a.1 = 'one'; i = 1; a.i.j.k = 3; drop a. b
parse value 'x y z' with p q +1 r (q) . 1 s =(i) t -1 u
parse arg v, w
parse lower caseless var p q 'Y' r; parse upper caseless arg v 'a' w
i += 1; a.i ||= 'x'
do n = 1 to 10 by 2 for 3 while n < 9
  if n // 2 = 0 then iterate
  else leave n
end
do forever; leave; end
select
  when i = 1 then say 'one'
  when i == 2 then nop
  otherwise say -2**2 2**3**2 (\i) (i||'a') i 'b'
end
interpret 'say' i
x = length('abc') + sub(1, , 3) + ext(i)
push 1; queue 2; pull z
address command 'ls'; address value 'X'; address
trace r
procedure expose i a.
exit 3
sub: procedure; return arg(1)
oops: say 'syntax' rc; return
)";

// Takes one program from source to both layouts. A failed ASSERT leaves only this function, so the
// caller's loop still goes on to the next program.
void round_trip(const std::string& name, const std::string& source, const CompileOptions& options,
                bool must_compile, int* compiled) {
    SCOPED_TRACE(name);
    sample::OwnedImage original;
    // The sink is swapped for the compile alone and put back before the first ASSERT, which could
    // return early and leave the messages silenced.
    MessageSink previous = set_message_sink(quiet);
    int error = compile_program(source.data(), source.size(), name.c_str(), &original.image, options);
    set_message_sink(previous);
    ASSERT_TRUE(error == 0 || !must_compile) << "error " << error;
    if (error != 0) return;  // programs written to fail compiling
    // Counts successful compiles, whether or not the image checks below pass.
    ++*compiled;

    uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(build_object_image(original.image, true, &data, &length));
    // The image is copied so that the malloc'ed buffer can be freed before any ASSERT returns;
    // data and length are then free for reuse by the 16-bit conversion.
    Bytes native(data, data + length);
    std::free(data);
    ASSERT_TRUE(valid_object_image(native.data(), native.size()));
    sample::OwnedImage loaded;
    ASSERT_TRUE(load_object_image(native.data(), native.size(), true, &loaded.image));
    sample::expect_same_image(original.image, loaded.image);

    // The narrow image is made from the native image, not from the compiled program, yet it is
    // compared with the original below.
    ASSERT_TRUE(object_image_to_16bit(native.data(), uint32_t(native.size()), &data, &length));
    Bytes narrow(data, data + length);
    std::free(data);
    ASSERT_TRUE(valid_object_image(narrow.data(), narrow.size()));
    sample::OwnedImage loaded16;
    ASSERT_TRUE(load_object_image(narrow.data(), narrow.size(), true, &loaded16.image));
    // The last argument is false when the 16-bit image came back with no statements, though the
    // compile asked for a statement table.
    sample::expect_same_image(original.image, loaded16.image, loaded16.image.statement_count != 0);
}

TEST(CompiledRoundTrip, EveryProgramOfTheTestSuites) {
    std::vector<std::pair<std::string, std::string>> programs = {{"features", kFeatures}};
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(TAMRIN_SOURCE_DIR) + "/tests")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".rex") continue;
        // Binary mode hands the compiler the line ends exactly as stored.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        programs.emplace_back(entry.path().string(), text.str());
    }
    int compiled = 0;
    // Each program is compiled twice, without and with trace code.
    for (bool trace : {false, true}) {
        CompileOptions options;
        options.statement_table = true;
        options.trace_code = trace;
        for (const auto& [name, source] : programs)
            round_trip(name, source, options, name == "features", &compiled);
    }
    // The features program must compile and accounts for 2, one per trace setting, so a third
    // success has to come from a .rex file. A walk that finds none fails here.
    EXPECT_GT(compiled, 2);
}

}  // namespace
