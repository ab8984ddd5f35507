/* argv_echo: prints each argument it received on a line of its own, in
   brackets, so that a test sees exactly how a command was split into words.
   With a first argument "--status N" it ends with exit status N. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    int status = 0;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--status") == 0) {
        status = atoi(argv[2]);
        first = 3;
    }
    for (int i = first; i < argc; ++i) printf("[%s]\n", argv[i]);
    return status;
}
