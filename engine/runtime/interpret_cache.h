// The compiled INTERPRET texts of one run, kept for their next use: a loop
// usually interprets a handful of distinct texts again and again, and each
// compiles to the same code every time.
//
// What a compilation gives depends on the text, the compile options, the
// first line number (when statement tables are made) and the image's tables
// and labels as they stand. Labels are fixed for a run. The tables are the
// program's own entries followed by those that the INTERPRET blocks active
// at the time have appended; every such state of the tables has a number
// (`tables`): 0 for the program's own, a new number whenever a block that
// appends entries opens. Blocks open and end in nesting order, so the state
// number is a stack the blocks keep. An entry is found only under the state
// it was compiled in, where every index its code uses means what it meant;
// its own appended literals and symbols are copied back into the tables at
// the same indices when it is used again.
//
// A text that fails to compile keeps its error number and raises it on every
// use; running out of storage (error 5) is never kept. A text is kept on its
// second use, so a stream of texts interpreted once each (`interpret 'v'i
// '= 0'`) compiles each once and displaces nothing. The cache is bounded by
// entries and bytes; the least recently used entry not in use goes first,
// and an entry that active blocks are running is never dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/compiler_state.h"
#include "engine/compiler/program_image.h"

// Bounds of one run's cache.
constexpr uint32_t kInterpretCacheEntries = 64;          // texts kept
constexpr size_t kInterpretCacheBytes = 1024 * 1024;     // their texts, code and tables together
constexpr size_t kMaxCachedInterpretBytes = kInterpretCacheBytes / 16;  // a larger one is not kept
constexpr uint32_t kInterpretCacheBuckets = 128;         // hash chains (a power of two)
// Texts remembered as seen once: sets of four, so that texts alternating
// in a loop do not push each other out (a power of two of sets).
constexpr uint32_t kInterpretSeenWays = 4;
constexpr uint32_t kInterpretSeenSets = 256;

struct InterpretKey {
    std::string_view text;
    uint64_t tables;      // the state of the tables
    uint32_t first_line;  // 0 without statement tables
    uint8_t options;      // the compile options as bits
    uint64_t hash;
};

struct CachedInterpret {
    // The key.
    char* text;  // general storage; also the text that trace lines show
    uint32_t text_length;
    uint64_t tables;
    uint32_t first_line;
    uint8_t options;
    uint64_t hash;

    // The compilation.
    int error;               // nonzero: the text does not compile
    InterpretCode code;      // owned
    uint32_t literal_base;   // the image's counts it was compiled at
    uint32_t symbol_base;
    uint32_t literal_count;  // entries it appended
    uint32_t symbol_count;
    ValueDesc* literals;     // copies of those entries, owning their long texts
    SymbolEntry* symbols;
    uint64_t tables_after;   // the state of the tables while it runs

    uint32_t users;     // active blocks running it
    uint64_t last_use;  // the cache's clock at its last use
    size_t bytes;       // what it holds
    int32_t next;       // the next entry in its hash chain, or -1
};

struct InterpretCache {
    CachedInterpret* slots[kInterpretCacheEntries];  // null: free
    int32_t buckets[kInterpretCacheBuckets];         // first entry of each chain, or -1
    uint64_t seen[kInterpretSeenSets][kInterpretSeenWays];  // hashes of texts seen once (0: none)
    uint8_t seen_next[kInterpretSeenSets];           // the way each set replaces next
    uint32_t entries;
    size_t bytes;
    uint64_t clock;
    uint64_t tables;       // the state of the tables now
    uint64_t last_tables;  // the last state number given
    ImageIndex* index;     // index sets of the program's own entries; made at the first INTERPRET
};

// A new, empty cache (general storage; error 5 when there is none).
InterpretCache* interpret_cache_create();
// Releases every entry, in use or not (the run is over), and the cache.
void interpret_cache_destroy(InterpretCache* cache);

// The index sets of the program's own literals and symbols, made on the first call
// while no INTERPRET block is active (`at_base`); null before then.
const ImageIndex* interpret_cache_index(InterpretCache* cache, const ProgramImage& image, bool at_base);

InterpretKey interpret_key(const InterpretCache& cache, std::string_view text, uint32_t first_line,
                           const CompileOptions& options);

// The entry for the key, marked as used now, or null. On a miss, *keep says
// whether the text was seen before, so that its compilation should be kept.
CachedInterpret* interpret_cache_find(InterpretCache* cache, const InterpretKey& key,
                                      const ProgramImage& image, bool* keep);

// Keeps a compilation made under `key` at the given table counts: on success
// (error 0) the code in *code and the entries the compilation appended to the
// image's tables. Returns the entry, which then owns the code (*code is
// emptied) and the appended entries' long texts; or null when it is not kept
// (too large, every entry in use), leaving everything with the caller.
CachedInterpret* interpret_cache_store(InterpretCache* cache, const InterpretKey& key, int error,
                                       InterpretCode* code, const ProgramImage& image,
                                       uint32_t literal_base, uint32_t symbol_base);

// Copies an entry's appended literals and symbols back into the image's
// tables, whose counts are its bases.
void interpret_cache_restore(const CachedInterpret& entry, ProgramImage* image);
