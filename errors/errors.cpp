// Errors: a console program that reports what it received and ends with the
// exit code given as its first argument, optionally after keeping the
// processor busy for a while (the burn factor). REXX programs run it as a
// command to obtain a chosen return code.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Lenient conversion: leading blanks and one sign, digits up to the first
// non-digit, no digits gives 0. Wraps as a 32-bit value.
int lenient_int(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    unsigned value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) value = value * 10 + unsigned(*text++ - '0');
    return int(negative ? 0u - value : value);
}

const char* time_text(std::time_t t) {
    // The standard date-and-time text, ending in a line feed.
    static char buf[64];
    std::tm local;
    localtime_r(&t, &local);
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &local);
    return buf;
}

void burn(int factor) {
    for (int i = 0; i < factor; ++i) {
        size_t bytes = size_t(4) * size_t(factor);
        unsigned char* block = static_cast<unsigned char*>(std::malloc(bytes));
        if (!block) return;
        std::memset(block, factor & 0xFF, size_t(factor));
        // Keep the stores from being optimised away with the block.
        asm volatile("" : : "r"(block) : "memory");
        std::free(block);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("no args", stdout);
        return 0;
    }
    std::printf("\nReceived %i command line args.\n", argc);
    int code = lenient_int(argv[1]);
    std::printf("Return code will be %i\n", code);
    if (argc < 3) return code;

    int factor = lenient_int(argv[2]);
    std::printf("Burn factor is %i.\n", factor);
    std::time_t start = std::time(nullptr);
    std::printf("\nBurn starting at %s", time_text(start));
    burn(factor);
    std::time_t end = std::time(nullptr);
    std::printf("Burn ended at %s", time_text(end));
    std::printf("Burn took %6.0f seconds.\n", std::difftime(end, start));
    return code;
}
