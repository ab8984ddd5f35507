// The interpreter loop. One loop, one switch over the opcodes; operands are
// read straight from the code. Instructions inside a clause (pushes, loop
// set-up, operators) go straight on to the next instruction; the others pass
// through the clause boundary, where the halt check point, the delivery of
// pending CALL ON conditions and clause tracing happen.
//
// Errors unwind as RexxError and condition transfers as ConditionTransfer;
// both are caught once per resumption in interpret(), never per instruction.
// ctx->location always holds the offset of the instruction being executed, so
// an error anywhere reports the right clause.
//
// Value stack: grows downward from stack_memory + kValueStackSlots; a push
// that would reach stack_low is error 39, so all slots but one are usable. Values
// pushed from variables are borrowed; every place where the variable could
// change before the value is used (calls, loop registers, PARSE, lists)
// makes its own copy first.
#include "engine/runtime/interpreter.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>

#include "engine/builtins/arithmetic.h"
#include "engine/builtins/builtin_table.h"
#include "engine/compiler/bytecode.h"
#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/conditions.h"
#include "engine/runtime/host_services.h"
#include "engine/runtime/interpret_cache.h"
#include "engine/runtime/parse.h"
#include "engine/runtime/trace.h"
#include "engine/runtime/variables.h"

// An active INTERPRET: its code, where to resume, and what to restore.
struct InterpretBlock {
    InterpretBlock* enclosing;
    InterpretCode code;               // the block's own, or its cache entry's
    CachedInterpret* cached;          // the cache entry it runs, which owns code, text and entries
    uint64_t tables_before;           // the cache's table state before the block opened
    uint32_t resume_location;
    const StatementEntry* statement;  // the current statement at the INTERPRET
    uint32_t literal_count;           // the image's counts before compilation
    uint32_t symbol_count;
    uint8_t state;                    // kBlockFromDebugInput
    char* text;                       // the interpreted text, for trace lines (general storage)
    uint32_t text_length;
    uint32_t first_line;              // the number its statement table gives the text's first line
    uint32_t do_depth;                // the level's DO depth when the block began
};

namespace {

constexpr uint8_t kBlockFromDebugInput = 0x40;
constexpr uint16_t kSymbolRC = 0;
constexpr uint16_t kSymbolResult = 1;
constexpr uint16_t kSymbolSigl = 2;
constexpr uint8_t kOptionNewcom = 0x01;  // Activation::option_bits
constexpr int kLoopFrameSlots = 5;
constexpr uint32_t kMaxEnvironmentName = 250;
constexpr int32_t kMaxDigits = 1'000'000;
constexpr const char* kSourceSystem = "UNIX";

const StatementEntry kNoStatement = {0, 0, 0, 0, 0, 0};

thread_local RunContext* running = nullptr;
// Routine level records kept for the next calls: calls in a loop, and a
// recursion up to this depth, then allocate none. All are freed when the run
// ends. Likewise one INTERPRET block record.
constexpr uint32_t kSpareLevels = 32;
thread_local Activation* spare_levels[kSpareLevels];
thread_local uint32_t spare_count = 0;
thread_local InterpretBlock* spare_block = nullptr;
// A block's copy of a short interpreted text takes a buffer of this size,
// and one such buffer is kept for the next block: a loop interpreting new
// texts then allocates none for them.
constexpr uint32_t kShortInterpretText = 256;
thread_local char* spare_text = nullptr;

char* take_text_buffer(uint32_t length) {
    if (length > kShortInterpretText) return static_cast<char*>(engine_alloc(length));
    if (char* t = spare_text) {
        spare_text = nullptr;
        return t;
    }
    return static_cast<char*>(engine_alloc(kShortInterpretText));
}

// Releases a buffer take_text_buffer gave for `length` bytes.
void release_text_buffer(char* text, uint32_t length) {
    if (length <= kShortInterpretText && !spare_text) spare_text = text;
    else engine_free(text);
}

// ---- the value stack ---------------------------------------------------------

inline void push(RunContext* ctx, const ValueDesc& v) {
    ValueDesc* slot = ctx->stack_top - 1;
    if (slot <= ctx->stack_low) raise_error(39);
    *slot = v;
    ctx->stack_top = slot;
}

inline ValueDesc pop(RunContext* ctx) { return *ctx->stack_top++; }

// An integer value built in registers: written to its slot as one whole
// descriptor, which later whole-descriptor loads read without a stall.
inline ValueDesc int_value(int32_t n) {
    ValueDesc v;
    v.length = 0;
    v.flags = VF_INT | VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
    v.spare = 0;
    v.payload.text = nullptr;
    v.payload.integer = n;
    return v;
}

// A borrowed view of a variable's value, as value_borrow gives it. Worked
// on the descriptor's first eight bytes as one word (length, flags, spare):
// the owned bit, where set, moves to the borrowed bit's place, with no test
// and no assembling of the descriptor from its fields.
inline ValueDesc borrowed(const ValueDesc& v) {
    static_assert(sizeof(ValueDesc) == 16 && offsetof(ValueDesc, flags) == 4 &&
                  offsetof(ValueDesc, payload) == 8);
    static_assert(VF_BORROWED == VF_OWNED << 2);
    constexpr uint64_t kOwnedBit = uint64_t(VF_OWNED) << 32;
    uint64_t head, payload;
    std::memcpy(&head, &v, sizeof head);
    std::memcpy(&payload, reinterpret_cast<const char*>(&v) + 8, sizeof payload);
    uint64_t owned = head & kOwnedBit;
    head = (head ^ owned) | (owned << 2);
    ValueDesc b;
    std::memcpy(&b, &head, sizeof head);
    std::memcpy(reinterpret_cast<char*>(&b) + 8, &payload, sizeof payload);
    return b;
}

inline void release_value(ValueDesc* v) {
    if (v->flags & VF_OWNED) value_free(v);
}

// The truth value of a comparison result or another logical value.
inline bool logical_of(const ValueDesc* v) {
    if ((v->flags & VF_INT) && uint32_t(v->payload.integer) <= 1) return v->payload.integer != 0;
    return value_as_logical(v);
}

inline void drop_top(RunContext* ctx) {
    release_value(ctx->stack_top);
    ++ctx->stack_top;
}

// Pushes a text as a new owned value.
void push_text(RunContext* ctx, std::string_view text) {
    ValueDesc v;
    value_set(text.data(), uint32_t(text.size()), &v, true);
    push(ctx, v);
}

// Every borrowed value of the current frame gets its own copy: a callee may
// change the variables they point into.
void own_frame_values(RunContext* ctx) {
    for (ValueDesc* v = ctx->stack_top; v < ctx->current->stack_at_entry; ++v)
        if (v->flags & VF_BORROWED) value_own(v);
}

// Text of a value for SAY, commands and names; an absent value is empty.
std::string_view text_of(ValueDesc* v) {
    // Never a null pointer, even for no value: copies of it use memcpy.
    if (v->is_absent()) return std::string_view("", 0);
    value_text(v);
    return v->view();
}

// ---- the active code -----------------------------------------------------------

inline const uint8_t* active_code(RunContext* ctx) {
    InterpretBlock* b = ctx->current->interprets;
    return b ? b->code.code : ctx->image->code;
}

// ---- levels --------------------------------------------------------------------

// Routine levels and INTERPRET blocks live in storage, not on the C stack, so
// only these bounds keep a runaway recursion from taking all memory. A level
// costs its record (about 300 bytes) and what it holds on the value stack, a
// block its code and text. Both bounds are far beyond any real program and
// keep those records to a few megabytes.
constexpr uint32_t kMaxCallDepth = 10'000;
constexpr uint32_t kMaxInterpretDepth = 10'000;  // per run, all levels together
constexpr int kErrorControlStackFull = 11;

}  // namespace

// A routine level as a copy of its caller; arguments are the top argc values.
Activation* enter_routine(RunContext* ctx, InvocationType type, uint32_t argc) {
    if (ctx->call_depth >= kMaxCallDepth) raise_error(kErrorControlStackFull);
    Activation* caller = ctx->current;
    Activation* a = spare_count ? spare_levels[--spare_count]
                                : static_cast<Activation*>(engine_alloc(sizeof(Activation)));
    *a = *caller;
    a->caller = caller;
    a->pending_signal = nullptr;
    a->invocation = type;
    a->level_bits &= uint8_t(~(LEVEL_PROCEDURE | LEVEL_INTERPRET | LEVEL_DISCARD_RESULT));
    a->do_depth = 0;
    a->interprets = nullptr;
    a->statement = nullptr;
    // The caller's pause and its current clause's trace marks stay with it.
    a->state_bits &= uint8_t(~(TSTATE_DEBUG_INPUT | TSTATE_PAUSE_DUE | TSTATE_TRACED | TSTATE_SUPPRESSED));
    a->traced_statement = nullptr;
    a->elapsed_started = false;  // each routine level has its own elapsed clock
    // The environments are the caller's until this level changes them: the
    // caller cannot change its own before this level has ended.
    a->address_current = value_borrow(&caller->address_current);
    a->address_previous = value_borrow(&caller->address_previous);
    value_copy(&caller->condition_description, &a->condition_description);
    a->argc = argc;
    a->args = ctx->stack_top;
    a->stack_at_entry = ctx->stack_top;
    ctx->current = a;
    ++ctx->call_depth;
    return a;
}

namespace {

// Whether s is an entry of the statement table `table` of `count` entries.
bool in_table(const StatementEntry* s, const StatementEntry* table, uint32_t count) {
    auto p = reinterpret_cast<uintptr_t>(s), t = reinterpret_cast<uintptr_t>(table);
    return table && p >= t && p < t + count * sizeof(StatementEntry);
}

void free_block(RunContext* ctx, InterpretBlock* b) {
    ProgramImage* image = ctx->image;
    if (b->symbol_count < image->symbol_count)
        var_forget_symbols(ctx->current, image->symbols + b->symbol_count, image->symbols + image->symbol_count);
    // A cache entry keeps the long texts of the entries it appended.
    bool own_texts = !b->cached;
    for (uint32_t i = b->literal_count; i < image->literal_count; ++i) {
        ValueDesc& lit = image->literals[i];
        if (own_texts && !(lit.flags & VF_INT) && lit.length > kInlineLength) value_release(lit.payload.text);
        lit = NullValue;
    }
    for (uint32_t i = b->symbol_count; i < image->symbol_count; ++i) {
        SymbolEntry& sym = image->symbols[i];
        if (own_texts && sym.name.length > kInlineLength) value_release(sym.name.payload.text);
        sym = SymbolEntry{};
    }
    image->literal_count = b->literal_count;
    image->symbol_count = b->symbol_count;
    ctx->interpret_cache->tables = b->tables_before;
    if (b->cached) {
        --b->cached->users;
    } else {
        interpret_code_free(&b->code);
        if (b->text) release_text_buffer(b->text, b->text_length);
    }
    if (spare_block) engine_free(spare_block);
    spare_block = b;
}

// Ends the innermost INTERPRET block of the current level; returns its
// resume location.
uint32_t end_interpret(RunContext* ctx) {
    Activation* a = ctx->current;
    InterpretBlock* b = a->interprets;
    uint32_t resume = b->resume_location;
    a->interprets = b->enclosing;
    a->statement = b->statement;
    // A traced clause of the block is, from outside, the INTERPRET clause.
    if (in_table(a->traced_statement, b->code.statements, b->code.statement_count))
        a->traced_statement = b->statement;
    if (b->state & kBlockFromDebugInput) {
        a->state_bits &= uint8_t(~TSTATE_DEBUG_INPUT);
        a->level_bits &= uint8_t(~LEVEL_INTERPRET);
    }
    if (!a->interprets) a->level_bits &= uint8_t(~LEVEL_INTERPRET);
    if (ctx->interpret_depth) --ctx->interpret_depth;
    free_block(ctx, b);
    return resume;
}

void loop_restore(RunContext* ctx);

// ---- loop registers ------------------------------------------------------------

void loop_reset(LoopRegisters& r) {
    r.step = IntOne;
    value_int(-1, &r.for_count);
    value_int(14, &r.compare);
    r.limit = NullValue;
    r.control = NullValue;
}

// Saves the registers as five stack values (step deepest, control on top).
void loop_save(RunContext* ctx) {
    if (ctx->stack_top - kLoopFrameSlots <= ctx->stack_low) raise_error(39);
    LoopRegisters& r = ctx->loop;
    ValueDesc* p = ctx->stack_top;
    *--p = r.step;
    *--p = r.for_count;
    *--p = r.compare;
    *--p = r.limit;
    *--p = r.control;
    ctx->stack_top = p;
    loop_reset(r);
    ++ctx->current->do_depth;
}

void loop_restore(RunContext* ctx) {
    Activation* a = ctx->current;
    if (a->do_depth == 0) raise_error(10);
    // The frames lie exactly below the level's entry, with nothing above them
    // when a loop ends: anything else is code the compiler did not write.
    if (a->stack_at_entry - ctx->stack_top != ptrdiff_t(kLoopFrameSlots) * a->do_depth)
        internal_error(6);
    LoopRegisters& r = ctx->loop;
    value_free(&r.step);
    value_free(&r.limit);
    ValueDesc* p = ctx->stack_top;
    r.control = *p++;
    r.limit = *p++;
    r.compare = *p++;
    r.for_count = *p++;
    r.step = *p++;
    ctx->stack_top = p;
    --a->do_depth;
}

// ---- arithmetic ----------------------------------------------------------------

inline NumericSettings numeric_of(const Activation* a) {
    return NumericSettings{a->digits, a->fuzz, a->form};
}

constexpr int64_t kIntMax = 999'999'999;  // widest magnitude the integer fast paths produce

constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000,
                                    100'000'000, 1'000'000'000};

inline int64_t magnitude(int32_t x) { return x < 0 ? -int64_t(x) : int64_t(x); }

// Whether x has at most p significant digits, so that arithmetic at
// precision p keeps it exact (any 32-bit value has at most 10).
inline bool fits_digits(int32_t x, int32_t p) {
    if (p >= 10) return true;
    if (p <= 0) return false;
    return magnitude(x) < kPowersOfTen[p];
}

// Whether integers x and y compare numerically as machine integers: numbers
// compare at DIGITS - FUZZ significant digits, exact for both when each fits.
inline bool exact_compare(const Activation* a, int32_t x, int32_t y) {
    int32_t p = a->digits - a->fuzz;
    if (p >= 10) return true;
    if (p <= 0) return false;
    int64_t bound = kPowersOfTen[p];
    return magnitude(x) < bound && magnitude(y) < bound;
}

// Binary operators with the integer fast path: both operands in integer form,
// at least 9 digits of precision and a result that still fits 9 digits.
void binary_op(RunContext* ctx, uint8_t kind) {
    ValueDesc* rhs = ctx->stack_top;
    ValueDesc* lhs = rhs + 1;
    Activation* a = ctx->current;
    if ((lhs->flags & rhs->flags & VF_INT) && a->digits >= 9) {
        int64_t x = lhs->payload.integer, y = rhs->payload.integer, r;
        bool done = true;
        switch (kind) {
        case 1: r = x + y; break;
        case 2: r = x - y; break;
        case 3: r = x * y; break;
        case 5: if (y == 0) { done = false; break; } r = x / y; break;
        case 6: if (y == 0) { done = false; break; } r = x % y; break;
        default: done = false; r = 0; break;
        }
        if (done && r >= -kIntMax && r <= kIntMax) {
            *lhs = int_value(int32_t(r));
            ++ctx->stack_top;
            return;
        }
    }
    // Classified here, where they are first used as numbers, the operands
    // can take the arithmetic's fast paths.
    value_classify_once(lhs);
    value_classify_once(rhs);
    // An operand owning its text is a result within this expression ((b + c) *
    // d): the result may take its block, as it is read in full first.
    ValueDesc* spent = (lhs->flags & VF_OWNED) ? lhs : (rhs->flags & VF_OWNED) ? rhs : nullptr;
    ValueDesc result;
    arith_op_into(kind, lhs, rhs, &result, numeric_of(a), spent);
    value_free(rhs);
    value_free(lhs);
    *lhs = result;
    ++ctx->stack_top;
}

// An integer form may hold any 32-bit value; only nine-digit ones keep their
// form here (a wider one is rounded as the decimal path rounds it, and the
// smallest has no 32-bit negation).
void prefix_op(RunContext* ctx, uint8_t kind) {
    ValueDesc* v = ctx->stack_top;
    Activation* a = ctx->current;
    if ((v->flags & VF_INT) && a->digits >= 9 && v->payload.integer >= -kIntMax &&
        v->payload.integer <= kIntMax) {
        int32_t x = v->payload.integer;
        if (kind == 8) return;
        if (kind == 9) { *v = int_value(-x); return; }
        if (kind == 10) { *v = int_value(x < 0 ? -x : x); return; }
    }
    value_classify_once(v);
    ValueDesc result;
    arith_op(kind, v, nullptr, &result, numeric_of(a));
    value_free(v);
    *v = result;
}

inline bool known_not_number(const ValueDesc* v) {
    return (v->flags & (VF_CLASSIFIED | VF_NUMBER)) == VF_CLASSIFIED;
}

// The truth of comparison `kind` for the cases that need no arithmetic: two
// integer forms that compare exactly, and the equality of two texts once one
// is known not to be a number. -1 for every other case.
[[gnu::always_inline]] inline int quick_truth(const Activation* a, uint8_t kind, const ValueDesc* l, const ValueDesc* r) {
    if (l->flags & r->flags & VF_INT) {
        int32_t x = l->payload.integer, y = r->payload.integer;
        if (kind >= 12 && kind <= 17) {
            if (!exact_compare(a, x, y)) return -1;
            switch (kind) {
            case 12: return x == y;
            case 13: return x != y;
            case 14: return x > y;
            case 15: return x < y;
            case 16: return x >= y;
            default: return x <= y;
            }
        }
        if (kind == 26) return x == y;
        if (kind == 27) return x != y;
        return -1;
    }
    if ((l->flags | r->flags) & (VF_INT | VF_ABSENT)) return -1;
    if (kind == 26 || kind == 27) {
        bool same = l->length == r->length && std::memcmp(l->data(), r->data(), l->length) == 0;
        return same == (kind == 26);
    }
    if ((kind == 12 || kind == 13) && (known_not_number(l) || known_not_number(r))) {
        // Texts that start with different characters, neither of them a
        // blank, differ: the usual miss of a WHEN comparing a word with each
        // of several literals in turn.
        if (l->length && r->length) {
            char x = l->data()[0], y = r->data()[0];
            if (x != y && x != ' ' && x != '\t' && y != ' ' && y != '\t') return kind == 13;
        }
        return text_equal_normal(l->view(), r->view()) == (kind == 12);
    }
    return -1;
}

// Comparisons: the cases quick_truth settles first, everything else through
// the arithmetic module.
void compare_op(RunContext* ctx, uint8_t kind) {
    ValueDesc* rhs = ctx->stack_top;
    ValueDesc* lhs = rhs + 1;
    Activation* a = ctx->current;
    // Only the non-strict kinds compare numbers; a concatenation result meets
    // its classification here.
    if (kind >= 12 && kind <= 17) {
        value_classify_once(lhs);
        value_classify_once(rhs);
    }
    int truth = quick_truth(a, kind, lhs, rhs);
    if (truth < 0) truth = arith_compare(kind, lhs, rhs, numeric_of(a)) ? 1 : 0;
    release_value(rhs);
    release_value(lhs);
    *lhs = int_value(truth);
    ++ctx->stack_top;
}

void logical_op(RunContext* ctx, uint8_t op) {
    ValueDesc* rhs = ctx->stack_top;
    ValueDesc* lhs = rhs + 1;
    bool x = value_as_logical(lhs), y = value_as_logical(rhs);
    bool r = op == OP_AND ? (x && y) : op == OP_OR ? (x || y) : (x != y);
    value_free(rhs);
    value_free(lhs);
    *lhs = r ? IntOne : IntZero;
    ++ctx->stack_top;
}

// A simple symbol's node straight from the symbol cache while its entry is
// valid at this level (such a node is always real), else null.
inline Variable* cached_simple(const Activation* a, const SymbolEntry& s) {
    return s.kind == SYM_SIMPLE && s.cache_level == a->level ? s.cached : nullptr;
}

// The text of a concatenation's operand; an integer form is written into buf
// (at least 12 bytes).
inline std::string_view piece_of(const ValueDesc* v, char* buf) {
    // Empty, but at the descriptor's own bytes: write_piece may copy a word.
    if (v->flags & VF_ABSENT) return std::string_view(v->payload.chars, 0);
    if (v->flags & VF_INT) return value_text_into(v, buf);
    return v->view();
}

// Writes the right operand's text `r` at p, with `room` bytes free there. A
// short piece from the descriptor itself or from buf is copied as 8 whole
// bytes (both hold that many): no call for the common short pieces.
inline void write_piece(char* p, size_t room, const ValueDesc* v, std::string_view r) {
    constexpr size_t kWord = sizeof v->payload;
    if (r.size() <= kWord && room >= kWord && ((v->flags & VF_INT) || v->length <= kInlineLength))
        std::memcpy(p, r.data(), kWord);
    else
        std::memcpy(p, r.data(), r.size());
}

// Room a chain's finished result may keep behind its text, beyond a quarter
// of its length: more is given back, since the result may be kept.
constexpr size_t kChainSlack = 64;

// Concatenation. A left operand that is an owned temporary (the result of an
// earlier concatenation of the same chain, a function result) is appended to
// in place when its storage has room: the slot owns it alone, so nobody else
// sees its bytes change. `grow` asks for room to spare behind a new result,
// which is about to be appended to again (the chain goes on, or the result
// goes back into the variable its left operand came from).
//
// The result is left unclassified: most concatenations are never used as
// numbers, and whatever uses one as a number classifies it then.
void concat_op(RunContext* ctx, bool blank, bool grow = false) {
    ValueDesc* rhs = ctx->stack_top;
    ValueDesc* lhs = rhs + 1;
    char lbuf[12], rbuf[12];
    // An absent operand (an omitted argument in hand-made code) is empty.
    std::string_view r = piece_of(rhs, rbuf);
    if (lhs->flags & VF_OWNED) {
        uint32_t length = text_length_add(text_length_add(lhs->length, blank ? 1 : 0), uint32_t(r.size()));
        size_t room = value_capacity(lhs->payload.text);
        if (length <= kMaxTextLength && length <= room) {
            char* p = lhs->payload.text + lhs->length;
            if (blank) *p++ = ' ';
            write_piece(p, room - (p - lhs->payload.text), rhs, r);
            lhs->length = length;
            lhs->flags = VF_OWNED;  // drops a number's binary form and its classification
            // The end of a chain: a result that may be kept in a variable
            // gives back most of the room it was given.
            if (!grow && room > length + length / 4 + kChainSlack)
                lhs->payload.text = static_cast<char*>(value_realloc(lhs->payload.text, length));
            release_value(rhs);
            ++ctx->stack_top;
            return;
        }
    }
    std::string_view l = piece_of(lhs, lbuf);
    uint32_t length = text_length_add(text_length_add(uint32_t(l.size()), blank ? 1 : 0),
                                      uint32_t(r.size()));
    ValueDesc out;
    char* p;
    size_t room;  // what the new storage holds: the pieces are written as write_piece can
    if (grow && length > kInlineLength && length <= kMaxTextLength / 2) {
        p = value_new(length * 2, &out);
        out.length = length;
        room = size_t(length) * 2;
    } else {
        p = value_new(length, &out);
        room = length <= kInlineLength ? sizeof out.payload : length;
    }
    char* start = p;
    write_piece(p, room, lhs, l);
    p += l.size();
    if (blank) *p++ = ' ';
    write_piece(p, room - size_t(p - start), rhs, r);
    out.spare = lhs->spare & VS_APPENDED;
    release_value(rhs);
    release_value(lhs);
    *lhs = out;
    ++ctx->stack_top;
}

// A concatenation whose result goes back into variable `sym` (`v = v || x`,
// and each step of `v = v || a || b`): when the left operand holds v's own
// text -- v's current value, or what the steps before wrote behind it -- and
// v's storage has room, the right operand is written behind it there. The
// result is then a borrowed view of v's storage, longer than v's value; v
// itself keeps its length until the assignment that ends the chain sets the
// new one. Bytes of v's value are never changed, so a borrowed copy of the
// old value still reads right, and a chain that ends otherwise (an error, a
// condition) leaves v as it was. Anything that could change v while the view
// is on the stack (a call, VALUE) makes its own copy of the view first, as it
// does of every borrowed value.
//
// Returns v's node when the append was done (the view is on top of the
// stack), else null with nothing done; *pattern then says whether the left
// operand held v's text, only without the room.
Variable* append_to_variable(RunContext* ctx, uint16_t sym, bool blank, bool* pattern) {
    ValueDesc* rhs = ctx->stack_top;
    ValueDesc* lhs = rhs + 1;
    *pattern = false;
    // A number text with its binary form behind it has no room to grow into.
    if ((lhs->flags & (VF_BORROWED | VF_SHORT)) != VF_BORROWED || lhs->length <= kInlineLength ||
        rhs->is_absent())
        return nullptr;
    Activation* a = ctx->current;
    SymbolEntry& s = ctx->image->symbols[sym];
    // Assigning a stem sets every element too: never a mere new length.
    if (s.kind == SYM_STEM) return nullptr;
    Variable* node = cached_simple(a, s);
    if (!node) node = var_lookup(a, *ctx->image, sym, false);
    if (!node || (node->value.flags & (VF_OWNED | VF_SHORT)) != VF_OWNED ||
        node->value.payload.text != lhs->payload.text || node->value.length > lhs->length)
        return nullptr;
    *pattern = true;
    char rbuf[12];
    std::string_view r = piece_of(rhs, rbuf);
    uint32_t length = text_length_add(text_length_add(lhs->length, blank ? 1 : 0), uint32_t(r.size()));
    size_t room = value_capacity(lhs->payload.text);
    if (length > kMaxTextLength || length > room) return nullptr;
    char* p = lhs->payload.text + lhs->length;
    if (blank) *p++ = ' ';
    write_piece(p, room - (p - lhs->payload.text), rhs, r);
    lhs->length = length;
    lhs->flags = VF_BORROWED;
    release_value(rhs);
    ++ctx->stack_top;
    return node;
}

// Room a first append may leave behind v's new text, beyond an eighth of
// its length.
constexpr size_t kFirstAppendSlack = 16;

// The new value of v that a chain built in new storage: the room behind it is
// kept when v has been appended to before, the loop of appends going on;
// else it is given back (v may well be appended to only once, as a record
// is: the next append grows it), and v is marked as appended to.
[[gnu::noinline, gnu::cold]] void settle_append(ValueDesc* v) {
    if (!(v->flags & VF_OWNED) || (v->spare & VS_APPENDED)) return;
    uint32_t length = v->length;
    if (value_capacity(v->payload.text) > length + length / 8 + kFirstAppendSlack)
        v->payload.text = static_cast<char*>(value_realloc(v->payload.text, length));
    v->spare |= VS_APPENDED;
}

// Ends a chain appended in place: v's value becomes the view on top of the
// stack (its own storage, now longer), which is popped.
inline void commit_append(RunContext* ctx, Variable* node) {
    node->value.length = ctx->stack_top->length;
    node->value.flags &= uint8_t(~(VF_CLASSIFIED | VF_WHOLE | VF_NUMBER));
    ++ctx->stack_top;
}

// The real node of a loop's control variable: straight from the symbol cache
// when it is valid for this level, else through the variables module.
inline Variable* control_node(RunContext* ctx, uint16_t sym) {
    Activation* a = ctx->current;
    if (Variable* n = cached_simple(a, ctx->image->symbols[sym])) return n;
    return var_lookup(a, *ctx->image, sym, false);
}

// Assigns the value on top of the stack to a cached simple variable when it
// needs no copy: an integer form, an inline text or an owned text (whose
// storage passes to the variable). The value keeps its classification or its
// lack of one (a concatenation's result is classified when first used as a
// number). False: the caller assigns through the variables module.
inline bool assign_cached(Activation* a, SymbolEntry& s, ValueDesc* v) {
    Variable* n = cached_simple(a, s);
    if (!n) return false;
    uint8_t f = v->flags;
    if (f & (VF_ABSENT | VF_BORROWED)) return false;
    if (!(f & (VF_INT | VF_OWNED)) && v->length > kInlineLength) return false;
    if (n->value.flags & VF_OWNED) value_free(&n->value);
    n->value = *v;
    return true;
}

// `x = l op r` (the operator at loc) where x is a cached simple variable
// holding an owned text, or `v.t = v.t op y` with y one push: the result may
// be written into x's storage, so a number updated in a loop keeps its block
// instead of freeing one and taking another each time, and a compound's node
// is found once instead of twice. Only the operands can see x's text at this
// point (the borrowed copies a clause makes are its expression's, and calls
// copy those of their frame), and they are read before the result is
// written. False: nothing done.
bool arith_assign(RunContext* ctx, uint8_t kind, uint16_t sym, const uint8_t* code, uint32_t loc) {
    Activation* a = ctx->current;
    ValueDesc* rhs = ctx->stack_top;
    ValueDesc* lhs = rhs + 1;
    SymbolEntry& s = ctx->image->symbols[sym];
    Variable* x = cached_simple(a, s);
    if (!x) {
        // Looked up only where the left operand was pushed from the target
        // itself, and taken only when it still shows the target's text.
        constexpr uint32_t kTwoPushes = 6;
        if (s.kind != SYM_COMPOUND || !(lhs->flags & VF_BORROWED) || loc < kTwoPushes ||
            code[loc - kTwoPushes] != OP_PUSH_VAR || read_u16(code + loc - kTwoPushes + 1) != sym)
            return false;
        x = var_lookup(a, *ctx->image, sym, false);
        if (!x || x->value.payload.text != lhs->payload.text) return false;
    }
    if (!(x->value.flags & VF_OWNED)) return false;
    ValueDesc result;
    arith_op_into(kind, lhs, rhs, &result, numeric_of(a), &x->value);
    value_free(rhs);
    value_free(lhs);
    if (x->value.flags & VF_OWNED) value_free(&x->value);
    x->value = result;
    ctx->stack_top += 2;
    return true;
}

// "x = y + z" (or -, *) in one step, where y is the simple variable whose
// PUSH_VAR is at loc and holds the integer yv, z a literal or a cached simple
// variable in integer form, and x a cached simple variable: PUSH_VAR y,
// PUSH_LIT or PUSH_VAR z, ADD, SUB or MUL, the TRACE_RESULT of code compiled
// for tracing while results are not traced, ASSIGN x. The result is what the
// instructions give by their integer fast paths. Gives the length of the
// instructions done, or 0 to leave them to run. Each opcode is read only once
// the one before it has been seen, and no instruction but the last is without
// a successor, so no byte past the end of the code is read.
inline uint32_t integer_assignment(RunContext* ctx, const uint8_t* code, uint32_t loc, int32_t yv) {
    const uint8_t* p = code + loc + 3;
    // The opcodes first: most integer pushes are not the pattern.
    if (p[0] != OP_PUSH_LIT && p[0] != OP_PUSH_VAR) return 0;
    uint8_t op = p[3];
    if (op != OP_ADD && op != OP_SUB && op != OP_MUL) return 0;
    // The two pushes it stands for need two free slots (else error 39).
    if (ctx->stack_top - 2 <= ctx->stack_low) return 0;
    ProgramImage& image = *ctx->image;
    const Activation* a = ctx->current;
    const ValueDesc* z;
    if (p[0] == OP_PUSH_LIT) {
        z = &image.literals[read_u16(p + 1)];
    } else {
        Variable* m = cached_simple(a, image.symbols[read_u16(p + 1)]);
        if (!m) return 0;
        z = &m->value;
    }
    if ((z->flags & (VF_INT | VF_ABSENT)) != VF_INT || a->digits < 9) return 0;
    p += 4;
    if (*p == OP_TRACE_RESULT) {
        if ((a->trace_bits & (kTraceResults | kTraceIntermediates)) && trace_value_hook) return 0;
        ++p;
    }
    if (*p != OP_ASSIGN) return 0;
    Variable* x = cached_simple(a, image.symbols[read_u16(p + 1)]);
    if (!x) return 0;
    int64_t y = yv, w = z->payload.integer;
    int64_t r = op == OP_ADD ? y + w : op == OP_SUB ? y - w : y * w;
    if (r < -kIntMax || r > kIntMax) return 0;
    if (x->value.flags & VF_OWNED) value_free(&x->value);
    x->value = int_value(int32_t(r));
    return uint32_t(p + 3 - (code + loc));
}

// `IF v op x THEN` and `WHEN v op x` where x is a literal or a simple
// variable: the comparison and the jump taken straight from the variables,
// with nothing pushed. Returns the location the jump gives, 0 when the
// pattern or a quick truth is not there.
[[gnu::noinline]] uint32_t compare_and_jump(RunContext* ctx, const uint8_t* code, uint32_t loc, const ValueDesc* lhs) {
    const uint8_t* p = code + loc + 3;
    uint8_t op = p[3];
    if (op < OP_EQ || op > OP_STRICT_GE) return 0;
    const Activation* a = ctx->current;
    // The result marker of the clause's expression: nothing to show unless
    // results are traced.
    const uint8_t* j = p + 4;
    if (*j == OP_TRACE_RESULT) {
        if ((a->trace_bits & (kTraceResults | kTraceIntermediates)) && trace_value_hook) return 0;
        ++j;
    }
    uint8_t jump = *j;
    if (jump != OP_JUMP_FALSE && jump != OP_JUMP_TRUE) return 0;
    // The two pushes it stands for need two free slots (else error 39).
    if (ctx->stack_top - 2 <= ctx->stack_low) return 0;
    ProgramImage& image = *ctx->image;
    const ValueDesc* rhs;
    if (p[0] == OP_PUSH_LIT) {
        rhs = &image.literals[read_u16(p + 1)];
    } else if (p[0] == OP_PUSH_VAR) {
        Variable* m = cached_simple(a, image.symbols[read_u16(p + 1)]);
        if (!m || (m->value.flags & VF_ABSENT)) return 0;
        rhs = &m->value;
    } else {
        return 0;
    }
    int truth = quick_truth(a, kOpcodeInfo[op].kind, lhs, rhs);
    if (truth < 0) return 0;
    if (bool(truth) == (jump == OP_JUMP_TRUE)) return read_u24(j + 1);
    return uint32_t(j + 4 - code);
}

// Control := control + step, with the integer fast path.
void loop_step(RunContext* ctx) {
    LoopRegisters& r = ctx->loop;
    if (r.control.is_absent()) return;
    Activation* a = ctx->current;
    uint16_t sym = uint16_t(r.control.payload.integer);
    // Fast path: an integer control variable is stepped in place.
    if ((r.step.flags & VF_INT) && a->digits >= 9) {
        Variable* node = control_node(ctx, sym);
        if (node && (node->value.flags & VF_INT)) {
            int64_t sum = int64_t(node->value.payload.integer) + r.step.payload.integer;
            if (sum >= -kIntMax && sum <= kIntMax) {
                node->value = int_value(int32_t(sum));
                return;
            }
        }
    }
    ValueDesc value;
    if (!var_fetch(a, *ctx->image, sym, &value, true)) {
        ValueDesc name = value;
        raise_condition(ctx, COND_NOVALUE, &name);
        value_free(&name);
        raise_error(41);
    }
    if ((value.flags & r.step.flags & VF_INT) && a->digits >= 9) {
        int64_t sum = int64_t(value.payload.integer) + r.step.payload.integer;
        if (sum >= -kIntMax && sum <= kIntMax) {
            var_assign_int(a, *ctx->image, sym, int32_t(sum));
            return;
        }
    }
    ValueDesc sum;
    arith_op(1, &value, &r.step, &sum, numeric_of(a));
    var_assign(a, *ctx->image, sym, &sum);
}

// Whether the loop's control variable has passed its limit.
bool loop_past_limit(RunContext* ctx) {
    LoopRegisters& r = ctx->loop;
    if (r.control.is_absent() || r.limit.is_absent()) return false;
    Activation* a = ctx->current;
    uint8_t kind = uint8_t(r.compare.payload.integer);
    if (r.limit.flags & VF_INT) {
        Variable* node = control_node(ctx, uint16_t(r.control.payload.integer));
        if (node && (node->value.flags & VF_INT) &&
            exact_compare(a, node->value.payload.integer, r.limit.payload.integer))
            return kind == 14 ? node->value.payload.integer > r.limit.payload.integer
                              : node->value.payload.integer < r.limit.payload.integer;
    }
    ValueDesc value;
    if (!var_fetch(a, *ctx->image, uint16_t(r.control.payload.integer), &value, true)) {
        ValueDesc name = value;
        raise_condition(ctx, COND_NOVALUE, &name);
        value_free(&name);
        raise_error(41);
    }
    if ((value.flags & r.limit.flags & VF_INT) && exact_compare(a, value.payload.integer, r.limit.payload.integer))
        return kind == 14 ? value.payload.integer > r.limit.payload.integer
                          : value.payload.integer < r.limit.payload.integer;
    return arith_compare(kind, &value, &r.limit, numeric_of(a));
}

// The step and the test of a pass of a loop together, for the common loops:
// no control variable (DO n, DO WHILE, DO FOREVER), or an integer control
// variable with an integer step and an integer limit or none (DO i = 1 TO n).
// The variable is found once, stepped in place and compared with the limit,
// in the order of loop_step and the test: step, FOR count, limit. Gives 1 for
// another pass, 0 when the loop ends, -1 when neither case holds; then
// nothing has changed and the general step and test run.
inline int loop_next_pass(RunContext* ctx) {
    LoopRegisters& r = ctx->loop;
    Activation* a = ctx->current;
    if (a->do_depth == 0) return -1;  // the test raises the error
    Variable* node = nullptr;
    int32_t stepped = 0;
    bool limited = false;
    if (!r.control.is_absent()) {
        if (!(r.step.flags & VF_INT) || a->digits < 9) return -1;
        limited = !r.limit.is_absent();
        if (limited && !(r.limit.flags & VF_INT)) return -1;
        node = control_node(ctx, uint16_t(r.control.payload.integer));
        if (!node || !(node->value.flags & VF_INT)) return -1;
        int64_t sum = int64_t(node->value.payload.integer) + r.step.payload.integer;
        if (sum < -kIntMax || sum > kIntMax) return -1;
        stepped = int32_t(sum);
        // At DIGITS 9 or more without FUZZ a nine-digit limit compares
        // exactly with the stepped value (nine digits, tested above).
        int32_t limit = r.limit.payload.integer;
        if (limited && !(a->fuzz == 0 && limit >= -kIntMax && limit <= kIntMax) &&
            !exact_compare(a, stepped, limit))
            return -1;
        node->value = int_value(stepped);
    }
    ValueDesc& f = r.for_count;
    if (f.payload.integer >= 0) {
        if (f.payload.integer < 1) return 0;
        --f.payload.integer;
    }
    if (!limited) return 1;
    return r.compare.payload.integer == 14 ? stepped <= r.limit.payload.integer
                                           : stepped >= r.limit.payload.integer;
}

// A loop register value: a number in its normalised form (pop + 0), kept as
// the register's own copy.
void normalise_number(RunContext* ctx, ValueDesc* v) {
    if ((v->flags & VF_INT) && fits_digits(v->payload.integer, ctx->current->digits)) return;
    ValueDesc out;
    arith_op(1, v, &IntZero, &out, numeric_of(ctx->current));
    value_free(v);
    *v = out;
    value_own(v);
}

// ---- routines, results, special variables ----------------------------------------

void assign_rc(RunContext* ctx, ValueDesc* rc) { var_assign(ctx->current, *ctx->image, kSymbolRC, rc); }

void trace_tagged(Activation* a, const char* tag, ValueDesc* v) {
    if (!trace_value_hook || v->is_absent()) return;
    char buf[12];
    std::string_view t = value_text_into(v, buf);
    trace_value_hook(a, tag, t.data(), uint32_t(t.size()));
}

inline bool tracing_intermediates(const Activation* a) {
    return (a->trace_bits & kTraceIntermediates) && trace_value_hook;
}

// After a CALL of any kind: RESULT := value, or dropped for none.
void call_result(RunContext* ctx, ValueDesc* v) {
    if (tracing_intermediates(ctx->current)) trace_tagged(ctx->current, ">F>", v);
    set_result(ctx, v);
    value_free(v);
}

void do_return(RunContext* ctx, ValueDesc value) {
    Activation* a = ctx->current;
    if (ctx->call_depth == 0) {
        value_free(&ctx->result);
        ctx->result = value;
        ctx->state |= RUN_FINISHED;
        return;
    }
    bool handler = a->level_bits & LEVEL_DISCARD_RESULT;
    uint8_t condition = a->handled_condition;
    bool function = a->invocation == INVOKE_FUNCTION;
    uint32_t back = a->return_location;
    leave_routine(ctx);
    Activation* caller = ctx->current;
    ctx->location = back;
    if (handler) {
        value_free(&value);
        if (condition >= 1 && condition <= kConditionCount && caller->traps[condition].state == 2)
            caller->traps[condition].state = 1;
    } else if (function && !value.is_absent()) {
        push(ctx, value);
    } else {
        set_result(ctx, &value);
        value_free(&value);
    }
    // The caller's current statement stays: it resumes inside that clause,
    // which must not look like a new one to clause tracing.
}

// The SIGNAL a level recorded during an external call, if any.
void take_pending_signal(RunContext* ctx) {
    Activation* a = ctx->current;
    if (!a->pending_signal) return;
    std::string name(a->pending_signal);
    engine_free(a->pending_signal);
    a->pending_signal = nullptr;
    uint32_t target = label_offset(ctx, name);
    unwind_level(ctx);
    set_sigl(ctx);
    a->statement = nullptr;
    ctx->location = target;
    throw ConditionTransfer{};
}

void call_external(RunContext* ctx, uint32_t argc, uint32_t name_literal, bool function) {
    own_frame_values(ctx);
    const ValueDesc& name = ctx->image->literals[name_literal];
    ValueDesc* last = ctx->stack_top;
    push(ctx, value_borrow(&name));
    ValueDesc result = NullValue;
    bool found = host_call_external(ctx, name.view(), int(argc), last, function ? 2 : 1, &result);
    ++ctx->stack_top;  // the name
    for (uint32_t i = 0; i < argc; ++i) drop_top(ctx);
    if (!found) raise_error(43);
    take_pending_signal(ctx);
    if (function) {
        if (result.is_absent()) raise_error(44);
        if (tracing_intermediates(ctx->current)) trace_tagged(ctx->current, ">F>", &result);
        push(ctx, result);
    } else {
        call_result(ctx, &result);
    }
}

void call_builtin_op(RunContext* ctx, uint32_t argc, uint32_t code, bool function) {
    ValueDesc result = NullValue;
    // VALUE can change any variable, including one a borrowed argument shows.
    if (code == 57) own_frame_values(ctx);
    call_builtin(int(code), ctx->stack_top, int(argc), &result, ctx->current);
    for (uint32_t i = 0; i < argc; ++i) release_value(ctx->stack_top++);
    if (function) {
        if (tracing_intermediates(ctx->current)) trace_tagged(ctx->current, ">F>", &result);
        push(ctx, result);
    } else {
        call_result(ctx, &result);
    }
}

// ---- commands, ADDRESS, NUMERIC, OPTIONS ---------------------------------------

void run_command(RunContext* ctx, ValueDesc* env, ValueDesc* command) {
    std::string_view e = text_of(env);
    if (e.size() > kMaxEnvironmentName) raise_error(29);
    std::string_view c = text_of(command);
    ValueDesc rc = IntZero;
    CommandOutcome outcome;
    Activation* a = ctx->current;
    if (a->state_bits & TSTATE_INHIBIT) {
        outcome = COMMAND_OK;
    } else {
        outcome = host_command(e, c, &rc);
    }
    if (outcome != COMMAND_OK) trace_command(ctx, c, outcome, &rc);
    if (!(a->state_bits & TSTATE_DEBUG_INPUT)) assign_rc(ctx, &rc);
    else value_free(&rc);
    if (outcome == COMMAND_OK) return;
    if (outcome == COMMAND_FAILURE && a->traps[COND_FAILURE].state != 0)
        raise_condition(ctx, COND_FAILURE, command);
    else
        raise_condition(ctx, COND_ERROR, command);
}

void set_address(RunContext* ctx, ValueDesc* name) {
    Activation* a = ctx->current;
    std::string_view t = text_of(name);
    if (t.size() > kMaxEnvironmentName) raise_error(29);
    value_free(&a->address_previous);
    a->address_previous = a->address_current;
    value_set(t.data(), uint32_t(t.size()), &a->address_current, true);
}

int32_t whole_or_error(ValueDesc* v) {
    int32_t n;
    if (!num_whole(v, &n)) raise_error(26);
    return n;
}

void numeric_digits(RunContext* ctx, ValueDesc* v) {
    Activation* a = ctx->current;
    int32_t n = v->is_absent() ? 9 : whole_or_error(v);
    if (n <= a->fuzz) raise_error(33);
    if (n > kMaxDigits) memory_full(56, 13);
    arith_prepare(n);
    a->digits = n;
}

void numeric_fuzz(RunContext* ctx, ValueDesc* v) {
    Activation* a = ctx->current;
    int32_t n = v->is_absent() ? 0 : whole_or_error(v);
    if (n < 0 || n >= a->digits) raise_error(33);
    a->fuzz = n;
}

void numeric_form(RunContext* ctx, ValueDesc* v) {
    std::string_view t = text_of(v);
    if (v->is_absent() || t == "SCIENTIFIC") ctx->current->form = FORM_SCIENTIFIC;
    else if (t == "ENGINEERING") ctx->current->form = FORM_ENGINEERING;
    else raise_error(25);
}

void apply_options(RunContext* ctx, ValueDesc* v) {
    std::string_view t = text_of(v);
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && t[i] == ' ') ++i;
        size_t start = i;
        while (i < t.size() && t[i] != ' ') ++i;
        std::string word(t.substr(start, i - start));
        for (char& c : word)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (word == "NEWCOM") ctx->current->option_bits |= kOptionNewcom;
        else if (word == "NONEWCOM") ctx->current->option_bits &= uint8_t(~kOptionNewcom);
    }
}

// ---- INTERPRET -----------------------------------------------------------------

// Compiles text as an INTERPRET block of the current level and makes it the
// innermost; execution goes on at its start. A compile error is raised with
// nothing changed. A text met before in the same state of the tables takes
// its code from the run's cache; typed trace input is never kept.
void open_block(RunContext* ctx, std::string_view source, uint32_t resume,
                const StatementEntry* statement, uint8_t state) {
    if (ctx->interpret_depth >= kMaxInterpretDepth) raise_error(kErrorControlStackFull);
    Activation* a = ctx->current;
    ProgramImage* image = ctx->image;
    const RunSetup& setup = *ctx->setup;
    CompileOptions options;
    options.statement_table = (setup.compile_options & 0x08) != 0;
    options.trace_code = image->statement_count != 0 && (image->flags & 0x80);
    // Line numbers reach only the statement table. An INTERPRET clause is
    // the current statement; typed trace input counts from the current line.
    uint32_t first_line = 0;
    if (options.statement_table) {
        first_line = state & kBlockFromDebugInput ? current_line(ctx) : statement->first_line;
        if (first_line == 0) first_line = 1;
    }
    if (!ctx->interpret_cache) ctx->interpret_cache = interpret_cache_create();
    InterpretCache* cache = ctx->interpret_cache;

    InterpretBlock* b = spare_block;
    if (b) spare_block = nullptr;
    else b = static_cast<InterpretBlock*>(engine_alloc(sizeof(InterpretBlock)));
    *b = InterpretBlock{};
    b->resume_location = resume;
    b->statement = statement;
    b->literal_count = image->literal_count;
    b->symbol_count = image->symbol_count;
    b->state = state;
    b->first_line = first_line ? first_line : 1;
    b->do_depth = a->do_depth;
    b->tables_before = cache->tables;
    auto fail = [b](int error) {
        if (spare_block) engine_free(spare_block);
        spare_block = b;
        raise_error(error);
    };

    InterpretKey key = interpret_key(*cache, source, first_line, options);
    bool keep = false;
    CachedInterpret* entry =
        state & kBlockFromDebugInput ? nullptr : interpret_cache_find(cache, key, *image, &keep);
    if (entry) {
        if (entry->error) fail(entry->error);
        interpret_cache_restore(*entry, image);
    } else {
        if (options.statement_table) {
            // Trace lines and tracebacks show the interpreted text, any of its lines.
            b->text_length = uint32_t(source.size());
            try {
                b->text = take_text_buffer(b->text_length ? b->text_length : 1);
            } catch (const RexxError&) {
                b->text = nullptr;
                fail(5);
            }
            std::memcpy(b->text, source.data(), b->text_length);
        }
        const ImageIndex* index = interpret_cache_index(cache, *image, ctx->interpret_depth == 0);
        int rc = compile_interpret(source, image, options, b->first_line, &b->code, index);
        if (keep) entry = interpret_cache_store(cache, key, rc, &b->code, *image, b->literal_count, b->symbol_count);
        if (rc || entry) {
            if (b->text) release_text_buffer(b->text, b->text_length);
            b->text = nullptr;
        }
        if (rc) fail(rc);
    }
    if (entry) {
        b->cached = entry;
        ++entry->users;
        b->code = entry->code;
        if (options.statement_table) {
            b->text = entry->text;
            b->text_length = entry->text_length;
        }
        cache->tables = entry->tables_after;
    } else if (image->literal_count != b->literal_count || image->symbol_count != b->symbol_count) {
        cache->tables = ++cache->last_tables;
    }
    b->enclosing = a->interprets;
    a->interprets = b;
    a->level_bits |= LEVEL_INTERPRET;
    a->statement = nullptr;
    ++ctx->interpret_depth;
    ctx->location = 1;
}

// Starts an INTERPRET of the popped text value and frees it, on every path:
// a text that does not compile is a computed one as often as not. Kept out
// of the interpreter loop, which then needs no clean-up code for it.
[[gnu::noinline]] void begin_interpret(RunContext* ctx, ValueDesc* text_value) {
    try {
        open_block(ctx, text_of(text_value), ctx->location + 1, current_statement(ctx), 0);
    } catch (...) {
        value_free(text_value);
        throw;
    }
    value_free(text_value);
}

// ---- PARSE ---------------------------------------------------------------------

void run_parse(RunContext* ctx, const ValueDesc* last, uint32_t count, uint16_t tmpl, bool upper) {
    ValueDesc name;
    if (parse_apply(ctx->current, *ctx->image, last, count, tmpl, upper, &name) == PARSE_NOVALUE) {
        raise_condition(ctx, COND_NOVALUE, &name);
        value_free(&name);
    }
}

void parse_value(RunContext* ctx, uint16_t tmpl, bool upper) {
    // A borrowed source (PARSE VAR, which may assign the variable it parses)
    // is scanned from a private copy made by the parser.
    ValueDesc source = pop(ctx);
    run_parse(ctx, &source, 1, tmpl, upper);
    value_free(&source);
}

void parse_arguments(RunContext* ctx, uint16_t tmpl, bool upper) {
    Activation* a = ctx->current;
    if (a->argc == 0 && ctx->call_depth == 0 && !ctx->setup->no_arg_prompt) {
        std::string line;
        if (host_argument_prompt(&line)) {
            ValueDesc v;
            value_set(line.data(), uint32_t(line.size()), &v, true);
            run_parse(ctx, &v, 1, tmpl, upper);
            value_free(&v);
            return;
        }
    }
    run_parse(ctx, a->args, a->argc, tmpl, upper);
}

// ---- the loop ------------------------------------------------------------------

void novalue(RunContext* ctx, ValueDesc* name) { raise_condition(ctx, COND_NOVALUE, name); }

// Whether clause tracing or an interactive pause wants the clause boundary.
inline bool clause_traced(const Activation* a) {
    // The two bytes read as one: a load and a test at every clause boundary.
    static_assert(offsetof(Activation, trace_bits) == 0 && offsetof(Activation, state_bits) == 1);
    constexpr uint16_t kBits = uint16_t(kTraceClauseBits) | uint16_t(TSTATE_INTERACTIVE) << 8;
    uint16_t both;
    std::memcpy(&both, a, sizeof both);
    if constexpr (std::endian::native != std::endian::little) both = uint16_t(both >> 8 | both << 8);
    return both & kBits;
}

// Where run_other leaves the location counter, and whether the instruction
// continues its clause.
struct OtherOutcome {
    uint32_t loc;
    bool in_clause;
};

// The instructions a program meets at most once per clause, kept out of the
// main loop so that its registers stay with the common ones. The location is
// advanced or set as the loop would.
[[gnu::noinline]] OtherOutcome run_other(RunContext* ctx, uint8_t op, uint32_t loc) {
    Activation* a = ctx->current;
    ProgramImage& image = *ctx->image;
    const uint8_t* code = active_code(ctx);
    bool in_clause = false;
    switch (op) {
    case OP_LOOP_TO: {
        ValueDesc v = pop(ctx);
        value_own(&v);
        normalise_number(ctx, &v);
        value_free(&ctx->loop.limit);
        ctx->loop.limit = v;
        loc += 1;
        in_clause = true;
        break;
    }
    case OP_LOOP_BY: {
        ValueDesc v = pop(ctx);
        value_own(&v);
        normalise_number(ctx, &v);
        int sign;
        if (v.flags & VF_INT) {
            sign = v.payload.integer > 0 ? 1 : v.payload.integer < 0 ? -1 : 0;
        } else {
            ValueDesc s;
            arith_op(11, &v, nullptr, &s, numeric_of(a));
            value_to_int(&s);
            sign = (s.flags & VF_INT) ? s.payload.integer : 0;
            value_free(&s);
        }
        value_free(&ctx->loop.step);
        ctx->loop.step = v;
        value_int(sign == 1 ? 14 : 15, &ctx->loop.compare);
        loc += 1;
        in_clause = true;
        break;
    }
    case OP_LOOP_FOR: {
        ValueDesc v = pop(ctx);
        int32_t n = -1;
        if (!v.is_absent()) {
            n = whole_or_error(&v);
            if (n < 0) raise_error(26);
        }
        value_free(&v);
        value_int(n, &ctx->loop.for_count);
        loc += 1;
        in_clause = true;
        break;
    }
    case OP_LOOP_INIT: {
        ValueDesc v = pop(ctx);
        if (!(v.flags & VF_INT) || !fits_digits(v.payload.integer, a->digits)) {
            ValueDesc out;
            arith_op(1, &v, &IntZero, &out, numeric_of(a));
            value_free(&v);
            v = out;
        }
        if (ctx->loop.control.is_absent()) value_free(&v);
        else var_assign(a, image, uint16_t(ctx->loop.control.payload.integer), &v);
        loc += 1;
        in_clause = true;
        break;
    }
    case OP_CALL_EXTERNAL:
    case OP_FUNC_EXTERNAL:
        call_external(ctx, code[loc + 1], read_u24(code + loc + 2), op == OP_FUNC_EXTERNAL);
        loc += 5;
        break;
    case OP_ADDRESS_SWAP:
        if (!a->address_previous.is_absent()) {
            ValueDesc t = a->address_current;
            a->address_current = a->address_previous;
            a->address_previous = t;
        }
        loc += 1;
        break;
    case OP_ADDRESS_SET: {
        ValueDesc v = pop(ctx);
        set_address(ctx, &v);
        value_free(&v);
        loc += 1;
        break;
    }
    case OP_ADDRESS_COMMAND: {
        ValueDesc command = pop(ctx);
        ValueDesc env = pop(ctx);
        value_own(&command);
        run_command(ctx, &env, &command);
        value_free(&command);
        value_free(&env);
        loc += 1;
        break;
    }
    case OP_COMMAND: {
        ValueDesc command = pop(ctx);
        value_own(&command);
        ValueDesc env = value_borrow(&a->address_current);
        run_command(ctx, &env, &command);
        value_free(&command);
        loc += 1;
        break;
    }
    case OP_PUSH_NUMERIC: {
        char buf[48];
        int n = std::snprintf(buf, sizeof buf, "%d %d %s", int(a->digits), int(a->fuzz),
                              a->form == FORM_ENGINEERING ? "ENGINEERING" : "SCIENTIFIC");
        push_text(ctx, {buf, size_t(n)});
        loc += 1;
        in_clause = true;
        break;
    }
    case OP_PUSH_SOURCE: {
        push_text(ctx, parse_source_text(ctx));
        loc += 1;
        in_clause = true;
        break;
    }
    case OP_PUSH_VERSION:
        push_text(ctx, kParseVersionText);
        loc += 1;
        in_clause = true;
        break;
    case OP_PUSH_LINEIN: {
        std::string line;
        host_linein(&line);
        push_text(ctx, line);
        loc += 1;
        in_clause = true;
        break;
    }
    case OP_UPPER: {
        ValueDesc name;
        if (!var_upper(a, image, read_u16(code + loc + 1), &name)) {
            novalue(ctx, &name);
            value_free(&name);
        }
        loc += 3;
        break;
    }
    case OP_DROP:
        var_drop(a, image, read_u16(code + loc + 1));
        loc += 3;
        break;
    case OP_DROP_LIST:
    case OP_EXPOSE_LIST: {
        uint16_t sym = read_u16(code + loc + 1);
        if (op == OP_EXPOSE_LIST) {
            if (!a->caller) raise_error(17);  // as for OP_EXPOSE
            var_expose(a, image, sym);
        }
        ValueDesc words;
        if (!var_fetch(a, image, sym, &words, false)) novalue(ctx, &words);
        value_text(&words);
        // An own copy: dropping or exposing may change the list's variable.
        value_own(&words);
        var_list(a, words.view(), op == OP_DROP_LIST ? VAR_LIST_DROP : VAR_LIST_EXPOSE);
        value_free(&words);
        loc += 3;
        break;
    }
    case OP_INTERPRET: {
        ValueDesc v = pop(ctx);
        begin_interpret(ctx, &v);
        loc = ctx->location;
        break;
    }
    case OP_INTERPRET_END:
        if (!a->interprets) internal_error(5);
        loc = end_interpret(ctx);
        break;
    case OP_NUMERIC_DIGITS:
    case OP_NUMERIC_FORM:
    case OP_NUMERIC_FUZZ:
    case OP_OPTIONS:
    case OP_PUSH_QUEUE:
    case OP_QUEUE_QUEUE:
    case OP_SAY:
    case OP_TRACE: {
        ValueDesc v = pop(ctx);
        switch (op) {
        case OP_NUMERIC_DIGITS: numeric_digits(ctx, &v); break;
        case OP_NUMERIC_FORM: numeric_form(ctx, &v); break;
        case OP_NUMERIC_FUZZ: numeric_fuzz(ctx, &v); break;
        case OP_OPTIONS: apply_options(ctx, &v); break;
        case OP_PUSH_QUEUE: host_queue_push(text_of(&v), true); break;
        case OP_QUEUE_QUEUE: host_queue_push(text_of(&v), false); break;
        case OP_SAY: host_say(text_of(&v)); break;
        case OP_TRACE: trace_instruction(ctx, &v); break;
        }
        value_free(&v);
        loc += 1;
        break;
    }
    case OP_PROCEDURE:
        var_procedure(a);
        loc += 1;
        break;
    case OP_EXPOSE:
        // "Unexpected PROCEDURE": on the main level there is no caller whose
        // variables PROCEDURE EXPOSE could share.
        if (!a->caller) raise_error(17);
        var_expose(a, image, read_u16(code + loc + 1));
        loc += 3;
        break;
    case OP_PUSH_PULL: {
        // The line's room is kept from one PULL to the next (a PULL nested
        // in a handler called meanwhile just finds none).
        thread_local std::string spare_line;
        std::string line = std::move(spare_line);
        line.clear();
        host_pull(&line);
        push_text(ctx, line);
        spare_line = std::move(line);
        loc += 1;
        break;
    }
    case OP_SIGNAL:
    case OP_SIGNAL_VALUE: {
        uint32_t target;
        if (op == OP_SIGNAL) {
            target = read_u24(code + loc + 1);
        } else {
            ValueDesc v = pop(ctx);
            std::string name(text_of(&v));
            value_free(&v);
            target = label_offset(ctx, name);
        }
        unwind_level(ctx);
        set_sigl(ctx);
        a->statement = nullptr;
        loc = target;
        break;
    }
    case OP_COND_ON_NAME:
    case OP_COND_ON:
    case OP_COND_OFF: {
        uint8_t c = code[loc + 1];
        if (c < 1 || c > kConditionCount) internal_error(5);
        ConditionTrap& t = a->traps[c];
        if (op == OP_COND_OFF) {
            t.state = 0;
        } else {
            t.state = 1;
            t.mode = code[loc + 2];
            t.target = op == OP_COND_ON_NAME ? read_u24(code + loc + 3) : 0;
        }
        loc += kOpcodeInfo[op].length;
        break;
    }
    case OP_RAISE:
        raise_error(read_u16(code + loc + 1));
    default:
        internal_error(5);
    }
    return {loc, in_clause};
}

// With GCC and Clang an instruction goes straight to the next one's handler
// through a table of label addresses: one indirect jump from each handler,
// with no range test. Other compilers dispatch by the switch alone.
#if defined(__GNUC__)
#define TAMRIN_THREADED_DISPATCH 1
#else
#define TAMRIN_THREADED_DISPATCH 0
#endif

[[gnu::noinline, gnu::optimize("no-bit-tests")]] void run_loop(RunContext* ctx) {
    const RunSetup& setup = *ctx->setup;
    const uint32_t halt_interval = setup.halt_interval ? setup.halt_interval : 1;
    bool after_safe_point = false;
#if TAMRIN_THREADED_DISPATCH
    // The handler of each opcode this loop runs often; all others go through
    // the switch, so an opcode missing here is slower, never lost. Filled
    // once per run: label addresses exist only in here.
    struct Route {
        uint8_t op;
        void* handler;
    };
    const Route routes[] = {
        {OP_PUSH_LIT, &&op_push_lit},
        {OP_PUSH_VAR, &&op_push_var},
        {OP_PUSH_NULL, &&op_push_null},
        {OP_LOOP_PUSH, &&op_loop_push},
        {OP_LOOP_POP, &&op_loop_pop},
        {OP_LOOP_VAR, &&op_loop_var},
        {OP_ASSIGN, &&op_assign},
        {OP_LOOP_STEP, &&op_loop_step},
        {OP_LOOP_TEST, &&loop_test},
        {OP_CALL_INTERNAL, &&op_call_internal}, {OP_FUNC_INTERNAL, &&op_call_internal},
        {OP_CALL_BUILTIN, &&op_call_builtin}, {OP_FUNC_BUILTIN, &&op_call_builtin},
        {OP_RETURN, &&op_return},
        {OP_RETURN_VALUE, &&op_return_value},
        {OP_EXIT_VALUE, &&op_exit_value},
        {OP_EXIT, &&op_exit}, {OP_END, &&op_exit},
        {OP_JUMP, &&op_jump},
        {OP_JUMP_FALSE, &&op_jump_if}, {OP_JUMP_TRUE, &&op_jump_if},
        {OP_PARSE, &&op_parse}, {OP_PARSE_UPPER, &&op_parse},
        {OP_PARSE_ARG, &&op_parse_arg}, {OP_PARSE_ARG_UPPER, &&op_parse_arg},
        {OP_NOP, &&op_nop}, {OP_LABEL, &&op_nop}, {OP_LOOP_BODY, &&op_nop}, {OP_SPARE, &&op_nop},
        {OP_ADD, &&op_arithmetic}, {OP_SUB, &&op_arithmetic}, {OP_MUL, &&op_arithmetic},
        {OP_DIV, &&op_arithmetic}, {OP_IDIV, &&op_arithmetic}, {OP_REM, &&op_arithmetic},
        {OP_POWER, &&op_arithmetic},
        {OP_PLUS, &&op_prefix}, {OP_MINUS, &&op_prefix}, {OP_ABS, &&op_prefix},
        {OP_NOT, &&op_not},
        {OP_AND, &&op_logical}, {OP_OR, &&op_logical}, {OP_XOR, &&op_logical},
        {OP_CONCAT, &&op_concat}, {OP_CONCAT_BLANK, &&op_concat},
        {OP_CONCAT_MORE, &&op_concat}, {OP_CONCAT_BLANK_MORE, &&op_concat},
        {OP_APPEND, &&op_append}, {OP_APPEND_BLANK, &&op_append},
        {OP_EQ, &&op_compare}, {OP_STRICT_EQ, &&op_compare}, {OP_NE, &&op_compare},
        {OP_STRICT_NE, &&op_compare}, {OP_GT, &&op_compare}, {OP_LE, &&op_compare},
        {OP_STRICT_GT, &&op_compare}, {OP_STRICT_LE, &&op_compare}, {OP_LT, &&op_compare},
        {OP_GE, &&op_compare}, {OP_STRICT_LT, &&op_compare}, {OP_STRICT_GE, &&op_compare},
        {OP_TRACE_RESULT, &&op_trace_result}, {OP_TRACE_RESULT2, &&op_trace_result},
    };
    void* handlers[256];
    std::fill(std::begin(handlers), std::end(handlers), &&op_switch);
    for (const Route& r : routes) handlers[r.op] = r.handler;
#endif
    for (;;) {
        // Clause boundary.
        if (ctx->state & RUN_FINISHED) return;
        if (--ctx->halt_countdown == 0) {
            ctx->halt_countdown = halt_interval;
            if (!host_halt_quiet(ctx) && host_halt_check()) raise_halt(ctx);
        }
        if (ctx->pending_count && after_safe_point) {
            after_safe_point = false;
            deliver_pending(ctx);
        }
        after_safe_point = false;

        Activation* a = ctx->current;
        ProgramImage& image = *ctx->image;
        const uint8_t* code = active_code(ctx);
        uint32_t loc = ctx->location;
        uint8_t op;
        // One test while nothing is traced; the hook sees OP_END too, for the
        // pause after the program's last clause.
        if (clause_traced(a) && code[loc] != OP_INTERPRET_END && clause_trace_hook) {
            clause_trace_hook(ctx);
            a = ctx->current;
            code = active_code(ctx);
            loc = ctx->location;
        }

    next:
        ctx->location = loc;
        op = code[loc];
#if TAMRIN_THREADED_DISPATCH
        goto *handlers[op];
    op_switch:
#endif
        switch (op) {
        case OP_PUSH_LIT: op_push_lit:
            push(ctx, borrowed(image.literals[read_u16(code + loc + 1)]));
            if (tracing_intermediates(a)) trace_tagged(a, ">L>", ctx->stack_top);
            loc += 3;
            goto next;
        case OP_PUSH_VAR: op_push_var: {
            uint16_t sym = read_u16(code + loc + 1);
            // A simple variable with a value, through the symbol cache.
            if (Variable* n = cached_simple(a, image.symbols[sym]);
                n && !(n->value.flags & VF_ABSENT) && !tracing_intermediates(a)) {
                if (n->value.flags & VF_INT) {
                    if (uint32_t done = integer_assignment(ctx, code, loc, n->value.payload.integer)) {
                        loc += done;
                        op = OP_ASSIGN;  // the instruction that ended the clause
                        goto clause;
                    }
                }
                // The comparison opcode where the pattern would have it: a
                // cheap test before the look at the rest.
                if (uint8_t c = code[loc + 6]; c >= OP_EQ && c <= OP_STRICT_GE) {
                    if (uint32_t to = compare_and_jump(ctx, code, loc, &n->value)) {
                        loc = to;
                        op = OP_JUMP_FALSE;  // the instruction that ended the clause
                        goto clause;
                    }
                }
                push(ctx, borrowed(n->value));
                loc += 3;
                goto next;
            }
            ValueDesc v;
            bool found = var_fetch(a, image, sym, &v, true);
            push(ctx, v);
            if (!found) {
                if (tracing_intermediates(a)) trace_tagged(a, ">L>", ctx->stack_top);
                novalue(ctx, ctx->stack_top);
            } else if (tracing_intermediates(a)) {
                trace_tagged(a, ">V>", ctx->stack_top);
            }
            loc += 3;
            goto next;
        }
        case OP_PUSH_NULL: op_push_null:
            push(ctx, NullValue);
            loc += 1;
            goto next;
        case OP_LOOP_PUSH: op_loop_push:
            loop_save(ctx);
            loc += 1;
            goto next;
        case OP_LOOP_POP: op_loop_pop:
            loop_restore(ctx);
            loc += 1;
            break;
        case OP_LOOP_VAR: op_loop_var:
            value_int(read_u16(code + loc + 1), &ctx->loop.control);
            loc += 3;
            goto next;
        case OP_ASSIGN: op_assign: {
            uint16_t sym = read_u16(code + loc + 1);
            if (assign_cached(a, image.symbols[sym], ctx->stack_top)) {
                ++ctx->stack_top;
            } else {
                ValueDesc v = pop(ctx);
                var_assign(a, image, sym, &v);
            }
            loc += 3;
            goto clause;
        }
        case OP_LOOP_STEP: op_loop_step:
            if (code[loc + 1] == OP_LOOP_TEST) {
                if (int pass = loop_next_pass(ctx); pass >= 0) {
                    if (pass) {
                        loc += 1 + kOpcodeInfo[OP_LOOP_TEST].length;
                        if (code[loc] != OP_LOOP_BODY) goto next;
                        // The marker that ends the DO clause, taken without a dispatch.
                        ++loc;
                        op = OP_LOOP_BODY;
                        goto clause;
                    }
                    loc = read_u24(code + loc + 2);
                    goto clause;
                }
            }
            loop_step(ctx);
            loc += 1;
            // The test always follows the step: taken without a dispatch.
            if (code[loc] != OP_LOOP_TEST) goto next;
            ctx->location = loc;
            goto loop_test;
        case OP_LOOP_TEST:
        loop_test: {
            if (a->do_depth == 0) raise_error(10);
            ValueDesc& f = ctx->loop.for_count;
            bool leave = false;
            if (f.payload.integer >= 0) {
                if (f.payload.integer < 1) leave = true;
                else --f.payload.integer;
            }
            if (!leave) leave = loop_past_limit(ctx);
            if (leave) {
                loc = read_u24(code + loc + 1);
                goto clause;
            }
            loc += 4;
            goto next;
        }
        case OP_CALL_INTERNAL:
        case OP_FUNC_INTERNAL: op_call_internal: {
            uint8_t argc = code[loc + 1];
            uint32_t target = read_u24(code + loc + 2);
            own_frame_values(ctx);
            set_sigl(ctx);
            Activation* callee =
                enter_routine(ctx, op == OP_CALL_INTERNAL ? INVOKE_SUBROUTINE : INVOKE_FUNCTION, argc);
            callee->return_location = loc + 5;
            loc = target;
            break;
        }
        case OP_CALL_BUILTIN:
        case OP_FUNC_BUILTIN: op_call_builtin:
            call_builtin_op(ctx, code[loc + 1], read_u24(code + loc + 2), op == OP_FUNC_BUILTIN);
            loc += 5;
            if (op == OP_FUNC_BUILTIN) goto next;
            break;
        case OP_RETURN: op_return:
            if (a->invocation == INVOKE_FUNCTION && ctx->call_depth > 0) raise_error(45);
            do_return(ctx, NullValue);
            loc = ctx->location;
            break;
        case OP_RETURN_VALUE: op_return_value: {
            ValueDesc v = pop(ctx);
            value_own(&v);
            do_return(ctx, v);
            loc = ctx->location;
            break;
        }
        case OP_EXIT_VALUE: op_exit_value: {
            ValueDesc v = pop(ctx);
            value_own(&v);
            value_free(&ctx->result);
            ctx->result = v;
            ctx->state |= RUN_FINISHED;
            return;
        }
        case OP_EXIT:
        case OP_END: op_exit:
            ctx->state |= RUN_FINISHED;
            return;
        case OP_JUMP: op_jump:
            loc = read_u24(code + loc + 1);
            goto clause;
        case OP_JUMP_FALSE:
        case OP_JUMP_TRUE: op_jump_if: {
            bool truth = logical_of(ctx->stack_top);
            drop_top(ctx);
            if (truth == (op == OP_JUMP_TRUE)) loc = read_u24(code + loc + 1);
            else loc += 4;
            goto clause;
        }
        case OP_PARSE:
        case OP_PARSE_UPPER: op_parse:
            // Keeps the level and the code: a NOVALUE it raises is pending
            // (the boundary below delivers it) or transfers by throwing.
            parse_value(ctx, read_u16(code + loc + 1), op == OP_PARSE_UPPER);
            loc += 3;
            goto clause;
        case OP_PARSE_ARG:
        case OP_PARSE_ARG_UPPER: op_parse_arg:
            parse_arguments(ctx, read_u16(code + loc + 1), op == OP_PARSE_ARG_UPPER);
            loc += 3;
            break;
        case OP_NOP:
        case OP_LABEL:
        case OP_LOOP_BODY:
        case OP_SPARE: op_nop:
            loc += 1;
            goto clause;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_IDIV:
        case OP_REM:
        case OP_POWER: op_arithmetic:
            // Into the target's storage when the result is assigned at once
            // (integer operands have a faster way in binary_op).
            if (!(ctx->stack_top[0].flags & ctx->stack_top[1].flags & VF_INT)) {
                uint32_t assign = loc + 1;
                if (code[assign] == OP_TRACE_RESULT && !(a->trace_bits & (kTraceResults | kTraceIntermediates)))
                    ++assign;
                if (code[assign] == OP_ASSIGN && !tracing_intermediates(a) &&
                    arith_assign(ctx, kOpcodeInfo[op].kind, read_u16(code + assign + 1), code, loc)) {
                    op = OP_ASSIGN;  // the assignment is done: honour its safe point
                    loc = assign + kOpcodeInfo[OP_ASSIGN].length;
                    goto clause;
                }
            }
            binary_op(ctx, kOpcodeInfo[op].kind);
            if (tracing_intermediates(a)) trace_tagged(a, ">O>", ctx->stack_top);
            loc += 1;
            goto next;
        case OP_PLUS:
        case OP_MINUS:
        case OP_ABS: op_prefix:
            prefix_op(ctx, kOpcodeInfo[op].kind);
            if (tracing_intermediates(a)) trace_tagged(a, ">P>", ctx->stack_top);
            loc += 1;
            goto next;
        case OP_NOT: op_not: {
            ValueDesc* v = ctx->stack_top;
            bool truth = value_as_logical(v);
            value_free(v);
            *v = truth ? IntZero : IntOne;
            if (tracing_intermediates(a)) trace_tagged(a, ">P>", v);
            loc += 1;
            goto next;
        }
        case OP_AND:
        case OP_OR:
        case OP_XOR: op_logical:
            logical_op(ctx, op);
            if (tracing_intermediates(a)) trace_tagged(a, ">O>", ctx->stack_top);
            loc += 1;
            goto next;
        op_concat:
        case OP_CONCAT:
        case OP_CONCAT_BLANK:
        case OP_CONCAT_MORE:
        case OP_CONCAT_BLANK_MORE: {
            bool blank = op == OP_CONCAT_BLANK || op == OP_CONCAT_BLANK_MORE;
            bool more = op >= OP_CONCAT_MORE;
            // Code compiled before the append opcodes has `v = v || x` as a
            // CONCAT and the ASSIGN of v, with an untraced result marker
            // maybe between the two.
            uint32_t assign = loc + 1;
            if (code[assign] == OP_TRACE_RESULT && !(a->trace_bits & (kTraceResults | kTraceIntermediates)))
                ++assign;
            if (!more && code[assign] == OP_ASSIGN && !tracing_intermediates(a)) {
                bool pattern;
                if (Variable* node = append_to_variable(ctx, read_u16(code + assign + 1), blank, &pattern)) {
                    commit_append(ctx, node);
                    op = OP_ASSIGN;  // the assignment is done: honour its safe point
                    loc = assign + kOpcodeInfo[OP_ASSIGN].length;
                    break;
                }
                concat_op(ctx, blank, pattern);
            } else {
                concat_op(ctx, blank, more);
                if (tracing_intermediates(a)) trace_tagged(a, ">O>", ctx->stack_top);
            }
            loc += 1;
            goto next;
        }
        op_append:
        case OP_APPEND:
        case OP_APPEND_BLANK: {
            bool blank = op == OP_APPEND_BLANK;
            uint16_t sym = read_u16(code + loc + 1);
            bool pattern;  // without room, the new result gets room to spare anyway
            Variable* node = append_to_variable(ctx, sym, blank, &pattern);
            loc += kOpcodeInfo[OP_APPEND].length;
            if (!node) {
                concat_op(ctx, blank, true);
                uint32_t n = loc + (code[loc] == OP_TRACE_RESULT);
                if (code[n] == OP_ASSIGN && read_u16(code + n + 1) == sym) settle_append(ctx->stack_top);
            }
            if (tracing_intermediates(a)) {
                trace_tagged(a, ">O>", ctx->stack_top);
                goto next;
            }
            // The last step of the chain, appended in place: the ASSIGN of v
            // only has v's new length to set.
            uint32_t assign = loc;
            if (code[assign] == OP_TRACE_RESULT && !(a->trace_bits & (kTraceResults | kTraceIntermediates)))
                ++assign;
            if (node && code[assign] == OP_ASSIGN && read_u16(code + assign + 1) == sym) {
                commit_append(ctx, node);
                op = OP_ASSIGN;
                loc = assign + kOpcodeInfo[OP_ASSIGN].length;
                break;
            }
            goto next;
        }
        case OP_EQ: case OP_STRICT_EQ: case OP_NE: case OP_STRICT_NE:
        case OP_GT: case OP_LE: case OP_STRICT_GT: case OP_STRICT_LE:
        case OP_LT: case OP_GE: case OP_STRICT_LT: case OP_STRICT_GE: op_compare:
            compare_op(ctx, kOpcodeInfo[op].kind);
            if (tracing_intermediates(a)) trace_tagged(a, ">O>", ctx->stack_top);
            loc += 1;
            goto next;
        case OP_TRACE_RESULT:
        case OP_TRACE_RESULT2: op_trace_result:
            if ((a->trace_bits & (kTraceResults | kTraceIntermediates)) && trace_value_hook)
                trace_tagged(a, ">>>", ctx->stack_top);
            loc += 1;
            if (op == OP_TRACE_RESULT) goto next;
            break;

        default: {
            OtherOutcome o = run_other(ctx, op, loc);
            loc = o.loc;
            if (o.in_clause) goto next;
            break;
        }
        }
        // Conditions become pending only during an instruction, so the
        // safe-point flag matters only when one is pending now.
        if (ctx->pending_count) after_safe_point = kOpcodeInfo[op].safe_point;
        ctx->location = loc;
        continue;

    clause:
        // The boundary after an instruction that kept the level, the code and
        // the run going: while no condition is pending, nothing is traced and
        // a halt check point, if one is due, finds nothing, the next clause
        // starts at once.
        if (!ctx->pending_count && !clause_traced(a)) {
            if (ctx->halt_countdown > 1) {
                --ctx->halt_countdown;
                goto next;
            }
            // A halt check point with nothing to look at: all the boundary
            // above would do is start the count again.
            if (host_halt_quiet(ctx)) {
                ctx->halt_countdown = halt_interval;
                goto next;
            }
        }
        if (ctx->pending_count) after_safe_point = kOpcodeInfo[op].safe_point;
        ctx->location = loc;
    }
}

}  // namespace

// ---- levels and transfers ---------------------------------------------------------

ClauseTraceHook clause_trace_hook = trace_clause_boundary;

RunContext* current_run() { return running; }

const RunSetup& run_setup(const RunContext* ctx) { return *ctx->setup; }

const char* const kParseVersionText = "REXX/Zendrik 4.0 26 Feb 1995";

std::string parse_source_text(const RunContext* ctx) {
    static const char* const words[] = {"COMMAND", "SUBROUTINE", "FUNCTION"};
    int type = ctx->invocation >= 0 && ctx->invocation <= 2 ? ctx->invocation : 0;
    std::string text = kSourceSystem;
    text += ' ';
    text += words[type];
    text += ' ';
    text += run_setup(ctx).program_name;
    return text;
}

// ---- for the tracing module ----------------------------------------------------------

const uint8_t* current_code(RunContext* ctx) { return active_code(ctx); }

bool in_untabled_interpret(RunContext* ctx) {
    InterpretBlock* b = ctx->current->interprets;
    return b && b->code.statement_count == 0;
}

std::string_view statement_source(RunContext* ctx, const StatementEntry* s, uint32_t* first_line) {
    for (InterpretBlock* b = ctx->current->interprets; b; b = b->enclosing) {
        if (in_table(s, b->code.statements, b->code.statement_count)) {
            *first_line = b->first_line;
            return {b->text, b->text_length};
        }
    }
    *first_line = 1;
    return ctx->setup->source;
}

void begin_debug_input(RunContext* ctx, std::string_view text) {
    Activation* a = ctx->current;
    // Afterwards the level goes on where it paused, with the clause it had.
    open_block(ctx, text, ctx->location, a->statement, kBlockFromDebugInput);
    a->state_bits |= TSTATE_DEBUG_INPUT;
}

void abandon_debug_input(RunContext* ctx) {
    Activation* a = ctx->current;
    uint32_t resume = ctx->location;
    uint32_t depth = a->do_depth;
    while (InterpretBlock* b = a->interprets) {
        bool typed = b->state & kBlockFromDebugInput;
        depth = b->do_depth;
        resume = end_interpret(ctx);
        if (typed) break;
    }
    // Values of the abandoned expression lie above the loop frames; frames
    // the input opened lie above the level's own.
    ValueDesc* base = a->stack_at_entry - ptrdiff_t(kLoopFrameSlots) * a->do_depth;
    while (ctx->stack_top < base) drop_top(ctx);
    while (a->do_depth > depth) loop_restore(ctx);
    ctx->location = resume;
}

void undo_clause_effects(RunContext* ctx, const StatementEntry* s) {
    Activation* a = ctx->current;
    if (a->interprets && a->interprets->statement == s) {
        end_interpret(ctx);
        return;
    }
    if (current_code(ctx)[s->offset] == OP_LOOP_PUSH && a->do_depth > 0) {
        ValueDesc* base = a->stack_at_entry - ptrdiff_t(kLoopFrameSlots) * a->do_depth;
        while (ctx->stack_top < base) drop_top(ctx);
        loop_restore(ctx);
    }
}

void unwind_level(RunContext* ctx) {
    Activation* a = ctx->current;
    if (a->pending_signal) {
        engine_free(a->pending_signal);
        a->pending_signal = nullptr;
    }
    while (a->interprets) end_interpret(ctx);
    a->level_bits &= uint8_t(~LEVEL_INTERPRET);
    ValueDesc* base = a->stack_at_entry - ptrdiff_t(kLoopFrameSlots) * a->do_depth;
    if (ctx->stack_top > base) internal_error(4);
    while (ctx->stack_top < base) drop_top(ctx);
    while (a->do_depth > 0) loop_restore(ctx);
}

void leave_routine(RunContext* ctx) {
    Activation* a = ctx->current;
    var_leave_level(a);
    unwind_level(ctx);
    ctx->current = a->caller;
    if (a->caller) {
        for (uint32_t i = 0; i < a->argc; ++i) drop_top(ctx);
        --ctx->call_depth;
    }
    value_free(&a->address_current);
    value_free(&a->address_previous);
    value_free(&a->condition_description);
    if (a == ctx->main) return;
    if (spare_count < kSpareLevels) spare_levels[spare_count++] = a;
    else engine_free(a);
}

uint32_t label_offset(RunContext* ctx, std::string_view name) {
    uint32_t offset;
    if (label_find(*ctx->image, name, &offset)) return offset;
    Activation* a = ctx->current;
    if (!(a->traps[COND_SYNTAX].state == 1)) {
        char line[300];
        int n = std::snprintf(line, sizeof line, "%6u +++ %.*s", current_line(ctx),
                              int(name.size() > 250 ? 250 : name.size()), name.data());
        emit_line(line, size_t(n));  // part of the error report that follows
    }
    raise_error(16);
}

namespace {

// The entries found last, by location, tried first: a call in a loop or a
// recursion asks for the statement of the same few clauses again and again
// (SIGL). An entry is taken only when it is one of the table at hand and
// covers the location by what that table holds now, so an entry left from
// another table is never taken.
constexpr uint32_t kStatementMemo = 16;
thread_local const StatementEntry* statement_memo[kStatementMemo];

const StatementEntry* statement_in(const ProgramImage& table, uint32_t location) {
    if (table.statement_count == 0 || !table.statements) return &kNoStatement;
    const StatementEntry*& memo = statement_memo[(location ^ location >> 4) % kStatementMemo];
    const StatementEntry* s = memo;
    auto from_start = reinterpret_cast<uintptr_t>(s) - reinterpret_cast<uintptr_t>(table.statements);
    if (in_table(s, table.statements, table.statement_count) && from_start % sizeof(StatementEntry) == 0) {
        const StatementEntry* end = table.statements + table.statement_count;
        if (s->offset <= location && (s + 1 == end || location < s[1].offset)) return s;
    }
    s = statement_at(table, location);
    if (!s) internal_error(11);
    memo = s;
    return s;
}

}  // namespace

const StatementEntry* current_statement(RunContext* ctx) {
    Activation* a = ctx->current;
    InterpretBlock* b = a->interprets;
    if (!b) return statement_in(*ctx->image, ctx->location);
    // Interpreted code without a table of its own is the INTERPRET clause.
    if (!b->code.statement_count) return b->statement;
    ProgramImage view{};
    view.statements = b->code.statements;
    view.statement_count = b->code.statement_count;
    return statement_in(view, ctx->location);
}

uint32_t current_line(RunContext* ctx) { return current_statement(ctx)->first_line; }

void set_sigl(RunContext* ctx) {
    if (ctx->image->statement_count == 0) return;
    Activation* a = ctx->current;
    a->statement = current_statement(ctx);
    var_assign_int(a, *ctx->image, kSymbolSigl, a->statement->first_line);
}

void set_result(RunContext* ctx, const ValueDesc* v) {
    Activation* a = ctx->current;
    if (v->is_absent()) {
        var_drop(a, *ctx->image, kSymbolResult);
        return;
    }
    ValueDesc copy;
    value_copy(v, &copy);
    if ((a->trace_bits & (kTraceResults | kTraceIntermediates)) && trace_value_hook)
        trace_tagged(a, ">>>", &copy);
    var_assign(a, *ctx->image, kSymbolResult, &copy);
}

// ---- the entry ---------------------------------------------------------------------

namespace {

// Reports exhausted memory as memory_full does and gives the error number.
int exhausted_memory() {
    try {
        memory_full(0, 6);  // "operating system"
    } catch (const RexxError& e) {
        return e.number;
    }
    return 5;
}

}  // namespace

int interpret(RunContext* ctx, const RunSetup& setup) {
    RunContext* outer = running;
    running = ctx;
    ctx->setup = &setup;
    trace_value_hook = trace_value;
    ctx->halt_countdown = setup.halt_interval ? setup.halt_interval : 1;
    ctx->halt_watch = HaltWatch{};  // the full test at every check point until the start sets it up
    ctx->call_depth = 0;
    ctx->return_code = 0;
    loop_reset(ctx->loop);
    if (ctx->location == 0) ctx->location = 1;

    Activation* main;
    try {
        main = static_cast<Activation*>(engine_alloc(sizeof(Activation)));
    } catch (const RexxError& e) {
        running = outer;
        return e.number;
    }
    activation_init_main(main, ctx);
    main->invocation = uint8_t(ctx->invocation >= 0 && ctx->invocation <= 2 ? ctx->invocation : 0);
    main->argc = ctx->argc;
    main->args = ctx->args;
    main->stack_at_entry = ctx->stack_top;
    value_set(setup.environment.data(), uint32_t(setup.environment.size()), &main->address_current,
              true);
    ctx->main = main;
    ctx->current = main;

    bool started = false;
    bool halted = false;
    for (;;) {
        int error = 0;
        try {
            if (!started) {
                started = true;
                trace_initial(ctx, setup);
                host_run_start(ctx);
                ctx->state |= RUN_EXECUTING;
            }
            run_loop(ctx);
            if (ctx->state & RUN_FINISHED) break;
            continue;
        } catch (const ConditionTransfer&) {
            continue;
        } catch (const RexxError& e) {
            error = e.number;
        } catch (const std::bad_alloc&) {
            // Storage the library's containers could not get: exhausted
            // memory like any other, which SIGNAL ON SYNTAX may trap.
            error = exhausted_memory();
        } catch (const std::exception&) {
            // A fault of the engine itself: the run ends with an error
            // instead of unwinding past its own clean-up.
            error = 49;
        }
        if (ctx->state & RUN_FINISHED) {
            ctx->return_code = int16_t(error);
            break;
        }
        if (handle_run_error(ctx, error)) continue;
        halted = ctx->return_code == 4;
        break;
    }

    ctx->state &= uint8_t(~RUN_EXECUTING);
    if (!halted) {
        try {
            host_run_end(ctx);
        } catch (const RexxError& e) {
            if (ctx->return_code == 0) ctx->return_code = int16_t(e.number);
        }
    }
    while (ctx->current) {
        try {
            leave_routine(ctx);
        } catch (const RexxError&) {
            // An internal fault while unwinding: drop the level regardless.
            Activation* a = ctx->current;
            ctx->current = a->caller;
            if (a != ctx->main) engine_free(a);
        }
    }
    engine_free(ctx->main);
    ctx->main = nullptr;
    while (spare_count) engine_free(spare_levels[--spare_count]);
    if (spare_block) {
        engine_free(spare_block);
        spare_block = nullptr;
    }
    if (spare_text) {
        engine_free(spare_text);
        spare_text = nullptr;
    }
    // Every block has ended: no entry is in use.
    interpret_cache_destroy(ctx->interpret_cache);
    ctx->interpret_cache = nullptr;
    value_free(&ctx->loop.step);
    value_free(&ctx->loop.limit);
    running = outer;
    return ctx->return_code;
}
