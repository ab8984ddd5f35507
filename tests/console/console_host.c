/* A host with no exits and no console of its own: runs the program named by
   its first argument through RexxStart, so SAY and PULL go to the console
   library as the engine binds it. Exit status: the program's return code. */
#include <stdio.h>

#include "include/rexxsaa.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: console_host program.rex\n", stderr);
        return 2;
    }
    short rc = 0;
    RXSTRING result = {0, NULL};
    LONG status = RexxStart(0, NULL, argv[1], NULL, "COMMAND", RXCOMMAND, NULL, &rc, &result);
    if (result.strptr) RexxFreeMemory(result.strptr);
    return status != 0 ? (int)(status < 0 ? -status : status) & 0xFF : rc;
}
