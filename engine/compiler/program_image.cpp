// The compiled program image: label and statement tables, the persistent forms
// of symbol and statement entries, rebasing and freeing.
#include "engine/compiler/program_image.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "engine/compiler/compiler_state.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"

namespace {

void put_u16(uint8_t* p, uint16_t x) {
    p[0] = uint8_t(x);
    p[1] = uint8_t(x >> 8);
}
// Built from single bytes, so the stored form depends on neither the host's byte order nor
// alignment: 0x12345678 becomes 78 56 34 12.
void put_u32(uint8_t* p, uint32_t x) {
    put_u16(p, uint16_t(x));
    put_u16(p + 2, uint16_t(x >> 16));
}
uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The high half is widened before the shift; shifted as a signed int, a half of 0x8000 or more
// would overflow.
uint32_t get_u32(const uint8_t* p) { return get_u16(p) | uint32_t(get_u16(p + 2)) << 16; }

}  // namespace

bool label_next(const ProgramImage& image, size_t* pos, LabelEntry* out) {
    size_t p = *pos;
    // The fixed header must fit before its length byte is read, and the name before it is viewed.
    // On either failure *pos and *out stay as they were.
    if (p + kLabelHeaderBytes > image.label_bytes) return false;
    const uint8_t* rec = image.labels + p;
    size_t length = rec[0];
    if (p + kLabelHeaderBytes + length > image.label_bytes) return false;
    out->offset = get_u32(rec + 1);
    // The view points into the packed table, so it lasts only until label_append moves or
    // program_image_free releases that table.
    out->name = {reinterpret_cast<const char*>(rec + kLabelHeaderBytes), length};
    *pos = p + kLabelHeaderBytes + length;
    return true;
}

bool label_find(const ProgramImage& image, std::string_view name, uint32_t* offset) {
    size_t pos = 0;
    LabelEntry label;
    while (label_next(image, &pos, &label)) {
        if (label.name == name) {
            *offset = label.offset;
            return true;
        }
    }
    return false;
}

void label_append(ProgramImage* image, std::string_view name, uint32_t offset) {
    uint32_t ignored;
    // The length is stored in one byte, so a longer name is dropped without a report. A duplicate
    // is dropped too, which keeps the first definition in force.
    if (name.size() > 255 || label_find(*image, name, &ignored)) return;
    size_t add = kLabelHeaderBytes + name.size();
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(image->labels, image->label_bytes + add));
    if (!grown) memory_full(5, 5);
    image->labels = grown;
    uint8_t* rec = grown + image->label_bytes;
    rec[0] = uint8_t(name.size());
    put_u32(rec + 1, offset);
    std::memcpy(rec + kLabelHeaderBytes, name.data(), name.size());
    image->label_bytes += uint32_t(add);
    ++image->label_count;
}

const StatementEntry* statement_at(const ProgramImage& image, uint32_t location) {
    if (image.statement_count == 0 || !image.statements) return nullptr;
    // Entries are in offset order; binary search for the last offset <= location.
    size_t lo = 0, hi = image.statement_count;
    // Besides answering for locations before the first clause, this sets up the search's
    // invariant: the entry at lo is at or before location.
    if (image.statements[0].offset > location) return nullptr;
    // With offsets 0, 10, 25 and location 12, (lo, hi) goes (0, 3), (1, 3), (1, 2), giving entry
    // 1. The terminator lies outside the range.
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (image.statements[mid].offset <= location)
            lo = mid;
        else
            hi = mid;
    }
    return &image.statements[lo];
}

void symbol_write(const SymbolEntry& s, uint32_t pool_offset, uint8_t out[kSymbolEntryBytes]) {
    value_write(&s.name, pool_offset, out);
    out[10] = s.kind;
    out[11] = 0;
    std::memset(out + 12, 0, 4);
    if (s.kind == SYM_COMPOUND) put_u16(out + 12, s.tail_literal);
}

void symbol_read(const uint8_t in[kSymbolEntryBytes], SymbolEntry* s, uint32_t* pool_offset) {
    value_read(in, &s->name, pool_offset);
    s->kind = in[10];
    s->cache_level = 0;
    // Other kinds were written with 0 here, which would read as literal index 0, so they get the
    // marker instead.
    s->tail_literal = s->kind == SYM_COMPOUND ? get_u16(in + 12) : kNoTailLiteral;
    s->cached = nullptr;
}

void statement_write(const StatementEntry& s, uint8_t out[kStatementEntryBytes]) {
    put_u16(out, s.first_line);
    put_u16(out + 2, s.last_line);
    put_u16(out + 4, s.start_column);
    put_u16(out + 6, s.end_column);
    put_u32(out + 8, s.offset);
    out[12] = s.kind;
}

void statement_read(const uint8_t in[kStatementEntryBytes], StatementEntry* s) {
    s->first_line = get_u16(in);
    s->last_line = get_u16(in + 2);
    s->start_column = get_u16(in + 4);
    s->end_column = get_u16(in + 6);
    s->offset = get_u32(in + 8);
    s->kind = in[12];
}

// Must run exactly once per image: a second pass would add the pool address to pointers that are
// already addresses.
void program_image_rebase(ProgramImage* image) {
    for (uint32_t i = 0; i < image->literal_count; ++i) {
        ValueDesc& v = image->literals[i];
        if (!(v.flags & VF_INT) && v.length > kInlineLength) {
            v.payload.text = image->literal_pool + reinterpret_cast<uintptr_t>(v.payload.text);
            // The text now belongs to the pool, so the value must not count as its owner.
            v.flags = uint8_t((v.flags & ~VF_OWNED) | VF_BORROWED);
        }
    }
    for (uint32_t i = 0; i < image->symbol_count; ++i) {
        ValueDesc& v = image->symbols[i].name;
        if (v.length > kInlineLength) {
            v.payload.text = image->symbol_pool + reinterpret_cast<uintptr_t>(v.payload.text);
            v.flags = uint8_t((v.flags & ~VF_OWNED) | VF_BORROWED);
        }
    }
}

namespace {

// Every table is one reservation of this size, so the storage of any table
// can serve the next one, whatever its kind and count.
constexpr size_t kTableReserveBytes = size_t(kMaxTableEntries + kTableSpare) * sizeof(SymbolEntry);
// A thread keeps the storage of its last tables for its next program (a
// server thread runs one per request): mapping and unmapping them each time
// would interrupt every processor running another thread of the process.
// Only this first part stays backed while kept; the rest is handed back to
// the kernel, which gives it back zeroed. On reuse only the entries the
// caller fills are cleared (a program's tables are mostly a few hundred
// bytes); every append into the spare entries writes its entry whole.
constexpr size_t kKeptTableBytes = 16 * 1024;
constexpr int kKeptTables = 2;  // a literal table and a symbol table

struct KeptTables {
    void* tables[kKeptTables] = {};
    int count = 0;
    ~KeptTables() {
        for (int i = 0; i < count; ++i) munmap(tables[i], kTableReserveBytes);
    }
};
thread_local KeptTables kept_tables;

}  // namespace

void* table_alloc(size_t count, size_t entry_size) {
    if (count * entry_size > kTableReserveBytes) return nullptr;  // counts are bounded below that
    if (kept_tables.count > 0) {
        void* p = kept_tables.tables[--kept_tables.count];
        size_t filled = (count >= kTableSpare ? count - kTableSpare : count) * entry_size;
        std::memset(p, 0, filled < kKeptTableBytes ? filled : kKeptTableBytes);
        return p;
    }
    void* p = mmap(nullptr, kTableReserveBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void table_free(void* table, size_t /*count*/, size_t /*entry_size*/) {
    if (!table) return;
    if (kept_tables.count < kKeptTables) {
        madvise(static_cast<char*>(table) + kKeptTableBytes, kTableReserveBytes - kKeptTableBytes,
                MADV_DONTNEED);
        kept_tables.tables[kept_tables.count++] = table;
        return;
    }
    munmap(table, kTableReserveBytes);
}

void program_image_free(ProgramImage* image) {
    if (!image) return;
    if (!image->block) {
        std::free(image->code);
        table_free(image->literals, image->literal_capacity, sizeof(ValueDesc));
        std::free(image->literal_pool);
        table_free(image->symbols, image->symbol_capacity, sizeof(SymbolEntry));
        std::free(image->symbol_pool);
        std::free(image->statements);
    }
    std::free(image->labels);
    std::free(image->block);
    *image = ProgramImage{};
}
