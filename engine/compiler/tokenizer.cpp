// The tokenizer: source lines in, one clause of tokens out per call.
//
// One pass over each character; tokens and their texts go into the fixed
// buffers of the CompilerState. A clause may span lines (continuation, open
// comments, leading empty lines) but a token never does, so a token's start
// position in the current line is always valid while it is being collected.
#include "engine/compiler/tokenizer.h"

#include <cstring>
#include <strings.h>

#include "engine/builtins/ascii_case.h"
#include "engine/compiler/errors.h"

namespace {

bool is_symbol_or_digit(unsigned char c) {
    CharClass k = char_class(c);
    return k == CC_SYMBOL || k == CC_DIGIT;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What ends the clause when a symbol token ends.
enum class KeywordEnd { no, after, before };

// The scan of one clause. The states are those of ScanState; an operator
// token is collected in state SCAN_BETWEEN with `op_open` set.
struct Scanner {
    CompilerState& cs;
    ScanState state = SCAN_BETWEEN;
    bool open = false;        // a token's text is being collected
    bool op_open = false;     // ... and it is an operator
    size_t open_text = 0;     // where its text starts in cs.text
    size_t open_pos = 0;      // where it starts in the line
    char quote = 0;
    int depth = 0;
    ScanState before_comment = SCAN_BETWEEN;
    bool period_seen = false;
    bool exponent_seen = false;
    bool if_or_when = false;  // the clause began with IF or WHEN
    bool ended = false;
    bool add_end_token = true;

    explicit Scanner(CompilerState& s) : cs(s) {}

    char& at(size_t i) { return cs.line[i]; }
    char cur() { return cs.line[cs.pos]; }
    char next() { return cs.pos + 1 < cs.line.size() ? cs.line[cs.pos + 1] : '\n'; }

    void mark_start() {
        if (cs.clause_started) return;
        cs.clause_started = true;
        cs.clause_start_line = cs.line_number;
        cs.clause_start_column = uint32_t(cs.pos);
    }

    void put(char c) { cs.text[cs.text_length++] = c; }

    void begin(ScanState s) {
        mark_start();
        open = true;
        op_open = false;
        open_text = cs.text_length;
        open_pos = cs.pos;
        state = s;
    }

    void add_token(uint8_t type, size_t text_start) {
        size_t length = cs.text_length - text_start;
        if (length > kMaxTokenLength) raise_error(30);
        if (cs.token_count + 1 >= kMaxTokens) raise_error(12);
        put('\0');
        TokenEntry& t = cs.tokens[cs.token_count++];
        t.type = type;
        t.length = uint16_t(length);
        t.offset = uint16_t(text_start);
    }

    void add_blank() {
        size_t start = cs.text_length;
        put(' ');
        add_token(TOK_BLANK, start);
    }

    void drop_last_token() {
        --cs.token_count;
        cs.text_length = cs.tokens[cs.token_count].offset;
    }

    void drop_trailing_blank() {
        if (cs.token_count > 0 && cs.tokens[cs.token_count - 1].type == TOK_BLANK) drop_last_token();
    }

    // Ends the token being collected. Returns what the keyword check says
    // about the clause end when the token was a symbol.
    KeywordEnd end_token() {
        if (!open) {
            state = SCAN_BETWEEN;
            return KeywordEnd::no;
        }
        uint8_t type;
        if (op_open)
            type = TOK_OPERATOR;
        else if (state == SCAN_NUMBER)
            type = TOK_CONSTANT;
        else if (state == SCAN_STRING)
            type = TOK_STRING;
        else {
            char first = cs.text[open_text];
            type = (first >= '0' && first <= '9') || first == '.' ? TOK_CONSTANT : TOK_SYMBOL;
        }
        bool was_symbol = !op_open && (state == SCAN_SYMBOL || state == SCAN_NUMBER);
        add_token(type, open_text);
        open = op_open = false;
        period_seen = exponent_seen = false;
        state = SCAN_BETWEEN;
        return was_symbol && type == TOK_SYMBOL ? keyword_check() : KeywordEnd::no;
    }

    KeywordEnd keyword_check() {
        std::string_view word = token_text(cs, cs.token_count - 1);
        if (cs.token_count == 1) {
            ClauseKind k = keyword_lookup(word);
            if (k == CLAUSE_THEN || k == CLAUSE_ELSE || k == CLAUSE_OTHERWISE) {
                cs.kind = k;
                return KeywordEnd::after;
            }
            if_or_when = k == CLAUSE_IF || k == CLAUSE_WHEN;
            return KeywordEnd::no;
        }
        if (if_or_when && word == "THEN") {
            // Scanned again as the first token of the next clause.
            drop_last_token();
            cs.pos = open_pos;
            return KeywordEnd::before;
        }
        return KeywordEnd::no;
    }

    // Ends the current token; true when that ended the clause.
    bool end_token_checked() {
        if (end_token() == KeywordEnd::no) return false;
        ended = true;
        return true;
    }

    void convert_string(bool binary) {
        // The content lies between the opening quote and the closing quote
        // just stored.
        char* content = cs.text + open_text + 1;
        size_t length = cs.text_length - open_text - 2;
        long packed = pack_hex_or_binary(content, length, binary);
        if (packed < 0) raise_error(15);
        cs.text_length = open_text + 1 + size_t(packed);
        put(cs.text[open_text]);
    }

    void line_end();
    void run();
    void finish();
};

void Scanner::line_end() {
    switch (state) {
    case SCAN_STRING:
        raise_error(6);
    case SCAN_COMMENT:
        if (!read_source_line(cs)) raise_error(6);
        return;
    case SCAN_NUMBER:
    case SCAN_SYMBOL:
        end_token_checked();
        ended = true;
        return;
    case SCAN_BETWEEN:
        break;
    }
    if (op_open) end_token();
    if (cs.token_count == 0) {
        if (!read_source_line(cs)) ended = true;
        return;
    }
    const TokenEntry& last = cs.tokens[cs.token_count - 1];
    if (!(last.type == TOK_SPECIAL && cs.text[last.offset] == ',')) {
        ended = true;
        return;
    }
    // Continuation: the comma joins the next line, as a blank between two
    // terms and as nothing after anything else.
    drop_last_token();
    if (cs.token_count > 0) {
        const TokenEntry& before = cs.tokens[cs.token_count - 1];
        bool term = before.type == TOK_CONSTANT || before.type == TOK_SYMBOL ||
                    before.type == TOK_STRING ||
                    (before.type == TOK_SPECIAL && cs.text[before.offset] == ')');
        if (term) add_blank();
    }
    if (!read_source_line(cs)) raise_error(37);
}

void Scanner::run() {
    while (!ended) {
        if (cs.text_length > kClauseTextBytes) raise_error(12);
        unsigned char c = uint8_t(cur());
        if (c == '\n' && cs.pos + 1 == cs.line.size()) {
            line_end();
            continue;
        }
        CharClass k = char_class(c);

        if (state == SCAN_COMMENT) {
            if (c == '/' && next() == '*') {
                ++depth;
                cs.pos += 2;
            } else if (c == '*' && next() == '/') {
                cs.pos += 2;
                if (--depth == 0) {
                    state = SCAN_BETWEEN;
                    if (before_comment != SCAN_BETWEEN && char_class(uint8_t(cur())) == CC_BLANK) {
                        add_blank();
                        ++cs.pos;
                    }
                }
            } else {
                ++cs.pos;
            }
            continue;
        }

        if (state == SCAN_STRING) {
            if (c != uint8_t(quote)) {
                // Up to the next quote in one copy (a string never spans a
                // line end), stopping one byte past the clause limit so that
                // the check above raises the same error.
                const char* from = cs.line.data() + cs.pos;
                size_t avail = cs.line.size() - 1 - cs.pos;
                const void* q = std::memchr(from, quote, avail);
                size_t run = q ? size_t(static_cast<const char*>(q) - from) : avail;
                size_t room = kClauseTextBytes + 1 - cs.text_length;
                if (run > room) run = room;
                std::memcpy(cs.text + cs.text_length, from, run);
                cs.text_length += run;
                cs.pos += run;
                continue;
            }
            if (next() == quote) {  // a doubled quote stands for one
                put(char(c));
                cs.pos += 2;
                continue;
            }
            put(char(c));
            ++cs.pos;
            char suffix = ascii_upper(cur());
            if ((suffix == 'X' || suffix == 'B') && !is_symbol_or_digit(uint8_t(next()))) {
                convert_string(suffix == 'B');
                ++cs.pos;
            }
            end_token();
            if (char_class(uint8_t(cur())) == CC_BLANK) {
                add_blank();
                ++cs.pos;
            }
            continue;
        }

        switch (k) {
        case CC_INVALID:
            raise_error(13);

        case CC_BLANK:
            if (state == SCAN_BETWEEN) {
                // A blank ends an operator; blanks next to operators are not
                // significant.
                if (op_open) end_token();
            } else {
                if (end_token_checked()) break;
                add_blank();
            }
            ++cs.pos;
            break;

        case CC_QUOTE:
            if (end_token_checked()) break;
            begin(SCAN_STRING);
            quote = char(c);
            put(char(c));
            ++cs.pos;
            break;

        case CC_SYMBOL:
        case CC_DIGIT: {
            char u = ascii_upper(char(c));  // symbols are upper case whatever the locale
            if (state == SCAN_BETWEEN) {
                if (op_open) end_token();
                if (k == CC_DIGIT) {
                    begin(SCAN_NUMBER);
                } else if (c == '.') {
                    begin(SCAN_NUMBER);
                    period_seen = true;
                } else {
                    begin(SCAN_SYMBOL);
                }
            } else if (state == SCAN_NUMBER && k == CC_SYMBOL) {
                if (c == '.') {
                    if (period_seen || exponent_seen)
                        state = SCAN_SYMBOL;
                    else
                        period_seen = true;
                } else if (u == 'E') {
                    if (exponent_seen)
                        state = SCAN_SYMBOL;
                    else
                        exponent_seen = true;
                } else {
                    state = SCAN_SYMBOL;
                }
            }
            put(u);
            ++cs.pos;
            // The rest of a symbol in one go: within one nothing but its
            // characters matters. A line always ends in a newline, which
            // is not one of them.
            if (state == SCAN_NUMBER) {
                // Digits change nothing of a number's state.
                const char* line = cs.line.data();
                char* out = cs.text;
                size_t pos = cs.pos, length = cs.text_length;
                while (length <= kClauseTextBytes && line[pos] >= '0' && line[pos] <= '9') out[length++] = line[pos++];
                cs.pos = pos;
                cs.text_length = length;
            } else if (state == SCAN_SYMBOL) {
                // Locals: the stores to the clause text could alias them.
                const char* line = cs.line.data();
                char* out = cs.text;
                size_t pos = cs.pos, length = cs.text_length;
                while (length <= kClauseTextBytes) {
                    char d = line[pos];
                    CharClass dk = char_class(uint8_t(d));
                    if (dk != CC_SYMBOL && dk != CC_DIGIT) break;
                    out[length++] = ascii_upper(d);
                    ++pos;
                }
                cs.pos = pos;
                cs.text_length = length;
            }
            break;
        }

        case CC_SPECIAL:
            if (end_token_checked()) break;
            if (op_open) end_token();
            if (c != '(') drop_trailing_blank();
            mark_start();
            {
                size_t start = cs.text_length;
                put(char(c));
                add_token(TOK_SPECIAL, start);
            }
            ++cs.pos;
            if (c == ';') {
                ended = true;
                add_end_token = false;
            } else if (c == ':' && cs.token_count == 2) {
                ended = true;
                add_end_token = false;
            } else if (c == ')' && char_class(uint8_t(cur())) == CC_BLANK) {
                add_blank();
                ++cs.pos;
            }
            break;

        case CC_OPERATOR: {
            char op = (c == '^' || c == '~' || c == kNotSign) ? '\\' : char(c);
            if (op == '/' && next() == '*') {
                ScanState before = state;
                if (end_token_checked()) break;
                if (op_open) end_token();
                before_comment = before;
                state = SCAN_COMMENT;
                depth = 1;
                cs.pos += 2;
                break;
            }
            if (op == '-' && next() == '-') {  // a line comment: the rest of the line
                if (end_token_checked()) break;
                if (op_open) end_token();
                cs.pos = cs.line.size() - 1;  // the line end
                break;
            }
            if ((op == '+' || op == '-') && state == SCAN_NUMBER && exponent_seen &&
                cs.text_length > open_text && cs.text[cs.text_length - 1] == 'E') {
                put(op);
                ++cs.pos;
                break;
            }
            if (state != SCAN_BETWEEN && end_token_checked()) break;
            if (op_open && (op == '\\' || op == '+' || op == '-')) end_token();
            drop_trailing_blank();
            if (!op_open) {
                begin(SCAN_BETWEEN);
                op_open = true;
            }
            put(op);
            ++cs.pos;
            if (op == '+' || op == '-') end_token();  // a sign is always a token by itself
            break;
        }
        }
    }
}

void Scanner::finish() {
    if (open) end_token();
    drop_trailing_blank();
    if (add_end_token) {
        size_t start = cs.text_length;
        put(';');
        // The end token never counts against the clause's token limit.
        put('\0');
        TokenEntry& t = cs.tokens[cs.token_count++];
        t.type = TOK_SPECIAL;
        t.length = 1;
        t.offset = uint16_t(start);
    }
    if (cs.token_count < 2 || cs.kind != CLAUSE_NONE) return;
    const TokenEntry& first = cs.tokens[0];
    bool symbol = first.type == TOK_SYMBOL || first.type == TOK_CONSTANT;
    std::string_view second = token_text(cs, 1);
    if (cs.tokens[1].type == TOK_SPECIAL && second == ":") {
        if (!symbol) raise_error(35);
        cs.kind = CLAUSE_LABEL;
    } else if (symbol && cs.tokens[1].type == TOK_OPERATOR && second[0] == '=') {
        if (second.size() != 1) raise_error(35);
        cs.kind = CLAUSE_ASSIGNMENT;
    } else if (symbol && compound_assignment(cs)) {
        cs.kind = CLAUSE_ASSIGNMENT;
    }
}

}  // namespace

// "x += 1" and its kin: an operator and "=" right after the first token. A
// sign is a token by itself, so "+=" and "-=" come as two tokens; the others
// are one. As an expression each of these clauses is invalid, so no clause
// that means something else is taken for one.
bool compound_assignment(const CompilerState& cs) {
    static constexpr std::string_view kJoined[] = {"*=", "/=", "%=", "//=", "||=", "&=", "|=", "&&=", "**="};
    if (cs.token_count < 3 || cs.tokens[1].type != TOK_OPERATOR) return false;
    std::string_view op = token_text(cs, 1);
    if (op == "+" || op == "-")
        return cs.tokens[2].type == TOK_OPERATOR && token_text(cs, 2) == "=";
    for (std::string_view joined : kJoined)
        if (op == joined) return true;
    return false;
}

long pack_hex_or_binary(char* content, size_t length, bool binary) {
    if (length == 0) return 0;
    if (content[0] == ' ' || content[length - 1] == ' ') return -1;
    const size_t group = binary ? 4 : 2;
    // Check the characters and the group sizes, and count the digits.
    size_t digits = 0, run = 0;
    bool first_group = true;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || content[i] == ' ') {
            if (run > 0) {
                if (!first_group && run % group != 0) return -1;
                first_group = false;
            }
            run = 0;
            continue;
        }
        char c = content[i];
        bool ok = binary ? (c == '0' || c == '1') : hex_digit(c) >= 0;
        if (!ok) return -1;
        ++digits;
        ++run;
    }
    // Pack from the left: the first byte takes what the others leave over.
    const size_t per_byte = binary ? 8 : 2;
    size_t first_take = digits % per_byte;
    if (first_take == 0) first_take = per_byte;
    size_t out = 0, in_byte = 0, need = first_take;
    unsigned acc = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = content[i];
        if (c == ' ') continue;
        acc = binary ? (acc << 1) | unsigned(c - '0') : (acc << 4) | unsigned(hex_digit(c));
        if (++in_byte == need) {
            content[out++] = char(acc);
            acc = 0;
            in_byte = 0;
            need = per_byte;
        }
    }
    return long(out);
}

bool read_source_line(CompilerState& cs) {
    cs.line_complete = false;
    bool interpret = cs.state_bits & CS_INTERPRET;
    // INTERPRET text ends with an implied line end: its lines are the pieces
    // between its line feeds, the last one too, even when empty (an empty
    // text is one empty line). A source file's last line may lack its line
    // feed.
    size_t end = interpret ? cs.source_length + 1 : cs.source_length;
    if ((cs.state_bits & CS_SOURCE_DONE) || cs.source_pos >= end) {
        cs.state_bits |= CS_SOURCE_DONE;
        return false;
    }
    const char* start = cs.source + cs.source_pos;
    size_t rest = cs.source_length - cs.source_pos;
    const char* lf = rest ? static_cast<const char*>(std::memchr(start, '\n', rest)) : nullptr;
    size_t length = lf ? size_t(lf - start) : rest;
    cs.source_pos += lf || interpret ? length + 1 : length;
    if (length > 0 && start[length - 1] == '\r') --length;

    if (!interpret) {
        if (cs.line_number >= kMaxSourceLines) raise_error(52);
        ++cs.line_number;
        if (length > kMaxLineLength) raise_error(51);
    } else if (!cs.first_line && cs.line_number < kMaxSourceLines) {
        // Interpreted text is numbered from the INTERPRET clause's line on.
        ++cs.line_number;
    }
    cs.line.assign(start, length);
    cs.line.push_back('\n');
    cs.pos = 0;
    cs.line_complete = true;

    if (cs.first_line) {
        cs.first_line = false;
        // A first line naming its processor ("extproc ..." or "#!...") is
        // not part of a program; interpreted text keeps it.
        if (!interpret) {
            size_t b = 0;
            while (b < length && char_class(uint8_t(start[b])) == CC_BLANK) ++b;
            bool extproc = length - b > 8 && strncasecmp(start + b, "extproc ", 8) == 0;
            bool shebang = length >= 2 && start[0] == '#' && start[1] == '!';
            if (extproc || shebang) cs.line.assign("\n");
        }
    }
    return true;
}

void scan_clause(CompilerState& cs) {
    cs.token_count = 0;
    cs.text_length = 0;
    cs.kind = CLAUSE_NONE;
    cs.clause_started = false;
    cs.clause_start_line = cs.line_number;
    cs.clause_start_column = uint32_t(cs.pos);
    Scanner scanner(cs);
    scanner.run();
    scanner.finish();
}
