// The built-in function table and the dispatcher. Every name of the language
// and of the compatibility set is here; a code whose handler is not built yet
// still has its signature, so its arguments are checked and the call then fails
// with error 43 naming the function rather than returning a made-up value.
#include "engine/builtins/builtin_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/builtins/arithmetic.h"
#include "engine/builtins/bif_date.h"
#include "engine/builtins/bif_numeric.h"
#include "engine/builtins/bif_info.h"
#include "engine/builtins/bif_program.h"
#include "engine/builtins/bif_queue.h"
#include "engine/builtins/bif_registration.h"
#include "engine/builtins/bif_stream.h"
#include "engine/builtins/bif_string.h"
#include "engine/builtins/bif_system.h"
#include "engine/compiler/errors.h"
#include "engine/runtime/host_services.h"
#include "engine/runtime/run_context.h"

namespace {

// Shorthands for the signature table only; a trailing "o" means optional.
constexpr uint8_t S = BIF_STR, So = BIF_STR | BIF_OPTIONAL;
// A kind is one of the BIF_ values, with BIF_OPTIONAL added as a separate flag. The checks
// therefore strip the flag with kind & ~BIF_OPTIONAL before comparing, and test the flag by itself
// when an argument is absent.
constexpr uint8_t N = BIF_NUM, No = BIF_NUM | BIF_OPTIONAL;
constexpr uint8_t NN = BIF_NONNEG, NNo = BIF_NONNEG | BIF_OPTIONAL;
constexpr uint8_t P = BIF_POS, Po = BIF_POS | BIF_OPTIONAL;
constexpr uint8_t I = BIF_INT, Io = BIF_INT | BIF_OPTIONAL;
constexpr uint8_t PAD = BIF_PAD, PADo = BIF_PAD | BIF_OPTIONAL;
constexpr uint8_t O = BIF_OPT, Oo = BIF_OPT | BIF_OPTIONAL;

}  // namespace

// Maps each spelling to a code, and several spellings may share one: DOSENV and GETENV both give
// 88. Messages take their name from CodeTable, so a call written as GETENV is reported as DOSENV.
// kBuiltinNames has to equal the number of rows, because builtin_lookup walks the whole array and
// would read zero-filled rows as names.
const BuiltinName BuiltinNameTable[kBuiltinNames] = {
    {"ABBREV", 1},
    {"ABS", 2},
    {"ADDRESS", 3},
    {"ARG", 4},
    {"BITAND", 5},
    {"BITOR", 6},
    {"BITXOR", 7},
    {"B2X", 8},
    {"CENTER", 9},
    {"CENTRE", 10},
    {"CHARIN", 11},
    {"CHAROUT", 12},
    {"CHARS", 13},
    {"COMPARE", 14},
    {"CONDITION", 15},
    {"COPIES", 16},
    {"C2D", 17},
    {"C2X", 18},
    {"DATATYPE", 19},
    {"DATE", 20},
    {"DELSTR", 21},
    {"DELWORD", 22},
    {"DIGITS", 23},
    {"D2C", 24},
    {"D2X", 25},
    {"ERRORTEXT", 26},
    {"FORM", 27},
    {"FORMAT", 28},
    {"FUZZ", 29},
    {"INSERT", 30},
    {"LASTPOS", 31},
    {"LEFT", 32},
    {"LENGTH", 33},
    {"LINEIN", 34},
    {"LINEOUT", 35},
    {"LINES", 36},
    {"MAX", 37},
    {"MIN", 38},
    {"OVERLAY", 39},
    {"POS", 40},
    {"QUEUED", 41},
    {"RANDOM", 42},
    {"REVERSE", 43},
    {"RIGHT", 44},
    {"SIGN", 45},
    {"SOURCELINE", 46},
    {"SPACE", 47},
    {"STREAM", 48},
    {"STRIP", 49},
    {"SUBSTR", 50},
    {"SUBWORD", 51},
    {"SYMBOL", 52},
    {"TIME", 53},
    {"TRACE", 54},
    {"TRANSLATE", 55},
    {"TRUNC", 56},
    {"VALUE", 57},
    {"VERIFY", 58},
    {"WORD", 59},
    {"WORDINDEX", 60},
    {"WORDLENGTH", 61},
    {"WORDPOS", 62},
    {"WORDS", 63},
    {"XRANGE", 64},
    {"X2B", 65},
    {"X2C", 66},
    {"X2D", 67},
    {"EXTERNALS", 68},
    {"FIND", 69},
    {"INDEX", 70},
    {"JUSTIFY", 71},
    {"LINESIZE", 72},
    {"USERID", 73},
    {"CURSOR", 74},
    {"CURSORTYPE", 75},
    {"DATECONV", 76},
    {"DELAY", 77},
    {"DOSCD", 78},
    {"_CD", 78},
    {"DOSCHDIR", 79},
    {"_CHDIR", 79},
    {"DOSCHMOD", 80},
    {"_CHMOD", 80},
    {"DOSCREAT", 81},
    {"_CREAT", 81},
    {"DOSDEL", 82},
    {"_DEL", 82},
    {"DOSDIR", 83},
    {"_DIR", 83},
    {"DOSDIRCLOSE", 84},
    {"_DIRCLOSE", 84},
    {"DOSDIRPOS", 85},
    {"_DIRPOS", 85},
    {"DOSDISK", 86},
    {"_DISK", 86},
    {"DOSDRIVE", 87},
    {"_DRIVE", 87},
    {"DOSENV", 88},
    {"GETENV", 88},
    {"DOSFNAME", 89},
    {"_FNAME", 89},
    {"DOSMEM", 90},
    {"_SYSMEM", 90},
    {"DOSMKDIR", 91},
    {"_MKDIR", 91},
    {"DOSPATHFIND", 92},
    {"_PATHFIND", 92},
    {"DOSPID", 93},
    {"_GETPID", 93},
    {"DOSRENAME", 94},
    {"_RENAME", 94},
    {"DOSRMDIR", 95},
    {"_RMDIR", 95},
    {"DOSVERSION", 96},
    {"_OSVERSION", 96},
    {"DOSVOLUME", 97},
    {"_VOLUME", 97},
    {"EMSMEM", 98},
    {"FCNPKG", 99},
    {"INKEY", 100},
    {"INP", 101},
    {"LOWER", 102},
    {"OUTP", 103},
    {"PARSEFN", 104},
    {"PCDISK", 105},
    {"PCDISPLAY", 106},
    {"PCEQUIP", 107},
    {"PCFLOPPY", 108},
    {"PCGAME", 109},
    {"PCPARALLEL", 110},
    {"PCRAM", 111},
    {"PCROMDATE", 112},
    {"PCSERIAL", 113},
    {"PCTYPE", 114},
    {"PCVIDEO", 115},
    {"PEEK", 116},
    {"POKE", 117},
    {"TRXSWAP", 118},
    {"SCRCLEAR", 119},
    {"SCRMETHOD", 120},
    {"SCRPUT", 121},
    {"SCRREAD", 122},
    {"SCRSIZE", 123},
    {"SCRWRITE", 124},
    {"SOUND", 125},
    {"STACKSTATUS", 126},
    {"UPPER", 127},
    {"BEEP", 128},
    {"DIRECTORY", 129},
    {"ENDLOCAL", 130},
    {"FILESPEC", 131},
    {"RXFUNCADD", 132},
    {"RXFUNCDROP", 133},
    {"RXFUNCQUERY", 134},
    {"RXQUEUE", 135},
    {"SETLOCAL", 136},
    {"TRXSYS", 137},
    {"SHIFTSTATE", 138},
    {"DOSENVSIZE", 139},
    {"GETENVSIZE", 139},
    {"TYPEMATIC", 140},
    {"DOSFDATE", 141},
    {"_FDATE", 141},
    {"SCRBLINK", 142},
    {"CHARSIZE", 143},
    {"DOSISDEV", 144},
    {"_ISDEV", 144},
    {"PCKEYBOARD", 145},
    {"VALIDNAME", 146},
    {"DOSISDIR", 147},
    {"_ISDIR", 147},
    {"TRXVERSION", 148},
    {"CHANGESTR", 149},
    {"COUNTSTR", 150},
};

namespace {

// Indexed by code; entry 0 is unused. A null handler is a function not built
// yet.
const BuiltinEntry CodeTable[kBuiltinCodes + 1] = {
    {"", nullptr, 0, 0, {}},
    {"ABBREV", bif_abbrev, 2, 3, {S, S, NNo}},  // 1
    {"ABS", bif_abs, 1, 1, {N}},  // 2
    {"ADDRESS", bif_address, 0, 0, {}},  // 3
    {"ARG", bif_arg, 0, 2, {Po, Oo}},  // 4
    {"BITAND", bif_bitop, 1, 3, {S, So, PADo}},  // 5
    {"BITOR", bif_bitop, 1, 3, {S, So, PADo}},  // 6
    {"BITXOR", bif_bitop, 1, 3, {S, So, PADo}},  // 7
    {"B2X", bif_b2x, 1, 1, {S}},  // 8
    {"CENTER", bif_center, 2, 3, {S, NN, PADo}},  // 9
    {"CENTRE", bif_center, 2, 3, {S, NN, PADo}},  // 10
    {"CHARIN", bif_charin, 0, 3, {So, Po, NNo}},  // 11
    {"CHAROUT", bif_charout, 0, 3, {So, So, Po}},  // 12
    {"CHARS", bif_chars, 0, 1, {So}},  // 13
    {"COMPARE", bif_compare, 2, 3, {S, S, PADo}},  // 14
    {"CONDITION", bif_condition, 0, 1, {Oo}},  // 15
    {"COPIES", bif_copies, 2, 2, {S, NN}},  // 16
    {"C2D", bif_c2d, 1, 2, {S, NNo}},  // 17
    {"C2X", bif_c2x, 1, 1, {S}},  // 18
    {"DATATYPE", bif_datatype, 1, 2, {S, Oo}},  // 19
    {"DATE", bif_date, 0, 3, {Oo, So, Oo}},  // 20
    {"DELSTR", bif_delstr, 2, 3, {S, P, NNo}},  // 21
    {"DELWORD", bif_delword, 2, 3, {S, P, NNo}},  // 22
    {"DIGITS", bif_digits, 0, 0, {}},  // 23
    {"D2C", bif_d2c, 1, 2, {N, NNo}},  // 24
    {"D2X", bif_d2x, 1, 2, {N, NNo}},  // 25
    {"ERRORTEXT", bif_errortext, 1, 1, {NN}},  // 26
    {"FORM", bif_form, 0, 0, {}},  // 27
    {"FORMAT", bif_format, 1, 5, {N, NNo, NNo, NNo, NNo}},  // 28
    {"FUZZ", bif_fuzz, 0, 0, {}},  // 29
    {"INSERT", bif_insert, 2, 5, {S, S, NNo, NNo, PADo}},  // 30
    {"LASTPOS", bif_lastpos, 2, 3, {S, S, Po}},  // 31
    {"LEFT", bif_center, 2, 3, {S, NN, PADo}},  // 32
    {"LENGTH", bif_length, 1, 1, {S}},  // 33
    {"LINEIN", bif_linein, 0, 3, {So, Po, NNo}},  // 34
    {"LINEOUT", bif_lineout, 0, 3, {So, So, Po}},  // 35
    {"LINES", bif_lines, 0, 1, {So}},  // 36
    {"MAX", bif_max, 1, 250, {}},  // 37
    {"MIN", bif_max, 1, 250, {}},  // 38
    {"OVERLAY", bif_overlay, 2, 5, {S, S, Po, NNo, PADo}},  // 39
    {"POS", bif_pos, 2, 3, {S, S, Po}},  // 40
    {"QUEUED", bif_queued, 0, 0, {}},  // 41
    {"RANDOM", bif_random, 0, 3, {NNo, NNo, NNo}},  // 42
    {"REVERSE", bif_reverse, 1, 1, {S}},  // 43
    {"RIGHT", bif_center, 2, 3, {S, NN, PADo}},  // 44
    {"SIGN", bif_sign, 1, 1, {N}},  // 45
    {"SOURCELINE", bif_sourceline, 0, 1, {Po}},  // 46
    {"SPACE", bif_space, 1, 3, {S, NNo, PADo}},  // 47
    {"STREAM", bif_stream, 1, 3, {S, Oo, So}},  // 48
    {"STRIP", bif_strip, 1, 3, {S, Oo, PADo}},  // 49
    {"SUBSTR", bif_substr, 2, 4, {S, P, NNo, PADo}},  // 50
    {"SUBWORD", bif_subword, 2, 3, {S, P, NNo}},  // 51
    {"SYMBOL", bif_symbol, 1, 1, {S}},  // 52
    {"TIME", bif_time, 0, 3, {Oo, So, Oo}},  // 53
    {"TRACE", bif_trace, 0, 1, {So}},  // 54
    {"TRANSLATE", bif_translate, 1, 4, {S, So, So, PADo}},  // 55
    {"TRUNC", bif_trunc, 1, 2, {N, NNo}},  // 56
    {"VALUE", bif_value, 1, 3, {S, So, So}},  // 57
    {"VERIFY", bif_verify, 2, 4, {S, S, Oo, Po}},  // 58
    {"WORD", bif_word, 2, 2, {S, P}},  // 59
    {"WORDINDEX", bif_wordindex, 2, 2, {S, P}},  // 60
    {"WORDLENGTH", bif_wordlength, 2, 2, {S, P}},  // 61
    {"WORDPOS", bif_wordpos, 2, 3, {S, S, Io}},  // 62
    {"WORDS", bif_words, 1, 1, {S}},  // 63
    {"XRANGE", bif_xrange, 0, 2, {PADo, PADo}},  // 64
    {"X2B", bif_x2b, 1, 1, {S}},  // 65
    {"X2C", bif_x2c, 1, 1, {S}},  // 66
    {"X2D", bif_x2d, 1, 2, {S, NNo}},  // 67
    {"EXTERNALS", bif_externals, 0, 0, {}},  // 68
    {"FIND", bif_wordpos, 2, 2, {S, S}},  // 69
    {"INDEX", bif_pos, 2, 3, {S, S, Po}},  // 70
    {"JUSTIFY", bif_justify, 2, 3, {S, NN, PADo}},  // 71
    {"LINESIZE", bif_linesize, 0, 0, {}},  // 72
    {"USERID", bif_userid, 0, 0, {}},  // 73
    {"CURSOR", bif_not_supported, 0, 2, {Po, Po}},  // 74
    {"CURSORTYPE", bif_not_supported, 0, 3, {NNo, NNo, So}},  // 75
    {"DATECONV", bif_dateconv, 2, 3, {S, O, Oo}},  // 76
    {"DELAY", bif_delay, 1, 1, {N}},  // 77
    {"DOSCD", bif_doscd, 0, 1, {Oo}},  // 78
    {"DOSCHDIR", bif_doschdir, 1, 1, {S}},  // 79
    {"DOSCHMOD", bif_doschmod, 1, 3, {S, So, So}},  // 80
    {"DOSCREAT", bif_doscreat, 1, 1, {S}},  // 81
    {"DOSDEL", bif_dosdel, 1, 1, {S}},  // 82
    {"DOSDIR", bif_dosdir, 0, 5, {So, So, So, So, So}},  // 83
    {"DOSDIRCLOSE", bif_dosdirclose, 1, 1, {S}},  // 84
    {"DOSDIRPOS", bif_dosdirpos, 0, 0, {}},  // 85
    {"DOSDISK", bif_dosdisk, 1, 2, {O, Oo}},  // 86
    {"DOSDRIVE", bif_dosdrive, 0, 1, {Oo}},  // 87
    {"DOSENV", bif_dosenv, 1, 1, {S}},  // 88
    {"DOSFNAME", bif_dosfname, 1, 1, {S}},  // 89
    {"DOSMEM", bif_not_supported, 0, 0, {}},  // 90
    {"DOSMKDIR", bif_dosmkdir, 1, 1, {S}},  // 91
    {"DOSPATHFIND", bif_dospathfind, 1, 2, {S, So}},  // 92
    {"DOSPID", bif_dospid, 0, 0, {}},  // 93
    {"DOSRENAME", bif_dosrename, 2, 2, {S, S}},  // 94
    {"DOSRMDIR", bif_dosrmdir, 1, 1, {S}},  // 95
    {"DOSVERSION", bif_dosversion, 0, 0, {}},  // 96
    {"DOSVOLUME", bif_dosvolume, 0, 1, {Oo}},  // 97
    {"EMSMEM", bif_emsmem, 0, 0, {}},  // 98
    {"FCNPKG", bif_zero, 1, 1, {S}},  // 99
    {"INKEY", bif_not_supported, 0, 2, {Oo, Oo}},  // 100
    {"INP", bif_not_available, 1, 1, {NN}},  // 101
    {"LOWER", bif_lower, 1, 1, {S}},  // 102
    {"OUTP", bif_not_available, 2, 2, {NN, NN}},  // 103
    {"PARSEFN", bif_parsefn, 1, 1, {S}},  // 104
    {"PCDISK", bif_pcdisk, 1, 2, {O, Oo}},  // 105
    {"PCDISPLAY", bif_pcdisplay, 0, 0, {}},  // 106
    {"PCEQUIP", bif_not_available, 0, 0, {}},  // 107
    {"PCFLOPPY", bif_pcfloppy, 0, 0, {}},  // 108
    {"PCGAME", bif_not_available, 0, 0, {}},  // 109
    {"PCPARALLEL", bif_not_available, 0, 0, {}},  // 110
    {"PCRAM", bif_not_supported, 0, 0, {}},  // 111
    {"PCROMDATE", bif_not_supported, 0, 0, {}},  // 112
    {"PCSERIAL", bif_not_available, 0, 0, {}},  // 113
    {"PCTYPE", bif_pctype, 0, 0, {}},  // 114
    {"PCVIDEO", bif_pcvideo, 0, 0, {}},  // 115
    {"PEEK", bif_not_supported, 2, 2, {NN, NN}},  // 116
    {"POKE", bif_not_supported, 3, 3, {NN, NN, NN}},  // 117
    {"TRXSWAP", bif_zero, 0, 3, {Oo, So, NNo}},  // 118
    {"SCRCLEAR", bif_not_supported, 0, 6, {NNo, PADo, Po, Po, NNo, NNo}},  // 119
    {"SCRMETHOD", bif_scrmethod, 0, 1, {Oo}},  // 120
    {"SCRPUT", bif_not_supported, 3, 4, {P, P, S, Oo}},  // 121
    {"SCRREAD", bif_not_supported, 3, 4, {P, P, NN, Oo}},  // 122
    {"SCRSIZE", bif_not_supported, 0, 0, {}},  // 123
    {"SCRWRITE", bif_not_supported, 0, 6, {Po, Po, So, NNo, PADo, NNo}},  // 124
    {"SOUND", bif_sound, 0, 2, {No, No}},  // 125
    {"STACKSTATUS", bif_stackstatus, 0, 0, {}},  // 126
    {"UPPER", bif_upper, 1, 1, {S}},  // 127
    {"BEEP", bif_beep, 2, 2, {P, P}},  // 128
    {"DIRECTORY", bif_directory, 0, 1, {So}},  // 129
    {"ENDLOCAL", bif_endlocal, 0, 0, {}},  // 130
    {"FILESPEC", bif_filespec, 2, 2, {O, S}},  // 131
    {"RXFUNCADD", bif_rxfuncadd, 3, 3, {S, S, S}},  // 132
    {"RXFUNCDROP", bif_rxfuncdrop, 1, 1, {S}},  // 133
    {"RXFUNCQUERY", bif_rxfuncquery, 1, 1, {S}},  // 134
    {"RXQUEUE", bif_rxqueue, 1, 2, {O, So}},  // 135
    {"SETLOCAL", bif_setlocal, 0, 0, {}},  // 136
    {"TRXSYS", bif_not_supported, 0, 0, {}},  // 137
    {"SHIFTSTATE", bif_not_supported, 1, 2, {O, NNo}},  // 138
    {"DOSENVSIZE", bif_zero, 0, 0, {}},  // 139
    {"TYPEMATIC", bif_not_supported, 2, 2, {NN, NN}},  // 140
    {"DOSFDATE", bif_dosfdate, 1, 3, {S, Po, Po}},  // 141
    {"SCRBLINK", bif_not_supported, 0, 1, {NNo}},  // 142
    {"CHARSIZE", bif_not_supported, 0, 0, {}},  // 143
    {"DOSISDEV", bif_dosisdev, 1, 1, {S}},  // 144
    {"PCKEYBOARD", bif_pckeyboard, 0, 0, {}},  // 145
    {"VALIDNAME", bif_validname, 1, 2, {S, NNo}},  // 146
    {"DOSISDIR", bif_dosisdir, 1, 1, {S}},  // 147
    {"TRXVERSION", bif_trxversion, 0, 0, {}},  // 148
    {"CHANGESTR", bif_changestr, 3, 3, {S, S, S}},  // 149
    {"COUNTSTR", bif_countstr, 2, 2, {S, S}},  // 150
};

}  // namespace

// The result is null for a code outside 1 to kBuiltinCodes, and also for 0, the not-found answer
// of builtin_lookup. Callers test for that before using the entry.
const BuiltinEntry* builtin_entry(int code) {
    // The unused row 0 lets the code index the table directly. A row's place, not its trailing
    // number, decides which code it answers for, so inserting a row in the middle would shift
    // every code after it.
    return code >= 1 && code <= kBuiltinCodes ? &CodeTable[code] : nullptr;
}

// The table holds upper-case names and the comparison is exact, so the caller folds the name
// first; "length" would not be found while "LENGTH" gives 33. The scan is linear and stops at the
// first match.
int builtin_lookup(std::string_view upper_name) {
    // The test for an empty name has to come before the loop, which reads upper_name[0]. A name
    // longer than kBuiltinNameMax is turned away without scanning the table.
    if (upper_name.empty() || upper_name.size() > kBuiltinNameMax) return 0;
    // The first letter first: most names differ there, and the full
    // comparison has to measure the table's name.
    for (const BuiltinName& entry : BuiltinNameTable)
        if (entry.name[0] == upper_name[0] && upper_name == entry.name) return entry.code;
    // Zero means no built-in has this name; it cannot be mistaken for a function because codes
    // start at 1.
    return 0;
}

// ---- result routines ----

char* bif_result_alloc(BifCall& call, uint32_t length) {
    // A handler may set its result more than once, so text left by an earlier setting is released
    // here before the descriptor is reused. This reads the flags of *result, which is why a valid
    // value must be in it before a handler runs.
    if (call.result->flags & VF_OWNED) value_free(call.result);  // the preset integer owns nothing
    // The returned space has room for length characters and is handed over unfilled; the caller
    // has to write all of them.
    return value_new(length, call.result);
}

// The old result is released before the copy is made, so data must not point into text that the
// result itself already owns.
void bif_result_bytes(BifCall& call, const char* data, uint32_t length) {
    char* out = bif_result_alloc(call, length);
    // The test lets a caller pass a null pointer with length 0, which memcpy does not allow even
    // when there is nothing to copy.
    if (length) std::memcpy(out, data, length);
}

// A null text gives the empty string. The length comes from strlen, so a result that may contain a
// zero byte has to go through bif_result_bytes with its own length.
void bif_result_text(BifCall& call, const char* text) {
    bif_result_bytes(call, text ? text : "", text ? uint32_t(std::strlen(text)) : 0);
}

// An integer form needs no text storage, so text owned by an earlier result must be released
// before value_int overwrites the descriptor that leads to it.
void bif_result_int(BifCall& call, int32_t n) {
    if (call.result->flags & VF_OWNED) value_free(call.result);
    value_int(n, call.result);
}

// For results known not to be numbers. VF_CLASSIFIED is added without any number flag, and a later
// test such as is_number_arg then goes by the flags instead of scanning the text. A word that
// looks like a number, such as "12", must therefore not be returned this way.
void bif_result_word(BifCall& call, std::string_view word) {
    bif_result_view(call, word);
    call.result->flags |= VF_CLASSIFIED;
}

// ---- the dispatcher ----

namespace {

// Reached after the arguments have passed their check, so a call that is both wrong and not built
// reports error 40 for the argument rather than error 43.
[[noreturn]] void not_built(const BuiltinEntry& entry) {
    emit_message("Built-in function %s is not available in this version", entry.name);
    raise_error(43);
}

constexpr int32_t kWholeArgMax = 999'999'999;  // an integer form wider than this is not whole

// Gives every field but the digits buffer a harmless value, so a handler can read pad or length
// without testing omitted first: an omitted pad is already a blank and an omitted string is empty.
// The blank option matches no letter, which lets a switch on letters fall to its default.
void fill_omitted(BifArg& a) {
    a.value = NullValue;
    a.text = "";
    a.length = 0;
    a.whole = 0;
    a.size = 0;
    a.pad = ' ';
    a.option = ' ';
    a.omitted = 1;
}

// The fields of a present argument's record that its kind has not set yet.
[[gnu::always_inline]] inline void fill_present_defaults(BifArg& a) {
    // These defaults must be written before the checks specific to a kind, which set whole, size,
    // pad or option afterwards; run later, they would wipe out what the check had found.
    a.whole = 0;
    a.size = 0;
    a.pad = ' ';
    a.option = ' ';
    a.omitted = 0;
}

// The record of a present argument as text, the common kind: no check.
[[gnu::always_inline]] inline void fill_text(BifArg& a, const ValueDesc& v) {
    a.value = v;  // borrowed, as value_borrow gives it
    // The copy in the record shares the characters of the value on the stack. Changing owned to
    // borrowed leaves the stack value as the one owner, so the text is not released twice, and the
    // record is valid for as long as that stack value is.
    if (v.flags & VF_OWNED) a.value.flags = uint8_t((v.flags & ~VF_OWNED) | VF_BORROWED);
    if (v.flags & VF_INT) {
        // The digits are written into the record itself, so text points inside its own BifArg. A
        // filled record must not be copied or moved, or the copy would still point at the digits
        // of the first one.
        a.text = a.digits;
        // The unsigned comparison catches 0 to 9 in one test: a negative number such as -3 becomes
        // 4294967293 and goes to int_to_text with the longer ones.
        if (uint32_t(v.payload.integer) < 10) {
            a.digits[0] = char('0' + v.payload.integer);
            a.length = 1;
        } else {
            a.length = uint32_t(int_to_text(v.payload.integer, a.digits));
        }
    } else {
        // Text is not copied: the record points at the characters of the stack value, and length
        // counts them because they need not end with a zero byte.
        a.text = v.data();
        a.length = v.length;
    }
    fill_present_defaults(a);
}

// Checks one present argument against its kind and fills its record; false
// when the argument does not fit the kind.
[[gnu::always_inline]] inline bool fill_present(BifArg& a, const ValueDesc& v, uint8_t kind) {
    // Returns false without raising anything, so that the caller can build the message with the
    // position number. Except for a number in integer form, the text fields are filled before the
    // test, which is why wrong_argument can quote the value of an argument that failed.
    if ((kind & ~BIF_OPTIONAL) == BIF_NUM && (v.flags & VF_INT)) {
        // Read as a number by its value: its digits are not written out.
        a.value = v;
        a.text = a.digits;
        // With length 0 the text fields say nothing about the number. A handler with a BIF_NUM
        // argument has to work from value, as scaled_whole does for DELAY and SOUND.
        a.length = 0;
        fill_present_defaults(a);
        return true;
    }
    fill_text(a, v);
    switch (kind & ~BIF_OPTIONAL) {
    case BIF_STR:
        return true;
    case BIF_NUM: {
        // Classification changes flags, so it is done on a copy; the record and the value on the
        // stack keep the flags they came with.
        ValueDesc probe = a.value;
        value_classify(&probe);
        return probe.flags & VF_NUMBER;
    }
    case BIF_PAD:
        // Exactly one byte is needed. An empty string is refused rather than taken as a blank,
        // which is what an omitted pad gives.
        if (a.length != 1) return false;
        a.pad = a.text[0];
        return true;
    case BIF_OPT:
    case BIF_OPT | BIF_STR: {
        // An option is decided by its first character, so "Leading" and "l" both give 'L'. The
        // full text stays in the record for a handler that needs more than the letter.
        if (a.length == 0) return false;
        char c = a.text[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return false;
        a.option = c;
        return true;
    }
    default: {  // int, nonneg, pos
        int32_t n;
        // An integer form within nine digits is taken as it stands. A wider one, such as
        // 1234567890, and every text goes to num_whole, which decides whether it counts as a whole
        // number and delivers n.
        if ((v.flags & VF_INT) && v.payload.integer >= -kWholeArgMax && v.payload.integer <= kWholeArgMax)
            n = v.payload.integer;
        else if (!num_whole(&v, &n))
            return false;
        uint8_t k = kind & ~BIF_OPTIONAL;
        // Zero separates the two kinds: it passes as non-negative, for example as a length, and
        // fails as positive, for example as a start position. BIF_INT has neither test, so WORDPOS
        // can receive a start of zero or less.
        if (k == BIF_NONNEG && n < 0) return false;
        if (k == BIF_POS && n <= 0) return false;
        a.whole = n;
        // size is limited above so that later length arithmetic has a known bound, while whole
        // keeps the number as written. A handler that needs the exact value reads whole.
        a.size = n > kBifSizeLimit ? kBifSizeLimit : n;
        return true;
    }
    }
}

// What an argument of the kind must be, for the reason line of error 40.
const char* kind_rule(uint8_t kind) {
    // The wording has to follow the tests in fill_present: a kind added there without a case here
    // would be described to the user as "a string".
    switch (kind & ~BIF_OPTIONAL) {
    case BIF_NUM: return "a number";
    case BIF_INT: return "a whole number";
    case BIF_NONNEG: return "a non-negative whole number";
    case BIF_POS: return "a positive whole number";
    case BIF_PAD: return "a single character";
    case BIF_OPT: case BIF_OPT | BIF_STR: return "an option starting with a letter";
    default: return "a string";
    }
}

constexpr int kShownValueChars = 40;  // of a wrong argument, in the reason line

// The value is a view without a closing zero byte, so the number of characters to print is passed
// with it. A value of 50 characters shows its first 40 followed by "...", while one of exactly 40
// is shown whole and without the dots.
[[noreturn]] void reason_with_value(const char* function, int k, const char* rule, std::string_view value) {
    int shown = value.size() > size_t(kShownValueChars) ? kShownValueChars : int(value.size());
    raise_error_because(40, "%s argument %d must be %s; found \"%.*s\"%s", function, k, rule, shown,
                        value.data(), value.size() > size_t(shown) ? "..." : "");
}

[[noreturn]] void wrong_argument(const BuiltinEntry& entry, int k, uint8_t kind, const BifArg& a) {
    // A wrong pad is wrong by its length alone, so the message gives the byte count; quoting it
    // would show nothing for an empty string and little of use for a long one.
    if ((kind & ~BIF_OPTIONAL) == BIF_PAD)
        raise_error_because(40, "%s argument %d must be %s; found %u bytes", entry.name, k, kind_rule(kind),
                            unsigned(a.length));
    reason_with_value(entry.name, k, kind_rule(kind), a.view());
}

// Used both for a required position left empty between commas and for one beyond the last argument
// passed; the user sees the same message for either.
[[noreturn]] void missing_argument(const BuiltinEntry& entry, int k) {
    raise_error_because(40, "%s argument %d is missing", entry.name, k);
}

[[noreturn]] void too_many_arguments(const BuiltinEntry& entry, int count) {
    raise_error_because(40, "%s takes at most %d argument%s; found %d", entry.name, entry.maximum,
                        entry.maximum == 1 ? "" : "s", count);
}

}  // namespace

// For handlers that refuse an argument after the signature check has accepted it, for instance an
// option letter they do not know. The record at k must have been filled, since its text is quoted;
// a position outside the records, or a code without an entry, is shown as an empty string.
void bif_bad_argument(const BifCall& call, int k, const char* rule) {
    const BuiltinEntry* entry = builtin_entry(call.code);
    reason_with_value(entry ? entry->name : "", k, rule, k >= 1 && k <= kBifPositions ? call.arg[k].view() : "");
}

// Fills call.arg for the handler or raises error 40. SUBSTR('abc', 2) passes two of four
// positions: 1 and 2 are checked and filled, and 3 and 4 are recorded as omitted. SUBSTR('abc')
// stops in the second loop with "SUBSTR argument 2 is missing".
void builtin_check_arguments(const BuiltinEntry& entry, BifCall& call) {
    int count = call.argc;
    // This comes before the loops because they index kinds and arg by position, and a count above
    // the maximum would run past the signature.
    if (count > entry.maximum) too_many_arguments(entry, count);
    // In this branch entry.minimum is not consulted: a position is required when its kind lacks
    // BIF_OPTIONAL. The table's minimum and the optional kinds of a row therefore have to agree.
    if (entry.maximum <= kBifPositions) {
        // The positions passed, first to last (the first is the deepest on
        // the stack), then those after them; an error names the first
        // position at fault either way.
        int k = 1;
        for (; k <= count; ++k) {
            // argument(k) counts from the first argument, whereas the stack pointer last is at the
            // final one; in the direct forms the same value is written last[count - k].
            const ValueDesc* v = &call.argument(k);
            BifArg& a = call.arg[k];
            uint8_t kind = entry.kinds[k - 1];
            if (v->is_absent()) {
                if (!(kind & BIF_OPTIONAL)) missing_argument(entry, k);
                fill_omitted(a);
            } else if ((kind & ~BIF_OPTIONAL) == BIF_STR) {
                // Any present value is acceptable as a string, so the fill has no result to test.
                fill_text(a, *v);
            } else if (!fill_present(a, *v, kind)) {
                wrong_argument(entry, k, kind, a);
            }
        }
        // Trailing positions that were not passed get the same record as empty ones, so a handler
        // need not distinguish the two.
        for (; k <= entry.maximum; ++k) {
            if (!(entry.kinds[k - 1] & BIF_OPTIONAL)) missing_argument(entry, k);
            fill_omitted(call.arg[k]);
        }
    } else {
        // MAX and MIN check and read their own arguments with
        // BifCall::argument; the records are left unset.
        if (count < entry.minimum)
            raise_error_because(40, "%s needs at least %d argument%s; found %d", entry.name, entry.minimum,
                                entry.minimum == 1 ? "" : "s", count);
    }
}

namespace {

// ---- direct forms ----
//
// The commonest calls in their plain shapes, read straight from the value
// stack without argument records: every argument present, whole numbers in
// range, no padding. Any other shape returns false and takes the checked path,
// which gives the same result or the error.

constexpr int kCodeC2D = 17, kCodeC2X = 18, kCodeD2C = 24, kCodeD2X = 25, kCodeLeft = 32, kCodeLength = 33, kCodePos = 40;
// These constants repeat the positions in CodeTable, and nothing checks one against the other. A
// code changed in the table has to be changed here too, or a direct form would answer for another
// function.
constexpr int kCodeReverse = 43, kCodeRight = 44, kCodeStrip = 49, kCodeSubstr = 50;
constexpr int kCodeDate = 20, kCodeTime = 53, kCodeCopies = 16, kCodeDatatype = 19;
constexpr int kCodeQueued = 41;
constexpr int kCodeAbbrev = 1, kCodeLastpos = 31, kCodeSubword = 51, kCodeVerify = 58;
constexpr int kCodeTranslate = 55, kCodeWord = 59, kCodeWords = 63, kCodeX2D = 67;
// Seven digits reach at most FFFFFFF, which is 268435455; an eighth could give 4294967295, which
// has ten digits and does not fit an int32_t.
constexpr int kDirectHexDigits = 7;  // X2D of up to this many digits fits nine decimal digits
constexpr int32_t kWholeMax = 999'999'999;
constexpr int64_t kDirectPaddedMax = 1 << 20;  // a longer padded result or C2X takes the checked path

// The characters of a present argument (an integer form written into buf,
// 12 bytes); false for an omitted one.
[[gnu::always_inline]] inline bool text_arg(const ValueDesc& v, char* buf, std::string_view* out) {
    // For an integer form the view points into buf, so buf must live as long as the view and each
    // argument needs its own. Twelve bytes hold the longest case, "-2147483648", with a closing
    // zero.
    if (v.flags & VF_ABSENT) return false;
    if (v.flags & VF_INT) {
        int32_t n = v.payload.integer;
        if (uint32_t(n) < 10) {
            buf[0] = char('0' + n);
            *out = {buf, 1};
        } else {
            *out = {buf, size_t(int_to_text(n, buf))};
        }
    } else {
        *out = v.view();
    }
    return true;
}

// A whole-number argument: an integer form of up to nine digits or a text
// that is whole by the VF_WHOLE rule. Anything else (" 3", "3.0", "1E2") is
// left to the checked path.
[[gnu::always_inline]] inline bool whole_arg(const ValueDesc& v, int64_t* n) {
    if (v.flags & VF_INT) {
        *n = v.payload.integer;
        // The number is stored even when the range test fails, so the caller must not use it after
        // a false return.
        return *n >= -kWholeMax && *n <= kWholeMax;
    }
    std::string_view t = v.view();
    // A value that has been classified is judged by its VF_WHOLE flag; any other text is scanned
    // now, and the outcome is not stored.
    if (!(v.flags & VF_CLASSIFIED) ? !text_is_whole(t) : !(v.flags & VF_WHOLE)) return false;
    bool negative = t[0] == '-';
    int64_t m = 0;
    // No character is tested here, because text that passed the whole-number rule has just digits
    // after an optional minus. For "-12" the loop starts at index 1, builds 1 and then 12, and the
    // sign is applied afterwards.
    for (size_t i = negative; i < t.size(); ++i) m = m * 10 + (t[i] - '0');
    *n = negative ? -m : m;
    return true;
}

// A result's text is classified where it is first used as a number, like a
// concatenation's: most results are words or pieces of text, and one given
// to a variable is looked at there.
[[gnu::always_inline]] inline void text_result(ValueDesc* result, const char* data, size_t length) {
    // Unlike bif_result_alloc this releases nothing, because the direct forms start with a result
    // that owns nothing. The length is narrowed to 32 bits, so the callers keep it within the size
    // of an argument or a limit they have tested.
    char* out = value_new(uint32_t(length), result);
    if (length) std::memcpy(out, data, length);
}

// Whether a present argument is a number: its classification when it has
// one, else the scan DATATYPE makes.
inline bool is_number_arg(const ValueDesc& v) {
    // The caller has to rule out an omitted argument first; it is not a case here. For classified
    // text the flag is taken as final, which saves scanning a long string again.
    if (v.flags & VF_INT) return true;
    if (v.flags & VF_CLASSIFIED) return v.flags & VF_NUMBER;
    return text_is_number(v.view());
}

// The value is narrowed to 32 bits without a test, so callers pass what is known to fit: positions
// and lengths within a text, counts, or an X2D result of seven digits.
[[gnu::always_inline]] inline void int_result(ValueDesc* result, int64_t n) { value_int(int32_t(n), result); }

// The record of one call, its arguments not filled yet.
BifCall bif_call(int code, const ValueDesc* last, int count, ValueDesc* result, Activation* caller) {
    // The record is returned before any argument is filled because a filled BifArg may point into
    // its own digits, which would not survive a copy of the call record.
    BifCall call;
    call.result = result;
    call.code = code;
    call.argc = count;
    call.last = last;
    call.activation = caller;
    return call;
}

// DATE and TIME with no argument or an option alone: the option's record
// filled here, the others omitted, and the handler run as after the check.
bool option_call(int code, const ValueDesc* last, int count, ValueDesc* result, Activation* caller) {
    const BuiltinEntry& entry = CodeTable[code];
    BifCall call = bif_call(code, last, count, result, caller);
    // The handlers look at a position past argc never; the first is filled
    // for the reason line of an error.
    if (count == 0) fill_omitted(call.arg[1]);
    if (count == 1) {
        const ValueDesc& v = last[0];
        // An empty position, an integer form or an empty string is left to the full check, which
        // either records it as omitted or raises the error with its message.
        if ((v.flags & (VF_ABSENT | VF_INT)) || v.length == 0) return false;
        char c = v.data()[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return false;
        BifArg& a = call.arg[1];
        // This fills just value, text, length, option and omitted. The fields whole, size and pad
        // stay unset, so the DATE and TIME handlers must not read them on this route.
        a.value = v;
        if (v.flags & VF_OWNED) a.value.flags = uint8_t((v.flags & ~VF_OWNED) | VF_BORROWED);
        a.text = v.data();
        a.length = v.length;
        a.option = c;
        a.omitted = 0;
    }
    *result = IntZero;
    // The integer zero is put into the result first because the handler's result routines look at
    // its flags to see whether old text must be released; an unset descriptor would make that test
    // meaningless.
    entry.handler(call);
    return true;
}

// DATE and TIME converting a value (option, value, option): the records of
// the positions passed filled here as the check fills them, and the handler
// run. A position the check would refuse (an option not starting with a
// letter) returns false for the checked path to report.
[[gnu::noinline]] bool conversion_call(int code, const ValueDesc* last, int count, ValueDesc* result,
                                       Activation* caller) {
    const BuiltinEntry& entry = CodeTable[code];
    BifCall call = bif_call(code, last, count, result, caller);
    // Positions after count stay unfilled, so the handler has to look at argc before it reads the
    // third record of a two-argument call.
    for (int k = 1; k <= count; ++k) {
        const ValueDesc& v = call.argument(k);
        BifArg& a = call.arg[k];
        if (v.flags & VF_ABSENT) {
            fill_omitted(a);
            continue;
        }
        // The text is filled before the letter test because it also resets option to a blank; the
        // letter found below must be stored after that.
        fill_text(a, v);
        if (k == 2) continue;  // the value, any string
        if (a.length == 0) return false;
        char c = a.text[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // Giving up halfway is harmless: the records are local to this call and the result has not
        // been touched, so checked_call starts again from the stack.
        if (c < 'A' || c > 'Z') return false;
        a.option = c;
    }
    *result = IntZero;
    entry.handler(call);
    return true;
}

// Every return of false comes before the result is written, which lets call_builtin try the next
// route with the same arguments and the same empty result. A new case has to keep this order: test
// all the arguments, then allocate.
[[gnu::always_inline]] inline bool direct_call(int code, const ValueDesc* last, int count, ValueDesc* result,
                                               Activation* caller) {
    char buf1[12], buf2[12];
    std::string_view s, t;
    int64_t n, m;
    if (count == 0) {
        if (code != kCodeQueued) return false;
        int_result(result, host_queue_count());
        return true;
    }
    if (count == 1) {
        const ValueDesc& v = last[0];
        switch (code) {
        case kCodeLength:
            if (!text_arg(v, buf1, &s)) return false;
            int_result(result, int64_t(s.size()));
            return true;
        case kCodeWords:
            if (!text_arg(v, buf1, &s)) return false;
            int_result(result, word_count(s));
            return true;
        case kCodeStrip: {
            if (!text_arg(v, buf1, &s)) return false;
            // For " ab " from stops at 1 and to at 3, leaving "ab". With blanks alone from reaches
            // the end, the second loop has nothing left to do, and the result is empty.
            size_t from = 0, to = s.size();
            while (from < to && s[from] == ' ') ++from;
            while (to > from && s[to - 1] == ' ') --to;
            text_result(result, s.data() + from, to - from);
            return true;
        }
        case kCodeTranslate: {
            if (!text_arg(v, buf1, &s)) return false;
            char* out = value_new(uint32_t(s.size()), result);
            // TRANSLATE without tables means upper case. The cast is needed because toupper is
            // undefined for a negative char, which bytes above 127 can be.
            for (size_t i = 0; i < s.size(); ++i) out[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
            return true;
        }
        case kCodeReverse: {
            if (!text_arg(v, buf1, &s)) return false;
            char* out = value_new(uint32_t(s.size()), result);
            for (size_t i = 0; i < s.size(); ++i) out[i] = s[s.size() - 1 - i];
            return true;
        }
        case kCodeC2X: {
            // The result is twice as long as the argument, so the limit also keeps the doubled
            // size well within the 32 bits given to value_new.
            if (!text_arg(v, buf1, &s) || s.size() > kDirectPaddedMax) return false;
            static const char hex[] = "0123456789ABCDEF";
            char* out = value_new(uint32_t(s.size() * 2), result);
            for (size_t i = 0; i < s.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(s[i]);
                // The high half of the byte comes first: "A" is 65, or 4 times 16 plus 1, and
                // gives "41".
                out[2 * i] = hex[c >> 4];
                out[2 * i + 1] = hex[c & 15];
            }
            return true;
        }
        case kCodeC2D:
            // An integer form is refused even when it has one digit, because its payload holds the
            // number and not the character. The next line reads payload.chars directly, relying on
            // a one-character text being held inside the descriptor.
            if ((v.flags & (VF_ABSENT | VF_INT)) || v.length != 1) return false;
            int_result(result, static_cast<unsigned char>(v.payload.chars[0]));
            return true;
        case kCodeD2X: {
            // The value must be whole at the caller's DIGITS: nine digits are
            // at the default; a wider integer form or fewer digits take the
            // checked path.
            if (!(v.flags & VF_INT) || v.payload.integer < 0 || v.payload.integer > kWholeMax) return false;
            // With fewer than nine digits in force a nine-digit number may no longer be whole, so
            // the checked path decides. Without a caller the default of nine applies.
            if ((caller ? caller->digits : 9) < 9) return false;
            uint32_t x = uint32_t(v.payload.integer);
            static const char hex[] = "0123456789ABCDEF";
            // The digits come out lowest first and are stored from the end of buf1 backwards. 255
            // gives F and F, length 2, and the text starts at buf1 + 10. The largest value
            // accepted needs eight digits, and the loop runs at least once so that 0 gives "0".
            int length = 0;
            do {
                buf1[sizeof buf1 - 1 - length++] = hex[x & 15];
                x >>= 4;
            } while (x);
            text_result(result, buf1 + sizeof buf1 - length, size_t(length));
            return true;
        }
        case kCodeD2C: {
            // As D2X: the characters of a whole number, the fewest that hold it.
            if (!(v.flags & VF_INT) || v.payload.integer < 0 || v.payload.integer > kWholeMax) return false;
            if ((caller ? caller->digits : 9) < 9) return false;
            uint32_t x = uint32_t(v.payload.integer);
            int length = 0;
            // 256 leaves byte 0 and then byte 1 in front of it, two characters in all. Zero still
            // gives one character, and the largest accepted value takes four.
            do {
                buf1[sizeof buf1 - 1 - length++] = char(x & 0xFF);
                x >>= 8;
            } while (x);
            text_result(result, buf1 + sizeof buf1 - length, size_t(length));
            return true;
        }
        case kCodeDatatype:
            if (v.flags & VF_ABSENT) return false;
            if (is_number_arg(v))
                value_set("NUM", 3, result, false);
            else
                value_set("CHAR", 4, result, false);
            return true;
        case kCodeX2D: {
            if ((v.flags & (VF_ABSENT | VF_INT)) || v.length == 0 || v.length > kDirectHexDigits) return false;
            if ((caller ? caller->digits : 9) < 9) return false;
            s = v.view();
            int64_t x = 0;
            for (char c : s) {
                // Setting bit 0x20 folds A to F onto a to f. Any other character, including a
                // blank that the full rules may allow between digits, gives -1 and leaves the
                // string to the checked path.
                int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
                if (d < 0) return false;
                // For "1F" x is 1 and then 1 * 16 + 15, which is 31.
                x = x * 16 + d;
            }
            int_result(result, x);
            return true;
        }
        default:
            return false;
        }
    }
    if (count == 2 || count == 3) {
        // The first argument lies deepest, at last[count - 1]. When there is a third it is
        // last[0], which with two arguments is the second, so each use of last[0] below is tied to
        // count == 3.
        const ValueDesc& a1 = last[count - 1];
        const ValueDesc& a2 = last[count - 2];
        switch (code) {
        case kCodeSubstr: {
            if (!text_arg(a1, buf1, &s) || !whole_arg(a2, &n) || n < 1) return false;
            uint64_t start = uint64_t(n) - 1;
            // rest is how many characters exist from the start position on. SUBSTR('abcde', 4, 5)
            // has start 3 and rest 2, so two characters are copied and three blanks follow; a
            // start past the end gives rest 0.
            uint64_t rest = start < s.size() ? s.size() - start : 0;
            uint64_t length = rest;
            if (count == 3 && (!whole_arg(last[0], &m) || m < 0 || m > kDirectPaddedMax)) return false;
            if (count == 3) length = uint64_t(m);
            // When the start is past the end, from is set to the end of the text rather than
            // beyond it, since merely forming a pointer further out is undefined.
            const char* from = s.data() + (rest ? start : s.size());
            if (length <= rest) {
                text_result(result, from, size_t(length));
            } else {  // past the end: padded with blanks
                char* out = value_new(uint32_t(length), result);
                std::memcpy(out, from, size_t(rest));
                std::memset(out + rest, ' ', size_t(length - rest));
            }
            return true;
        }
        case kCodeSubword: {
            if (!text_arg(a1, buf1, &s) || !whole_arg(a2, &n) || n < 1) return false;
            // -1 tells subword_of to take everything up to the end, which is why a count given by
            // the program is refused below zero.
            m = -1;
            if (count == 3 && (!whole_arg(last[0], &m) || m < 0)) return false;
            std::string_view w = subword_of(s, int32_t(n), int32_t(m));
            text_result(result, w.data(), w.size());
            return true;
        }
        case kCodeLeft:
        case kCodeRight: {
            // Cut or padded (with a blank, or the pad character given).
            if (!text_arg(a1, buf1, &s) || !whole_arg(a2, &n) || n < 0 || n > kDirectPaddedMax) return false;
            // Taken just when no pad was given. With a pad the code goes on even if nothing needs
            // filling, so that a pad of the wrong length is still noticed and reported.
            if (uint64_t(n) <= s.size() && count == 2) {
                text_result(result, s.data() + (code == kCodeLeft ? 0 : s.size() - size_t(n)), size_t(n));
                return true;
            }
            char pad = ' ';
            if (count == 3) {
                if (!text_arg(last[0], buf2, &t) || t.size() != 1) return false;
                pad = t[0];
            }
            // RIGHT('abc', 5, '0') keeps 3 characters and fills 2, giving "00abc"; LEFT puts the
            // same two parts the other way round. If the text is longer than n, fill is 0 and
            // RIGHT keeps the last n characters.
            size_t keep = std::min(size_t(n), s.size()), fill = size_t(n) - keep;
            char* out = value_new(uint32_t(n), result);
            if (code == kCodeLeft) {
                std::memcpy(out, s.data(), keep);
                std::memset(out + keep, pad, fill);
            } else {
                std::memset(out, pad, fill);
                std::memcpy(out + fill, s.data() + (s.size() - keep), keep);
            }
            return true;
        }
        // The first argument is the needle and the second the text searched. The case stands in
        // this switch because it accepts a start position as a third argument.
        case kCodePos:
            if (!text_arg(a1, buf1, &s) || !text_arg(a2, buf2, &t)) return false;
            n = 1;
            if (count == 3 && (!whole_arg(last[0], &n) || n < 1)) return false;
            int_result(result, text_pos(s, t, uint64_t(n)));
            return true;
        }
        // The forms below read exactly two arguments; with a third, a1 and a2 would still be right
        // but the extra argument would be ignored.
        if (count != 2) return false;
        switch (code) {
        case kCodeLastpos:
            if (!text_arg(a1, buf1, &s) || !text_arg(a2, buf2, &t)) return false;
            // The search starts from the last character, which is what an omitted start position
            // means.
            int_result(result, text_lastpos(s, t, t.size()));
            return true;
        case kCodeVerify:
            if (!text_arg(a1, buf1, &s) || !text_arg(a2, buf2, &t)) return false;
            int_result(result, text_verify(s, t, false, 1));
            return true;
        case kCodeAbbrev:
            if (!text_arg(a1, buf1, &s) || !text_arg(a2, buf2, &t)) return false;
            // The length is compared first so that a longer second argument gives 0. An empty
            // second argument is a prefix of anything and gives 1.
            int_result(result, t.size() <= s.size() && s.substr(0, t.size()) == t);
            return true;
        case kCodeDatatype: {
            // The number test, and the whole-number test of a value known to
            // be a whole number of nine digits at most; the other types and
            // values take the checked path.
            if ((a1.flags & VF_ABSENT) || (a2.flags & (VF_ABSENT | VF_INT)) || a2.length == 0) return false;
            char type = char(a2.data()[0] | 0x20);
            if (type == 'n') {
                int_result(result, is_number_arg(a1));
                return true;
            }
            // This form answers 1 or leaves the question open. Text such as "3.0" fails whole_arg
            // but may still count as whole, so a 0 cannot be concluded here.
            if (type != 'w' || !whole_arg(a1, &n) || (caller ? caller->digits : 9) < 9) return false;
            int_result(result, 1);
            return true;
        }
        case kCodeCopies: {
            if (!text_arg(a1, buf1, &s) || !whole_arg(a2, &n) || n < 0) return false;
            // Multiplied in 64 bits so that the product cannot wrap before it is compared: a
            // 32-bit length times at most 999999999 stays below 2 to the 62nd.
            uint64_t total = uint64_t(s.size()) * uint64_t(n);
            if (total > kMaxTextLength) return false;
            copies_into(value_new(uint32_t(total), result), s, total);
            return true;
        }
        case kCodeWord: {
            if (!text_arg(a1, buf1, &s) || !whole_arg(a2, &n) || n < 1) return false;
            // For WORD('a bc d', 2) from is 2 and to stops at 4, giving "bc". When there is no
            // such word, word_start returns the text's length, the loop does not run and the
            // result is empty.
            uint32_t from = word_start(s, int32_t(n)), to = from;
            while (to < s.size() && s[to] != ' ') ++to;
            text_result(result, s.data() + from, to - from);
            return true;
        }
        default:
            return false;
        }
    }
    return false;
}

constexpr int kCodeCenter = 9, kCodeCentre = 10, kCodeDelstr = 21, kCodeDelword = 22, kCodeInsert = 30;
constexpr int kCodeOverlay = 39, kCodeSpace = 47, kCodeWordindex = 60, kCodeWordlength = 61;
constexpr int kCodeWordpos = 62, kCodeX2B = 65, kCodeLower = 102, kCodeUpper = 127;
constexpr int kCodeChangestr = 149, kCodeCountstr = 150;

// A count or length: a whole number at least `least`, limited as the check
// limits `size`.
inline bool size_arg(const ValueDesc& v, int64_t least, uint64_t* out) {
    int64_t n;
    // A number below least is refused here rather than raised to it, so the checked path can
    // report it with its position.
    if (!whole_arg(v, &n) || n < least) return false;
    *out = uint64_t(n > kBifSizeLimit ? kBifSizeLimit : n);
    return true;
}

inline bool pad_arg(const ValueDesc& v, char* pad) {
    // A one-digit integer form works as a pad, 5 giving '5'. The character is copied out, so the
    // buffer may end with this function.
    char buf[12];
    std::string_view t;
    if (!text_arg(v, buf, &t) || t.size() != 1) return false;
    *pad = t[0];
    return true;
}

// The string and word functions with tables, pads, options and counts, every
// argument given: the arguments read here and the handler's own work run on
// them. Any other shape returns false for the checked path.
[[gnu::noinline]] bool direct_text_call(int code, const ValueDesc* last, int count, ValueDesc* result) {
    // Numbers the arguments as the language does: arg(1) is the first, deepest on the stack, and
    // arg(count) is last[0].
    auto arg = [&](int k) -> const ValueDesc& { return last[count - k]; };
    char buf1[12], buf2[12], buf3[12];
    std::string_view s, t, u;
    uint64_t n, m;
    int64_t w;
    char pad = ' ';
    switch (code) {
    case kCodeSpace:
        if (count > 3 || !text_arg(arg(1), buf1, &s)) return false;
        n = 1;
        if (count >= 2 && !size_arg(arg(2), 0, &n)) return false;
        if (count == 3 && !pad_arg(arg(3), &pad)) return false;
        space_into(s, n, pad, result);
        return true;
    case kCodeTranslate:
        if (count < 2 || count > 4 || !text_arg(arg(1), buf1, &s) || !text_arg(arg(2), buf2, &t)) return false;
        if (count >= 3 && !text_arg(arg(3), buf3, &u)) return false;
        if (count == 4 && !pad_arg(arg(4), &pad)) return false;
        // The third parameter tells a missing input table from an empty one, since u is an empty
        // view in both cases.
        translate_into(s, t, count >= 3, u, pad, result);
        return true;
    case kCodeOverlay:
    case kCodeInsert: {
        if (count < 2 || count > 5 || !text_arg(arg(1), buf1, &s) || !text_arg(arg(2), buf2, &t)) return false;
        bool overlay = code == kCodeOverlay;
        // The two functions count differently: OVERLAY starts at character 1, while INSERT puts
        // its text after character n, so that 0 means in front of everything. The least value
        // accepted below differs in the same way.
        n = overlay ? 1 : 0;
        // An omitted length means the whole of the first argument, neither cut nor padded.
        m = s.size();
        if (count >= 3 && !size_arg(arg(3), overlay ? 1 : 0, &n)) return false;
        if (count >= 4 && !size_arg(arg(4), 0, &m)) return false;
        if (count == 5 && !pad_arg(arg(5), &pad)) return false;
        if (overlay)
            overlay_into(s, t, n, m, pad, result);
        else
            insert_into(s, t, n, m, pad, result);
        return true;
    }
    case kCodeCenter:
    case kCodeCentre:
        if (count < 2 || count > 3 || !text_arg(arg(1), buf1, &s) || !size_arg(arg(2), 0, &n)) return false;
        if (count == 3 && !pad_arg(arg(3), &pad)) return false;
        center_text(value_new(uint32_t(n), result), s, n, pad);
        return true;
    case kCodeStrip: {
        if (count < 2 || count > 3 || !text_arg(arg(1), buf1, &s) || !text_arg(arg(2), buf2, &t) || t.empty())
            return false;
        // Clearing bit 0x20 folds a lower-case letter to upper case; just the first character
        // counts, so "trailing" gives 'T'. Other letters go to the checked path.
        char option = char(t[0] & ~0x20);
        if (option != 'B' && option != 'L' && option != 'T') return false;
        if (count == 3 && !pad_arg(arg(3), &pad)) return false;
        // t is reused once the option has been read. The new view lies inside s, and text_result
        // copies it into the result.
        t = strip_of(s, option, pad);
        text_result(result, t.data(), t.size());
        return true;
    }
    case kCodeWordpos:
        if (count < 2 || count > 3 || !text_arg(arg(1), buf1, &s) || !text_arg(arg(2), buf2, &t)) return false;
        // The start word is read with whole_arg and not size_arg because the signature puts no
        // lower bound on it; wordpos_of receives zero and negative numbers as they are.
        w = 1;
        if (count == 3 && !whole_arg(arg(3), &w)) return false;
        int_result(result, wordpos_of(s, t, int32_t(w)));
        return true;
    case kCodeWordindex:
    case kCodeWordlength: {
        if (count != 2 || !text_arg(arg(1), buf1, &s) || !size_arg(arg(2), 1, &n)) return false;
        // For 'a bc' and word 2 from is 2, so WORDINDEX gives 3, counted from 1, and WORDLENGTH
        // gives 2. A word that does not exist puts from at the text's length, and both functions
        // give 0.
        uint32_t from = word_start(s, int32_t(n)), to = from;
        if (code == kCodeWordindex) {
            int_result(result, from < s.size() ? from + 1 : 0);
            return true;
        }
        while (to < s.size() && s[to] != ' ') ++to;
        int_result(result, to - from);
        return true;
    }
    case kCodeDelstr:
    case kCodeDelword: {
        if (count < 2 || count > 3 || !text_arg(arg(1), buf1, &s) || !size_arg(arg(2), 1, &n)) return false;
        // -1 stands for an omitted count, meaning everything from position n on. It differs from a
        // count of 0, which removes nothing, so the default cannot be 0.
        int64_t cut = -1;
        if (count == 3) {
            if (!size_arg(arg(3), 0, &m)) return false;
            cut = int64_t(m);
        }
        if (code == kCodeDelstr)
            delstr_into(s, n, cut, result);
        else
            delword_into(s, int32_t(n), int32_t(cut), result);
        return true;
    }
    case kCodeChangestr:
        if (count != 3 || !text_arg(arg(1), buf1, &s) || !text_arg(arg(2), buf2, &t) || !text_arg(arg(3), buf3, &u))
            return false;
        // The arguments are passed in the order of the call: the needle, the text searched, then
        // the replacement.
        changestr_into(s, t, u, result);
        return true;
    case kCodeCountstr:
        if (count != 2 || !text_arg(arg(1), buf1, &s) || !text_arg(arg(2), buf2, &t)) return false;
        int_result(result, countstr_of(s, t));
        return true;
    case kCodeX2B: {
        if (count != 1 || !text_arg(arg(1), buf1, &s)) return false;
        uint32_t digits = hex_digit_count(s);
        // One comparison turns away both overlong strings and invalid ones, because
        // hex_digit_count returns kBifSizeLimit for the latter. That limit therefore has to stay
        // above kX2bDigitsMax.
        if (digits > kX2bDigitsMax) return false;
        x2b_into(s, digits, result);
        return true;
    }
    case kCodeUpper:
    case kCodeLower: {
        if (count != 1 || !text_arg(arg(1), buf1, &s)) return false;
        char* out = value_new(uint32_t(s.size()), result);
        if (code == kCodeUpper)
            for (size_t i = 0; i < s.size(); ++i) out[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
        else
            for (size_t i = 0; i < s.size(); ++i) out[i] = char(std::tolower(static_cast<unsigned char>(s[i])));
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

namespace {

// The codes direct_text_call has a form for; any other goes straight on to
// the checked path.
struct TextRoutes {
    // A case added to direct_text_call must be listed here as well, or call_builtin will not try
    // it. The reverse mistake costs a wasted call but gives the same result.
    bool has[kBuiltinCodes + 1];
    // has() clears every entry before the listed codes are set. As the object is constexpr, the
    // table is built at compile time, and a code outside the array would stop the build.
    constexpr TextRoutes() : has() {
        for (int code : {kCodeSpace, kCodeTranslate, kCodeOverlay, kCodeInsert, kCodeCenter, kCodeCentre,
                         kCodeStrip, kCodeWordpos, kCodeWordindex, kCodeWordlength, kCodeDelstr, kCodeDelword,
                         kCodeChangestr, kCodeCountstr, kCodeX2B, kCodeUpper, kCodeLower})
            has[code] = true;
    }
};
constexpr TextRoutes kTextRoutes;

// Every other call: the arguments checked against the signature into their
// records, then the handler.
[[gnu::always_inline]] inline void checked_call(int code, const ValueDesc* last, int count, ValueDesc* result,
                                                Activation* caller) {
    if (code == kCodeDate || code == kCodeTime) {
        // A false return falls through to the full check, which raises the error or handles the
        // unusual shape. More than three arguments match neither line and are reported as too
        // many.
        if (count <= 1 && option_call(code, last, count, result, caller)) return;
        if (count >= 2 && count <= 3 && conversion_call(code, last, count, result, caller)) return;
    }
    const BuiltinEntry* entry = builtin_entry(code);
    // A code outside the table points to a mistake in the program's compiled form and not in its
    // arguments, so it ends in an internal error before the entry is used.
    if (!entry) internal_error(5);
    BifCall call = bif_call(code, last, count, result, caller);
    builtin_check_arguments(*entry, call);
    if (!entry->handler) not_built(*entry);
    *result = IntZero;
    entry->handler(call);
}

}  // namespace

// Each route either completes the call or leaves result untouched for the next one. The result
// must be separate from the argument cells, because most forms write it while they still read the
// arguments' text. caller may be null, and nine digits are then assumed.
void call_builtin(int code, const ValueDesc* last, int count, ValueDesc* result,
                  Activation* caller) {
    // The commonest forms first, their switch inline; the table only decides
    // whether the other direct forms are worth a call.
    if (direct_call(code, last, count, result, caller)) return;
    // The range test has to stand before has[code], since the code has not been checked against
    // the table at this point.
    if (code >= 1 && code <= kBuiltinCodes && kTextRoutes.has[code] && direct_text_call(code, last, count, result))
        return;
    checked_call(code, last, count, result, caller);
}
