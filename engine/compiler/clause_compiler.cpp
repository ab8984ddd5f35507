// The clause compiler: drives one compilation. It takes clauses from the
// tokenizer, decides each clause's kind, keeps the block structure of DO, IF
// and SELECT on a compile-time control stack, emits the byte code of every
// keyword instruction, collects literals, symbols and labels, resolves
// forward references to labels at the end and builds the finished
// ProgramImage. In INTERPRET mode it compiles one string against a running
// image instead.
//
// Errors unwind with RexxError to the catch point of compile_program or
// compile_interpret, which release everything the compilation holds.
#include "engine/compiler/clause_compiler.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "engine/builtins/builtin_table.h"
#include "engine/compiler/bytecode.h"
#include "engine/compiler/compile_error.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/expression_compiler.h"
#include "engine/compiler/storage.h"
#include "engine/compiler/tokenizer.h"

// Turns source text into byte code one clause at a time: clause_loop scans a clause, classifies
// it, checks it against the control stack and hands it to one compile function, which appends to
// the single code buffer. Open jumps are threaded through their own operands as linked chains
// until the target offset is known. Compiling a program fills private tables that build_tables
// moves into the image at the end, after label references are resolved. INTERPRET appends straight
// to the running image's tables, and a failure rolls those additions back. The pointer below names
// the compilation active on this thread.
thread_local CompilerState* current_compiler = nullptr;

namespace {

bool interpret_mode(const CompilerState& cs) { return cs.state_bits & CS_INTERPRET; }

// ---------------------------------------------------------------------------
// Byte-code output

[[gnu::noinline]] void grow_code_block(CompilerState& cs, uint32_t need) {
    // The sum is taken in 64 bits so that a large `need` cannot wrap around and pass the limit
    // check. For INTERPRET the capacity is the limit plus the spare bytes from the start, so this
    // slow path is reached only by code over the limit, and the realloc below never sees the
    // scratch block.
    if (uint64_t(cs.code_length) + need > cs.code_limit)
        memory_full(interpret_mode(cs) ? 2 : 1, 0);
    uint64_t wanted = uint64_t(cs.code_length) + need + kCodeSpareBytes;
    if (wanted <= cs.code_capacity) return;
    // Capacity doubles until it holds the request, so appending byte by byte costs few
    // reallocations. A buffer not yet allocated starts from kInitialCodeBytes.
    uint64_t capacity = cs.code_capacity ? cs.code_capacity : kInitialCodeBytes;
    while (capacity < wanted) capacity *= 2;
    // The clamp keeps the rule that grow_code relies on: capacity is at most limit plus spare, so
    // a request that fits needs no limit check of its own. The clamp cannot cut below `wanted`,
    // because length plus need was already checked against the limit.
    uint64_t ceiling = uint64_t(cs.code_limit) + kCodeSpareBytes;
    if (capacity > ceiling) capacity = ceiling;
    // The block may move, which is why the compiler keeps positions in the code as offsets and not
    // as pointers. If realloc fails, cs.code still owns the old block, and the error path of
    // compile_program frees it.
    auto* grown = static_cast<uint8_t*>(std::realloc(cs.code, size_t(capacity)));
    if (!grown) memory_full(3, 0);
    // Clears only the newly gained bytes, so the unused part of the buffer stays zero as it grows.
    std::memset(grown + cs.code_capacity, 0, size_t(capacity - cs.code_capacity));
    cs.code = grown;
    cs.code_capacity = uint32_t(capacity);
}

// Room for `need` more bytes. The capacity never passes the limit plus the
// spare bytes, so code that fits the capacity is within the limit.
inline void grow_code(CompilerState& cs, uint32_t need) {
    // Counts the spare bytes as part of the request, so kCodeSpareBytes remain free behind the
    // last emitted byte. shrink_code depends on that room when it clears them.
    if (uint64_t(cs.code_length) + need + kCodeSpareBytes > cs.code_capacity) grow_code_block(cs, need);
}

uint32_t here(const CompilerState& cs) { return cs.code_length; }

// Emits a jump whose target is not known yet, linking its operand into
// *chain; returns the operand's position.
void emit_jump_open(CompilerState& cs, uint8_t op, uint32_t* chain) {
    // The operand stores the previous head of the chain and its own position becomes the new head.
    // With jumps whose operands lie at 10 and then 20, 20 holds 10, 10 holds kChainEnd and *chain
    // is 20.
    emit_op(cs, op);
    uint32_t operand = here(cs);
    emit_u24(cs, *chain);
    *chain = operand;
}

void emit_jump_to(CompilerState& cs, uint8_t op, uint32_t target) {
    // Used where the target is already behind, as in the jump back to a loop's head, so nothing is
    // left to patch.
    emit_op(cs, op);
    emit_u24(cs, target);
}

// Points each jump linked into *chain at `target` and empties the chain. An empty chain is fine,
// so callers need not test whether a jump was ever emitted. Resetting the head matters because the
// same ControlEntry field is reused, for example by one WHEN after another.
void resolve_chain(CompilerState& cs, uint32_t* chain, uint32_t target) {
    uint32_t at = *chain;
    while (at != kChainEnd) {
        // The link has to be read before the target overwrites it, since both occupy the same
        // three bytes.
        uint32_t next = read_u24_exact(cs.code + at);
        write_u24(cs.code + at, target);
        at = next;
    }
    *chain = kChainEnd;
}

// ---------------------------------------------------------------------------
// Literals and symbols

// Whole-number literals are kept in integer form: an optional "-" and one
// to nine digits without a leading zero ("0" itself, never "-0"), so the
// value never overflows. Read in one pass with its value; most literals are
// words or tail descriptors, settled by their first character.
inline bool read_whole_literal(std::string_view text, int32_t* value) {
    // Examples: "42" gives 42 and "-7" gives -7, while "", "-", "+5", "007", "-0" and "1234567890"
    // are refused. A refused text stays text, because turning it into an integer and back would
    // not give the same characters.
    size_t n = text.size();
    if (n == 0) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    size_t digits = n - i;
    // Nine digits reach at most 999999999, which fits an int32_t with either sign, so the loop
    // below needs no overflow test.
    if (digits == 0 || digits > 9) return false;
    // A leading zero is settled here: only the one-character text "0" qualifies. *value is written
    // even when the answer is false, so callers must go by the return value.
    if (text[i] == '0') {
        *value = 0;
        return digits == 1 && i == 0;
    }
    int32_t v = 0;
    for (size_t k = i; k < n; ++k) {
        char c = text[k];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = i ? -v : v;
    return true;
}

inline bool is_whole_literal(std::string_view text) {
    int32_t value;
    return read_whole_literal(text, &value);
}

// A descriptor for text in a table: integer form for whole numbers, else the
// text inline or at `pointer` (the caller's storage or a pool offset).
// `whole` says whether the text is a whole literal, and `value` its value,
// as read_whole_literal tells.
ValueDesc table_value(std::string_view text, char* pointer, bool whole, int32_t value) {
    // The descriptor does not own a long text: `pointer` is stored as given and may be null when
    // the caller fills it in afterwards, as build_tables does. For whole literals and texts of up
    // to kInlineLength characters the pointer is ignored.
    ValueDesc v{};
    if (whole) {
        value_int(value, &v);
        return v;
    }
    v.length = uint32_t(text.size());
    if (text.size() <= kInlineLength) {
        std::memcpy(v.payload.chars, text.data(), text.size());
    } else {
        v.payload.text = pointer;
    }
    // Classify from the text itself: the pointer may be a pool offset.
    if (text_is_number(text)) {
        // The flags are set before number_attach_form is called on the descriptor, and the
        // classification is stored with the entry so that it is settled once, at compile time.
        v.flags = VF_NUMBER | VF_CLASSIFIED;
        number_attach_form(&v);  // a short non-integer literal is read once, here
    } else {
        v.flags = VF_CLASSIFIED;
    }
    return v;
}

// The text of a table entry of a running image (long texts rebased).
std::string_view entry_text(const ValueDesc& v, char* buf) {
    // For an integer entry the view points into `buf`, so it lives only as long as the buffer and
    // until the next call with it. The other entries give a view of their own text.
    if (v.flags & VF_INT) return {buf, size_t(int_to_text(v.payload.integer, buf))};
    return v.view();
}

// A long text for an entry appended by INTERPRET: value heap storage the
// caller releases when it drops the entry.
ValueDesc appended_value(std::string_view text, bool whole, int32_t value) {
    // Texts that need no separate storage take the common path. Only a long text that is not a
    // whole literal gets a heap copy, and VF_BORROWED marks that entry; release_appended frees on
    // the same length test.
    if (whole || text.size() <= kInlineLength) return table_value(text, nullptr, whole, value);
    char* copy = static_cast<char*>(value_alloc(text.size()));
    std::memcpy(copy, text.data(), text.size());
    ValueDesc v = table_value(text, copy, false, 0);
    v.flags |= VF_BORROWED;
    return v;
}

void release_appended(ValueDesc& v) {
    // Must mirror the cases in which storage was allocated: integer and inline entries hold their
    // value in the payload itself, so reading the pointer there would misread those bytes.
    // Clearing the pointer makes a second call harmless.
    if (!(v.flags & VF_INT) && v.length > kInlineLength && v.payload.text) {
        value_release(v.payload.text);
        v.payload.text = nullptr;
    }
}

// Goes by the first period: "A" is simple, "A." is a stem and "A.B" is compound. "A.." is compound
// too, since its first period is not its last character.
uint8_t symbol_kind(std::string_view name) {
    size_t period = name.find('.');
    if (period == std::string_view::npos) return SYM_SIMPLE;
    if (period == name.size() - 1) return SYM_STEM;
    return SYM_COMPOUND;
}

// The tail descriptor of a compound symbol: 3 bytes per period-separated
// part, the stem (with its period) first.
uint16_t intern_tail(CompilerState& cs, std::string_view name) {
    size_t parts = 1;  // the stem, then one part after each of its periods
    for (char ch : name)
        if (ch == '.') ++parts;
    // A name with too many parts gets no descriptor, and the caller stores kNoTailLiteral in the
    // symbol. The test also protects the fixed array below, which has room for exactly
    // kMaxTailParts entries.
    if (parts > size_t(kMaxTailParts)) return kNoTailLiteral;
    char tail[3 * kMaxTailParts];
    size_t length = 0;
    // Each part is one type byte and a 16-bit table index, low byte first. Index 300 is stored as
    // 44 and 1, because 300 = 1 * 256 + 44.
    auto add = [&tail, &length](uint8_t type, uint16_t index) {
        tail[length] = char(type);
        tail[length + 1] = char(index & 0xFF);
        tail[length + 2] = char(index >> 8);
        length += 3;
    };
    size_t period = name.find('.');
    // Interning the parts goes back into intern_symbol, but only one level deep: the stem's sole
    // period is its last character and the later parts have none, so none of them is compound.
    add(kTailPartVariable, intern_symbol(cs, name.substr(0, period + 1)));
    size_t start = period + 1;
    while (true) {
        size_t end = name.find('.', start);
        std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
        // An empty part or one starting with a digit stands for itself and goes to the literal
        // table; other parts are variables. For "A.1.J" the descriptor holds symbol "A.", literal
        // "1" and symbol "J", nine bytes in all.
        if (part.empty() || (part[0] >= '0' && part[0] <= '9'))
            add(kTailPartConstant, intern_literal(cs, part));
        else
            add(kTailPartVariable, intern_symbol(cs, part));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // The descriptor is stored as an ordinary literal, so compound names with the same parts in
    // the same places share one entry.
    return intern_literal(cs, std::string_view(tail, length));
}

// ---------------------------------------------------------------------------
// Token helpers for the instruction compilers

int clause_end(const CompilerState& cs) { return cs.token_count - 1; }  // the ";" token

// May return token_count when only blanks remain, so callers test the result with at_end or a
// helper that checks the index before reading the token.
int skip_blanks(const CompilerState& cs, int i) {
    while (i < cs.token_count && cs.tokens[i].type == TOK_BLANK) ++i;
    return i;
}

// True on the closing ";" as well as past it, so an index that has run over the end counts as the
// end.
bool at_end(const CompilerState& cs, int i) { return i >= clause_end(cs); }

// Only symbol tokens match, so a quoted 'TO' is not taken for a keyword. An index past the last
// token gives false, which lets callers look ahead freely.
bool is_word(const CompilerState& cs, int i, std::string_view word) {
    return i < cs.token_count && cs.tokens[i].type == TOK_SYMBOL && token_text(cs, i) == word;
}

bool is_special(const CompilerState& cs, int i, char c) {
    return i < cs.token_count && cs.tokens[i].type == TOK_SPECIAL && cs.text[cs.tokens[i].offset] == c;
}

// Tells whether the tokens in [first, end) are absent or all blanks. Callers use it to raise the
// error that suits their instruction before compile_expr sees an empty expression.
bool slice_empty(const CompilerState& cs, int first, int end) {
    return skip_blanks(cs, first) >= end;
}

// The first token in [from, end) at parenthesis depth 0 that is one of the
// words; end when there is none.
int find_word(const CompilerState& cs, int from, int end, std::initializer_list<std::string_view> words) {
    // Words inside parentheses belong to an expression and are passed over: in "DO i = (TO) TO 5"
    // the phrase starts at the second TO. Returning `end` when nothing matches lets the result
    // serve directly as the end of a slice.
    int depth = 0;
    for (int i = from; i < end; ++i) {
        if (is_special(cs, i, '('))
            ++depth;
        else if (is_special(cs, i, ')'))
            --depth;
        else if (depth <= 0 && cs.tokens[i].type == TOK_SYMBOL) {
            std::string_view t = token_text(cs, i);
            for (std::string_view w : words)
                if (t == w) return i;
        }
    }
    return end;
}

// Requires that nothing but blanks follows token i (error 21).
void expect_end_after(const CompilerState& cs, int i) {
    // Error 21 is raised for anything left over after an instruction that is already complete.
    if (!at_end(cs, skip_blanks(cs, i + 1))) raise_error(21);
}

// Compiles the rest of the clause from token `first` as one expression, with OP_TRACE_RESULT as
// the operation given for its result.
void expr(CompilerState& cs, int first) { compile_expr(cs, first, clause_end(cs), OP_TRACE_RESULT); }

// ---------------------------------------------------------------------------
// Labels and forward references

// Emits the u24 label operand of the instruction that starts at `start`:
// the label's offset when known, else a link in the name's forward chain.
void emit_label_operand(CompilerState& cs, std::string_view name, uint32_t start) {
    // INTERPRET text defines no labels of its own, as compile_label ignores them there, so a name
    // must already be a label of the running image; otherwise error 16 follows at once.
    if (interpret_mode(cs)) {
        uint32_t offset;
        if (!label_find(*cs.image, name, &offset)) raise_error(16);
        emit_u24(cs, offset);
        return;
    }
    auto known = cs.label_offsets.find(name);
    if (known != cs.label_offsets.end()) {
        emit_u24(cs, known->second);
        return;
    }
    // The first open reference to a name creates its record, including the line that a later error
    // 16 will report. Later references reuse it through forward_index.
    auto it = cs.forward_index.find(name);
    if (it == cs.forward_index.end()) {
        it = cs.forward_index.emplace(std::string(name), uint32_t(cs.forwards.size())).first;
        cs.forwards.push_back(ForwardRef{std::string(name), cs.line_number, kForwardEnd});
    }
    ForwardRef& ref = cs.forwards[it->second];
    // The link is the start of the instruction and not its operand, unlike the jump chains:
    // resolving must read the opcode to find the operand and may have to replace the opcode. One
    // chain can therefore mix CALL, SIGNAL and condition instructions naming the same label.
    emit_u24(cs, ref.chain);
    ref.chain = start;
}

std::string_view source_line_text(const CompilerState& cs, uint32_t line) {
    // Lines count from 1 and are found by walking the source from its start, which is acceptable
    // because this runs only to report an error. A line past the end gives an empty view. The view
    // excludes the line feed and a carriage return before it.
    const char* p = cs.source;
    const char* end = cs.source + cs.source_length;
    for (uint32_t n = 1; n < line && p < end; ++n) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        p = lf ? lf + 1 : end;
    }
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    size_t length = size_t((lf ? lf : end) - p);
    if (length > 0 && p[length - 1] == '\r') --length;
    return {p, length};
}

void resolve_forward_references(CompilerState& cs) {
    // Runs after the last clause, when all labels are known. A name is looked up as a label first;
    // calls then fall back to a built-in and finally to an external routine, while SIGNAL and the
    // condition form accept only labels. It can add literals, so it has to come before
    // build_tables.
    for (ForwardRef& ref : cs.forwards) {
        auto known = cs.label_offsets.find(ref.name);
        uint32_t at = ref.chain;
        while (at != kForwardEnd) {
            uint8_t op = cs.code[at];
            uint32_t operand;
            switch (op) {
            case OP_CALL_INTERNAL:
            case OP_FUNC_INTERNAL:
                // The operand's place follows from the instruction layout: one byte after the
                // opcode for the argument count of a call, none for SIGNAL, and two for condition
                // and mode. A change to what the emitting functions write must be matched here.
                operand = at + 2;
                break;
            case OP_SIGNAL:
                operand = at + 1;
                break;
            case OP_COND_ON_NAME:
                operand = at + 3;
                break;
            default:
                internal_error(1);
            }
            // Saved before the operand is overwritten, because it is also the link to the next
            // reference.
            uint32_t next = read_u24_exact(cs.code + operand);
            if (known != cs.label_offsets.end()) {
                write_u24(cs.code + operand, known->second);
            } else if (op == OP_CALL_INTERNAL || op == OP_FUNC_INTERNAL) {
                bool call = op == OP_CALL_INTERNAL;
                int builtin = builtin_lookup(ref.name);
                if (builtin) {
                    // The opcode can be switched in place because the internal, built-in and
                    // external call forms have the same length: opcode, argument count and a
                    // 24-bit operand. Only the meaning of the operand changes: code offset,
                    // built-in number or literal index.
                    cs.code[at] = call ? OP_CALL_BUILTIN : OP_FUNC_BUILTIN;
                    write_u24(cs.code + operand, uint32_t(builtin));
                } else {
                    cs.code[at] = call ? OP_CALL_EXTERNAL : OP_FUNC_EXTERNAL;
                    write_u24(cs.code + operand, intern_literal(cs, ref.name));
                }
            } else {
                // Reported on the line of the first use.
                cs.line_number = ref.line;
                // Scanning has moved on to the end of the source, so the line is fetched again.
                // Setting line_complete is what makes message_line hand it to the error report.
                cs.line.assign(source_line_text(cs, ref.line));
                cs.line.push_back('\n');
                cs.line_complete = true;
                raise_error(16);
            }
            at = next;
        }
    }
}

// ---------------------------------------------------------------------------
// The control stack

ControlEntry& push_control(CompilerState& cs, uint8_t type, uint8_t state) {
    // Entry 0 is the base entry set by reset and is not pushed here, so control_top is 0 exactly
    // when no block is open. The test stops one before the array's size, and nesting beyond that
    // gives error 11.
    if (cs.control_top + 1 >= kControlStackSize) raise_error(11);
    ControlEntry& e = cs.control[++cs.control_top];
    // Resets the whole entry, so chains and counts left by an earlier block at this depth cannot
    // leak into the new one. The returned reference points into the control array, and the entry
    // is live until its pop.
    e = ControlEntry{type, state, kChainEnd, kChainEnd, 0};
    return e;
}

ControlEntry& top_control(CompilerState& cs) { return cs.control[cs.control_top]; }

void pop_control(CompilerState& cs) { --cs.control_top; }

void close_if(CompilerState& cs, ControlEntry& e) {
    // Both chains end behind the IF. `patch` holds the jump taken when the condition is false,
    // still open only if there was no ELSE, and `chain` holds the jump from the end of the THEN
    // statement over the ELSE part. No code is emitted here.
    resolve_chain(cs, &e.patch, here(cs));
    resolve_chain(cs, &e.chain, here(cs));
    pop_control(cs);
}

// ---------------------------------------------------------------------------
// PARSE templates

// Compiles the template in tokens [first, end of clause) into its literal:
// items of u16 words (kind, operand, target count, targets).
uint16_t compile_template(CompilerState& cs, int first, uint16_t mode = 0) {
    // Each item carries the targets collected before it, so text to be assigned is described
    // together with the pattern that ends it. For "a 5 b" the words are 3, index of "5", 1, a,
    // then 9, 0, 1, b: eight words, sixteen bytes. The function emits no code; it only interns and
    // returns the literal's index.
    std::string out;
    std::vector<uint16_t> targets;
    auto word = [&out](uint16_t w) {
        out.push_back(char(w & 0xFF));
        out.push_back(char(w >> 8));
    };
    auto item = [&](uint16_t kind, uint16_t operand) {
        word(kind);
        word(operand);
        word(uint16_t(targets.size()));
        for (uint16_t t : targets) word(t);
        // The targets belong to the item just written; without clearing them the next pattern
        // would assign them again.
        targets.clear();
    };
    auto variable_in_parens = [&cs](int i) -> int {
        // "(" name ")" starting at i: the symbol's index, or error 38.
        if (!is_special(cs, i, '(') || i + 2 >= cs.token_count ||
            cs.tokens[i + 1].type != TOK_SYMBOL || !is_special(cs, i + 2, ')'))
            raise_error(38);
        return intern_symbol(cs, token_text(cs, i + 1));
    };
    auto is_number = [&cs](int i) {
        return i < cs.token_count && cs.tokens[i].type == TOK_CONSTANT &&
               text_is_number(token_text(cs, i));
    };

    // The mode item is written first and only for a nonzero mode, so a plain template has no such
    // item.
    if (mode) item(kTemplateMode, mode);
    int end = clause_end(cs);
    for (int i = first;;) {
        if (i >= end) {
            // The closing item is written even for an empty template and takes whatever targets
            // remain. A comma writes the same kind, so "a, b" gives two items of kind 9, one for
            // each argument template.
            item(9, 0);
            break;
        }
        const TokenEntry& t = cs.tokens[i];
        std::string_view text = token_text(cs, i);
        switch (t.type) {
        case TOK_BLANK:
            ++i;
            break;
        case TOK_SYMBOL:
            targets.push_back(intern_symbol(cs, text));
            ++i;
            break;
        case TOK_CONSTANT:
            // A lone period takes the place of a target but names no variable; 0xFFFF marks it. A
            // number without a sign shares kind 3 with the "=" form, so "5" and "=5" compile
            // alike. Any other constant symbol is error 38.
            if (text == ".")
                targets.push_back(0xFFFF);
            else if (text_is_number(text))
                item(3, intern_literal(cs, text));
            else
                raise_error(38);
            ++i;
            break;
        case TOK_STRING:
            item(1, intern_literal(cs, string_content(cs, i)));
            ++i;
            break;
        case TOK_SPECIAL:
            if (text == ",") {
                item(9, 0);
                ++i;
            } else if (text == "(") {
                item(2, uint16_t(variable_in_parens(i)));
                i += 3;
            } else {
                raise_error(38);
            }
            break;
        case TOK_OPERATOR: {
            uint16_t base;
            if (text == "=")
                base = 3;
            else if (text == "+")
                base = 4;
            else if (text == "-")
                base = 5;
            else
                raise_error(38);
            // A sign may be followed by a number or by a variable in parentheses, whose kind is
            // three higher: "+5" is kind 4 and "+(n)" is kind 7. The first form takes two tokens,
            // the second four.
            if (is_number(i + 1)) {
                item(base, intern_literal(cs, token_text(cs, i + 1)));
                i += 2;
            } else {
                item(uint16_t(base + 3), uint16_t(variable_in_parens(i + 1)));
                i += 4;
            }
            break;
        }
        }
    }
    // Interned as a whole, so identical templates in a program share one literal.
    return intern_literal(cs, out);
}

// ---------------------------------------------------------------------------
// Instruction compilers

// The operators of compound assignments, by their text without the "=".
struct CompoundOperator {
    std::string_view text;
    uint8_t opcode;
};
constexpr CompoundOperator kCompoundOperators[] = {
    {"+", OP_ADD},     {"-", OP_SUB},     {"*", OP_MUL},   {"/", OP_DIV}, {"%", OP_IDIV},  {"//", OP_REM},
    {"||", OP_CONCAT}, {"&", OP_AND},     {"|", OP_OR},    {"&&", OP_XOR}, {"**", OP_POWER},
};

// "x op= expr" runs as "x = x op (expr)": the target's value, the whole
// expression, the operator.
void compile_compound_assignment(CompilerState& cs, uint16_t symbol) {
    std::string_view op = token_text(cs, 1);
    int rhs = 2;
    // The right side starts at token 3 for "+=" and "-=", and at token 2 for the others, whose
    // token ends in "=". Thus "*=" is cut to "*" and "||=" to "||" before the table lookup.
    if (op == "+" || op == "-") rhs = 3;  // the "=" is a token of its own
    else op.remove_suffix(1);
    uint8_t opcode = 0;
    for (const CompoundOperator& c : kCompoundOperators)
        if (c.text == op) opcode = c.opcode;
    if (!opcode) internal_error(3);  // the tokenizer took the clause for one
    int end = clause_end(cs);
    // Unlike a plain assignment, which stores the empty value when nothing follows, a compound
    // assignment needs an operand, and an empty right side is error 35.
    if (slice_empty(cs, rhs, end)) raise_error(35);
    emit_op_u16(cs, OP_PUSH_VAR, symbol);
    // The expression is compiled complete before the operator is emitted, which gives the effect
    // of parentheses: with x = 4, "x *= 2 + 3" yields 20 and not 11. The last argument is 0
    // because the result worth tracing is the combined value, traced below.
    compile_expr(cs, rhs, end, 0);
    // In a program, concatenation onto the variable uses OP_APPEND, which also names the target
    // symbol. INTERPRET keeps the plain one-byte operator.
    if (opcode == OP_CONCAT && !interpret_mode(cs)) emit_op_u16(cs, OP_APPEND, symbol);
    else emit_op(cs, opcode);
    if (cs.options.trace_code) emit_op(cs, OP_TRACE_RESULT);
    emit_op_u16(cs, OP_ASSIGN, symbol);
}

void compile_assignment(CompilerState& cs) {
    if (cs.tokens[0].type != TOK_SYMBOL) raise_error(31);
    // The target gets its table index before the right side is compiled, so symbols are numbered
    // in the order they appear in the clause.
    uint16_t symbol = intern_symbol(cs, token_text(cs, 0));
    if (token_text(cs, 1) != "=") {
        compile_compound_assignment(cs, symbol);
        return;
    }
    // "x =" with nothing after it assigns the value pushed by OP_PUSH_NULL instead of raising an
    // error.
    if (slice_empty(cs, 2, clause_end(cs)))
        emit_op(cs, OP_PUSH_NULL);
    else
        // Appends are longer than plain concatenations: an INTERPRET text
        // keeps the code size it always had, within its code limit.
        compile_assigned_expr(cs, 2, clause_end(cs), OP_TRACE_RESULT, interpret_mode(cs) ? -1 : symbol);
    emit_op_u16(cs, OP_ASSIGN, symbol);
}

void compile_command(CompilerState& cs) {
    // A clause that is no instruction is an expression whose value is left for OP_COMMAND.
    expr(cs, 0);
    emit_op(cs, OP_COMMAND);
}

void compile_address(CompilerState& cs, StatementEntry& statement) {
    int i = skip_blanks(cs, 1);
    int end = clause_end(cs);
    // ADDRESS has four forms: without operands it swaps, with a name alone it sets the
    // environment, with a name and an expression it runs one command there, and with VALUE or any
    // other expression it sets the environment from the computed value.
    if (at_end(cs, i)) {
        emit_op(cs, OP_ADDRESS_SWAP);
        return;
    }
    const TokenEntry& t = cs.tokens[i];
    bool name = (t.type == TOK_SYMBOL && token_text(cs, i) != "VALUE") || t.type == TOK_CONSTANT ||
                t.type == TOK_STRING;
    if (name) {
        std::string_view env = t.type == TOK_STRING ? string_content(cs, i) : token_text(cs, i);
        // The environment is pushed before it is known whether a command follows; both
        // OP_ADDRESS_COMMAND and OP_ADDRESS_SET find it beneath or as the top value.
        emit_op_u16(cs, OP_PUSH_LIT, intern_literal(cs, env));
        int command = skip_blanks(cs, i + 1);
        if (!at_end(cs, command)) {
            compile_expr(cs, command, end, OP_TRACE_RESULT);
            emit_op(cs, OP_ADDRESS_COMMAND);
            // Overwrites the kind in the statement record, so the statement table tells this form
            // apart from the one that changes the setting.
            statement.kind = CLAUSE_ADDRESS_COMMAND;
            return;
        }
    } else {
        int first = t.type == TOK_SYMBOL ? i + 1 : i;  // VALUE, or an expression
        if (slice_empty(cs, first, end)) raise_error(33);
        compile_expr(cs, first, end, OP_TRACE_RESULT);
    }
    emit_op(cs, OP_ADDRESS_SET);
}

// SIGNAL ON/OFF and CALL ON/OFF; `word` is the ON or OFF token.
void compile_condition(CompilerState& cs, int word, uint8_t mode) {
    static constexpr std::string_view kConditions[] = {"ERROR",   "FAILURE", "HALT",
                                                       "NOTREADY", "NOVALUE", "SYNTAX"};
    bool on = token_text(cs, word) == "ON";
    int c = skip_blanks(cs, word + 1);
    if (at_end(cs, c)) raise_error(25);
    if (cs.tokens[c].type != TOK_SYMBOL) raise_error(20);
    uint8_t condition = 0;
    // Conditions are numbered from 1 in the order of the table, so ERROR is 1 and SYNTAX is 6, and
    // 0 is left to mean that no name matched. The number goes into the code, so reordering the
    // table would change the byte code.
    for (uint8_t k = 0; k < 6; ++k)
        if (token_text(cs, c) == kConditions[k]) condition = uint8_t(k + 1);
    if (condition == 0) raise_error(25);
    // The test comes before the NAME phrase and does not look at `on`, so CALL OFF NOVALUE is
    // refused just as CALL ON NOVALUE is.
    if (mode == 1 && (condition == 5 || condition == 6)) raise_error(25);  // CALL ON NOVALUE/SYNTAX

    int n = skip_blanks(cs, c + 1);
    if (at_end(cs, n)) {
        emit_op(cs, on ? OP_COND_ON : OP_COND_OFF);
        emit_u8(cs, condition);
        emit_u8(cs, mode);
        return;
    }
    // A stray symbol gives error 25 and any other token error 21. NAME is accepted only with ON,
    // which the next line checks.
    if (!is_word(cs, n, "NAME")) raise_error(cs.tokens[n].type == TOK_SYMBOL ? 25 : 21);
    if (!on) raise_error(21);
    int label = skip_blanks(cs, n + 1);
    if (at_end(cs, label)) raise_error(20);
    const TokenEntry& l = cs.tokens[label];
    if (l.type != TOK_SYMBOL && l.type != TOK_CONSTANT && l.type != TOK_STRING) raise_error(20);
    expect_end_after(cs, label);
    std::string_view name = l.type == TOK_STRING ? string_content(cs, label) : token_text(cs, label);
    // Taken before the opcode is emitted, because emit_label_operand links references by the start
    // of their instruction.
    uint32_t start = here(cs);
    emit_op(cs, OP_COND_ON_NAME);
    emit_u8(cs, condition);
    emit_u8(cs, mode);
    emit_label_operand(cs, name, start);
}

void compile_call_instruction(CompilerState& cs) {
    int i = skip_blanks(cs, 1);
    if (at_end(cs, i)) raise_error(19);
    // ON and OFF are recognised only as symbols, so a routine with such a name can still be called
    // by quoting it. Mode 1 marks conditions set by CALL; compile_signal passes 2.
    if (is_word(cs, i, "ON") || is_word(cs, i, "OFF")) {
        compile_condition(cs, i, 1);
        return;
    }
    uint8_t type = cs.tokens[i].type;
    if (type != TOK_SYMBOL && type != TOK_CONSTANT && type != TOK_STRING) raise_error(19);
    compile_call(cs, i, clause_end(cs));
}

void compile_do(CompilerState& cs) {
    int end = clause_end(cs);
    int i = skip_blanks(cs, 1);
    if (at_end(cs, i)) {
        // A plain DO only groups statements: it emits no code, and its entry exists to be matched
        // by END. Having no CTL_REPETITIVE, it is passed over by LEAVE and ITERATE.
        ControlEntry& plain = push_control(cs, CTL_DO, 0);
        plain.value = kNoControlVariable;
        return;
    }
    ControlEntry& d = push_control(cs, CTL_DO, CTL_REPETITIVE);
    d.value = kNoControlVariable;
    // The loop frame is pushed before any of the loop's expressions run, and OP_LOOP_POP at END
    // removes it. Each path that leaves the loop by a jump compiled here must reach one such pop.
    emit_op(cs, OP_LOOP_PUSH);

    bool controlled = false;
    int conditional;  // where a WHILE or UNTIL phrase may start
    const TokenEntry& first = cs.tokens[i];
    // Only a name directly followed by an operator that starts with "=" makes a controlled loop.
    // "DO n" goes on to the repetition count below, while "DO i == 1" is caught here and becomes
    // error 35.
    bool name_assign = (first.type == TOK_SYMBOL || first.type == TOK_CONSTANT) && i + 1 < end &&
                       cs.tokens[i + 1].type == TOK_OPERATOR && token_text(cs, i + 1)[0] == '=';
    if (name_assign) {
        if (token_text(cs, i + 1).size() != 1) raise_error(35);
        if (first.type != TOK_SYMBOL) raise_error(31);
        controlled = true;
        d.value = intern_symbol(cs, token_text(cs, i));
        emit_op_u16(cs, OP_LOOP_VAR, d.value);
        int start = i + 2;
        // The initial value ends at the first phrase word outside parentheses, or at the end of
        // the clause.
        int phrase = find_word(cs, start, end, {"TO", "BY", "FOR", "WHILE", "UNTIL"});
        if (slice_empty(cs, start, phrase)) raise_error(27);
        compile_expr(cs, start, phrase, OP_TRACE_RESULT);
        bool seen_to = false, seen_by = false, seen_for = false;
        // The phrases may come in any order but only once each. They are compiled as written, so
        // their expressions are evaluated in source order. For "DO i = 1 TO 9 BY 2" the slices are
        // "1", "9" and "2", followed by OP_LOOP_TO and OP_LOOP_BY.
        while (phrase < end && !is_word(cs, phrase, "WHILE") && !is_word(cs, phrase, "UNTIL")) {
            std::string_view w = token_text(cs, phrase);
            bool* seen = w == "TO" ? &seen_to : w == "BY" ? &seen_by : &seen_for;
            uint8_t op = w == "TO" ? OP_LOOP_TO : w == "BY" ? OP_LOOP_BY : OP_LOOP_FOR;
            if (*seen) raise_error(27);
            *seen = true;
            int next = find_word(cs, phrase + 1, end, {"TO", "BY", "FOR", "WHILE", "UNTIL"});
            if (slice_empty(cs, phrase + 1, next)) raise_error(27);
            compile_expr(cs, phrase + 1, next, OP_TRACE_RESULT);
            emit_op(cs, op);
            phrase = next;
        }
        // Comes after all the phrases, when start value, limit, step and count have been
        // evaluated.
        emit_op(cs, OP_LOOP_INIT);
        conditional = phrase;
    } else if (is_word(cs, i, "FOREVER")) {
        // FOREVER takes the same path as a repetition count, with the null value in place of a
        // number.
        emit_op(cs, OP_PUSH_NULL);
        emit_op(cs, OP_LOOP_FOR);
        conditional = skip_blanks(cs, i + 1);
    } else if (is_word(cs, i, "WHILE") || is_word(cs, i, "UNTIL")) {
        conditional = i;
    } else {
        // Anything else is a count, as in "DO 5" or "DO n WHILE x", and ends where WHILE or UNTIL
        // begins.
        int phrase = find_word(cs, i, end, {"WHILE", "UNTIL"});
        compile_expr(cs, i, phrase, OP_TRACE_RESULT);
        emit_op(cs, OP_LOOP_FOR);
        conditional = phrase;
    }

    // The first pass jumps over the UNTIL test and the step.
    uint32_t to_test = kChainEnd;
    // The loop is laid out as jump to test, UNTIL check, step, test, WHILE check, body. Because
    // the first pass enters at the test, the UNTIL condition is first evaluated after the body has
    // run once, and the control variable is not stepped before its first use.
    emit_jump_open(cs, OP_JUMP, &to_test);
    // For a loop, `patch` is a plain code offset and not a chain: END and ITERATE jump back here.
    // That makes ITERATE evaluate UNTIL and take the step like a normal end of the body.
    d.patch = here(cs);

    bool is_until = false, is_while = false;
    int cond_end = end;
    if (!at_end(cs, conditional)) {
        is_while = is_word(cs, conditional, "WHILE");
        is_until = is_word(cs, conditional, "UNTIL");
        if (!is_while && !is_until) raise_error(27);
        // Only one conditional phrase may follow. In a controlled loop TO, BY and FOR are reserved
        // words, so finding them after WHILE or UNTIL is error 27; in other loops they are
        // ordinary names there.
        int other = controlled ? find_word(cs, conditional + 1, end,
                                           {"WHILE", "UNTIL", "TO", "BY", "FOR"})
                               : find_word(cs, conditional + 1, end, {"WHILE", "UNTIL"});
        if (other != end) raise_error(27);
        if (slice_empty(cs, conditional + 1, end)) raise_error(27);
        cond_end = end;
    }
    if (is_until) {
        compile_expr(cs, conditional + 1, cond_end, OP_TRACE_RESULT);
        // This jump, the loop test and the WHILE jump share d.chain, as do LEAVE jumps from the
        // body. END resolves them all to its OP_LOOP_POP.
        emit_jump_open(cs, OP_JUMP_TRUE, &d.chain);
    }
    emit_op(cs, OP_LOOP_STEP);
    resolve_chain(cs, &to_test, here(cs));
    emit_jump_open(cs, OP_LOOP_TEST, &d.chain);
    if (is_while) {
        compile_expr(cs, conditional + 1, cond_end, OP_TRACE_RESULT);
        emit_jump_open(cs, OP_JUMP_FALSE, &d.chain);
    }
    emit_op(cs, OP_LOOP_BODY);
}

// DROP, UPPER and EXPOSE name lists. `list_op` 0: "(name)" is not allowed.
void compile_name_list(CompilerState& cs, int first, uint8_t op, uint8_t list_op, bool stems_allowed) {
    // Emits one instruction per name, in the order of the list, so a long list needs no count in
    // the code.
    int count = 0;
    for (int i = skip_blanks(cs, first); !at_end(cs, i); i = skip_blanks(cs, i + 1), ++count) {
        const TokenEntry& t = cs.tokens[i];
        if (t.type == TOK_SYMBOL) {
            std::string_view name = token_text(cs, i);
            // Only UPPER passes false for stems_allowed; a bare stem such as "A." is then error
            // 32, while compound names still pass.
            if (!stems_allowed && symbol_kind(name) == SYM_STEM) raise_error(32);
            emit_op_u16(cs, op, intern_symbol(cs, name));
        } else if (list_op && is_special(cs, i, '(')) {
            // A bracketed name selects `list_op` in place of `op`. A missing name is error 20 and
            // a missing closing parenthesis error 46. The index is left on the ")" so that the
            // loop's own step moves past it.
            if (i + 1 >= cs.token_count || cs.tokens[i + 1].type != TOK_SYMBOL) raise_error(20);
            if (!is_special(cs, i + 2, ')')) raise_error(46);
            emit_op_u16(cs, list_op, intern_symbol(cs, token_text(cs, i + 1)));
            i += 2;
        } else {
            raise_error(20);
        }
    }
    // An empty list is an error for DROP and UPPER, but "PROCEDURE EXPOSE" with no names is
    // accepted and emits no OP_EXPOSE.
    if (count == 0 && op != OP_EXPOSE) raise_error(20);
}

void compile_else(CompilerState& cs) {
    ControlEntry& e = top_control(cs);
    // check_structure has already closed the inner IFs that have their ELSE, so the entry on top
    // is the nearest one that can still take this clause.
    if (e.type != CTL_IF || !(e.state & CTL_THEN_SEEN) || (e.state & CTL_ELSE_SEEN)) raise_error(8);
    // CTL_IF_DONE was set for the THEN statement. It is cleared so that the ELSE statement is not
    // taken for a clause behind the finished IF.
    e.state = uint8_t((e.state & ~CTL_IF_DONE) | CTL_ELSE_SEEN);
    // Order matters: the jump belongs to the end of the THEN branch, and only after it may the
    // false jump be resolved, so that a false condition lands on the first instruction of the ELSE
    // part.
    emit_jump_open(cs, OP_JUMP, &e.chain);
    resolve_chain(cs, &e.patch, here(cs));
}

void compile_end(CompilerState& cs) {
    ControlEntry& e = top_control(cs);
    int name = skip_blanks(cs, 1);
    if (e.type == CTL_SELECT) {
        if (!at_end(cs, name)) raise_error(21);
        // In a SELECT entry `value` counts the WHENs, and a SELECT without one is error 7. In a DO
        // entry the same field holds the control variable's symbol index.
        if (e.value == 0) raise_error(7);
        if (!(e.state & CTL_OTHERWISE)) {
            // No WHEN was true and there is no OTHERWISE: error 7 at run time.
            emit_jump_open(cs, OP_JUMP, &e.chain);
            resolve_chain(cs, &e.patch, here(cs));
            emit_op_u16(cs, OP_RAISE, 7);
        }
        resolve_chain(cs, &e.chain, here(cs));
        pop_control(cs);
        return;
    }
    if (e.type != CTL_DO) raise_error(10);
    if (!at_end(cs, name)) {
        if (cs.tokens[name].type != TOK_SYMBOL) raise_error(20);
        expect_end_after(cs, name);
        // A name after END must be the control variable of this very DO. A plain DO or a loop
        // without a variable has kNoControlVariable and accepts no name.
        if (e.value == kNoControlVariable || intern_symbol(cs, token_text(cs, name)) != e.value)
            raise_error(10);
    }
    if (e.state & CTL_REPETITIVE) {
        // The backward jump goes first, then the exit chain is resolved behind it, so the pop runs
        // once when the loop ends and not on each pass.
        emit_jump_to(cs, OP_JUMP, e.patch);
        resolve_chain(cs, &e.chain, here(cs));
        emit_op(cs, OP_LOOP_POP);
    }
    pop_control(cs);
}

void compile_exit_return(CompilerState& cs, uint8_t plain, uint8_t with_value) {
    // Shared by EXIT and RETURN, which differ only in the two opcodes passed in: one for the form
    // without a value, one that takes the expression's result.
    if (slice_empty(cs, 1, clause_end(cs))) {
        emit_op(cs, plain);
        return;
    }
    expr(cs, 1);
    emit_op(cs, with_value);
}

void compile_if(CompilerState& cs) {
    if (slice_empty(cs, 1, clause_end(cs))) raise_error(34);
    // The entry expects a THEN before any other clause that is not null; check_structure raises
    // error 18 otherwise. The false jump stays open in e.patch until ELSE or the end of the IF.
    ControlEntry& e = push_control(cs, CTL_IF, CTL_THEN_EXPECTED);
    expr(cs, 1);
    emit_jump_open(cs, OP_JUMP_FALSE, &e.patch);
}

// The loop a LEAVE or ITERATE refers to; pops the loop frames of the
// repetitive DOs it leaves on the way.
ControlEntry& find_loop(CompilerState& cs) {
    int name = skip_blanks(cs, 1);
    // Symbol indexes are not negative, so -1 stands for no name, and then the innermost repetitive
    // DO is taken.
    int want = -1;
    if (!at_end(cs, name)) {
        if (cs.tokens[name].type != TOK_SYMBOL) raise_error(20);
        expect_end_after(cs, name);
        want = intern_symbol(cs, token_text(cs, name));
    }
    int k = cs.control_top;
    // Plain DOs, IFs and SELECTs are stepped over. Reaching entry 0, the base, means that no loop
    // fits, which is error 28.
    for (; k > 0; --k) {
        const ControlEntry& e = cs.control[k];
        if (e.type != CTL_DO || !(e.state & CTL_REPETITIVE)) continue;
        if (want < 0 || e.value == want) break;
    }
    if (k == 0) raise_error(28);
    // Only loops nested inside the chosen one lose their frame here. The chosen loop keeps its
    // own, since ITERATE goes on using it and LEAVE jumps to the OP_LOOP_POP at its END. The
    // control stack itself is left alone because the blocks are still open in the source.
    for (int j = cs.control_top; j > k; --j)
        if (cs.control[j].type == CTL_DO && (cs.control[j].state & CTL_REPETITIVE))
            emit_op(cs, OP_LOOP_POP);
    return cs.control[k];
}

void compile_numeric(CompilerState& cs) {
    int end = clause_end(cs);
    int sub = skip_blanks(cs, 1);
    if (at_end(cs, sub) || cs.tokens[sub].type != TOK_SYMBOL) raise_error(20);
    std::string_view word = token_text(cs, sub);
    // DIGITS and FUZZ take an expression; FORM takes a single word or string used as literal text,
    // VALUE with an expression, another expression, or nothing, which pushes the null value.
    if (word == "DIGITS" || word == "FUZZ") {
        compile_expr(cs, sub + 1, end, OP_TRACE_RESULT);
        emit_op(cs, word == "DIGITS" ? OP_NUMERIC_DIGITS : OP_NUMERIC_FUZZ);
        return;
    }
    if (word != "FORM") raise_error(25);
    int form = skip_blanks(cs, sub + 1);
    if (at_end(cs, form)) {
        emit_op(cs, OP_PUSH_NULL);
    } else if (is_word(cs, form, "VALUE")) {
        compile_expr(cs, form + 1, end, OP_TRACE_RESULT);
    } else if (cs.tokens[form].type == TOK_SYMBOL || cs.tokens[form].type == TOK_CONSTANT ||
               cs.tokens[form].type == TOK_STRING) {
        expect_end_after(cs, form);
        std::string_view text =
            cs.tokens[form].type == TOK_STRING ? string_content(cs, form) : token_text(cs, form);
        emit_op_u16(cs, OP_PUSH_LIT, intern_literal(cs, text));
    } else {
        compile_expr(cs, form, end, OP_TRACE_RESULT);
    }
    emit_op(cs, OP_NUMERIC_FORM);
}

void compile_otherwise(CompilerState& cs) {
    ControlEntry& e = top_control(cs);
    // CTL_WHEN_ONLY tells that the statement of the last WHEN is complete, so an OTHERWISE
    // directly after THEN is refused with error 9.
    if (e.type != CTL_SELECT || !(e.state & CTL_WHEN_ONLY)) raise_error(9);
    if (e.value == 0) raise_error(7);
    // Once CTL_OTHERWISE is set, check_structure no longer restores CTL_WHEN_ONLY, so any number
    // of statements may follow up to END. With a WHEN, only one may.
    e.state = uint8_t((e.state & ~CTL_WHEN_ONLY) | CTL_OTHERWISE);
    emit_jump_open(cs, OP_JUMP, &e.chain);
    // Resolved behind the jump just emitted, so a false last WHEN falls into the OTHERWISE
    // statements while a completed one skips them.
    resolve_chain(cs, &e.patch, here(cs));
}

void compile_parse(CompilerState& cs) {
    int end = clause_end(cs);
    int i = skip_blanks(cs, 1);
    // UPPER or LOWER, and CASELESS, in either order.
    bool upper = false;
    uint16_t mode = 0;
    // Each option is taken at most once, and UPPER and LOWER exclude each other. A word that does
    // not qualify ends the loop and is then read as the source, so "PARSE UPPER LOWER ARG" ends in
    // error 25.
    for (;; i = skip_blanks(cs, i + 1)) {
        if (is_word(cs, i, "UPPER") && !upper && !(mode & PARSE_MODE_LOWER)) upper = true;
        else if (is_word(cs, i, "LOWER") && !upper && !(mode & PARSE_MODE_LOWER)) mode |= PARSE_MODE_LOWER;
        else if (is_word(cs, i, "CASELESS") && !(mode & PARSE_MODE_CASELESS)) mode |= PARSE_MODE_CASELESS;
        else break;
    }
    if (at_end(cs, i) || cs.tokens[i].type != TOK_SYMBOL) raise_error(20);
    std::string_view source = token_text(cs, i);
    int templ = i + 1;
    if (source == "ARG") {
        // ARG pushes no value; the arguments are dealt with by the opcode itself. UPPER is
        // expressed through the opcode, while LOWER and CASELESS travel inside the template.
        emit_op_u16(cs, upper ? OP_PARSE_ARG_UPPER : OP_PARSE_ARG, compile_template(cs, templ, mode));
        return;
    }
    if (source == "EXTERNAL" || source == "LINEIN") {
        emit_op(cs, OP_PUSH_LINEIN);
    } else if (source == "NUMERIC") {
        emit_op(cs, OP_PUSH_NUMERIC);
    } else if (source == "PULL") {
        emit_op(cs, OP_PUSH_PULL);
    } else if (source == "SOURCE") {
        emit_op(cs, OP_PUSH_SOURCE);
    } else if (source == "VERSION") {
        emit_op(cs, OP_PUSH_VERSION);
    } else if (source == "VALUE") {
        // WITH is searched for outside parentheses and separates the expression from the template.
        // Leaving it out is error 38.
        int with = find_word(cs, i + 1, end, {"WITH"});
        if (with == end) raise_error(38);
        compile_expr(cs, i + 1, with, OP_TRACE_RESULT);
        templ = with + 1;
    } else if (source == "VAR") {
        int name = skip_blanks(cs, i + 1);
        if (at_end(cs, name) || cs.tokens[name].type != TOK_SYMBOL) raise_error(20);
        emit_op_u16(cs, OP_PUSH_VAR, intern_symbol(cs, token_text(cs, name)));
        templ = name + 1;
    } else {
        raise_error(25);
    }
    // The source value was pushed before this point. Compiling the template emits nothing, so the
    // parse instruction follows that push directly.
    emit_op_u16(cs, upper ? OP_PARSE_UPPER : OP_PARSE, compile_template(cs, templ, mode));
}

void compile_procedure(CompilerState& cs) {
    // Emitted before the names, so the OP_EXPOSE instructions run after the OP_PROCEDURE they
    // belong to.
    emit_op(cs, OP_PROCEDURE);
    int i = skip_blanks(cs, 1);
    if (at_end(cs, i)) return;
    if (cs.tokens[i].type != TOK_SYMBOL) raise_error(20);
    if (token_text(cs, i) != "EXPOSE") raise_error(25);
    compile_name_list(cs, i + 1, OP_EXPOSE, OP_EXPOSE_LIST, true);
}

void compile_signal(CompilerState& cs) {
    int end = clause_end(cs);
    int i = skip_blanks(cs, 1);
    if (at_end(cs, i)) raise_error(19);
    if (is_word(cs, i, "ON") || is_word(cs, i, "OFF")) {
        compile_condition(cs, i, 2);
        return;
    }
    const TokenEntry& t = cs.tokens[i];
    // A symbol other than VALUE, a constant or a string names the label directly and is resolved
    // at compile time or at the end of it. Any other form computes the name and leaves the lookup
    // to OP_SIGNAL_VALUE.
    bool name = (t.type == TOK_SYMBOL && token_text(cs, i) != "VALUE") || t.type == TOK_CONSTANT ||
                t.type == TOK_STRING;
    if (name) {
        expect_end_after(cs, i);
        uint32_t start = here(cs);
        emit_op(cs, OP_SIGNAL);
        emit_label_operand(cs, t.type == TOK_STRING ? string_content(cs, i) : token_text(cs, i), start);
        return;
    }
    int first = t.type == TOK_SYMBOL ? i + 1 : i;  // VALUE, or an expression
    if (slice_empty(cs, first, end)) raise_error(33);
    compile_expr(cs, first, end, OP_TRACE_RESULT);
    emit_op(cs, OP_SIGNAL_VALUE);
}

void compile_then(CompilerState& cs) {
    ControlEntry& e = top_control(cs);
    // Emits no code; it only moves the entry from expecting a THEN to having seen it. The false
    // jump was already emitted by the IF or WHEN.
    if ((e.type != CTL_IF && e.type != CTL_SELECT) || !(e.state & CTL_THEN_EXPECTED)) raise_error(8);
    e.state = uint8_t((e.state & ~CTL_THEN_EXPECTED) | CTL_THEN_SEEN);
}

void compile_trace(CompilerState& cs) {
    int end = clause_end(cs);
    int i = skip_blanks(cs, 1);
    if (at_end(cs, i)) {
        // TRACE without an operand passes the null value to OP_TRACE, so the instruction finds a
        // value in each form.
        emit_op(cs, OP_PUSH_NULL);
    } else if (is_word(cs, i, "VALUE")) {
        compile_expr(cs, i + 1, end, OP_TRACE_RESULT);
    } else if (cs.tokens[i].type == TOK_SYMBOL || cs.tokens[i].type == TOK_CONSTANT ||
               cs.tokens[i].type == TOK_STRING) {
        expect_end_after(cs, i);
        std::string_view text =
            cs.tokens[i].type == TOK_STRING ? string_content(cs, i) : token_text(cs, i);
        emit_op_u16(cs, OP_PUSH_LIT, intern_literal(cs, text));
    } else {
        compile_expr(cs, i, end, OP_TRACE_RESULT);
    }
    emit_op(cs, OP_TRACE);
}

void compile_when(CompilerState& cs) {
    ControlEntry& e = top_control(cs);
    if (e.type != CTL_SELECT || !(e.state & CTL_WHEN_ONLY)) raise_error(9);
    if (slice_empty(cs, 1, clause_end(cs))) raise_error(34);
    // Cleared so that the clause after THEN passes check_structure, which sets it again when that
    // clause arrives.
    e.state = uint8_t(e.state & ~CTL_WHEN_ONLY);
    if (e.value > 0) {
        // The previous WHEN's statement is done: jump to END, and its false
        // jump lands here.
        emit_jump_open(cs, OP_JUMP, &e.chain);
        resolve_chain(cs, &e.patch, here(cs));
    }
    ++e.value;
    expr(cs, 1);
    emit_jump_open(cs, OP_JUMP_FALSE, &e.patch);
    e.state |= CTL_THEN_EXPECTED;
}

void compile_label(CompilerState& cs) {
    // Labels in INTERPRET text leave no trace in the image, whose labels keep meaning positions in
    // the program's own code.
    if (interpret_mode(cs)) return;
    std::string name(token_text(cs, 0));
    if (name.size() > kMaxLabelLength) raise_error(30);
    // try_emplace keeps the first offset when a label occurs twice, so references compiled through
    // this map go to the first one. The image's list receives each occurrence.
    cs.label_offsets.try_emplace(name, here(cs));
    label_append(cs.image, name, here(cs));
    if (cs.options.trace_code) emit_op(cs, OP_LABEL);
}

void compile_clause(CompilerState& cs, StatementEntry& statement) {
    int end = clause_end(cs);
    // Each case leaves the clause's code complete except for open jumps and labels. Errors do not
    // come back as values; they unwind out of this function.
    switch (cs.kind) {
    case CLAUSE_ASSIGNMENT: compile_assignment(cs); break;
    case CLAUSE_COMMAND: compile_command(cs); break;
    case CLAUSE_LABEL: compile_label(cs); break;
    case CLAUSE_ADDRESS: compile_address(cs, statement); break;
    case CLAUSE_ARG: emit_op_u16(cs, OP_PARSE_ARG_UPPER, compile_template(cs, 1)); break;
    case CLAUSE_CALL: compile_call_instruction(cs); break;
    case CLAUSE_DO: compile_do(cs); break;
    case CLAUSE_DROP: compile_name_list(cs, 1, OP_DROP, OP_DROP_LIST, true); break;
    case CLAUSE_ELSE: compile_else(cs); break;
    case CLAUSE_END: compile_end(cs); break;
    case CLAUSE_EXIT: compile_exit_return(cs, OP_EXIT, OP_EXIT_VALUE); break;
    case CLAUSE_IF: compile_if(cs); break;
    case CLAUSE_INTERPRET:
        if (slice_empty(cs, 1, end)) raise_error(33);
        expr(cs, 1);
        emit_op(cs, OP_INTERPRET);
        break;
    // find_loop is evaluated before the jump is emitted, so the pops for inner loops stand in
    // front of it. The same holds for LEAVE, whose jump joins the exit chain of the loop found.
    case CLAUSE_ITERATE: emit_jump_to(cs, OP_JUMP, find_loop(cs).patch); break;
    case CLAUSE_LEAVE: emit_jump_open(cs, OP_JUMP, &find_loop(cs).chain); break;
    case CLAUSE_NOP:
        if (!slice_empty(cs, 1, end)) raise_error(21);
        emit_op(cs, OP_NOP);
        break;
    case CLAUSE_NUMERIC: compile_numeric(cs); break;
    case CLAUSE_OPTIONS:
        // OPTIONS without an expression is accepted and compiles to nothing.
        if (slice_empty(cs, 1, end)) break;
        expr(cs, 1);
        emit_op(cs, OP_OPTIONS);
        break;
    case CLAUSE_OTHERWISE: compile_otherwise(cs); break;
    case CLAUSE_PARSE: compile_parse(cs); break;
    case CLAUSE_PROCEDURE: compile_procedure(cs); break;
    case CLAUSE_PULL:
        emit_op(cs, OP_PUSH_PULL);
        emit_op_u16(cs, OP_PARSE_UPPER, compile_template(cs, 1));
        break;
    case CLAUSE_PUSH:
    case CLAUSE_QUEUE:
        compile_expr(cs, 1, end, OP_TRACE_RESULT);
        emit_op(cs, cs.kind == CLAUSE_PUSH ? OP_PUSH_QUEUE : OP_QUEUE_QUEUE);
        break;
    case CLAUSE_RETURN: compile_exit_return(cs, OP_RETURN, OP_RETURN_VALUE); break;
    case CLAUSE_SAY:
        compile_expr(cs, 1, end, OP_TRACE_RESULT);
        emit_op(cs, OP_SAY);
        break;
    case CLAUSE_SELECT:
        if (!slice_empty(cs, 1, end)) raise_error(21);
        // A new SELECT allows only WHEN, OTHERWISE or END next; the latter two then fail with
        // error 7, since no WHEN has been counted yet.
        push_control(cs, CTL_SELECT, CTL_WHEN_ONLY);
        break;
    case CLAUSE_SIGNAL: compile_signal(cs); break;
    case CLAUSE_THEN: compile_then(cs); break;
    case CLAUSE_TRACE: compile_trace(cs); break;
    case CLAUSE_UPPER: compile_name_list(cs, 1, OP_UPPER, 0, false); break;
    case CLAUSE_WHEN: compile_when(cs); break;
    default: internal_error(1);
    }
}

ClauseKind classify_clause(const CompilerState& cs) {
    // A kind already set by the scanner wins over the keyword table, so a clause recognised as an
    // assignment stays one even if its first word is also a keyword. A clause matching nothing is
    // a command.
    if (cs.kind != CLAUSE_NONE) return cs.kind;
    if (cs.token_count == 0 || token_text(cs, 0) == ";") return CLAUSE_NULL;
    if (cs.tokens[0].type == TOK_SYMBOL) {
        ClauseKind k = keyword_lookup(token_text(cs, 0));
        if (k != CLAUSE_NONE) return k;
    }
    return CLAUSE_COMMAND;
}

// The structure checks made before a clause is compiled: IFs whose
// statements are complete are closed, and THEN, WHEN and OTHERWISE must come
// where they are expected.
void check_structure(CompilerState& cs) {
    ClauseKind k = cs.kind;
    // The loop continues after a close because the same clause may also end the enclosing IF. In
    // "IF a THEN IF b THEN x; ELSE y; ELSE z" the second ELSE closes the inner IF, whose ELSE
    // statement is done, and is then taken by the outer one.
    while (top_control(cs).type == CTL_IF) {
        ControlEntry& e = top_control(cs);
        if (((e.state & CTL_IF_DONE) && k != CLAUSE_ELSE) || (e.state & CTL_ELSE_DONE)) {
            close_if(cs, e);
            continue;
        }
        // The flags are set when a branch's statement begins, not when it ends. That works because
        // a DO or SELECT lies on top of the IF until its END, so the IF is not looked at again
        // before the statement is complete.
        if (k != CLAUSE_THEN && k != CLAUSE_ELSE && (e.state & CTL_THEN_SEEN)) e.state |= CTL_IF_DONE;
        if ((e.state & CTL_ELSE_SEEN) && k != CLAUSE_ELSE) e.state |= CTL_ELSE_DONE;
        break;
    }
    ControlEntry& top = top_control(cs);
    if ((top.type == CTL_IF || top.type == CTL_SELECT) && (top.state & CTL_THEN_EXPECTED) &&
        k != CLAUSE_THEN)
        raise_error(18);
    if (top.type == CTL_SELECT) {
        if ((top.state & CTL_WHEN_ONLY) && k != CLAUSE_WHEN && k != CLAUSE_OTHERWISE && k != CLAUSE_END)
            raise_error(7);
        // A clause that is not part of the SELECT's own syntax is the one statement allowed after
        // THEN, so from here on only WHEN, OTHERWISE or END may follow. Under OTHERWISE the flag
        // stays off.
        if (k != CLAUSE_WHEN && k != CLAUSE_THEN && k != CLAUSE_OTHERWISE && !(top.state & CTL_OTHERWISE))
            top.state |= CTL_WHEN_ONLY;
    }
}

void clause_loop(CompilerState& cs) {
    while (!(cs.state_bits & CS_SOURCE_DONE)) {
        scan_clause(cs);
        cs.kind = classify_clause(cs);
        // Null clauses are dropped before the structure check, so an empty line between THEN and
        // its statement does not count as the statement, and they get no record in the statement
        // table.
        if (cs.kind == CLAUSE_NULL) continue;
        StatementEntry statement{};
        statement.first_line = uint16_t(cs.clause_start_line);
        statement.start_column = uint16_t(cs.clause_start_column);
        // Taken before check_structure, which may close IFs; that only patches earlier jumps and
        // adds no code, so the offset still marks the first byte of this clause.
        statement.offset = here(cs);
        statement.kind = cs.kind;
        check_structure(cs);
        compile_clause(cs, statement);
        if (cs.options.statement_table) {
            // Filled in after compiling, when the scanner stands at the clause's end. Lines and
            // columns are kept as 16-bit values.
            statement.last_line = uint16_t(cs.line_number);
            statement.end_column = uint16_t(cs.pos);
            cs.statements.push_back(statement);
        }
    }
    // No further clause will come to close the last IFs, so it is done here. An IF still waiting
    // for THEN or for a branch's statement stays open and gives error 14, as does an unclosed DO
    // or SELECT.
    while (top_control(cs).type == CTL_IF &&
           (top_control(cs).state & (CTL_IF_DONE | CTL_ELSE_DONE)))
        close_if(cs, top_control(cs));
    if (cs.control_top > 0) raise_error(14);
}

StatementEntry* build_statements(const std::vector<StatementEntry>& list) {
    // One extra entry is allocated for the terminator, whose offset is kStatementEnd. An empty
    // list thus still gives a table that can be walked.
    auto* table = static_cast<StatementEntry*>(std::calloc(list.size() + 1, sizeof(StatementEntry)));
    if (!table) memory_full(8, 7);
    if (!list.empty()) std::memcpy(table, list.data(), list.size() * sizeof(StatementEntry));
    table[list.size()].offset = kStatementEnd;
    return table;
}

// Trims the code buffer to its length plus the zeroed spare bytes.
void shrink_code(CompilerState& cs) {
    size_t size = size_t(cs.code_length) + kCodeSpareBytes;
    auto* shrunk = static_cast<uint8_t*>(std::realloc(cs.code, size));
    // A failed realloc leaves the larger old block valid, so the code is simply kept there and no
    // error is needed.
    if (shrunk) cs.code = shrunk;
    std::memset(cs.code + cs.code_length, 0, kCodeSpareBytes);
    cs.code_capacity = uint32_t(size);
}

// Moves the collected literals and symbols into the image: tables with
// kTableSpare extra entries, long texts packed into the pools and referred
// to by pool offset.
void build_tables(CompilerState& cs) {
    ProgramImage* image = cs.image;
    // The first pass adds up the long texts so that the pool is allocated once at its exact size.
    // Its condition must select the same texts as the copying loop, or the copies would overrun
    // the pool.
    size_t pool = 0;
    for (const std::string& t : cs.literals)
        if (t.size() > kInlineLength && !is_whole_literal(t)) pool += t.size();
    // The spare entries are the room in which INTERPRET later appends; intern_literal and
    // intern_symbol stop at this capacity and do not enlarge the tables.
    image->literal_capacity = uint32_t(cs.literals.size()) + kTableSpare;
    image->literals = static_cast<ValueDesc*>(table_alloc(image->literal_capacity, sizeof(ValueDesc)));
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failure here.
    image->literal_pool = static_cast<char*>(std::malloc(pool ? pool : 1));
    if (!image->literals || !image->literal_pool) memory_full(30, 1);
    size_t at = 0;
    for (size_t i = 0; i < cs.literals.size(); ++i) {
        const std::string& t = cs.literals[i];
        int32_t value = 0;
        bool whole = read_whole_literal(t, &value);
        ValueDesc v = table_value(t, nullptr, whole, value);
        if (!(v.flags & VF_INT) && t.size() > kInlineLength) {
            std::memcpy(image->literal_pool + at, t.data(), t.size());
            // This is an offset in a pointer's clothing: the first long text has offset 0. Such an
            // entry must not be read through view() until the offset has been turned into an
            // address.
            v.payload.text = reinterpret_cast<char*>(at);
            at += t.size();
        }
        image->literals[i] = v;
    }
    // The count is set only after all entries are filled.
    image->literal_count = uint32_t(cs.literals.size());
    image->literal_pool_size = uint32_t(pool);

    pool = 0;
    for (const SymbolItem& s : cs.symbols)
        if (s.name.size() > kInlineLength) pool += s.name.size();
    image->symbol_capacity = uint32_t(cs.symbols.size()) + kTableSpare;
    image->symbols = static_cast<SymbolEntry*>(table_alloc(image->symbol_capacity, sizeof(SymbolEntry)));
    image->symbol_pool = static_cast<char*>(std::malloc(pool ? pool : 1));
    if (!image->symbols || !image->symbol_pool) memory_full(31, 2);
    at = 0;
    for (size_t i = 0; i < cs.symbols.size(); ++i) {
        const SymbolItem& s = cs.symbols[i];
        SymbolEntry& e = image->symbols[i];
        e.name.length = uint32_t(s.name.size());
        e.name.flags = VF_CLASSIFIED;
        if (s.name.size() <= kInlineLength) {
            std::memcpy(e.name.payload.chars, s.name.data(), s.name.size());
        } else {
            std::memcpy(image->symbol_pool + at, s.name.data(), s.name.size());
            e.name.payload.text = reinterpret_cast<char*>(at);
            at += s.name.size();
        }
        e.kind = s.kind;
        e.cache_level = 0;
        // The tail index refers to the literal table built above. Literals keep their order from
        // cs.literals, so indexes handed out while compiling stay valid, here and in the code.
        e.tail_literal = s.tail;
        e.cached = nullptr;
    }
    image->symbol_count = uint32_t(cs.symbols.size());
    image->symbol_pool_size = uint32_t(pool);
}

}  // namespace

void CompilerState::reset() {
    source = nullptr;
    source_length = 0;
    source_pos = 0;
    program_name = "";
    first_line = true;
    line.clear();
    pos = 0;
    line_number = 0;
    line_complete = false;
    token_count = 0;
    text_length = 0;
    kind = CLAUSE_NONE;
    clause_start_line = 0;
    clause_start_column = 0;
    clause_started = false;
    state_bits = 0;
    // Clearing an empty map still clears its buckets: skipped.
    literals.clear();
    if (!literal_index.empty()) literal_index.clear();
    symbols.clear();
    if (!symbol_index.empty()) symbol_index.clear();
    image_literal_base = 0;
    image_symbol_base = 0;
    // The pointer is dropped and not freed: in a reused state it refers to the INTERPRET scratch
    // block, which belongs to KeptState or InterpretState.
    code = nullptr;
    code_capacity = 0;
    code_length = 0;
    code_limit = 0;
    // The base entry lets top_control be called with no block open and gives find_loop a place to
    // stop. Its type matches none of IF, SELECT and DO, so a stray END or ELSE fails the ordinary
    // type test.
    control[0] = ControlEntry{CTL_BASE, 0, kChainEnd, kChainEnd, 0};
    control_top = 0;
    forwards.clear();
    if (!forward_index.empty()) forward_index.clear();
    if (!label_offsets.empty()) label_offsets.clear();
    image = nullptr;
    image_index = nullptr;
    options = CompileOptions{};
    statements.clear();
}

namespace {

// Makes a compilation current for the length of a scope and puts the previous one back on any
// exit, including an exception.
struct CurrentCompiler {
    CompilerState* previous;
    explicit CurrentCompiler(CompilerState* cs) : previous(current_compiler) { current_compiler = cs; }
    ~CurrentCompiler() { current_compiler = previous; }
};

std::string_view message_line(const CompilerState& cs) {
    // An incomplete line is not shown in an error report; the result is then an empty view. The
    // view refers to cs.line and is valid only while that stays unchanged.
    if (!cs.line_complete || cs.line.empty()) return {};
    std::string_view l = cs.line;
    if (l.back() == '\n') l.remove_suffix(1);
    return l;
}

// Whether a table entry has a given literal text. An entry in integer form
// has the text of a whole literal: the digits of its value, without leading
// zeros.
struct LiteralProbe {
    std::string_view text;
    bool whole;
    int32_t value;
    explicit LiteralProbe(std::string_view t) : text(t), value(0) { whole = read_whole_literal(t, &value); }
    // An integer entry is compared by value, and only with a text that is itself a whole literal.
    // So "7" finds the entry 7, while "007" does not and is kept as a text of its own.
    bool matches(const ValueDesc& v) const {
        return (v.flags & VF_INT) ? whole && v.payload.integer == value
                                  : v.length == text.size() && v.view() == text;
    }
};

constexpr uint32_t kNotFound = 0xFFFFFFFF;

// The entry an index set holds for a hash, as `equal` tells; kNotFound.
template <typename Equal>
uint32_t index_find(const std::vector<uint32_t>& slots, uint64_t hash, Equal equal) {
    if (slots.empty()) return kNotFound;
    // The number of slots is a power of two, so the mask replaces a division. A slot holds the
    // entry index plus one, which leaves 0 to mean empty.
    size_t mask = slots.size() - 1;
    // Probing moves on slot by slot and wraps at the end. It stops at the first empty slot, and
    // there is one because the set is at most half full.
    for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
        uint32_t slot = slots[at];
        if (slot == 0) return kNotFound;
        if (equal(slot - 1)) return slot - 1;
    }
}

// Adds entry `index` for a hash (the set has a free slot: it is never more
// than half full).
void index_add(std::vector<uint32_t>& slots, uint64_t hash, uint32_t index) {
    size_t mask = slots.size() - 1;
    size_t at = size_t(hash) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = index + 1;
}

// Gives the smallest power of two, from 16 up, that is at least twice the count: 8 entries get 16
// slots and 20 entries get 64.
size_t index_slots_for(uint32_t count) {
    size_t slots = 16;
    while (slots < size_t(count) * 2) slots *= 2;
    return slots;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared operations

void emit_u8(CompilerState& cs, uint8_t byte) {
    grow_code(cs, 1);
    // The code pointer is read after grow_code, which may have moved the buffer. The wider forms
    // below follow the same order.
    cs.code[cs.code_length++] = byte;
}

void emit_u16(CompilerState& cs, uint16_t value) {
    grow_code(cs, 2);
    write_u16(cs.code + cs.code_length, value);
    cs.code_length += 2;
}

void emit_u24(CompilerState& cs, uint32_t value) {
    grow_code(cs, 3);
    write_u24(cs.code + cs.code_length, value);
    cs.code_length += 3;
}

void emit_op_u16(CompilerState& cs, uint8_t opcode, uint16_t operand) {
    emit_op(cs, opcode);
    emit_u16(cs, operand);
}

uint16_t intern_literal(CompilerState& cs, std::string_view text) {
    // In INTERPRET mode the running image's own table is searched and extended, since the new code
    // uses the same indexes as the program.
    if (interpret_mode(cs)) {
        ProgramImage* image = cs.image;
        uint32_t from = 0;
        LiteralProbe probe(text);
        if (const ImageIndex* index = cs.image_index) {
            uint32_t found = index_find(index->literal_slots, text_hash(text),
                                        [&](uint32_t i) { return probe.matches(image->literals[i]); });
            if (found != kNotFound) return uint16_t(found);
            // The index covers only entries that existed when it was built. Those appended since
            // then are searched one by one from this position.
            from = index->literal_count;
        }
        for (uint32_t i = from; i < image->literal_count; ++i)
            if (probe.matches(image->literals[i])) return uint16_t(i);
        if (image->literal_count >= kMaxTableEntries) raise_error(53);
        // The table is not moved to make room; when the spare entries are used up, the compilation
        // fails. Raising this before the count changes leaves only complete entries to be undone.
        if (image->literal_count >= image->literal_capacity) memory_full(4, 1);
        image->literals[image->literal_count] = appended_value(text, probe.whole, probe.value);
        return uint16_t(image->literal_count++);
    }
    auto it = cs.literal_index.find(text);
    if (it != cs.literal_index.end()) return it->second;
    if (cs.literals.size() >= kMaxTableEntries) raise_error(53);
    uint16_t index = uint16_t(cs.literals.size());
    cs.literals.emplace_back(text);
    // The map keeps its own copy of the text, because `text` may be a view into the current clause
    // or a temporary buffer.
    cs.literal_index.emplace(std::string(text), index);
    return index;
}

uint16_t intern_symbol(CompilerState& cs, std::string_view name) {
    if (interpret_mode(cs)) {
        ProgramImage* image = cs.image;
        uint32_t from = 0;
        if (const ImageIndex* index = cs.image_index) {
            uint32_t found = index_find(index->symbol_slots, text_hash(name), [&](uint32_t i) {
                return image->symbols[i].name.length == name.size() && image->symbols[i].name.view() == name;
            });
            if (found != kNotFound) return uint16_t(found);
            from = index->symbol_count;
        }
        for (uint32_t i = from; i < image->symbol_count; ++i)
            if (image->symbols[i].name.length == name.size() && image->symbols[i].name.view() == name)
                return uint16_t(i);
    } else {
        auto it = cs.symbol_index.find(name);
        if (it != cs.symbol_index.end()) return it->second;
    }
    uint8_t kind = symbol_kind(name);
    // Done before the new entry's place is chosen, since interning the parts may itself append
    // symbols and literals. For a new "A.B" the entries "A." and "B" therefore come ahead of
    // "A.B".
    uint16_t tail = kind == SYM_COMPOUND ? intern_tail(cs, name) : kNoTailLiteral;

    if (interpret_mode(cs)) {
        ProgramImage* image = cs.image;
        if (image->symbol_count >= kMaxTableEntries) raise_error(53);
        if (image->symbol_count >= image->symbol_capacity) memory_full(5, 2);
        SymbolEntry& e = image->symbols[image->symbol_count];
        // Clears the slot first, because an INTERPRET that failed earlier may have left old
        // contents there when its entries were dropped.
        e = SymbolEntry{};
        e.name.length = uint32_t(name.size());
        if (name.size() <= kInlineLength) {
            std::memcpy(e.name.payload.chars, name.data(), name.size());
            e.name.flags = VF_CLASSIFIED;
        } else {
            char* copy = static_cast<char*>(value_alloc(name.size()));
            std::memcpy(copy, name.data(), name.size());
            e.name.payload.text = copy;
            e.name.flags = VF_CLASSIFIED | VF_BORROWED;
        }
        e.kind = kind;
        e.tail_literal = tail;
        return uint16_t(image->symbol_count++);
    }
    if (cs.symbols.size() >= kMaxTableEntries) raise_error(53);
    uint16_t index = uint16_t(cs.symbols.size());
    cs.symbols.push_back(SymbolItem{std::string(name), kind, tail});
    cs.symbol_index.emplace(std::string(name), index);
    return index;
}

void emit_routine_call(CompilerState& cs, std::string_view name, bool quoted, int argc, bool as_call) {
    if (argc > kMaxCallArguments) raise_error(40);
    uint32_t start = here(cs);
    // A quoted name skips the labels and goes straight to built-ins and external routines, so a
    // program can reach a built-in that one of its labels hides.
    if (!quoted) {
        uint32_t offset;
        if (!interpret_mode(cs)) {
            // Resolved now when the label is known, else when compilation
            // ends: label, else built-in, else external.
            emit_op(cs, as_call ? OP_CALL_INTERNAL : OP_FUNC_INTERNAL);
            emit_u8(cs, uint8_t(argc));
            emit_label_operand(cs, name, start);
            return;
        }
        // For INTERPRET the label table is already complete, so the choice between label, built-in
        // and external routine is final here and no reference stays open.
        if (label_find(*cs.image, name, &offset)) {
            emit_op(cs, as_call ? OP_CALL_INTERNAL : OP_FUNC_INTERNAL);
            emit_u8(cs, uint8_t(argc));
            emit_u24(cs, offset);
            return;
        }
    }
    int builtin = builtin_lookup(name);
    if (builtin) {
        emit_op(cs, as_call ? OP_CALL_BUILTIN : OP_FUNC_BUILTIN);
        emit_u8(cs, uint8_t(argc));
        emit_u24(cs, uint32_t(builtin));
        return;
    }
    // All three call forms end as opcode, argument count and a 24-bit operand.
    // resolve_forward_references relies on that equal length, so the 16-bit literal index is
    // widened here too.
    uint16_t literal = intern_literal(cs, name);
    emit_op(cs, as_call ? OP_CALL_EXTERNAL : OP_FUNC_EXTERNAL);
    emit_u8(cs, uint8_t(argc));
    emit_u24(cs, literal);
}

// ---------------------------------------------------------------------------
// Entries

CompileOptions compile_options_from_run_bits(uint8_t run_bits) {
    CompileOptions o;
    // The table is wanted when either pair of bits is set in full: 0x50 and 0x88 ask for it, while
    // 0x48 and 0x90 do not. Bit 0x04 is independent and controls trace code.
    o.statement_table = ((run_bits & 0x40) && (run_bits & 0x10)) || ((run_bits & 0x80) && (run_bits & 0x08));
    o.trace_code = run_bits & 0x04;
    return o;
}

int compile_program(const char* source, size_t length, const char* program_name, ProgramImage* image,
                    const CompileOptions& options) {
    // Source text ends at the first byte 26, the ASCII control character Ctrl-Z, if there is one.
    // A source starting with it has length 0 and gives error 2.
    if (const void* eof = source ? std::memchr(source, 26, length) : nullptr)
        length = size_t(static_cast<const char*>(eof) - source);
    std::unique_ptr<CompilerState> state;
    try {
        state = std::make_unique<CompilerState>();
    } catch (const std::bad_alloc&) {
        emit_message("Memory full: %s", MemoryKindNames[4]);
        return 5;
    }
    CompilerState& cs = *state;
    // Declared after `state`, so it is destroyed first and current_compiler does not outlive the
    // state it points to.
    CurrentCompiler guard(&cs);
    cs.source = source;
    cs.source_length = length;
    cs.program_name = program_name ? program_name : "";
    cs.image = image;
    cs.options = options;
    cs.code_limit = kMaxCodeLength - 1;
    *image = ProgramImage{};
    try {
        if (length == 0) raise_error(2);
        // Allocates the zeroed buffer so that byte 0 exists before it is counted as used; the
        // first real instruction lies at offset 1.
        grow_code(cs, 1);
        cs.code_length = 1;  // offset 0 is never executed
        // Interned before anything else, so RC, RESULT and SIGL have symbol indexes 0, 1 and 2 in
        // each compiled program. Interning another name ahead of them would shift them.
        intern_symbol(cs, "RC");
        intern_symbol(cs, "RESULT");
        intern_symbol(cs, "SIGL");
        if (!read_source_line(cs)) raise_error(2);
        clause_loop(cs);
        // Gives labels and IF exits at the very end of the source an instruction to land on. The
        // steps after it depend on their order: resolving may still add literals, so the tables
        // are built last.
        emit_op(cs, OP_END);
        resolve_forward_references(cs);
        shrink_code(cs);
        build_tables(cs);
        if (options.statement_table) {
            image->statements = build_statements(cs.statements);
            image->statement_count = uint32_t(cs.statements.size());
        }
    } catch (const RexxError& e) {
        report_compile_error(e.number, cs.line_number, cs.program_name, message_line(cs));
        // The image receives the code only on success, so until then the buffer belongs to this
        // function and is freed apart from what the image already holds.
        std::free(cs.code);
        program_image_free(image);
        return e.number;
    } catch (const std::bad_alloc&) {
        emit_message("Memory full: %s", MemoryKindNames[4]);
        report_compile_error(5, cs.line_number, cs.program_name, message_line(cs));
        std::free(cs.code);
        program_image_free(image);
        return 5;
    }
    // Ownership of the buffer passes to the image here, after the last step that can fail.
    image->code = cs.code;
    image->code_length = cs.code_length;
    image->source_lines = cs.line_number;
    image->flags = options.trace_code ? 0x80 : 0;
    return 0;
}

void image_index_build(ImageIndex* index, const ProgramImage& image) {
    // Sized for at most half full, which index_add and index_find need in order to finish. The
    // image's long texts must already be readable as addresses, since entries are compared through
    // view().
    index->literal_slots.assign(index_slots_for(image.literal_count), 0);
    index->symbol_slots.assign(index_slots_for(image.symbol_count), 0);
    // The longest integer text has a minus sign and nine digits, ten characters, so the buffer is
    // large enough.
    char buf[12];
    // The first of equal texts stays the one found, as a walk of the table
    // from its start finds it.
    for (uint32_t i = 0; i < image.literal_count; ++i) {
        std::string_view text = entry_text(image.literals[i], buf);
        LiteralProbe probe(text);
        uint64_t hash = text_hash(text);
        auto equal = [&](uint32_t k) { return probe.matches(image.literals[k]); };
        if (index_find(index->literal_slots, hash, equal) == kNotFound) index_add(index->literal_slots, hash, i);
    }
    for (uint32_t i = 0; i < image.symbol_count; ++i) {
        std::string_view name = image.symbols[i].name.view();
        uint64_t hash = text_hash(name);
        auto equal = [&](uint32_t k) { return image.symbols[k].name.view() == name; };
        if (index_find(index->symbol_slots, hash, equal) == kNotFound) index_add(index->symbol_slots, hash, i);
    }
    // These counts tell later lookups where the indexed part ends; entries behind them are found
    // by walking the table.
    index->literal_count = image.literal_count;
    index->symbol_count = image.symbol_count;
}

namespace {

// The room INTERPRET code is compiled into: the largest block plus the
// zeroed spare bytes, so it never grows while compiling.
constexpr size_t kInterpretScratchBytes = size_t(kMaxInterpretCode) + kCodeSpareBytes;

// A thread keeps its INTERPRET compiler state (some 17 KB, with the buffers
// its line and statement list have grown) and a code scratch block for the
// next INTERPRET, which in a loop comes at once. A compilation never starts
// another, but should one, it gets a state of its own.
// Finished code of a short text takes a block of kShortCodeBlock bytes, and
// one freed such block is kept for the next: new texts in a loop then
// allocate none.
constexpr size_t kShortCodeBlock = 512;

struct KeptState {
    CompilerState* state = nullptr;
    uint8_t* scratch = nullptr;
    uint8_t* spare_code = nullptr;  // a free block of kShortCodeBlock bytes
    bool busy = false;
    // Runs when the thread ends and releases what was kept between compilations.
    ~KeptState() {
        delete state;
        std::free(scratch);
        std::free(spare_code);
    }
};
thread_local KeptState kept_state;

// A fresh CompilerState and code scratch block for one INTERPRET
// compilation: the kept ones when they are free.
class InterpretState {
  public:
    InterpretState() {
        // A nested compilation must not reset the state the outer one is still using, so it
        // allocates a private pair and frees it at its end.
        if (kept_state.busy) {
            own_ = true;
            state_ = new CompilerState;
            scratch_ = static_cast<uint8_t*>(std::malloc(kInterpretScratchBytes));
            if (!scratch_) {
                // A constructor that throws has no destructor run for it, so the state allocated
                // just before has to be deleted here.
                delete state_;
                throw std::bad_alloc();
            }
            return;
        }
        if (!kept_state.scratch) {
            kept_state.scratch = static_cast<uint8_t*>(std::malloc(kInterpretScratchBytes));
            if (!kept_state.scratch) throw std::bad_alloc();
        }
        if (kept_state.state) {
            // Resetting instead of creating anew keeps the memory that the line and the lists have
            // already grown.
            kept_state.state->reset();
        } else {
            kept_state.state = new CompilerState;
        }
        // Set after the last step that can throw. Set earlier, a failed allocation would leave the
        // kept state marked busy for the rest of the thread's life.
        kept_state.busy = true;
        state_ = kept_state.state;
        scratch_ = kept_state.scratch;
    }
    ~InterpretState() {
        if (own_) {
            delete state_;
            std::free(scratch_);
        } else {
            kept_state.busy = false;
        }
    }
    InterpretState(const InterpretState&) = delete;
    InterpretState& operator=(const InterpretState&) = delete;
    CompilerState& state() { return *state_; }
    uint8_t* scratch() { return scratch_; }

  private:
    bool own_ = false;
    CompilerState* state_;
    uint8_t* scratch_;
};

// A failed INTERPRET compilation leaves the image's tables as they were.
void undo_appended_entries(CompilerState& cs) {
    ProgramImage* image = cs.image;
    // The entries behind the recorded bases were added by this compilation. Their heap texts are
    // released first, while the counts still reach them, and then the counts go back.
    for (uint32_t i = cs.image_literal_base; i < image->literal_count; ++i)
        release_appended(image->literals[i]);
    for (uint32_t i = cs.image_symbol_base; i < image->symbol_count; ++i)
        release_appended(image->symbols[i].name);
    image->literal_count = cs.image_literal_base;
    image->symbol_count = cs.image_symbol_base;
}

// The finished code and its statement table in one block: the code, its
// zeroed spare bytes, then the statements and their terminator.
size_t table_offset(uint32_t code_length) {
    size_t code_bytes = size_t(code_length) + kCodeSpareBytes;
    // Rounds up to the alignment of StatementEntry: with an alignment of 4, 21 bytes of code and
    // spare give 24, and 24 stays 24.
    return (code_bytes + alignof(StatementEntry) - 1) & ~(alignof(StatementEntry) - 1);
}

// Used both to allocate and to free, so the two agree on whether a block is a short one. A table
// counts one more entry for its terminator.
size_t code_block_bytes(uint32_t code_length, bool table, size_t count) {
    return table ? table_offset(code_length) + (count + 1) * sizeof(StatementEntry)
                 : size_t(code_length) + kCodeSpareBytes;
}

void finish_interpret_code(CompilerState& cs, InterpretCode* out) {
    size_t table_at = table_offset(cs.code_length);
    size_t count = cs.statements.size();
    size_t bytes = code_block_bytes(cs.code_length, cs.options.statement_table, count);
    uint8_t* block;
    if (bytes <= kShortCodeBlock && kept_state.spare_code) {
        block = kept_state.spare_code;
        kept_state.spare_code = nullptr;
    } else {
        // A short result gets the full kShortCodeBlock bytes even if it needs fewer, because
        // interpret_code_free may keep the block for any later short text.
        block = static_cast<uint8_t*>(std::malloc(bytes <= kShortCodeBlock ? kShortCodeBlock : bytes));
    }
    // The last point that can fail; `out` is written only below it, so an error leaves it empty.
    if (!block) memory_full(2, 0);
    // The code is copied out because the scratch block is reused by the next INTERPRET. Jump
    // operands are offsets, so the copy needs no adjustment.
    std::memcpy(block, cs.code, cs.code_length);
    std::memset(block + cs.code_length, 0, kCodeSpareBytes);
    out->code = block;
    out->code_length = cs.code_length;
    if (cs.options.statement_table) {
        auto* table = reinterpret_cast<StatementEntry*>(block + table_at);
        if (count) std::memcpy(table, cs.statements.data(), count * sizeof(StatementEntry));
        table[count] = StatementEntry{};
        table[count].offset = kStatementEnd;
        out->statements = table;
        out->statement_count = uint32_t(count);
    }
}

}  // namespace

int compile_interpret(std::string_view text, ProgramImage* image, const CompileOptions& options,
                      uint32_t first_line, InterpretCode* out, const ImageIndex* index) {
    *out = InterpretCode{};
    std::optional<InterpretState> state;
    try {
        // The state lives in an optional so that failure to obtain it can be caught here and still
        // be followed by a scope that lasts to the end of the function. It also outlives the guard
        // declared after it.
        state.emplace();
    } catch (const std::bad_alloc&) {
        return 5;
    }
    CompilerState& cs = state->state();
    CurrentCompiler guard(&cs);
    cs.source = text.data();
    cs.source_length = text.size();
    // Has to be set before the first name is interned or code is emitted, as interpret_mode
    // decides which tables, limits and instructions are used.
    cs.state_bits = CS_INTERPRET;
    cs.line_number = first_line;
    cs.image = image;
    // An index that counts more entries than the image now has would lead to entries that are
    // gone, so it is ignored and the tables are walked instead. Entries added since it was built
    // do no harm.
    if (index && index->literal_count <= image->literal_count && index->symbol_count <= image->symbol_count)
        cs.image_index = index;
    cs.options = options;
    cs.code_limit = kMaxInterpretCode;
    // Recorded before anything is interned: these are the counts undo_appended_entries goes back
    // to.
    cs.image_literal_base = image->literal_count;
    cs.image_symbol_base = image->symbol_count;
    // Lent by InterpretState, so neither error path frees it. As in a program, byte 0 is set aside
    // and code starts at 1.
    cs.code = state->scratch();
    cs.code_capacity = uint32_t(kInterpretScratchBytes);
    cs.code[0] = 0;
    cs.code_length = 1;
    try {
        read_source_line(cs);
        clause_loop(cs);
        emit_op(cs, OP_INTERPRET_END);
        finish_interpret_code(cs, out);
    } catch (const RexxError& e) {
        undo_appended_entries(cs);
        // Only the number is returned; unlike compile_program, nothing is reported here, so
        // telling the user is left to the caller.
        return e.number;
    } catch (const std::bad_alloc&) {
        undo_appended_entries(cs);
        return 5;
    }
    return 0;
}

void interpret_code_free(InterpretCode* code) {
    // The statement table shares its block.
    if (code->code &&
        code_block_bytes(code->code_length, code->statements != nullptr, code->statement_count) <= kShortCodeBlock &&
        !kept_state.spare_code)
        kept_state.spare_code = code->code;
    else
        std::free(code->code);
    *code = InterpretCode{};
}
