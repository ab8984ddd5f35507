// The character, word and conversion built-in functions. Each handler runs
// after call_builtin has checked its arguments (see bif.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/builtins/bif.h"

// Word scanning shared by the word functions and others that count words.
// A word is a maximal run of characters other than the blank (32).
uint32_t word_start(std::string_view s, int32_t n);   // offset of word n, or s.size()
uint32_t word_next(std::string_view s, uint32_t offset);  // past this word and its blanks
bool word_match(std::string_view phrase, uint32_t p, std::string_view s, uint32_t q);
uint32_t word_count(std::string_view s);

// LASTPOS of needle in hay ending at or before position start; SUBWORD of
// count words from word n (count < 0: to the end); VERIFY from position
// start (>= 1): the first character in reference (match) or not in it.
uint32_t text_lastpos(std::string_view needle, std::string_view hay, uint64_t start);
std::string_view subword_of(std::string_view s, int32_t n, int32_t count);
uint32_t text_verify(std::string_view s, std::string_view reference, bool match, uint64_t start);

// The work of the handlers of the same names, for call_builtin's direct forms
// as well: arguments already checked, sizes clamped to kBifSizeLimit, the
// result written into *result (which owns nothing yet). An omitted count is
// given as -1.
void space_into(std::string_view s, uint64_t gap, char pad, ValueDesc* result);
void translate_into(std::string_view s, std::string_view out_table, bool has_in, std::string_view in_table,
                    char pad, ValueDesc* result);
void overlay_into(std::string_view overlay, std::string_view target, uint64_t n, uint64_t length, char pad,
                  ValueDesc* result);
void insert_into(std::string_view insert, std::string_view target, uint64_t n, uint64_t length, char pad,
                 ValueDesc* result);
void delstr_into(std::string_view s, uint64_t n, int64_t count, ValueDesc* result);
void delword_into(std::string_view s, int32_t n, int32_t count, ValueDesc* result);
void changestr_into(std::string_view needle, std::string_view haystack, std::string_view replacement,
                    ValueDesc* result);
uint32_t countstr_of(std::string_view needle, std::string_view haystack);
uint32_t wordpos_of(std::string_view phrase, std::string_view s, int32_t start);
std::string_view strip_of(std::string_view s, char option, char c);  // option B, L or T
// CENTER's characters, length of them, into out.
void center_text(char* out, std::string_view s, uint64_t length, char pad);

// Fills out with copies of s, total characters (a multiple of its length).
void copies_into(char* out, std::string_view s, uint64_t total);

// Position (1-based) of needle in hay at or after position start (>= 1), or 0.
uint32_t text_pos(std::string_view needle, std::string_view hay, uint64_t start);

// Hexadecimal and binary string rules: the digit count, or kBifSizeLimit
// when the string breaks the rule.
uint32_t hex_digit_count(std::string_view s);
uint32_t binary_digit_count(std::string_view s);
// X2B of a valid hexadecimal string of `digits` digits, at most this many.
constexpr uint32_t kX2bDigitsMax = 125'000'000;
void x2b_into(std::string_view s, uint32_t digits, ValueDesc* result);

// Whether a text passes as a symbol or a literal number (not "BAD" to SYMBOL).
bool text_is_symbol(std::string_view s);

void bif_abbrev(BifCall& call);
void bif_bitop(BifCall& call);  // BITAND, BITOR, BITXOR by code
void bif_b2x(BifCall& call);
void bif_center(BifCall& call);  // CENTER, CENTRE, LEFT, RIGHT by code
void bif_compare(BifCall& call);
void bif_copies(BifCall& call);
void bif_c2x(BifCall& call);
void bif_datatype(BifCall& call);
void bif_delstr(BifCall& call);
void bif_delword(BifCall& call);
void bif_insert(BifCall& call);
void bif_lastpos(BifCall& call);
void bif_length(BifCall& call);
void bif_overlay(BifCall& call);
void bif_pos(BifCall& call);  // POS, and INDEX by code
void bif_reverse(BifCall& call);
void bif_space(BifCall& call);
void bif_strip(BifCall& call);
void bif_substr(BifCall& call);
void bif_subword(BifCall& call);
void bif_translate(BifCall& call);
void bif_verify(BifCall& call);
void bif_word(BifCall& call);
void bif_wordindex(BifCall& call);
void bif_wordlength(BifCall& call);
void bif_wordpos(BifCall& call);  // WORDPOS, and FIND by code
void bif_words(BifCall& call);
void bif_xrange(BifCall& call);
void bif_x2b(BifCall& call);
void bif_x2c(BifCall& call);
void bif_justify(BifCall& call);
void bif_changestr(BifCall& call);
void bif_countstr(BifCall& call);
void bif_lower(BifCall& call);
void bif_upper(BifCall& call);
