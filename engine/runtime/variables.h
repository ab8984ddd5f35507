// Variables: the per-level variable trees, the symbol cache that makes a
// repeated access of a simple variable or stem cost no search, compound-name
// derivation, assignment, fetch, DROP, PROCEDURE and EXPOSE with their list
// forms, name-based access for built-ins and the variable pool, and the walk
// behind the variable pool's next-variable request.
//
// Each Activation holds two roots: the simple-variable tree and the stem tree.
// Every stem node owns its tails, keyed by the derived tail (the text after
// the stem's period): tails that are whole numbers in plain form go to a slot
// array while they are dense (arrays a.1 .. a.n are the common case), all
// others to a hash table. A level without PROCEDURE shares its caller's trees:
// the roots travel down with the Activation copy made at a call and go back
// up in var_leave_level (and in var_procedure, for what the level did before
// PROCEDURE). Trees are height-balanced, ordered by key length first and then
// by the key bytes; nodes are never removed singly, only whole trees.
//
// An exposed variable is an alias node in the callee's tree standing for the
// caller's node. Aliases always point at a real node (never at another alias),
// and every function here resolves them, so callers only ever see real nodes.
//
// Symbol cache: SymbolEntry.cached / cache_level remember the real node a
// simple symbol or stem was last found at, and the level number then current.
// For a simple symbol the cached node is always a real node, so the
// interpreter may use it directly while cache_level equals the level (a stem's
// may later become an alias; lookups here resolve it).
// A cached node is used only while Activation::level equals cache_level.
// Level numbers start at 0 on the main level, are inherited by calls and grow
// by one at PROCEDURE. Replacing a cache entry from a lower level saves the old
// entry on the tree owner's restore list; leaving a PROCEDURE level restores
// them, so the caller's cached nodes are valid again and nothing points at
// freed nodes. Levels above kMaxCachedLevel are searched, never cached.
//
// Values: a variable owns its value's text. Fetches may hand out borrowed
// descriptors (VF_BORROWED) that stay valid until the variable changes; whoever
// holds one across a change of variables copies it first. Texts of <= 4
// characters and integer forms never allocate.
//
// NOVALUE is never raised here: fetches report "no value" and give the name
// the program sees (the derived name); the caller raises the condition.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/compiler/program_image.h"
#include "engine/compiler/value.h"
#include "engine/runtime/run_context.h"

// Names given as text (VALUE, SYMBOL, the DROP and EXPOSE lists, the variable
// pool) are symbols of at most 250 characters. A compound symbol of the
// program derives a name as long as a value may be.
constexpr uint32_t kMaxNameLength = 250;
constexpr uint32_t kMaxDerivedLength = kMaxTextLength;
constexpr uint32_t kMaxCachedLevel = 254;

// Variable node flags.
enum : uint8_t {
    VAR_ALIAS = 0x04,  // stands for `alias`, a node of a caller's tree
    VAR_STEM = 0x08,   // a node of the stem tree (owns `tails`)
    VAR_SHARED = 0x10, // a tail node in the tree that a tail slot also points to
    VAR_NUMBERED = 0x20,  // a tail node with room for `number`, the key of its stem's number index
};

struct StemTails;

// Tail nodes have only the leading fields they use, the rest is not even
// allocated: a tail in its stem's slot array is never in a tree or a hash
// chain, so its node ends before `left`; a node of the hash table ends
// before `tails`, or before `prefix` when it is VAR_NUMBERED. Only nodes of
// the trees have every field.
struct Variable {
    ValueDesc value;  // VF_ABSENT: no value (never assigned, or dropped)
    ValueDesc name;   // the key; its text lives behind the node and is never freed singly
    Variable* alias;  // VAR_ALIAS: the real node this one stands for
    uint8_t flags;
    uint8_t height;   // of the subtree rooted here (a leaf is 1)
    Variable* left;
    Variable* right;
    union {
        StemTails* tails;  // stems: the tails, made with the first one
        uint64_t number;   // VAR_NUMBERED tails: the key of the number index once entered there
    };
    uint64_t prefix;  // the name's first 8 bytes, big-endian: a fast first comparison
};

// A block of storage for tail nodes.
struct TailChunk {
    TailChunk* next;
    size_t size;  // bytes, this header included
};

// The tails of one stem: a slot array for dense whole-number tails (slot i
// holds tail "i") and a hash table for all others. A hashed node's `left`
// chains it in its bucket and `right` links the hashed nodes in the order
// they were made: the walk's cursor, stable while the table grows, since
// tails are never removed singly.
// Beside them, the number index finds the tails of two or three parts that
// are whole numbers (a.i.j, cell.r.c) by the numbers themselves, with no
// text made: it only remembers nodes of the hash table, so whatever it
// lacks is found there.
struct StemTails {
    Variable** slots;
    uint32_t slot_count;
    uint32_t numeric_hashed;  // whole-number tails in the table that no slot shares yet
    Variable** buckets;
    uint32_t bucket_count;  // a power of two, or 0 before the first hashed tail
    uint32_t hashed;        // nodes in the table
    Variable* first;        // the hashed nodes in the order made ...
    Variable* last;         // ... and the newest
    Variable* recent;       // the hashed node found or made last
    TailChunk* chunks;  // storage of all the stem's tail nodes
    char* free_at;
    size_t free_bytes;
    Variable** numbers;     // open addressing, linear probes; null: free
    uint32_t number_count;  // entries in use
    uint8_t number_shift;   // 64 - log2 of the index's size; 0 before the first entry
};

// A saved symbol-cache entry (restore list of a tree owner).
struct CacheSave {
    CacheSave* next;
    SymbolEntry* symbol;
    Variable* node;
    uint8_t level;
    bool in_node;  // stored inside a variable node of the same tree owner, freed with it
};

// ---- Access by symbol index (the interpreter's path) ----------------------

// The value of a symbol. True: *out is the value, borrowed (VF_BORROWED when
// its text is long) or, without `borrow`, an own copy. False: the variable has
// no value (for a compound symbol: neither the tail nor its stem has one) and
// *out is the name the program sees, the derived name in upper case (an own
// copy, or borrowed from the symbol table).
bool var_fetch(Activation* a, ProgramImage& image, uint16_t symbol, ValueDesc* out, bool borrow);

// Assigns *value. Its storage passes to the variable: an owned text is taken
// as it is, any other long text (borrowed, literal pool) is copied; the caller
// must not free *value afterwards. An absent value assigns the empty string.
// Assigning a stem sets the default of all its tails and discards the tails
// (an exposed tail has the variable it stands for set to no value).
void var_assign(Activation* a, ProgramImage& image, uint16_t symbol, ValueDesc* value);
void var_assign_int(Activation* a, ProgramImage& image, uint16_t symbol, int32_t n);
// Assigns a copy of text, reusing the variable's own storage when it fits.
void var_assign_text(Activation* a, ProgramImage& image, uint16_t symbol, const char* text,
                     uint32_t length);

// DROP: the variable has no value afterwards; dropping a stem drops its tails.
void var_drop(Activation* a, ProgramImage& image, uint16_t symbol);

// UPPER: upper-cases the value in place. False when it has no value; *name is
// then what var_fetch would give (for NOVALUE).
bool var_upper(Activation* a, ProgramImage& image, uint16_t symbol, ValueDesc* name);

// The real node of a symbol, created (without value) when `create`, else null
// when missing. For a compound symbol the tail node (its stem node is made
// first). Nodes stay valid until their level ends or, for tails, until their
// stem is assigned or dropped.
Variable* var_lookup(Activation* a, ProgramImage& image, uint16_t symbol, bool create);

// PROCEDURE on level a: error 17 when the level already ran one. Hands the
// level's (possibly grown) shared trees back to its caller, then starts empty
// trees, sets LEVEL_PROCEDURE and increments the level number.
void var_procedure(Activation* a);

// EXPOSE after PROCEDURE: the current level's node for the symbol becomes an
// alias of the caller's node (both made when missing; a compound symbol's stem
// nodes first). No caller level: internal error 8. Derived name too long:
// error 30.
void var_expose(Activation* a, ProgramImage& image, uint16_t symbol);

// DROP (name) and EXPOSE (name) after the caller has fetched the name's value
// (raising NOVALUE itself and using the name when it had none; for EXPOSE it
// has already exposed the name). Each space-delimited word of `words` must be
// a symbol (1 to 250 symbol or digit characters; letters are upper-cased),
// else error 20; it is then derived and dropped or exposed.
enum VarListMode : uint8_t {
    VAR_LIST_DROP = 1,
    VAR_LIST_EXPOSE = 2,
};
void var_list(Activation* a, std::string_view words, VarListMode mode);

// Ends a routine level's use of its trees; call it for every level that
// leave_routine removes (the main level included, at the end of a run). After
// PROCEDURE: frees the level's trees and restores the symbol caches saved on
// it. Otherwise: hands the roots and the restore list back to a->caller.
void var_leave_level(Activation* a);

// Forgets the symbols [first, end) of the image (INTERPRET appended them and
// its block has ended, so their entries are about to be cleared and reused):
// no restore list of level a or of its callers writes into them afterwards.
void var_forget_symbols(Activation* a, const SymbolEntry* first, const SymbolEntry* end);

// Clears every symbol's cache entry: for an image that outlives the run whose
// variables its caches point at (a run starts with clear caches).
void var_reset_caches(ProgramImage& image);

// ---- Access by name (built-ins, variable pool) ----------------------------

enum NameKind : uint8_t {
    NAME_SIMPLE = 1,
    NAME_COMPOUND = 2,
    NAME_STEM = 3,
    NAME_INVALID = 5,
};

// A name ready for lookup: the stem part is text[0 .. stem_length) including
// its period (0 for a simple name), the tail follows it.
// Names up to kInlineNameBytes - 1 characters live in the record itself,
// longer ones in storage of its own.
constexpr uint32_t kInlineNameBytes = kMaxNameLength + 1;
struct DerivedName {
    uint8_t kind = NAME_INVALID;  // NameKind
    uint32_t length = 0;
    uint32_t stem_length = 0;
    char* text = inline_text;  // NUL-terminated for convenience
    char inline_text[kInlineNameBytes];
    std::unique_ptr<char[]> long_text;

    DerivedName() = default;
    DerivedName(const DerivedName&) = delete;
    DerivedName& operator=(const DerivedName&) = delete;
    // Room for n characters and the NUL; the text so far is kept.
    void reserve(uint32_t n) {
        if (n < kInlineNameBytes || (long_text && n < long_capacity)) return;
        uint32_t capacity = n + 1 > 2 * long_capacity ? n + 1 : 2 * long_capacity;
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), text, length);
        long_text = std::move(grown);
        long_capacity = capacity;
        text = long_text.get();
    }
    uint32_t long_capacity = 0;
};

// Kind of a name by its periods alone: none simple, only the last a stem,
// else compound. Empty or longer than 250: NAME_INVALID.
uint8_t name_kind(const char* name, size_t length);

// Whether text is a symbolic name: 1 to 250 symbol or digit characters, either
// case.
bool name_is_symbolic(const char* name, size_t length);

// Symbolic form: upper-cases the name and replaces each tail part that does
// not start with a digit by the value of that simple variable of level a (when
// it has one). Returns the kind; NAME_INVALID (not a symbolic name, or longer
// than 250 after substitution) leaves *out unusable. Traces ">C>" with
// intermediate tracing when a part was substituted.
uint8_t derive_name(Activation* a, const char* name, size_t length, DerivedName* out);

// Direct form (variable pool codes 0 to 2): 1 to 250 characters, not starting
// with a digit or a period, upper-case symbol characters up to the first
// period; the tail is taken exactly as written. NAME_INVALID otherwise.
uint8_t direct_name(const char* name, size_t length, DerivedName* out);

// As var_fetch, for a derived name (compound: the stem's value when the tail
// has none; no value at all: *out = the name).
bool var_get_by_name(Activation* a, const DerivedName& name, ValueDesc* out, bool borrow);
// Assigns a copy of text (NAME_STEM: the stem's default, tails discarded).
void var_set_by_name(Activation* a, const DerivedName& name, const char* text, uint32_t length);
void var_drop_by_name(Activation* a, const DerivedName& name);

// ---- Walking the variables of a level (variable pool, next variable) ------

// The walk remembers the last name returned rather than a node, so it stays
// safe whatever happens to the trees between two steps: it then simply
// continues after that name in key order.
struct VarWalk {
    uint8_t phase;  // 0 not started, 1 simple variables, 2 stems, 3 finished
    bool in_tails;      // phase 2: the stem's own value has been returned
    bool tail_started;  // `tail` holds the last tail returned (it may be empty)
    std::string key;   // last simple name, or the current stem
    std::string tail;  // last tail returned of the current stem
};

void var_walk_reset(VarWalk* w);
// The next variable with a value of level a: *name gets its whole name (the
// stem name followed by the tail for a compound variable) and *value the value,
// borrowed. False when none is left; the walk is then reset.
bool var_walk_next(VarWalk* w, Activation* a, DerivedName* name, ValueDesc* value);

// ---- Tracing --------------------------------------------------------------

// Trace bits that ask for intermediate values and for results.
constexpr uint8_t kTraceIntermediates = 0x10;
constexpr uint8_t kTraceResults = 0x02;

// Writes a traced value line ("       >C>   \"...\""); installed by the tracing
// module. Null: nothing is traced.
using TraceValueHook = void (*)(Activation* a, const char* tag, const char* text, uint32_t length);
extern TraceValueHook trace_value_hook;
