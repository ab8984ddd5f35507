// A hand-built program image for driving the variable and PARSE code without
// the compiler: symbols (with compound tail descriptors), literals, compiled
// templates, and routine levels made the way the interpreter makes them.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/compiler/storage.h"
#include "engine/compiler/value.h"
#include "engine/runtime/parse.h"
#include "engine/runtime/run_context.h"
#include "engine/runtime/variables.h"

// Installs a private value heap for one test and releases it afterwards.
struct HeapScope {
    RunHeap* heap = run_heap_create();
    RunHeap* previous = run_heap_install(heap);
    ~HeapScope() {
        run_heap_install(previous);
        run_heap_destroy(heap);
    }
};

class TestProgram {
public:
    TestProgram() {
        // Entries must not move: the symbol cache keeps pointers to them.
        symbols_.reserve(4096);
        literals_.reserve(4096);
        symbol("RC");
        symbol("RESULT");
        symbol("SIGL");
    }

    ProgramImage& image() {
        image_.symbols = symbols_.data();
        image_.symbol_count = uint32_t(symbols_.size());
        image_.literals = literals_.data();
        image_.literal_count = uint32_t(literals_.size());
        return image_;
    }

    uint16_t literal(const std::string& text) {
        texts_.push_back(text);
        ValueDesc v;
        value_set(texts_.back().data(), uint32_t(text.size()), &v, false);
        literals_.push_back(v);
        return uint16_t(literals_.size() - 1);
    }

    // Interns a symbol as the compiler does: kind by its periods; a compound
    // symbol gets its tail descriptor (stem, then constant or variable parts).
    uint16_t symbol(const std::string& name) {
        if (auto it = index_.find(name); it != index_.end()) return it->second;
        SymbolEntry s{};
        texts_.push_back(name);
        value_set(texts_.back().data(), uint32_t(name.size()), &s.name, false);
        size_t dot = name.find('.');
        s.kind = dot == std::string::npos ? SYM_SIMPLE : dot == name.size() - 1 ? SYM_STEM : SYM_COMPOUND;
        if (s.kind == SYM_COMPOUND) s.tail_literal = tail_descriptor(name, dot);
        symbols_.push_back(s);
        uint16_t index = uint16_t(symbols_.size() - 1);
        index_[name] = index;
        return index;
    }

    // Compiles a template written in REXX notation: 'text' patterns, (name),
    // numbers, =n +n -n, =(v) +(v) -(v), "." placeholders, "," between parts
    // and target names.
    uint16_t parse_template(const std::string& source) {
        std::string bytes;
        std::vector<uint16_t> targets;
        auto item = [&](uint16_t kind, uint16_t operand) {
            put(bytes, kind);
            put(bytes, operand);
            put(bytes, uint16_t(targets.size()));
            for (uint16_t t : targets) put(bytes, t);
            targets.clear();
        };
        size_t i = 0;
        while (i < source.size()) {
            char c = source[i];
            if (c == ' ') {
                ++i;
            } else if (c == '\'') {
                size_t close = source.find('\'', i + 1);
                item(PARSE_STRING, literal(source.substr(i + 1, close - i - 1)));
                i = close + 1;
            } else if (c == ',') {
                item(PARSE_END, 0);
                ++i;
            } else if (c == '(' || ((c == '=' || c == '+' || c == '-') && source[i + 1] == '(')) {
                size_t open = source.find('(', i), close = source.find(')', i);
                uint16_t var = symbol(upper(source.substr(open + 1, close - open - 1)));
                item(c == '(' ? PARSE_VARIABLE : c == '=' ? PARSE_ABSOLUTE_VAR : c == '+' ? PARSE_PLUS_VAR : PARSE_MINUS_VAR,
                     var);
                i = close + 1;
            } else {
                size_t stop = source.find_first_of(" ,'(", i);
                std::string word = source.substr(i, stop == std::string::npos ? std::string::npos : stop - i);
                i += word.size();
                if (word == ".")
                    targets.push_back(kParsePlaceholder);
                else if (isdigit(static_cast<unsigned char>(word[0])))
                    item(PARSE_ABSOLUTE, literal(word));
                else if (word[0] == '=' || word[0] == '+' || word[0] == '-')
                    item(word[0] == '=' ? PARSE_ABSOLUTE : word[0] == '+' ? PARSE_PLUS : PARSE_MINUS,
                         literal(word.substr(1)));
                else
                    targets.push_back(symbol(upper(word)));
            }
        }
        item(PARSE_END, 0);
        return literal(bytes);
    }

private:
    static std::string upper(std::string s) {
        for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
        return s;
    }

    static void put(std::string& bytes, uint16_t x) {
        bytes.push_back(char(x & 0xFF));
        bytes.push_back(char(x >> 8));
    }

    uint16_t tail_descriptor(const std::string& name, size_t dot) {
        std::vector<std::string> parts;
        for (size_t start = dot + 1;;) {
            size_t next = name.find('.', start);
            parts.push_back(name.substr(start, next == std::string::npos ? std::string::npos : next - start));
            if (next == std::string::npos) break;
            start = next + 1;
        }
        if (parts.size() + 1 > size_t(kMaxTailParts)) return kNoTailLiteral;
        std::string bytes;
        auto part = [&](uint8_t type, uint16_t index) {
            bytes.push_back(char(type));
            put(bytes, index);
        };
        part(kTailPartVariable, symbol(name.substr(0, dot + 1)));
        for (const std::string& p : parts) {
            if (p.empty() || isdigit(static_cast<unsigned char>(p[0])))
                part(kTailPartConstant, literal(p));
            else
                part(kTailPartVariable, symbol(p));
        }
        return literal(bytes);
    }

    std::vector<SymbolEntry> symbols_;
    std::vector<ValueDesc> literals_;
    std::deque<std::string> texts_;
    std::map<std::string, uint16_t> index_;
    ProgramImage image_{};
};

// A routine level made as an internal call makes it: a copy of the caller
// with the PROCEDURE bit cleared.
inline void enter_routine(Activation* callee, Activation* caller) {
    *callee = *caller;
    callee->caller = caller;
    callee->level_bits = 0;
}

// Text helpers over var_fetch / var_assign.
inline std::string text_of(const ValueDesc& v) {
    ValueDesc copy = v;
    char buf[12];
    return std::string(value_text_into(&copy, buf));
}

struct Fetched {
    bool has_value;
    std::string text;
};

inline Fetched fetch(Activation* a, TestProgram& p, const std::string& name) {
    ValueDesc v;
    bool found = var_fetch(a, p.image(), p.symbol(name), &v, true);
    return {found, text_of(v)};
}

inline void assign(Activation* a, TestProgram& p, const std::string& name, const std::string& text) {
    var_assign_text(a, p.image(), p.symbol(name), text.data(), uint32_t(text.size()));
}
