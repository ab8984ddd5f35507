// The keyword table: instruction keywords and their clause kinds.
#include "engine/compiler/keywords.h"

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

}  // namespace

ClauseKind keyword_lookup(std::string_view upper_name) {
    if (upper_name.empty() || upper_name.size() > kMaxKeywordLength) return CLAUSE_NONE;
    // The table is sorted: only the names with the same first letter are compared.
    char first = upper_name[0];
    for (const Keyword& k : kKeywords) {
        if (k.name[0] < first) continue;
        if (k.name[0] > first) break;
        if (upper_name == k.name) return k.kind;
    }
    return CLAUSE_NONE;
}

const char* clause_kind_name(ClauseKind kind) {
    for (const Keyword& k : kKeywords)
        if (k.kind == kind) return k.name.data();  // each name is a whole literal
    return "";
}
