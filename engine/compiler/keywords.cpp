// The keyword table: instruction keywords and their clause kinds.
#include "engine/compiler/keywords.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

struct Keyword {
    std::string_view name;
    ClauseKind kind;
};

// Sorted by name; short enough that a linear scan beats anything cleverer.
constexpr Keyword kKeywords[] = {
    {"ADDRESS", CLAUSE_ADDRESS},     {"ARG", CLAUSE_ARG},
    {"CALL", CLAUSE_CALL},           {"DO", CLAUSE_DO},
    {"DROP", CLAUSE_DROP},           {"ELSE", CLAUSE_ELSE},
    {"END", CLAUSE_END},             {"EXIT", CLAUSE_EXIT},
    {"IF", CLAUSE_IF},               {"INTERPRET", CLAUSE_INTERPRET},
    {"ITERATE", CLAUSE_ITERATE},     {"LEAVE", CLAUSE_LEAVE},
    {"NOP", CLAUSE_NOP},             {"NUMERIC", CLAUSE_NUMERIC},
    {"OPTIONS", CLAUSE_OPTIONS},     {"OTHERWISE", CLAUSE_OTHERWISE},
    {"PARSE", CLAUSE_PARSE},         {"PROCEDURE", CLAUSE_PROCEDURE},
    {"PULL", CLAUSE_PULL},           {"PUSH", CLAUSE_PUSH},
    {"QUEUE", CLAUSE_QUEUE},         {"RETURN", CLAUSE_RETURN},
    {"SAY", CLAUSE_SAY},             {"SELECT", CLAUSE_SELECT},
    {"SIGNAL", CLAUSE_SIGNAL},       {"THEN", CLAUSE_THEN},
    {"TRACE", CLAUSE_TRACE},         {"UPPER", CLAUSE_UPPER},
    {"WHEN", CLAUSE_WHEN},
};

// The names of each initial letter: [begin, end) in kKeywords, which is sorted.
struct LetterRange {
    uint8_t begin = 0, end = 0;
};
constexpr auto kByLetter = [] {
    std::array<LetterRange, 26> ranges{};
    for (size_t i = 0; i < std::size(kKeywords); ++i) {
        LetterRange& r = ranges[size_t(kKeywords[i].name[0] - 'A')];
        if (r.end == 0) r.begin = uint8_t(i);
        r.end = uint8_t(i + 1);
    }
    return ranges;
}();

}  // namespace

ClauseKind keyword_lookup(std::string_view upper_name) {
    if (upper_name.empty() || upper_name.size() > kMaxKeywordLength) return CLAUSE_NONE;
    char first = upper_name[0];
    if (first < 'A' || first > 'Z') return CLAUSE_NONE;
    const LetterRange& r = kByLetter[size_t(first - 'A')];
    for (size_t i = r.begin; i < r.end; ++i)
        if (upper_name == kKeywords[i].name) return kKeywords[i].kind;
    return CLAUSE_NONE;
}

const char* clause_kind_name(ClauseKind kind) {
    for (const Keyword& k : kKeywords)
        if (k.kind == kind) return k.name.data();  // each name is a whole literal
    return "";
}
