// The REXX error message table.
#include "engine/runtime/messages.h"

#include <sys/utsname.h>

#include <cstdio>

namespace {

// Turns an error number into its message text. Both public functions go through lookup, which
// answers 99 from a buffer built at run time and other numbers from the constant table, with null
// meaning there is no text. They differ only in what they put in place of that null. The views
// they return point at string literals or the static buffer, so they stay valid for the life of
// the program and nobody frees them.
constexpr int kErrorNotSupported = 99;  // its text names the system the engine runs on

// "Function not supported under " and the system's name, as uname gives it.
// Made once in static storage: reporting an error allocates nothing.
const char* not_supported_text() {
    // The fixed prefix takes 29 characters and the terminator one, which leaves 66 for the
    // system's name.
    static char text[96];
    // The initialiser of a function-local static runs once even when several threads arrive
    // together; the others wait until it is done. So the buffer is complete before a pointer to it
    // leaves here, and it is not written again. The lambda needs no capture because the buffer is
    // static too.
    static const bool made = [] {
        struct utsname system;
        // snprintf cuts a name that is too long and still terminates the text. When uname fails,
        // the structure holds nothing usable, so the fixed name is printed instead of its field.
        std::snprintf(text, sizeof text, "Function not supported under %s",
                      uname(&system) == 0 ? system.sysname : "Linux");
        return true;
    }();
    (void)made;
    return text;
}

// Indexed by error number; slot 0 is unused. Null: no text.
const char* const kErrorTexts[kHighestError + 1] = {
    nullptr,
    "File table full",                                    // 1
    "Program file is zero length",                        // 2
    "Program file is unreadable",                         // 3
    "Program interrupted",                                // 4
    "Machine resources exhausted",                        // 5
    "Unmatched \"    /*\" or quote",                      // 6
    "WHEN or OTHERWISE expected",                         // 7
    "Unexpected THEN or ELSE",                            // 8
    "Unexpected WHEN or OTHERWISE",                       // 9
    "Unexpected or unmatched END",                        // 10
    "Control stack full",                                 // 11
    "Clause too long",                                    // 12
    "Invalid character in program",                       // 13
    "Incomplete DO/SELECT/IF",                            // 14
    "Invalid hexadecimal or binary string",               // 15
    "Label not found",                                    // 16
    "Unexpected PROCEDURE",                               // 17
    "THEN expected",                                      // 18
    "String or symbol expected",                          // 19
    "Symbol expected",                                    // 20
    "Invalid data on end of clause",                      // 21
    "Invalid character string",                           // 22
    nullptr,                                              // 23
    "Invalid TRACE request",                              // 24
    "Invalid sub-keyword found",                          // 25
    "Invalid whole number",                               // 26
    "Invalid DO syntax",                                  // 27
    "Invalid LEAVE or ITERATE",                           // 28
    "Environment name too long",                          // 29
    "Name or string longer than 250 characters",          // 30
    "Name starts with number or \".\"",                   // 31
    "Invalid use of stem",                                // 32
    "Invalid expression result",                          // 33
    "Logical value not 0 or 1",                           // 34
    "Invalid expression",                                 // 35
    "Unmatched \"(\" in expression",                      // 36
    "Unexpected \",\" or \")\"",                          // 37
    "Invalid template or pattern",                        // 38
    "Evaluation stack overflow",                          // 39
    "Incorrect call to routine",                          // 40
    "Bad arithmetic conversion",                          // 41
    "Arithmetic overflow/underflow",                      // 42
    "Routine not found",                                  // 43
    "Function did not return data",                       // 44
    "No data specified on function RETURN",               // 45
    "Invalid variable reference",                         // 46
    "Unexpected label",                                   // 47
    "Failure in system service",                          // 48
    "Interpretation error",                               // 49
    "Error in called routine",                            // 50
    "Line is longer than 1024 characters",                // 51
    "Program has more than 65535 lines",                  // 52
    "Program has more than 65535 symbols or literals",    // 53
    "Program aborted by system",                          // 54
    nullptr, nullptr, nullptr, nullptr, nullptr,          // 55-59
    nullptr, nullptr, nullptr, nullptr, nullptr,          // 60-64
    nullptr, nullptr, nullptr, nullptr, nullptr,          // 65-69
    nullptr, nullptr, nullptr, nullptr, nullptr,          // 70-74
    nullptr, nullptr, nullptr, nullptr, nullptr,          // 75-79
    nullptr, nullptr, nullptr, nullptr, nullptr,          // 80-84
    nullptr, nullptr, nullptr, nullptr, nullptr,          // 85-89
    nullptr, nullptr, nullptr, nullptr, nullptr,          // 90-94
    "Function *not* available for Win32s",                // 95
    "Registered DLL Get Procedure Address failure",       // 96
    "Registered DLL load failure",                        // 97
    "Function *not* available for NT",                    // 98
    nullptr,                                              // 99: not_supported_text()
};

// Null covers both a number outside the table and an empty slot inside it: 0, 23, 60 and 100 all
// give null, while 40 gives "Incorrect call to routine".
const char* lookup(int n) {
    // Must come before the table read: slot 99 is null, so without this test error 99 would count
    // as having no text.
    if (n == kErrorNotSupported) return not_supported_text();
    // The range is tested before the index is used, so a negative or too large number does not
    // read outside the array.
    return n >= 1 && n <= kHighestError ? kErrorTexts[n] : nullptr;
}

}  // namespace

// ERRORTEXT and ordinary messages cannot tell an unused number from one out of range: 23 and 500
// both give an empty view.
std::string_view error_text(int n) {
    const char* text = lookup(n);
    // The null has to be replaced here, since building a string_view from a null pointer is
    // undefined.
    return text ? text : "";
}

// Despite its wording, the substitute also appears for gaps below the highest number, such as 23
// or 60.
std::string_view error_text_for_loading(int n) {
    const char* text = lookup(n);
    return text ? text : "Error# > highest_error";
}
