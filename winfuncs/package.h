// Fendel, the function package: what every function group shares.
//
// The package is libfendel.so. The engine loads it once per process and
// calls FendelRexxRegister, which registers every function name of the
// registration table (registration.cpp) to its group entry under the module
// name "Fendel", and the two command environments. A call of a function
// loads the package by that module name and calls the group entry, which
// finds the called name in its own table. A group is one source file here
// that exports its entry with FENDEL_EXPORT and the FunctionEntry form; until
// a group's file exists its names are registered all the same, and calling
// one ends in the engine's error for a registered function whose procedure
// the module lacks.
//
// The package talks to the engine only through the SAA interface
// (rexxsaa.h) and uses the platform layer for the operating system.
// Everything here may be called from any thread. No exception leaves a
// group entry: each entry catches what it may throw and answers non-zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "include/rexxsaa.h"

// Marks a group entry, command environment or other export of the package.
#define FENDEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace fendel {

// The module name the package registers itself under (the engine maps it to
// libfendel.so beside the engine).
constexpr char kModuleName[] = "Fendel";

// The SAA forms of a group entry and of a command environment.
using FunctionEntry = ULONG(PUCHAR name, ULONG argc, PRXSTRING args, PSZ queue, PRXSTRING result);
using EnvironmentEntry = ULONG(PRXSTRING command, PUSHORT flags, PRXSTRING result);

// Entry answers: 0 success; anything else makes the engine raise error 40.
constexpr ULONG kEntryOk = 0;
constexpr ULONG kEntryFailed = ULONG(-1);
constexpr ULONG kEntryCountWrong = ULONG(-2);

// Error code of a path or key name too long for the operation; such names
// are refused with it, never cut. Only plain display texts are cut.
constexpr int kErrorNameTooLong = 206;

// ---- the package lock -------------------------------------------------------

// The package's one process-wide lock, held by the utility group and the two
// command environments for the whole of each call. Recursive, so a command
// environment may call a locked helper.
std::recursive_mutex& package_lock();
// Holds the package lock for its scope.
class PackageLockHold {
public:
    PackageLockHold() : hold_(package_lock()) {}

private:
    std::lock_guard<std::recursive_mutex> hold_;
};

// ---- arguments ----------------------------------------------------------------

// Argument index (0-based) as text; an omitted argument (null pointer) and
// an index past argc are empty.
std::string_view argument(ULONG argc, const RXSTRING* args, size_t index);
// Whether the argument was given (not omitted, index within argc).
bool argument_given(ULONG argc, const RXSTRING* args, size_t index);
// The argument cut to at most limit characters: for texts the package only
// shows or passes on as plain text.
std::string argument_cut(ULONG argc, const RXSTRING* args, size_t index, size_t limit);
// The argument into *out when it has at most limit characters; false (and
// *out unchanged) when it is longer: a path or name that must be refused with
// kErrorNameTooLong.
bool argument_within(ULONG argc, const RXSTRING* args, size_t index, size_t limit, std::string* out);

// ---- names -----------------------------------------------------------------------

// Comparisons without regard to ASCII case, as function names, keywords and
// key names are compared.
bool same_caseless(std::string_view a, std::string_view b);
bool begins_caseless(std::string_view text, std::string_view prefix);

// ---- numbers -----------------------------------------------------------------------

// A leading decimal integer after optional blanks and an optional sign; text
// that is not a number reads as 0, and the value saturates at the limits of
// the type.
long leading_number(std::string_view text);

// ---- results ----------------------------------------------------------------------

// Puts text into the result: into the engine's buffer when it fits (its size
// is the length field on entry), else into new storage from
// RexxAllocateMemory, which the engine then owns. False when that storage
// cannot be had (the result is then empty).
bool set_result(PRXSTRING result, std::string_view text);

// ---- messages -----------------------------------------------------------------------

// Message ids of the package's message table (messages.cpp).
enum MessageId : int {
    MSG_POOL_NOT_FOUND = 304,
    MSG_POOL_FAILED = 305,
    MSG_UNKNOWN_FUNCTION = 308,
    MSG_SPAWN_NO_PROGRAM = 310,
    MSG_NO_PARENT_KEY = 312,
    MSG_NO_KEY_OPEN = 313,
    MSG_NOT_ROOT_KEY = 314,
    MSG_OPEN_KEY_FAILED = 315,
    MSG_ENUM_VALUE_FAILED = 316,
    MSG_CREATE_KEY_FAILED = 317,
    MSG_SET_VALUE_FAILED = 318,
    MSG_GET_VALUE_FAILED = 319,
    MSG_KEY_MISSING = 320,
    MSG_VALUE_MISSING = 321,
    MSG_CONNECT_FAILED = 322,
    MSG_COMPUTER_UNAVAILABLE = 323,
    MSG_TYPE_UNSUPPORTED = 324,
    MSG_OPEN_EVENT_LOG_FAILED = 330,
    MSG_BACKUP_EVENT_LOG_FAILED = 331,
    MSG_CLEAR_EVENT_LOG_FAILED = 332,
    MSG_WRONG_ARG_COUNT = 399,
    MSG_WAIT_FAILED = 404,
};

// The text of a message (printf form); empty for an id not in the table.
std::string_view message_text(int id);
// The message filled printf-style with the arguments, whose types must
// match the text's conversions (%s: const char*, %i: int, %ld: long, %lu:
// unsigned long).
std::string message(int id, ...);

// ---- variable pool ------------------------------------------------------------------

// Sets a variable of the calling program (symbolic: "list.3" sets a compound
// variable). The pool's answer; success is 0 or only RXSHV_NEWV.
ULONG set_variable(std::string_view name, std::string_view value);
inline bool set_variable_ok(ULONG rc) { return (rc & ~ULONG(RXSHV_NEWV)) == 0; }

// Fetches a variable (symbolic: one never assigned yields its own name in
// upper case) into a buffer of `capacity` bytes, as the package's groups
// always have. When the pool answers anything but success or "new
// variable", *value becomes "Truncated" when the text was cut, else empty.
// The pool's answer.
ULONG fetch_variable(std::string_view name, size_t capacity, std::string* value);
constexpr char kTruncatedValue[] = "Truncated";

// Calls visit(name, value) for each variable of the calling routine, until
// the pool reports the last one or visit returns false. The pool's answer
// of the last request.
template <class Visit>
ULONG for_each_variable(Visit visit);
ULONG next_variable(std::string* name, std::string* value, bool* last);

template <class Visit>
ULONG for_each_variable(Visit visit) {
    for (;;) {
        std::string name, value;
        bool last = false;
        ULONG rc = next_variable(&name, &value, &last);
        if (last || (rc & ~ULONG(RXSHV_NEWV | RXSHV_TRUNC)) != 0) return rc;
        if (!visit(name, value)) return rc;
    }
}

// ---- settings and paths ------------------------------------------------------------

// A value of the engine's ExecOptions settings (current user,
// "Software\Zendrik\Rexx\ExecOptions"): text "0"/"1" or its leading decimal
// number, a 32-bit number value, or `fallback` when missing.
long exec_option(std::string_view name, long fallback);

// The directory the system's profile file ORVAN.INI lives in: the package's
// own profile directory (${XDG_CONFIG_HOME:-~/.config}/zendrik/fendel), or,
// with the setting IniFileInWinDir non-zero, the Windows directory
// (${XDG_CONFIG_HOME:-~/.config}/zendrik). Read on first use and kept.
const std::string& profile_directory();
// The full path of ORVAN.INI.
std::string profile_file();

}  // namespace fendel
