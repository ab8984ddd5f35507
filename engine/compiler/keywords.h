// Clause kinds and the keyword table of the clause compiler.
//
// A keyword is recognised only as the first token of a clause and only when
// it has at most kMaxKeywordLength characters. The kinds are also the clause
// kinds of the statement table, a persistent format, so their numbers never
// change.
#pragma once

#include <cstdint>
#include <string_view>

enum ClauseKind : uint8_t {
    CLAUSE_NONE = 0,
    CLAUSE_ADDRESS = 1,
    CLAUSE_ARG = 2,
    CLAUSE_ASSIGNMENT = 3,
    CLAUSE_CALL = 4,
    CLAUSE_DO = 5,
    CLAUSE_DROP = 6,
    CLAUSE_ELSE = 7,
    CLAUSE_END = 8,
    CLAUSE_EXIT = 9,
    CLAUSE_COMMAND = 10,
    CLAUSE_IF = 11,
    CLAUSE_INTERPRET = 12,
    CLAUSE_ITERATE = 13,
    CLAUSE_LABEL = 14,
    CLAUSE_LEAVE = 15,
    CLAUSE_NOP = 16,
    CLAUSE_NULL = 17,
    CLAUSE_NUMERIC = 18,
    CLAUSE_OPTIONS = 19,
    CLAUSE_OTHERWISE = 20,
    CLAUSE_PARSE = 21,
    CLAUSE_PROCEDURE = 22,
    CLAUSE_PULL = 23,
    CLAUSE_PUSH = 24,
    CLAUSE_QUEUE = 25,
    CLAUSE_RETURN = 26,
    CLAUSE_SAY = 27,
    CLAUSE_SELECT = 28,
    CLAUSE_SIGNAL = 29,
    CLAUSE_THEN = 30,
    CLAUSE_TRACE = 31,
    CLAUSE_UPPER = 32,
    CLAUSE_WHEN = 33,
    CLAUSE_ADDRESS_COMMAND = 34,  // statement table only: ADDRESS carrying a command
};

constexpr size_t kMaxKeywordLength = 9;

// The clause kind of a keyword (upper case), or CLAUSE_NONE.
ClauseKind keyword_lookup(std::string_view upper_name);

// The keyword's text for a kind that has one, else "".
const char* clause_kind_name(ClauseKind kind);
