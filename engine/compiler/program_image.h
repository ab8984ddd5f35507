// The compiled program image: byte code, the literal and symbol tables with
// their text pools, the label table and the statement table.
//
// During compilation each literal's and symbol's long text lives in the value
// heap; when compilation ends the texts are packed into the pools and each long
// text's pointer holds its pool offset; when a run starts the offsets are
// rebased to addresses (program_image_rebase). Texts of <= 4 characters stay
// inline throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/compiler/value.h"

enum SymbolKind : uint8_t {
    SYM_SIMPLE = 1,
    SYM_COMPOUND = 2,  // holds a period that is not its last character
    SYM_STEM = 3,      // ends with its only period
};

struct Variable;  // a variable node of the run-time variable trees

constexpr size_t kSymbolEntryBytes = 16;
constexpr uint16_t kNoTailLiteral = 0xFFFF;  // compound symbol of more than 10 parts
constexpr int kMaxTailParts = 10;
constexpr uint8_t kTailPartVariable = 3;
constexpr uint8_t kTailPartConstant = 2;

struct SymbolEntry {
    ValueDesc name;       // the symbol's text (upper case); flags as a value's
    uint8_t kind;         // SymbolKind
    uint8_t cache_level;  // level at which `cached` was found (run time only)
    uint16_t tail_literal;  // compound symbols: literal index of the tail descriptor
    Variable* cached;     // simple symbols and stems: variable found at cache_level
};

// A label record in the packed label table: u8 name length, u32 byte-code
// offset, then the name's characters. Labels appear in order of first
// definition.
constexpr size_t kLabelHeaderBytes = 5;

struct LabelEntry {
    std::string_view name;
    uint32_t offset;
};

constexpr size_t kStatementEntryBytes = 13;
constexpr uint32_t kStatementEnd = 0x7FFFFFFF;  // offset of the terminating entry

struct StatementEntry {
    uint16_t first_line;
    uint16_t last_line;
    uint16_t start_column;
    uint16_t end_column;
    uint32_t offset;  // byte-code offset of the clause's first instruction
    uint8_t kind;     // clause kind
};

// Spare table entries so INTERPRET can append literals and symbols in place:
// the INTERPRET blocks active at one time may add this many of each (error 5
// beyond). The spare part of a table is zero storage never touched until
// used, so the bound costs address space, not memory.
constexpr uint32_t kTableSpare = 16'384;

// Storage for a literal or symbol table of count entries, the last
// kTableSpare of them spare: the entries before the spare ones are zeroed; a
// spare entry may hold what an earlier table of the thread left there, so an
// append writes its entry whole. It is
// mapped directly, so the spare part stays untouched address space: a large
// calloc served from memory the allocator reuses would clear all of it, on
// every program a long-lived host (a web server's thread) runs; a thread
// keeps the storage of its last tables for its next program. Null when no
// storage is left. table_free takes the same count and entry size.
void* table_alloc(size_t count, size_t entry_size);
void table_free(void* table, size_t count, size_t entry_size);

// The tables and the code live in general storage (engine_alloc) unless the
// image was loaded as one block.
struct ProgramImage {
    void* block;  // the memory block holding the whole image (object code), else null
    uint8_t* code;
    uint32_t code_length;

    uint32_t literal_count;
    ValueDesc* literals;
    uint32_t literal_pool_size;
    char* literal_pool;

    uint32_t symbol_count;
    SymbolEntry* symbols;
    uint32_t symbol_pool_size;
    char* symbol_pool;

    uint32_t label_count;
    uint32_t label_bytes;
    uint8_t* labels;

    uint32_t literal_capacity;  // literal_count + kTableSpare
    uint32_t symbol_capacity;   // symbol_count + kTableSpare

    StatementEntry* statements;  // statement_count entries plus a terminator
    uint32_t statement_count;    // 0: no statement table

    uint32_t source_lines;
    uint8_t flags;        // run flags the image was compiled with (0x80: trace instructions)
    uint8_t block_parts;  // which tables live inside `block` and are not freed singly
};

// Label table walking. `pos` is a byte position in the packed table; returns
// false at the end or when a record would run past it.
bool label_next(const ProgramImage& image, size_t* pos, LabelEntry* out);
// First definition of name (exact, already upper case), or false.
bool label_find(const ProgramImage& image, std::string_view name, uint32_t* offset);
// Appends a label unless the name is already defined. Names are at most 255
// bytes. The table grows in general storage.
void label_append(ProgramImage* image, std::string_view name, uint32_t offset);

// The statement entry of a location: the last entry whose offset <= location.
const StatementEntry* statement_at(const ProgramImage& image, uint32_t location);

// Persistent forms, little-endian, written and read field by field. A symbol's
// long name is written as its pool offset (given) and read back with the
// offset returned for rebasing; run-time fields are written as 0.
void symbol_write(const SymbolEntry& s, uint32_t pool_offset, uint8_t out[kSymbolEntryBytes]);
void symbol_read(const uint8_t in[kSymbolEntryBytes], SymbolEntry* s, uint32_t* pool_offset);
void statement_write(const StatementEntry& s, uint8_t out[kStatementEntryBytes]);
void statement_read(const uint8_t in[kStatementEntryBytes], StatementEntry* s);

// Turns every long literal and symbol text's pool offset into an address.
void program_image_rebase(ProgramImage* image);
// Frees what the image owns (not the parts inside `block`).
void program_image_free(ProgramImage* image);
