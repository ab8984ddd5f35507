// Fuzz target: arbitrary bytes as a program in storage. Each input is
// compiled and, when it compiles, run under the clause budget. Beyond the
// sanitizers it checks that a run ends with a REXX error number (never the
// internal error) and that the object image handed back for the compiled
// program passes the check the loader makes of every image it is given.
#include <cstdio>
#include <cstdlib>

#include "engine/compiler/object_code.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr long kInternalError = -49;

[[noreturn]] void fail(const char* what, long rc) {
    std::fprintf(stderr, "compile_fuzz: %s (rc %ld)\n", what, rc);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return -1;
    std::string_view source(reinterpret_cast<const char*>(data), size);
    FuzzOutcome o = fuzz_run(source, {});
    if (o.rc == kInternalError) fail("internal error", o.rc);
    if (!run_result(o.rc)) fail("not a run result", o.rc);
    if (!o.image.empty() &&
        !valid_object_image(reinterpret_cast<const uint8_t*>(o.image.data()), o.image.size()))
        fail("the image of a compiled program fails the image check", o.rc);
    return 0;
}
