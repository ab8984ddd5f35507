// Writes the starting corpora of the fuzz targets from the REXX programs of
// the tree: the programs themselves (compile), their object images in both
// layouts, with and without statement tables (image), registration areas the
// engine itself wrote (area), and a few operator inputs (arith).
//
// Usage: fuzz_seeds SOURCE_DIR CORPUS_DIR. Programs are taken from
// SOURCE_DIR/tests and SOURCE_DIR/examples; CORPUS_DIR/<target>/ is made.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/registration_area.h"
#include "engine/api/task.h"
#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/object_code.h"
#include "engine/compiler/program_image.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

// An unreadable file gives an empty string, which main skips as it would an empty program.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks in both trees at any depth; a missing tree is passed over. The extension test is
// case-sensitive, and directory order is unspecified, so the numbers main puts in seed names can
// differ between machines.
std::vector<fs::path> programs(const fs::path& root) {
    std::vector<fs::path> found;
    for (const char* dir : {"tests", "examples"}) {
        fs::path base = root / dir;
        if (!fs::exists(base)) continue;
        for (const auto& e : fs::recursive_directory_iterator(base)) {
            if (!e.is_regular_file()) continue;
            auto ext = e.path().extension();
            if (ext == ".rex" || ext == ".cmd") found.push_back(e.path());
        }
    }
    return found;
}

// Swallows the engine's messages, since programs that do not compile are expected among the seeds.
void discard_line(const char*, size_t) {}

// One image file per layout and statement-table choice.
int write_images(const std::string& source, const fs::path& out, const std::string& stem) {
    ProgramImage image{};
    // A nonzero result means the program did not compile. It yields no images, though main has
    // already kept its source as a compile seed.
    if (compile_program(source.data(), source.size(), "seed.rex", &image)) return 0;
    int written = 0;
    // Up to four files per program: stem "3-loop" gives 3-loop-s and 3-loop-s16 with statement
    // tables, 3-loop and 3-loop-16 without.
    for (bool statements : {true, false}) {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!build_object_image(image, statements, &data, &length)) continue;
        write_file(out / (stem + (statements ? "-s" : "")), data, length);
        ++written;
        uint8_t* old = nullptr;
        uint32_t old_length = 0;
        // The second layout is converted from the image just built, so data must stay allocated
        // until this is done. A failed conversion costs only this one file.
        if (object_image_to_16bit(data, length, &old, &old_length)) {
            write_file(out / (stem + (statements ? "-s16" : "-16")), old, old_length);
            std::free(old);
            ++written;
        }
        std::free(data);
    }
    program_image_free(&image);
    return written;
}

// Areas the engine wrote: empty, with records of every kind, with a drop.
void write_areas(const fs::path& out) {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/tamrin-seeds-XXXXXX";
    if (!mkdtemp(dir)) return;
    // The environment is redirected before the area is opened, and stays so for the rest of the
    // process.
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("ZENDRIK_REGISTRY_DIR", (std::string(dir) + "/registry").c_str(), 1);
    close_registration_area();
    const uint8_t user[kUserAreaBytes] = {9, 8, 7, 6, 5, 4, 3, 2};
    // Input layout of area_fuzz: mode, operation count, operations, area.
    auto snapshot = [&](const char* name, std::vector<uint8_t> ops) {
        std::string area = read_file(registration_area_path());
        // Mode 1 has the target reopen the area over the new file without cutting it to length.
        // Each operation takes two bytes, so ops must have even length: {0, 0, 1, 1} gives a count
        // of 2.
        std::vector<uint8_t> input = {1, uint8_t(ops.size() / 2)};
        input.insert(input.end(), ops.begin(), ops.end());
        input.insert(input.end(), area.begin(), area.end());
        write_file(out / name, input.data(), input.size());
    };
    open_registration_area();
    snapshot("empty", {0, 0, 1, 1});
    area_register("FUZZ", "MOD", "Proc", user, 0, REG_FUNCTION, 1, 2);
    area_register("SayHello", "dir/lib", "entry", user, 1, REG_SUBCOM, 1, 2);
    area_register("X", nullptr, "Exit", user, 0, REG_EXIT, 1, 2);
    // Read by the target as a look-up of FUZZ, a registration of "fuzz" (0x41: kind selector 1,
    // module 0, name 1) and a drop of SayHello.
    snapshot("records", {0, 0x80, 1, 0x41, 3, 0x02});
    area_drop("SayHello", "dir/lib.DLL", REG_SUBCOM);
    // Looks up the dropped name, registers it again, then queries the empty name.
    snapshot("dropped", {0, 0x42, 2, 0x42, 5, 0x03});
    close_registration_area();
    fs::remove_all(dir);
}

// The explicit length 5 keeps the zero bytes, and the separate literal stops a hex escape from
// absorbing the operand's first digit. The target maps operator byte 0 to kind 1; selector 0x13
// gives DIGITS 1 + 19 % 40 = 20, while 0xC8 0x10 takes the wide path: 1 + 51216 % 1000 = 217.
void write_arith(const fs::path& out) {
    // Operator, DIGITS selectors, FUZZ, FORM, then "left,right".
    const std::vector<std::string> inputs = {
        std::string("\x00\x09\x00\x00\x00", 5) + "1.5,2.25",
        std::string("\x01\x13\x00\x00\x01", 5) + "1E+999999999,-1e-999999999",
        std::string("\x02\xC8\x10\x05\x00", 5) + "123456789012345678901234567890,0.000000000000000001",
        std::string("\x03\x05\x00\x00\x00", 5) + "1,0",
        std::string("\x04\x08\x00\x02\x00", 5) + "-7.5,  2 ",
        std::string("\x05\x09\x00\x00\x00", 5) + "1E+20,3",
        std::string("\x06\x0F\x00\x00\x01", 5) + "2,-3",
        std::string("\x07\x09\x00\x00\x00", 5) + " - 12.30e-5,",
        std::string("\x08\x09\x00\x00\x00", 5) + "abc,1",
    };
    int k = 0;
    for (const auto& s : inputs) write_file(out / ("seed" + std::to_string(k++)), s.data(), s.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds SOURCE_DIR CORPUS_DIR\n");
        return 2;
    }
    fs::path root = argv[1], corpus = argv[2];
    for (const char* t : {"compile", "image", "area", "arith"}) fs::create_directories(corpus / t);
    set_message_sink(discard_line);

    // Held to the end, so that all compiling and area work below runs under the engine lock.
    EngineLockHold hold;
    int count = 0, images = 0;
    for (const fs::path& p : programs(root)) {
        std::string source = read_file(p);
        // The same limit as the compile target, which rejects longer inputs. Skipped files use up
        // no number.
        if (source.empty() || source.size() > 64 * 1024) continue;
        // The running number keeps programs with the same stem apart: a.rex and a.cmd become 0-a
        // and 1-a.
        std::string stem = std::to_string(count++) + "-" + p.stem().string();
        write_file(corpus / "compile" / stem, source.data(), source.size());
        images += write_images(source, corpus / "image", stem);
    }
    write_areas(corpus / "area");
    write_arith(corpus / "arith");
    std::printf("fuzz_seeds: %d programs, %d images\n", count, images);
    return 0;
}
