// The tokenizer: clause splitting, significant blanks, comments,
// continuation, hexadecimal and binary strings, numbers, and its errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/compiler/errors.h"
#include "engine/compiler/tokenizer.h"

namespace {

// Renders every clause of `source` as its tokens joined by " "; a
// significant blank shows as "_", other bytes below 32 or above 126 as \xNN.
// A label clause is marked with a trailing "@".
std::vector<std::string> clauses(const std::string& source) {
    auto cs = std::make_unique<CompilerState>();
    // The state gets a pointer and a length into `source`, so the string has to stay alive and
    // unchanged until the last clause is scanned.
    cs->source = source.data();
    cs->source_length = source.size();
    std::vector<std::string> out;
    // The first line is read before any scan. A false return gives an empty list, and a RexxError
    // raised here leaves the helper just as one from scan_clause does.
    if (!read_source_line(*cs)) return out;
    // The bit is tested before each scan, so the clause whose scan sets CS_SOURCE_DONE is still
    // rendered.
    while (!(cs->state_bits & CS_SOURCE_DONE)) {
        scan_clause(*cs);
        if (cs->token_count == 1 && token_text(*cs, 0) == ";") continue;  // null clause
        std::string line;
        for (int i = 0; i < cs->token_count; ++i) {
            if (i) line += ' ';
            if (cs->tokens[i].type == TOK_BLANK) {
                line += '_';
                continue;
            }
            // The unsigned type matters: a plain char may be signed, and 0xAA would then be
            // negative and print as FFFFFFAA instead of AA.
            for (unsigned char c : token_text(*cs, i)) {
                if (c < 32 || c > 126) {
                    char hex[8];
                    snprintf(hex, sizeof hex, "\\x%02X", c);
                    line += hex;
                } else {
                    line += char(c);
                }
            }
        }
        // The mark follows the last token without a space, so `start:` renders as "START :@".
        if (cs->kind == CLAUSE_LABEL) line += '@';
        out.push_back(line);
    }
    return out;
}

// Runs clauses() just for its errors and drops the text. The first RexxError ends the scan, so its
// number is the one returned; 0 means that none was raised.
int scan_error(const std::string& source) {
    try {
        clauses(source);
    } catch (const RexxError& e) {
        return e.number;
    }
    return 0;
}

struct ClauseCase {
    const char* source;
    std::vector<std::string> expected;
};

class Clauses : public ::testing::TestWithParam<ClauseCase> {};

TEST_P(Clauses, SplitAsExpected) {
    EXPECT_EQ(clauses(GetParam().source), GetParam().expected) << GetParam().source;
}

// Expected texts are in the notation of clauses(): symbols come out in upper case, and a string
// keeps its outer quotes while a doubled quote inside it shows once. In '1 23'x the short first
// group counts as one byte, giving 01 and 23, and since 23 is the printable "#" the text reads
// \x01#. The literal "\xAA" "d" is written in two pieces because a hexadecimal escape takes every
// hexadecimal digit after it and would swallow the d.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, Clauses,
    ::testing::Values(
        // Blanks between terms are significant; next to operators they are not.
        ClauseCase{"say 'a'   'b'", {"SAY _ 'a' _ 'b' ;"}},
        ClauseCase{"say 'a'||'b'", {"SAY _ 'a' || 'b' ;"}},
        ClauseCase{"say 'a' || 'b'", {"SAY _ 'a' || 'b' ;"}},
        ClauseCase{"x = a (b)", {"X = A _ ( B ) ;"}},
        ClauseCase{"x = f( a , b )", {"X = F ( A , B ) ;"}},
        ClauseCase{"x = (a) (b)", {"X = ( A ) _ ( B ) ;"}},
        // Operator runs, signs and the not sign.
        ClauseCase{"x=a<=b>>=c\\==d**e//f", {"X = A <= B >>= C \\== D ** E // F ;"}},
        ClauseCase{"x=a=-1", {"X = A = - 1 ;"}},
        ClauseCase{"x=a^=b~c\xAA" "d", {"X = A \\= B \\ C \\ D ;"}},
        ClauseCase{"x = a = = b", {"X = A = = B ;"}},
        // THEN, ELSE and OTHERWISE end clauses.
        ClauseCase{"if a = 1 then say 'yes'", {"IF _ A = 1 ;", "THEN ;", "SAY _ 'yes' ;"}},
        ClauseCase{"if a then; else nop", {"IF _ A ;", "THEN ;", "ELSE ;", "NOP ;"}},
        ClauseCase{"when x then\nnop", {"WHEN _ X ;", "THEN ;", "NOP ;"}},
        ClauseCase{"otherwise say 1", {"OTHERWISE ;", "SAY _ 1 ;"}},
        ClauseCase{"say then", {"SAY _ THEN ;"}},
        // Labels and semicolons.
        ClauseCase{"start: say 1; say 2", {"START :@", "SAY _ 1 ;", "SAY _ 2 ;"}},
        ClauseCase{"a :nop", {"A :@", "NOP ;"}},
        // Comments nest and may span lines; empty lines make no clause.
        ClauseCase{"say 1 /* a /* b */ c */ + 2", {"SAY _ 1 + 2 ;"}},
        ClauseCase{"/* a\n b */ say 1\n\n\nsay 2", {"SAY _ 1 ;", "SAY _ 2 ;"}},
        ClauseCase{"say a/**/b a/**/ b", {"SAY _ A B _ A _ B ;"}},
        // Continuation: a blank between terms, nothing after an operator.
        ClauseCase{"say a,\n  b", {"SAY _ A _ B ;"}},
        ClauseCase{"x = 1 +,\n 2", {"X = 1 + 2 ;"}},
        ClauseCase{"say f(a,\n b)", {"SAY _ F ( A _ B ) ;"}},
        ClauseCase{",\nsay 1", {"SAY _ 1 ;"}},
        // Strings: doubled quotes, hexadecimal and binary.
        ClauseCase{"say 'it''s' \"a\"\"b\"", {"SAY _ 'it's' _ \"a\"b\" ;"}},
        ClauseCase{"say '41 42'x", {"SAY _ 'AB' ;"}},
        ClauseCase{"say '1 23'x", {"SAY _ '\\x01#' ;"}},
        ClauseCase{"say '0100 0001'b '1'B", {"SAY _ 'A' _ '\\x01' ;"}},
        ClauseCase{"say ''x''b", {"SAY _ '' '' ;"}},
        ClauseCase{"say 'a'xy", {"SAY _ 'a' XY ;"}},
        // Numbers and constant symbols.
        ClauseCase{"x = 1e+5 1e+5e .5 1.2.3 3x", {"X = 1E+5 _ 1E+5E _ .5 _ 1.2.3 _ 3X ;"}},
        ClauseCase{"x = a.b.1", {"X = A.B.1 ;"}},
        // The first line naming a processor is ignored.
        ClauseCase{"#!/usr/bin/env tamrin\nsay 1", {"SAY _ 1 ;"}},
        ClauseCase{"  EXTPROC tamrin\nsay 1", {"SAY _ 1 ;"}},
        ClauseCase{"say 1\r\nsay 2\r\n", {"SAY _ 1 ;", "SAY _ 2 ;"}}));

TEST(Tokenizer, KindsOfAssignmentsAndLabels) {
    // Scans just the first clause and returns its kind by value, since the state is freed on
    // return.
    auto kind_of = [](const std::string& source) {
        auto cs = std::make_unique<CompilerState>();
        cs->source = source.data();
        cs->source_length = source.size();
        read_source_line(*cs);
        scan_clause(*cs);
        return cs->kind;
    };
    EXPECT_EQ(kind_of("a = 1"), CLAUSE_ASSIGNMENT);
    // A keyword in front does not decide the kind: with "=" as the next token, `say` is an
    // ordinary variable name.
    EXPECT_EQ(kind_of("say = 1"), CLAUSE_ASSIGNMENT);
    EXPECT_EQ(kind_of("3 = 1"), CLAUSE_ASSIGNMENT);  // error 31 comes from the compiler
    EXPECT_EQ(kind_of("'a' = 1"), CLAUSE_NONE);      // a command
    EXPECT_EQ(kind_of("lab: nop"), CLAUSE_LABEL);
    EXPECT_EQ(kind_of("then"), CLAUSE_THEN);
}

// The source is a std::string because some cases are built at run time to an exact length. An
// error of 0 means the scan must succeed.
struct ErrorCase {
    std::string source;
    int error;
};

class ScanErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScanErrors, Raised) { EXPECT_EQ(scan_error(GetParam().source), GetParam().error) << GetParam().source; }

// Blanks in a hexadecimal or binary string may stand between groups but not at either end, and
// just the first group may be short: '1 23'x passes, '12 3'x does not. The byte 01 is refused in
// plain code but accepted inside strings and comments. The long cases sit on the line limit: 1024
// bytes pass and 1025 raise 51, and both 5 + 1018 + 1 for the string and 4 + 1020 for the symbol
// make 1024.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, ScanErrors,
    ::testing::Values(
        ErrorCase{"say '12 3'x", 15}, ErrorCase{"say ' 41'x", 15}, ErrorCase{"say '41 'x", 15},
        ErrorCase{"say '4G'x", 15}, ErrorCase{"say '0100 001'b", 15}, ErrorCase{"say '012'b", 15},
        ErrorCase{"say '1 23'x", 0}, ErrorCase{"say '101 0101'b", 0},
        ErrorCase{"say 'abc", 6}, ErrorCase{"say 1 /* open\n more", 6},
        ErrorCase{"say 1 /* a /* b */", 6},
        ErrorCase{"a == b", 35}, ErrorCase{"a =< b", 35}, ErrorCase{"'x': nop", 35},
        ErrorCase{"say a,", 37}, ErrorCase{"say [a]", 13}, ErrorCase{"say a\x01", 13},
        ErrorCase{"say '[\x01]'", 0}, ErrorCase{"/* \x01 */ say 1", 0},
        ErrorCase{"say '\xE9t\xE9'", 0}, ErrorCase{"say \xE9", 13},
        ErrorCase{std::string(1024, ' ') + "\nsay 1", 0},
        ErrorCase{std::string(1025, ' ') + "\nsay 1", 51},
        // Strings and symbols as long as the line holds them.
        ErrorCase{"say '" + std::string(1018, 'a') + "'", 0},
        ErrorCase{"say " + std::string(1020, 'a'), 0}));

TEST(Tokenizer, ClauseOfAThousandTokensIsTooLong) {
    // 999 tokens fit with the end token; the 1000th is error 12.
    std::string fits = "x = a";
    std::string too_long = "x = a";
    // Both sources stay one line below the 1024-byte limit, at 5 + 996 = 1001 and 5 + 998 = 1003
    // bytes, so error 51 cannot come before the token count is tested.
    for (int i = 0; i < 498; ++i) fits += "+a";              // 3 + 996 = 999 tokens
    for (int i = 0; i < 499; ++i) too_long += "+a";          // 1001 tokens
    EXPECT_EQ(scan_error(fits), 0);
    EXPECT_EQ(scan_error(too_long), 12);
}

TEST(Tokenizer, ClauseTextOverTenThousandBytesIsTooLong) {
    std::string source = "say";
    // Each line ends in a continuation comma, so all 60 strings join one clause: 60 times 202
    // bytes with the quotes is 12120. The lines are about 200 bytes each and the tokens far fewer
    // than 1000, which leaves the clause text as the limit that is hit.
    for (int i = 0; i < 60; ++i) source += " '" + std::string(200, 'a') + "',\n";
    // Gives the last comma a line to continue on; a comma with nothing after it is error 37.
    source += " 1";
    EXPECT_EQ(scan_error(source), 12);
}

TEST(Tokenizer, InterpretedLinesHaveNoLengthLimitButClausesDo) {
    // One string or symbol on one interpreted line runs into the clause
    // limit, and the scan stops there.
    struct Case {
        std::string source;
        int error;
    };
    for (const Case& c : {Case{"say '" + std::string(9'000, 'a') + "'", 0},
                          Case{"say '" + std::string(12'000, 'a') + "'", 12},
                          Case{"say " + std::string(12'000, 'a'), 12}}) {
        auto cs = std::make_unique<CompilerState>();
        cs->source = c.source.data();
        cs->source_length = c.source.size();
        // Set before the first line is read, because an ordinary line of this length would raise
        // error 51.
        cs->state_bits = CS_INTERPRET;
        int error = 0;
        try {
            read_source_line(*cs);
            scan_clause(*cs);
            if (c.error == 0) {
                // Token 0 is SAY, token 1 the blank and token 2 the string, whose length counts
                // both quotes: 9000 + 2.
                EXPECT_EQ(cs->tokens[2].length, 9'002);
            }
        } catch (const RexxError& e) {
            error = e.number;
        }
        EXPECT_EQ(error, c.error) << c.source.size();
    }
}

TEST(Tokenizer, TextHashTakesEveryByte) {
    // A hash that skipped some bytes of longer texts would give the same value when a skipped byte
    // changes. Changing each position in turn, for lengths 1 to 24, would show that.
    for (size_t n = 1; n <= 24; ++n) {
        std::string base(n, 'a');
        for (size_t i = 0; i < n; ++i) {
            std::string changed = base;
            changed[i] = 'b';
            EXPECT_NE(text_hash(changed), text_hash(base)) << n << ' ' << i;
        }
    }
}

TEST(Tokenizer, RecordsWhereTheClauseStarts) {
    std::string source = "say 1;   x = 2\n  /* c */ y = 3";
    auto cs = std::make_unique<CompilerState>();
    cs->source = source.data();
    cs->source_length = source.size();
    read_source_line(*cs);
    std::vector<std::pair<uint32_t, uint32_t>> starts;
    while (!(cs->state_bits & CS_SOURCE_DONE)) {
        scan_clause(*cs);
        if (token_text(*cs, 0) != ";") starts.push_back({cs->clause_start_line, cs->clause_start_column});
    }
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 0}, {1, 9}, {2, 10}};
    EXPECT_EQ(starts, expected);
}

}  // namespace
