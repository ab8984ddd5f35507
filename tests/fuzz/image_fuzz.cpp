// Fuzz target: arbitrary bytes as a saved object image, handed to RexxStart
// beside a small source in storage, and in every fourth input also saved
// behind that source in a program file. An image the check refuses must be
// ignored and the source compiled and run instead; an image it accepts runs
// under the clause budget.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/compiler/object_code.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kMaxInput = 256 * 1024;
constexpr char kSource[] = "return 'compiled from source'";
constexpr char kSourceResult[] = "compiled from source";

[[noreturn]] void fail(const char* what, long rc) {
    std::fprintf(stderr, "image_fuzz: %s (rc %ld)\n", what, rc);
    std::abort();
}

// The program file: source, Ctrl-Z, then the image as the input gives it
// (its trailer is whatever the input's last bytes are).
void write_program_file(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) fail("cannot write the program file", 0);
    std::string text = kSource;
    text += char(kCtrlZ);
    text.append(reinterpret_cast<const char*>(data), size);
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) fail("short write", 0);
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return -1;
    std::string_view image(reinterpret_cast<const char*>(data), size);
    bool valid = valid_object_image(data, size);
    FuzzOutcome o = fuzz_run(kSource, image);
    if (!valid && (o.rc != 0 || o.result != kSourceResult))
        fail("a refused image was not replaced by the source", o.rc);
    if (!run_result(o.rc)) fail("not a run result", o.rc);

    if (size % 4 == 0) {
        static const std::string path = fuzz_directory() + "/image.rex";
        write_program_file(path, data, size);
        FuzzOutcome f = fuzz_run({}, {}, path.c_str());
        if (!valid && (f.rc != 0 || f.result != kSourceResult))
            fail("file run: a refused image was not replaced by the source", f.rc);
        if (!run_result(f.rc)) fail("file run: not a run result", f.rc);
    }
    return 0;
}
