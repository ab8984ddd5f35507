// tamrin-dis: lists the byte code of a REXX program file, for people working
// on the compiler.
//
//   tamrin-dis [-c] [-T] [-t] FILE
//
// The listing is of the file's saved object code when it carries a usable
// image, else of its source text compiled as a run would compile it.
//   -c  compile the source even when object code is present
//   -T  compile with trace instructions
//   -t  also list the literal, symbol, label and statement tables
// Exit status: 0; 1 when the file cannot be read; 2 for a bad command line;
// the REXX error number when the source does not compile (the message is on
// standard error).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/disassembler.h"
#include "engine/compiler/object_code.h"
#include "engine/compiler/program_image.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFileStatus = 1;

const char kUsage[] = "usage: tamrin-dis [-c] [-T] [-t] FILE\n";

// The text of a long literal or symbol name, whose payload is its pool offset.
std::string_view pool_text(const ValueDesc& v, const char* pool) {
    if (v.length <= kInlineLength) return {v.payload.chars, v.length};
    return {pool + reinterpret_cast<uintptr_t>(v.payload.text), v.length};
}

void print_tables(const ProgramImage& im) {
    std::printf("\nliterals: %u\n", im.literal_count);
    for (uint32_t i = 0; i < im.literal_count; ++i) {
        const ValueDesc& v = im.literals[i];
        if (v.flags & VF_INT)
            std::printf("  #%-5u %d\n", i, v.payload.integer);
        else {
            std::string_view t = pool_text(v, im.literal_pool);
            std::printf("  #%-5u %u '", i, v.length);
            for (unsigned char c : t) {
                if (c >= 0x20 && c < 0x7F)
                    std::putchar(c);
                else
                    std::printf("\\x%02X", c);
            }
            std::printf("'\n");
        }
    }
    static const char* const kinds[] = {"?", "simple", "compound", "stem"};
    std::printf("symbols: %u\n", im.symbol_count);
    for (uint32_t i = 0; i < im.symbol_count; ++i) {
        const SymbolEntry& s = im.symbols[i];
        std::string_view name = pool_text(s.name, im.symbol_pool);
        std::printf("  $%-5u %.*s %s", i, int(name.size()), name.data(), kinds[s.kind <= 3 ? s.kind : 0]);
        if (s.kind == SYM_COMPOUND && s.tail_literal != kNoTailLiteral) std::printf(" tail #%u", s.tail_literal);
        std::printf("\n");
    }
    std::printf("labels: %u\n", im.label_count);
    size_t pos = 0;
    LabelEntry label;
    while (label_next(im, &pos, &label))
        std::printf("  %05u %.*s\n", label.offset, int(label.name.size()), label.name.data());
    std::printf("statements: %u\n", im.statement_count);
    for (uint32_t i = 0; i < im.statement_count; ++i) {
        const StatementEntry& s = im.statements[i];
        std::printf("  %05u lines %u-%u columns %u-%u kind %u\n", s.offset, s.first_line, s.last_line,
                    s.start_column, s.end_column, s.kind);
    }
}

// Loads the file's object code when it has a usable image.
bool load_saved(int fd, ProgramImage* image, uint32_t* size, uint16_t* version) {
    uint32_t offset = 0;
    if (find_object_in_file(fd, &offset, true) != OBJECT_FOUND) return false;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!load_object_from_file(fd, offset, &data, &length)) return false;
    bool ok = load_object_image(data, length, true, image);
    *size = length;
    *version = uint16_t(data[3] | data[4] << 8);
    std::free(data);
    return ok;
}

bool read_all(int fd, std::string* out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buf, size_t(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool force_compile = false, tables = false;
    CompileOptions options;
    options.statement_table = true;
    options.trace_code = false;
    int opt;
    while ((opt = getopt(argc, argv, "cTt")) != -1) {
        switch (opt) {
        case 'c': force_compile = true; break;
        case 'T': options.trace_code = true; break;
        case 't': tables = true; break;
        default: std::fputs(kUsage, stderr); return kUsageStatus;
        }
    }
    if (optind != argc - 1) {
        std::fputs(kUsage, stderr);
        return kUsageStatus;
    }
    const char* path = argv[optind];
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "tamrin-dis: cannot open %s: %s\n", path, std::strerror(errno));
        return kFileStatus;
    }

    ProgramImage image{};
    uint32_t size = 0;
    uint16_t version = 0;
    if (!force_compile && load_saved(fd, &image, &size, &version)) {
        std::printf("object code: %u bytes, version %u\n", size, version);
    } else {
        std::string source;
        if (lseek(fd, 0, SEEK_SET) != 0 || !read_all(fd, &source)) {
            std::fprintf(stderr, "tamrin-dis: cannot read %s: %s\n", path, std::strerror(errno));
            close(fd);
            return kFileStatus;
        }
        int error = compile_program(source.data(), source.size(), path, &image, options);
        if (error != 0) {
            close(fd);
            return error;
        }
        std::printf("compiled: %u lines, %u bytes of code\n", image.source_lines, image.code_length);
    }
    close(fd);
    std::fputs(disassemble(image).c_str(), stdout);
    if (tables) print_tables(image);
    program_image_free(&image);
    return 0;
}
