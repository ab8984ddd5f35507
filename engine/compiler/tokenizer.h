// The tokenizer: reads source lines and splits them into clauses of tokens
// for the clause compiler.
//
// It strips comments (which nest), joins continued lines, upper-cases
// symbols, converts hexadecimal and binary strings to their bytes, keeps
// blanks only where they are significant (between two terms, not next to an
// operator or a special character other than "("), and ends clauses at ";",
// at a line end, after a label's ":" and around THEN, ELSE and OTHERWISE.
// It does not interpret tokens beyond that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/compiler/compiler_state.h"

enum CharClass : uint8_t {
    CC_INVALID = 0,   // error 13 outside comments and strings
    CC_BLANK = 1,     // space, tab, form feed
    CC_QUOTE = 2,
    CC_SYMBOL = 3,    // letters and @ ! # $ . ? _
    CC_DIGIT = 4,
    CC_SPECIAL = 5,   // ( ) , : ;
    CC_OPERATOR = 6,  // % & * + - / < = > \ ^ | ~ and byte 170
};

constexpr uint8_t kNotSign = 170;  // the "not" sign of the OEM code page: an operator

constexpr std::array<uint8_t, 256> make_char_classes() {
    std::array<uint8_t, 256> t{};
    t[' '] = t['\t'] = t['\f'] = CC_BLANK;
    t['"'] = t['\''] = CC_QUOTE;
    for (int ch = 'A'; ch <= 'Z'; ++ch) t[ch] = t[ch + 32] = CC_SYMBOL;
    for (char ch : {'@', '!', '#', '$', '.', '?', '_'}) t[uint8_t(ch)] = CC_SYMBOL;
    for (int ch = '0'; ch <= '9'; ++ch) t[ch] = CC_DIGIT;
    for (char ch : {'(', ')', ',', ':', ';'}) t[uint8_t(ch)] = CC_SPECIAL;
    for (char ch : {'%', '&', '*', '+', '-', '/', '<', '=', '>', '\\', '^', '|', '~'})
        t[uint8_t(ch)] = CC_OPERATOR;
    t[kNotSign] = CC_OPERATOR;
    return t;
}
inline constexpr std::array<uint8_t, 256> kCharClass = make_char_classes();

inline CharClass char_class(unsigned char c) { return CharClass(kCharClass[c]); }

// Copies the next source line into cs.line (with a line-feed appended) and
// resets the scan position. Returns false, and marks the source done, at the
// end of the source. Errors: 51 (line too long), 52 (more than 65,535 lines).
bool read_source_line(CompilerState& cs);

// Scans one clause into cs.tokens and cs.text. The token list ends with a ";"
// token except after a label's ":". Sets cs.kind when the clause is THEN,
// ELSE, OTHERWISE, a label or an assignment. Errors: 6, 12, 13, 15, 30, 35,
// 37.
void scan_clause(CompilerState& cs);

// Whether the scanned clause is a compound assignment ("x += 1", "s.i ||= t"
// and the other operators followed by "="): the first token a symbol, then
// "+" "=" or "-" "=" as two tokens, or one of *= /= %= //= ||= &= |= &&= **=.
bool compound_assignment(const CompilerState& cs);

// Packs the content of a hexadecimal (binary = false) or binary string in
// place; returns its new length, or -1 when the content is invalid.
long pack_hex_or_binary(char* content, size_t length, bool binary);
