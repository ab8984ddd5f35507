/* The module the registration tests register by name ("testsub"): a
   subcommand handler, an external function and two procedures whose names
   differ only in letter case from how the tests register them.

   The handler's command chooses what it does:
     rc=N     leaves the text N in Retstr and returns 0
     ret=N    returns N and leaves Retstr empty
     flags=N  sets *Flags to N and leaves the text 7
     long     leaves the buffer in place with a length far past its end
     null     sets a null text with a non-zero length
     alloc    puts the text "allocated" in storage of its own
     other    copies the command into Retstr
   The function joins its arguments with ","; an argument rc=N makes it
   return N. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "include/rexxsaa.h"

static void put_text(PRXSTRING r, const char* text, size_t n) {
    if (n > r->strlength) n = r->strlength;
    memcpy(r->strptr, text, n);
    r->strlength = n;
}

ULONG TestHandler(PRXSTRING command, PUSHORT flags, PRXSTRING retstr) {
    char text[256];
    size_t n = command->strlength < sizeof text - 1 ? command->strlength : sizeof text - 1;
    memcpy(text, command->strptr, n);
    text[n] = '\0';
    if (strncmp(text, "rc=", 3) == 0) {
        put_text(retstr, text + 3, strlen(text + 3));
        return 0;
    }
    if (strncmp(text, "ret=", 4) == 0) {
        retstr->strlength = 0;
        return (ULONG)strtol(text + 4, NULL, 10);
    }
    if (strncmp(text, "flags=", 6) == 0) {
        *flags = (USHORT)strtol(text + 6, NULL, 10);
        put_text(retstr, "7", 1);
        return 0;
    }
    if (strcmp(text, "long") == 0) {
        memset(retstr->strptr, 'L', retstr->strlength);
        retstr->strlength = 100000;
        return 0;
    }
    if (strcmp(text, "null") == 0) {
        retstr->strptr = NULL;
        retstr->strlength = 5;
        return 0;
    }
    if (strcmp(text, "alloc") == 0) {
        char* p = (char*)malloc(9);
        memcpy(p, "allocated", 9);
        retstr->strptr = p;
        retstr->strlength = 9;
        return 0;
    }
    put_text(retstr, text, n);
    return 0;
}

ULONG TestFunc(PUCHAR name, ULONG argc, PRXSTRING argv, PSZ queue, PRXSTRING retstr) {
    char text[512];
    size_t used = 0;
    ULONG rc = 0;
    ULONG i;
    (void)name;
    (void)queue;
    for (i = 0; i < argc; ++i) {
        size_t n = argv[i].strptr ? argv[i].strlength : 0;
        if (n > 3 && strncmp(argv[i].strptr, "rc=", 3) == 0) rc = (ULONG)strtol(argv[i].strptr + 3, NULL, 10);
        if (i > 0 && used < sizeof text) text[used++] = ',';
        if (n > sizeof text - used) n = sizeof text - used;
        memcpy(text + used, argv[i].strptr, n);
        used += n;
    }
    put_text(retstr, text, used);
    return rc;
}

ULONG lowerproc(PUCHAR name, ULONG argc, PRXSTRING argv, PSZ queue, PRXSTRING retstr) {
    (void)name, (void)argc, (void)argv, (void)queue;
    put_text(retstr, "lower", 5);
    return 0;
}

ULONG UPPERPROC(PUCHAR name, ULONG argc, PRXSTRING argv, PSZ queue, PRXSTRING retstr) {
    (void)name, (void)argc, (void)argv, (void)queue;
    put_text(retstr, "upper", 5);
    return 0;
}
