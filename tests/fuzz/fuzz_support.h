// What every fuzz target shares: a private working directory, a run of REXX
// source or object code through RexxStart under a clause budget, and the
// confinement that keeps an arbitrary program from reaching outside the
// process.
//
// Confinement. A fuzz input is a program nobody wrote, run as the user who
// runs the fuzzer, so the targets take away everything that leaves the
// process or waits: commands fail with RC -3 (FAILURE) without running,
// external routines are not found (error 43), the argument prompt answers
// nothing, and the built-ins that touch files, directories, the environment,
// the registration area, the queue server or the clock's sleep give the
// empty string instead of running. SAY, trace and error lines go to an RXSIO
// exit that drops them; reads find the end of standard input (/dev/null).
// This is done by the linker (--wrap, see CMakeLists.txt), so the engine
// itself is the one every host gets.
//
// Limits that keep each input quick, each one a named constant below: the
// clause budget, NUMERIC DIGITS, the largest value text and the value storage
// of a run. Reaching one is
// the engine's own outcome for it (error 4 for the budget, error 5 "Memory
// full" for the other two), only sooner than in an ordinary run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint64_t kFuzzCheckPoints = 1000;        // halt check points a run may pass
constexpr uint32_t kFuzzRunMillis = 200;           // and the time it may take
constexpr int32_t kFuzzMaxDigits = 1000;           // NUMERIC DIGITS above this: error 5
constexpr size_t kFuzzMaxText = 16u << 20;         // a value text above this: error 5
constexpr size_t kFuzzMaxValueBytes = 256u << 20;  // value storage a run holds, beyond: error 5

// Makes the private directory under $TMPDIR (settings store, registration
// area), points standard input at /dev/null and registers the
// output exit. Called once from LLVMFuzzerInitialize.
void fuzz_setup();

// The private directory made by fuzz_setup.
const std::string& fuzz_directory();

struct FuzzOutcome {
    long rc = 0;          // RexxStart's result: 0 or minus the error number
    short return_code = 0;
    bool has_result = false;
    std::string result;
    std::string image;    // the object image RexxStart handed out, if any
};

// Whether rc is what RexxStart may give for a run: 0, or minus a REXX error
// number (1 to 99, and the engine's own 136, 156 and 204).
inline bool run_result(long rc) {
    return (rc <= 0 && rc >= -99) || rc == -136 || rc == -156 || rc == -204;
}

// Runs a program through RexxStart with the outcome's budget: from storage
// (source, and object image when not empty) when file is empty, else the
// program file of that name. The argument string is "a b c".
FuzzOutcome fuzz_run(std::string_view source, std::string_view image, const char* file = nullptr);
