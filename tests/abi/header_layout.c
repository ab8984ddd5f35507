/* Layout of the SAA boundary types on this platform: sizes, field offsets
   and flag bits that hosts and external function packages compiled against
   rexxsaa.h rely on, and the numbers the interface fixes. Also compiled as
   C++ (header_layout.cpp) so both languages are held to the same layout.
   Prints every mismatch and exits non-zero when there is one. */
#include "rexxsaa.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Compares the sizes, offsets, constants and flag bits of the interface with fixed numbers, one
   row each, and run_table prints the rows that differ. Two constant tables cover layout and
   numbers; check_flag_bits fills its rows at run time, because offsetof cannot be applied to a
   bit-field. The last two checks use the string macros and handler casts as host code does and
   count their own failures. main adds up the counts, so a failing check does not stop the others. */
typedef struct {
    const char *what;
    unsigned long actual;
    unsigned long expected;
} Check;

#define SIZE(t, n) {"sizeof(" #t ")", (unsigned long)sizeof(t), n}
#define AT(t, f, n) {"offsetof(" #t ", " #f ")", (unsigned long)offsetof(t, f), n}
/* Both sides are converted to unsigned long so that negative codes compare equal: -1 becomes
   18446744073709551615 on each side where the type has 64 bits. The # operator takes the argument
   unexpanded, so a mismatch prints the constant's name and not its value. */
#define VALUE(c, n) {#c, (unsigned long)(c), (unsigned long)(n)}

/* LP64: ULONG and LONG are 64 bits, pointers 8 bytes, natural alignment. */
static const Check layout[] = {
    SIZE(UCHAR, 1), SIZE(USHORT, 2), SIZE(SHORT, 2),
    SIZE(LONG, 8), SIZE(ULONG, 8), SIZE(APIRET, 8), SIZE(PVOID, 8), SIZE(PFN, 8),

    SIZE(RXSTRING, 16), AT(RXSTRING, strlength, 0), AT(RXSTRING, strptr, 8),

    SIZE(RXSYSEXIT, 16), AT(RXSYSEXIT, sysexit_name, 0), AT(RXSYSEXIT, sysexit_code, 8),

    SIZE(SHVBLOCK, 64),
    AT(SHVBLOCK, shvnext, 0), AT(SHVBLOCK, shvname, 8), AT(SHVBLOCK, shvvalue, 24),
    AT(SHVBLOCK, shvnamelen, 40), AT(SHVBLOCK, shvvaluelen, 48),
    AT(SHVBLOCK, shvcode, 56), AT(SHVBLOCK, shvret, 57),

    SIZE(RXFNCCAL_PARM, 64),
    AT(RXFNCCAL_PARM, rxfnc_flags, 0), AT(RXFNCCAL_PARM, rxfnc_name, 8),
    AT(RXFNCCAL_PARM, rxfnc_namel, 16), AT(RXFNCCAL_PARM, rxfnc_que, 24),
    AT(RXFNCCAL_PARM, rxfnc_quel, 32), AT(RXFNCCAL_PARM, rxfnc_argc, 34),
    AT(RXFNCCAL_PARM, rxfnc_argv, 40), AT(RXFNCCAL_PARM, rxfnc_retc, 48),

    SIZE(RXCMDHST_PARM, 72),
    AT(RXCMDHST_PARM, rxcmd_flags, 0), AT(RXCMDHST_PARM, rxcmd_address, 8),
    AT(RXCMDHST_PARM, rxcmd_addressl, 16), AT(RXCMDHST_PARM, rxcmd_dll, 24),
    AT(RXCMDHST_PARM, rxcmd_dll_len, 32), AT(RXCMDHST_PARM, rxcmd_command, 40),
    AT(RXCMDHST_PARM, rxcmd_retc, 56),

    SIZE(RXMSQPLL_PARM, 16), SIZE(RXMSQSIZ_PARM, 8), SIZE(RXMSQNAM_PARM, 16),
    SIZE(RXMSQPSH_PARM, 24), AT(RXMSQPSH_PARM, rxmsq_flags, 0), AT(RXMSQPSH_PARM, rxmsq_value, 8),

    SIZE(RXSIOSAY_PARM, 16), SIZE(RXSIOTRC_PARM, 16),
    SIZE(RXSIOTRD_PARM, 16), SIZE(RXSIODTR_PARM, 16),

    /* The halt flags are one 32-bit word. */
    SIZE(RXHLTTST_PARM, 4), SIZE(RXTRCTST_PARM, 4),
};

/* Numbers that callers and handlers exchange with the library. */
static const Check numbers[] = {
    VALUE(RXCOMMAND, 0), VALUE(RXSUBROUTINE, 1), VALUE(RXFUNCTION, 2),

    VALUE(RXENDLST, 0), VALUE(RXFNC, 2), VALUE(RXCMD, 3), VALUE(RXMSQ, 4),
    VALUE(RXSIO, 5), VALUE(RXHLT, 7), VALUE(RXTRC, 8), VALUE(RXINI, 9),
    VALUE(RXTER, 10), VALUE(RXNOOFEXITS, 11),
    VALUE(RXFNCCAL, 1), VALUE(RXCMDHST, 1), VALUE(RXSIOSAY, 1), VALUE(RXSIOTRC, 2),
    VALUE(RXSIOTRD, 3), VALUE(RXSIODTR, 4), VALUE(RXSIOLIN, 1001), VALUE(RXSIOLOT, 1002),
    VALUE(RXSIOCIN, 1003), VALUE(RXSIOCOT, 1004), VALUE(RXHLTTST, 2),
    VALUE(RXINIEXT, 1), VALUE(RXTEREXT, 1),
    VALUE(RXEXIT_HANDLED, 0), VALUE(RXEXIT_NOT_HANDLED, 1), VALUE(RXEXIT_RAISE_ERROR, -1L),

    VALUE(RXSHV_SET, 0), VALUE(RXSHV_FETCH, 1), VALUE(RXSHV_DROPV, 2), VALUE(RXSHV_SYSET, 3),
    VALUE(RXSHV_SYFET, 4), VALUE(RXSHV_SYDRO, 5), VALUE(RXSHV_NEXTV, 6), VALUE(RXSHV_PRIV, 7),
    VALUE(RXSHV_EXIT, 8),
    VALUE(RXSHV_OK, 0), VALUE(RXSHV_NEWV, 0x01), VALUE(RXSHV_LVAR, 0x02), VALUE(RXSHV_TRUNC, 0x04),
    VALUE(RXSHV_BADN, 0x08), VALUE(RXSHV_MEMFL, 0x10), VALUE(RXSHV_BADF, 0x80),
    VALUE(RXSHV_NOAVL, 144),

    VALUE(RXSUBCOM_OK, 0), VALUE(RXSUBCOM_DUP, 10), VALUE(RXSUBCOM_NOTREG, 30),
    VALUE(RXSUBCOM_LOADERR, 50), VALUE(RXSUBCOM_NOPROC, 127),
    VALUE(RXSUBCOM_NOEMEM, 1002), VALUE(RXSUBCOM_BADTYPE, 1003),
    VALUE(RXSUBCOM_ERROR, 1), VALUE(RXSUBCOM_FAILURE, 2),
    VALUE(RXEXIT_OK, 0), VALUE(RXEXIT_DUP, 10), VALUE(RXEXIT_NOTREG, 30),
    VALUE(RXEXIT_NOEMEM, 1002), VALUE(RXEXIT_BADTYPE, 1003),
    VALUE(RXFUNC_OK, 0), VALUE(RXFUNC_DEFINED, 10), VALUE(RXFUNC_NOMEM, 20),
    VALUE(RXFUNC_NOTREG, 30), VALUE(RXFUNC_MODNOTFND, 40), VALUE(RXFUNC_ENTNOTFND, 50),

    VALUE(RXQUEUE_FIFO, 0), VALUE(RXQUEUE_LIFO, 1), VALUE(RXQUEUE_SIZE, 2),
    VALUE(RXQUEUE_NOEMEM, 4), VALUE(RXQUEUE_BADQNAME, 5),
    VALUE(RXAUTOBUFLEN, 256),
};

/* The word a flags field holds with one named bit set: the bit positions are
   what a handler compiled elsewhere sees. */
static unsigned long word_of(const void *flags, size_t size) {
    /* Starts at zero because a field narrower than the word fills only part of it; a 2-byte field
       leaves the other two bytes as they are here. */
    unsigned int word = 0;
    /* Copying bytes reads the bit-field struct as a number without breaking the aliasing rules.
       The smaller of the two sizes is used, so neither object is overrun; of a field wider than
       the word only the first bytes would be seen. */
    memcpy(&word, flags, size < sizeof word ? size : sizeof word);
    return word;
}

/* Returns how many rows differ and goes on after a mismatch, so one run reports them all. */
static int run_table(const Check *table, size_t count) {
    size_t i;
    int failures = 0;
    for (i = 0; i < count; i++) {
        if (table[i].actual != table[i].expected) {
            printf("%s is %lu, expected %lu\n", table[i].what, table[i].actual, table[i].expected);
            failures++;
        }
    }
    return failures;
}

/* Reads the whole flags field back after setting a single flag, so a flag that has moved shows up
   as a different number: rxffsub must give 4, and one position lower it would give 2. */
static int check_flag_bits(void) {
    RXFNCCAL_PARM fnc;
    RXCMDHST_PARM cmd;
    RXHLTTST_PARM hlt;
    RXTRCTST_PARM trc;
    RXMSQPSH_PARM psh;
    /* One slot for each of the eight BIT lines below. The macro does not check n against the size,
       so adding a BIT line means enlarging this array. */
    Check bits[8];
    size_t n = 0;

/* The block is cleared on each use because consecutive lines share it: without that, rxffnfnd
   would read 0x3, with rxfferr still set from the line before. Clearing also makes the unnamed
   bits of the field zero, so the whole word can be compared. */
#define BIT(block, field, flag, want)                              \
    do {                                                           \
        memset(&block, 0, sizeof block);                           \
        block.field.flag = 1;                                      \
        bits[n].what = #field "." #flag;                           \
        bits[n].actual = word_of(&block.field, sizeof block.field); \
        bits[n].expected = want;                                   \
        n++;                                                       \
    } while (0)

    BIT(fnc, rxfnc_flags, rxfferr, 0x1);
    BIT(fnc, rxfnc_flags, rxffnfnd, 0x2);
    BIT(fnc, rxfnc_flags, rxffsub, 0x4);
    BIT(cmd, rxcmd_flags, rxfcfail, 0x1);
    BIT(cmd, rxcmd_flags, rxfcerr, 0x2);
    BIT(hlt, rxhlt_flags, rxfhhalt, 0x1);
    BIT(trc, rxtrc_flags, rxftrace, 0x1);
    BIT(psh, rxmsq_flags, rxfmlifo, 0x1);
#undef BIT
    return run_table(bits, n);
}

/* The RXSTRING helpers, used as statements and conditions the way host code
   uses them. */
static int check_rxstring_macros(void) {
    char text[] = "abc";
    RXSTRING s;
    RXSTRING null_string;
    int failures = 0;

    /* Only the pointer makes a string null. The length is set to 7 so that the checks below fail
       if a macro trusts strlength: RXSTRLEN must still give 0. */
    null_string.strptr = NULL;
    null_string.strlength = 7; /* stale length of a null string */

    /* The missing braces are deliberate: this compiles only if MAKERXSTRING followed by a
       semicolon forms a single statement, since otherwise the else would lose its if. The
       condition is true at run time, so the checks below see the 3-byte text. */
    if (text[0] == 'a')
        MAKERXSTRING(s, text, 3);
    else
        MAKERXSTRING(s, NULL, 0);

    /* Exactly one of the three tests, valid, zero-length and null, may hold for a string; here it
       is RXVALIDSTRING. */
    if (s.strptr != text || s.strlength != 3 || !RXVALIDSTRING(s) || RXZEROLENSTRING(s) ||
        RXNULLSTRING(s) || RXSTRLEN(s) != 3 || RXSTRPTR(s) != text) {
        printf("MAKERXSTRING or a test macro is wrong for a 3-byte text\n");
        failures++;
    }
    /* The pointer still refers to text, so this is an empty string and not a null one. */
    s.strlength = 0;
    if (!RXZEROLENSTRING(s) || RXVALIDSTRING(s) || RXNULLSTRING(s)) {
        printf("RXZEROLENSTRING or RXVALIDSTRING is wrong for an empty text\n");
        failures++;
    }
    if (!RXNULLSTRING(null_string) || RXSTRLEN(null_string) != 0 || RXVALIDSTRING(null_string) ||
        RXZEROLENSTRING(null_string)) {
        printf("a null RXSTRING is not recognised as null\n");
        failures++;
    }
    return failures;
}

/* Handlers travel to the registration calls as PFN and come back to their
   own type when called: both casts must compile warning-free (-Wextra warns
   about casts between unrelated function types) and the call must arrive. */
static ULONG APIENTRY sample_function(PUCHAR name, ULONG argc, PRXSTRING argv, PSZ queue,
                                      PRXSTRING result) {
    (void)name;
    (void)argv;
    (void)queue;
    /* Hands the argument count back through the result block, which shows the caller that both the
       number and the pointer arrived. */
    result->strlength = argc;
    return 0;
}

/* Sets the halt flag in the caller's block and reports RXEXIT_HANDLED only for the pair RXHLT and
   RXHLTTST. These are 7 and 2, so arguments passed in the wrong order would give
   RXEXIT_NOT_HANDLED. */
static LONG APIENTRY sample_exit(LONG code, LONG subfunction, PEXIT block) {
    ((RXHLTTST_PARM *)(void *)block)->rxhlt_flags.rxfhhalt = 1;
    return code == RXHLT && subfunction == RXHLTTST ? RXEXIT_HANDLED : RXEXIT_NOT_HANDLED;
}

static int check_handler_casts(void) {
    /* PFN serves only to carry the address. Calling through a pointer of an unrelated function
       type is undefined, so each entry is cast back to its handler type before the call. */
    PFN function_entry = (PFN)sample_function;
    PFN exit_entry = (PFN)sample_exit;
    RexxFunctionHandler *function = (RexxFunctionHandler *)function_entry;
    RexxExitHandler *exit_handler = (RexxExitHandler *)exit_entry;
    RXSTRING result;
    RXHLTTST_PARM halt;
    int failures = 0;

    result.strlength = 0;
    result.strptr = NULL;
    /* With the flag cleared beforehand, finding it set later proves that the handler wrote to this
       block. */
    memset(&halt, 0, sizeof halt);
    /* A null argv beside a count of 3 works only because sample_function does not read the
       arguments. */
    if (function((PUCHAR) "F", 3, NULL, (PSZ) "SESSION", &result) != 0 || result.strlength != 3) {
        printf("a function handler called through PFN went wrong\n");
        failures++;
    }
    if (exit_handler(RXHLT, RXHLTTST, (PEXIT)&halt) != RXEXIT_HANDLED || !halt.rxhlt_flags.rxfhhalt) {
        printf("an exit handler called through PFN went wrong\n");
        failures++;
    }
    return failures;
}

int main(void) {
    /* The row counts come from the arrays themselves, so rows can be added to either table without
       a change here. C leaves the order in which these operands are evaluated open, so the
       messages of different checks may come in any order. */
    int failures = run_table(layout, sizeof layout / sizeof layout[0]) +
                   run_table(numbers, sizeof numbers / sizeof numbers[0]) +
                   check_flag_bits() + check_rxstring_macros() + check_handler_casts();
    if (failures != 0) {
        printf("%d mismatches\n", failures);
        /* The count is printed but not returned: an exit status keeps only the low 8 bits on
           Linux, so 256 mismatches would look like success. */
        return 1;
    }
    return 0;
}
