/* Runs one small program many times through RexxStart, as a host that keeps
 * the compiled image does: the first run compiles the text and hands back the
 * image, every later run starts from that image. What it measures is the
 * fixed cost of a run.
 *
 *   host [RUNS] [PROGRAM-FILE]   (defaults: 1000 runs of a built-in program)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rexxsaa.h"

static const char kDefaultProgram[] =
    "parse arg n\n"
    "total = 0\n"
    "do i = 1 to 10\n"
    "  total = total + i\n"
    "end\n"
    "return total + n\n";

static char* read_text(const char* path, size_t* length) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* text = malloc(size > 0 ? (size_t)size : 1);
    if (text && fread(text, 1, (size_t)size, f) != (size_t)size) {
        free(text);
        text = NULL;
    }
    fclose(f);
    *length = (size_t)size;
    return text;
}

int main(int argc, char** argv) {
    long runs = argc > 1 ? atol(argv[1]) : 1000;
    RXSTRING instore[2] = {{0, NULL}, {0, NULL}};
    if (argc > 2) {
        instore[0].strptr = read_text(argv[2], &instore[0].strlength);
        if (!instore[0].strptr) {
            fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
    } else {
        instore[0].strptr = (char*)kDefaultProgram;
        instore[0].strlength = sizeof kDefaultProgram - 1;
    }
    char arg_text[] = "5";
    RXSTRING arg = {1, arg_text};
    long failures = 0;
    for (long i = 0; i < runs; ++i) {
        SHORT rc = 0;
        RXSTRING result = {0, NULL};
        LONG status = RexxStart(1, &arg, "host.rex", instore, NULL, RXCOMMAND, NULL, &rc, &result);
        if (status != 0) ++failures;
        if (result.strptr) RexxFreeMemory(result.strptr);
    }
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    if (failures) fprintf(stderr, "%ld runs failed\n", failures);
    return failures != 0;
}
