// Byte-code listing: walks the code by the descriptor table and prints each
// instruction with its operands resolved against the image's tables.
//
// The listing is made for images the engine built itself, but it never reads
// outside the code, the tables or the pools: an out-of-range index prints as
// "<bad>", so a listing can also be taken of a half-built image.
#include "engine/compiler/disassembler.h"

#include <cstdio>
#include <map>
#include <string_view>

#include "engine/builtins/builtin_table.h"
#include "engine/compiler/bytecode.h"
#include "engine/compiler/program_image.h"

namespace {

// The text of a long literal or symbol name. Between compilation and the start
// of a run the payload holds the text's pool offset; after program_image_rebase
// it holds an address inside the pool; during compilation it may point to the
// value heap.
std::string_view entry_text(const ValueDesc& v, const char* pool, uint32_t pool_size) {
    // A short text lives in the descriptor itself, so the returned view points into v and is good
    // only as long as that table entry stays in place.
    if (v.length <= kInlineLength) return {v.payload.chars, v.length};
    uintptr_t p = reinterpret_cast<uintptr_t>(v.payload.text);
    uintptr_t base = reinterpret_cast<uintptr_t>(pool);
    // The address form is tried first. Subtracting from pool_size only after p - base is known not
    // to exceed it keeps the unsigned arithmetic from wrapping.
    if (pool && p >= base && p - base <= pool_size && v.length <= pool_size - (p - base))
        return {v.payload.text, v.length};
    // With a pool of 100 bytes, offset 90 and length 10 pass; length 11 does not and falls
    // through.
    if (p <= pool_size && v.length <= pool_size - p) return {pool + p, v.length};
    // Pool sizes are 32-bit, so a larger value cannot be an offset.
    if (p > 0xFFFFFFFFu) return {v.payload.text, v.length};  // a heap text
    return "<bad>";
}

// The form is chosen for the whole text: a single byte outside 0x20 to 0x7E turns all of it into
// hexadecimal, so the bytes 01 00 print as '01 00'x. An empty text counts as printable and gives
// ''.
void append_quoted(std::string* out, std::string_view text) {
    bool printable = true;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) printable = false;
    // Exactly enough for a blank, two hexadecimal digits and the terminator.
    char buf[4];
    if (!printable) {
        // Templates and tail descriptors are binary literals: show their bytes.
        out->push_back('\'');
        for (size_t i = 0; i < text.size(); ++i) {
            // Without the cast a byte such as FF could be sign-extended and print as FFFFFFFF.
            std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", static_cast<unsigned char>(text[i]));
            out->append(buf);
        }
        out->append("'x");
        return;
    }
    out->push_back('\'');
    for (char c : text) {
        // An embedded quote is doubled, so it's prints as 'it''s'.
        if (c == '\'') out->push_back('\'');
        out->push_back(c);
    }
    out->push_back('\'');
}

void append_literal(std::string* out, const ProgramImage& image, uint32_t index) {
    char buf[32];
    // The index goes out before the range check, so a bad operand still shows its number, as in
    // "#7 <bad>".
    std::snprintf(buf, sizeof buf, "#%u ", index);
    out->append(buf);
    if (index >= image.literal_count || !image.literals) {
        out->append("<bad>");
        return;
    }
    const ValueDesc& v = image.literals[index];
    // An integer form keeps its number in the payload, so entry_text must not see it: it would
    // take those bytes for characters or a pool offset.
    if (v.flags & VF_INT) {
        std::snprintf(buf, sizeof buf, "%d", v.payload.integer);
        out->append(buf);
    } else {
        append_quoted(out, entry_text(v, image.literal_pool, image.literal_pool_size));
    }
}

void append_symbol(std::string* out, const ProgramImage& image, uint32_t index) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%u ", index);
    out->append(buf);
    if (index >= image.symbol_count || !image.symbols)
        out->append("<bad>");
    else
        out->append(entry_text(image.symbols[index].name, image.symbol_pool, image.symbol_pool_size));
}

using LabelMap = std::map<uint32_t, std::string_view>;

void append_target(std::string* out, const LabelMap& labels, uint32_t target) {
    char buf[16];
    // The target is only looked up, never used to read code, so an offset beyond the code prints
    // as a plain number without a name.
    std::snprintf(buf, sizeof buf, "-> %05u", target);
    out->append(buf);
    auto it = labels.find(target);
    if (it != labels.end()) {
        out->push_back(' ');
        out->append(it->second);
    }
}

// Maps code offsets to label names. The map holds views, so the names must outlive it, and emplace
// keeps the first label when several share an offset.
LabelMap label_map(const ProgramImage& image) {
    LabelMap labels;
    size_t pos = 0;
    LabelEntry label;
    while (label_next(image, &pos, &label)) labels.emplace(label.offset, label.name);
    return labels;
}

// The caller must ensure that code is present and offset lies inside it. Every path moves *next
// forward by at least one, which is what ends the loop in disassemble.
std::string one_instruction(const ProgramImage& image, const LabelMap& labels, uint32_t offset,
                            uint32_t* next) {
    const uint8_t* code = image.code;
    std::string line;
    char buf[48];
    uint8_t op = code[offset];
    uint32_t length = opcode_valid(op) ? kOpcodeInfo[op].length : 0;
    if (length == 0 || length > image.code_length - offset) {
        std::snprintf(buf, sizeof buf, "%05u  ?? %02X", offset, op);
        *next = offset + 1;
        return buf;
    }
    const OpcodeInfo& info = kOpcodeInfo[op];
    // Padding the name lines up the operands; the blanks it leaves behind an instruction without
    // operands are trimmed at the end.
    std::snprintf(buf, sizeof buf, "%05u  %-15s", offset, info.name);
    line = buf;
    // The length check above covers the operand bytes too, so the cases below read without further
    // checks. This relies on each descriptor's length matching its operand form.
    const uint8_t* p = code + offset + 1;
    switch (info.operands) {
    case OPS_NONE:
        break;
    case OPS_LITERAL:
    case OPS_TEMPLATE:
        append_literal(&line, image, read_u16(p));
        break;
    case OPS_SYMBOL:
        append_symbol(&line, image, read_u16(p));
        break;
    case OPS_ERROR:
        std::snprintf(buf, sizeof buf, "%u", read_u16(p));
        line += buf;
        break;
    case OPS_TARGET:
    case OPS_LABEL:
        append_target(&line, labels, read_u24_exact(p));
        break;
    case OPS_ARGC_LABEL:
        std::snprintf(buf, sizeof buf, "%u ", p[0]);
        line += buf;
        append_target(&line, labels, read_u24_exact(p + 1));
        break;
    case OPS_ARGC_LITERAL:
        std::snprintf(buf, sizeof buf, "%u ", p[0]);
        line += buf;
        append_literal(&line, image, read_u24_exact(p + 1));
        break;
    case OPS_ARGC_BUILTIN: {
        uint32_t number = read_u24_exact(p + 1);
        const BuiltinEntry* bif = builtin_entry(int(number));
        // The number is printed even when the table has no entry or no name for it.
        std::snprintf(buf, sizeof buf, "%u bif %u %s", p[0], number, bif && bif->name ? bif->name : "<bad>");
        line += buf;
        break;
    }
    case OPS_COND_MODE_LABEL:
        std::snprintf(buf, sizeof buf, "%u %u ", p[0], p[1]);
        line += buf;
        append_target(&line, labels, read_u24_exact(p + 2));
        break;
    case OPS_COND_MODE:
        std::snprintf(buf, sizeof buf, "%u %u", p[0], p[1]);
        line += buf;
        break;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    *next = offset + length;
    return line;
}

}  // namespace

// Builds the label map anew on each call, so listing a whole image is cheaper through disassemble.
// At or past the end it returns an empty string.
std::string disassemble_one(const ProgramImage& image, uint32_t offset, uint32_t* next) {
    if (!image.code || offset >= image.code_length) {
        *next = offset + 1;
        return {};
    }
    return one_instruction(image, label_map(image), offset, next);
}

std::string disassemble(const ProgramImage& image) {
    std::string out;
    if (!image.code) return out;
    LabelMap labels = label_map(image);
    // Instructions start at offset 1, as valid_code in object_code.cpp also assumes; byte 0 is not
    // listed.
    for (uint32_t offset = 1; offset < image.code_length;) {
        // A label gets its own line only if the walk stops at its offset; one inside an
        // instruction shows up only beside targets.
        auto it = labels.find(offset);
        if (it != labels.end()) {
            out.append(it->second);
            out.append(":\n");
        }
        // The offset is passed by value and overwritten through the pointer, which is the loop's
        // only step.
        out += one_instruction(image, labels, offset, &offset);
        out.push_back('\n');
    }
    return out;
}
