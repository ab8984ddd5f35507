// PARSE templates: applies a compiled template to one or more source strings,
// assigning the template's variables (ARG, PULL and every PARSE source).
//
// A compiled template is a literal of little-endian u16 words, item after
// item: kind, operand, target count n, then n target symbol indices
// (kParsePlaceholder for a "."). The targets of an item are those written
// before its pattern or position. Kinds are ParseItemKind; kind 9 ends one
// comma-separated part, and the template's last part. A mode item
// (kTemplateMode, bytecode.h) may stand first: PARSE LOWER lower-cases each
// source, PARSE CASELESS matches string patterns in either case.
#pragma once

#include <cstdint>

#include "engine/compiler/program_image.h"
#include "engine/compiler/value.h"
#include "engine/runtime/run_context.h"

enum ParseItemKind : uint16_t {
    PARSE_STRING = 1,        // operand: literal of the pattern text
    PARSE_VARIABLE = 2,      // (name): operand symbol
    PARSE_ABSOLUTE = 3,      // number or =number: operand literal
    PARSE_PLUS = 4,          // +number
    PARSE_MINUS = 5,         // -number
    PARSE_ABSOLUTE_VAR = 6,  // =(name)
    PARSE_PLUS_VAR = 7,      // +(name)
    PARSE_MINUS_VAR = 8,     // -(name)
    PARSE_END = 9,           // end of a template part (operand 0)
};

constexpr uint16_t kParsePlaceholder = 0xFFFF;

enum ParseOutcome : uint8_t {
    PARSE_DONE = 0,
    PARSE_NOVALUE = 1,  // stopped at a variable pattern without value; raise NOVALUE
};

// Applies template literal `template_literal` of image to `count` sources laid
// out as on the value stack: source k (1-based) is last[count - k], so the
// single source of PARSE VALUE/VAR/PULL... is last[0] with count 1. Each
// template part takes the next source; missing or absent sources parse as the
// empty string. `upper` upper-cases each source before it is scanned, so
// every assigned value is upper case; patterns are matched as written.
//
// A variable pattern or positional whose variable has no value uses its name,
// unless the level traps NOVALUE: then parsing stops, *novalue_name gets the
// variable's name (own copy) and PARSE_NOVALUE is returned for the caller to
// raise the condition. A positional that is not a whole number is error 26.
ParseOutcome parse_apply(Activation* a, ProgramImage& image, const ValueDesc* last, uint32_t count,
                         uint16_t template_literal, bool upper, ValueDesc* novalue_name);
