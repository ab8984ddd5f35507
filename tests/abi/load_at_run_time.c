/* The engine loaded at run time, as a plug-in host loads it: dlopen must
   succeed (the engine's thread-local data comes from the small static TLS
   room the C library keeps for such libraries), and a program must run.
   Usage: abi_load_at_run_time PATH-OF-libtamrin.so */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "rexxsaa.h"

typedef LONG APIENTRY start_function(LONG, PRXSTRING, PSZ, PRXSTRING, PSZ, LONG, PRXSYSEXIT, PSHORT,
                                     PRXSTRING);
typedef APIRET APIENTRY free_function(PVOID);

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* engine = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!engine) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    start_function* start = (start_function*)dlsym(engine, "RexxStart");
    free_function* release = (free_function*)dlsym(engine, "RexxFreeMemory");
    if (!start || !release) {
        fprintf(stderr, "missing entry point\n");
        return 1;
    }
    char source[] = "n = 0; do i = 1 to 6; n = n + 7; end; return n";
    RXSTRING instore[2];
    MAKERXSTRING(instore[0], source, strlen(source));
    MAKERXSTRING(instore[1], NULL, 0);
    RXSTRING result;
    MAKERXSTRING(result, NULL, 0);
    SHORT rc = 0;
    char name[] = "loaded.rex";
    LONG outcome = start(0, NULL, name, instore, NULL, RXCOMMAND, NULL, &rc, &result);
    int ok = outcome == 0 && result.strptr && result.strlength == 2 && memcmp(result.strptr, "42", 2) == 0;
    if (!ok) fprintf(stderr, "RexxStart gave %ld, result %.*s\n", (long)outcome, (int)result.strlength,
                     result.strptr ? result.strptr : "");
    if (result.strptr) release(result.strptr);
    if (instore[1].strptr) release(instore[1].strptr);
    return ok ? 0 : 1;
}
