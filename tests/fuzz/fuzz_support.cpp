// The shared part of the fuzz targets: set-up, a run through RexxStart, and
// the confinement and limits of fuzz_support.h. The functions named
// wrap_... replace engine functions at link time (-Wl,--wrap=SYMBOL in
// CMakeLists.txt); the asm labels give them the linker's names, so a change
// of an engine signature shows up as an unresolved symbol, not a silent
// mismatch.
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/api/queues.h"
#include "engine/api/task.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"
#include "engine/compiler/value.h"
#include "engine/runtime/clause_budget.h"
#include "engine/runtime/host_services.h"
#include "include/rexxsaa.h"

struct Activation;

// ---- link-time replacements ----------------------------------------------------

void real_call_builtin(int code, const ValueDesc* last, int count, ValueDesc* result,
                       Activation* caller) asm("__real__Z12call_builtiniPK9ValueDesciPS_P10Activation");
void real_arith_prepare(int32_t digits) asm("__real__Z13arith_preparei");
void* real_value_alloc(size_t size) asm("__real__Z11value_allocm");
void* real_value_realloc(void* p, size_t size) asm("__real__Z13value_reallocPvm");
void real_value_release(void* p) asm("__real__Z13value_releasePv");

// Commands never run: they fail as a command that cannot be found does.
CommandOutcome wrap_host_command(std::string_view, std::string_view, ValueDesc* rc) asm(
    "__wrap__Z12host_commandSt17basic_string_viewIcSt11char_traitsIcEES2_P9ValueDesc");
CommandOutcome wrap_host_command(std::string_view, std::string_view, ValueDesc* rc) {
    value_set("-3", 2, rc, true);
    return COMMAND_FAILURE;
}

// No external routine exists (program files, packages, registered functions).
bool wrap_host_call_external(RunContext*, std::string_view, int, const ValueDesc*, int,
                             ValueDesc*) asm(
    "__wrap__Z18host_call_externalP10RunContextSt17basic_string_viewIcSt11char_traitsIcEEiPK9ValueDesciPS5_");
bool wrap_host_call_external(RunContext*, std::string_view, int, const ValueDesc*, int,
                             ValueDesc*) {
    return false;
}

bool wrap_host_argument_prompt(std::string*) asm(
    "__wrap__Z20host_argument_promptPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
bool wrap_host_argument_prompt(std::string*) { return false; }

namespace {

// Built-in codes (builtin_table.cpp) whose effects leave the process or wait.
enum : int {
    BIF_CHARIN = 11, BIF_CHAROUT = 12, BIF_CHARS = 13, BIF_LINEIN = 34, BIF_LINEOUT = 35,
    BIF_LINES = 36, BIF_STREAM = 48, BIF_VALUE = 57, BIF_DELAY = 77, BIF_DOSCD = 78,
    BIF_DOSENV = 88, BIF_DOSMEM = 90, BIF_DOSPID = 93, BIF_DOSVERSION = 96, BIF_DOSVOLUME = 97,
    BIF_SOUND = 125, BIF_BEEP = 128, BIF_DIRECTORY = 129, BIF_ENDLOCAL = 130, BIF_RXFUNCADD = 132,
    BIF_RXQUEUE = 135, BIF_SETLOCAL = 136, BIF_DOSFDATE = 141, BIF_DOSISDEV = 144,
    BIF_DOSISDIR = 147,
};

bool given(const ValueDesc* last, int count, int k) {
    return count >= k && !last[count - k].is_absent();
}

bool refused(int code, const ValueDesc* last, int count) {
    switch (code) {
    case BIF_CHARIN: case BIF_CHAROUT: case BIF_CHARS:
    case BIF_LINEIN: case BIF_LINEOUT: case BIF_LINES:
        // The default streams are the console, which the exit serves; any
        // other name is refused, an integer form (whose length means
        // nothing) too.
        return given(last, count, 1) &&
               ((last[count - 1].flags & VF_INT) || last[count - 1].length != 0);
    case BIF_VALUE:
        return given(last, count, 3);  // a pool outside the program (the environment)
    case BIF_DOSENV: case BIF_DOSMEM: case BIF_DOSPID: case BIF_DOSVERSION:
        return false;
    case BIF_DELAY: case BIF_SOUND: case BIF_BEEP: case BIF_STREAM:
    case BIF_DIRECTORY: case BIF_ENDLOCAL: case BIF_SETLOCAL:
    case BIF_DOSFDATE: case BIF_DOSISDEV: case BIF_DOSISDIR:
        return true;
    default:
        return (code >= BIF_DOSCD && code <= BIF_DOSVOLUME) ||
               (code >= BIF_RXFUNCADD && code <= BIF_RXQUEUE);
    }
}

}  // namespace

void wrap_call_builtin(int code, const ValueDesc* last, int count, ValueDesc* result,
                       Activation* caller) asm("__wrap__Z12call_builtiniPK9ValueDesciPS_P10Activation");
void wrap_call_builtin(int code, const ValueDesc* last, int count, ValueDesc* result,
                       Activation* caller) {
    if (refused(code, last, count)) {
        value_set("", 0, result, true);
        value_classify(result);
        return;
    }
    real_call_builtin(code, last, count, result, caller);
}

void wrap_arith_prepare(int32_t digits) asm("__wrap__Z13arith_preparei");
void wrap_arith_prepare(int32_t digits) {
    if (digits > kFuzzMaxDigits) memory_full(56, 13);  // "implementation limit"
    real_arith_prepare(digits);
}

// Value storage is counted while a run lasts: the bytes of the blocks it
// holds (the run's heap goes whole when the run ends, so the count starts
// afresh with each run).
namespace {
int64_t value_bytes = 0;

void check_value_bytes(int64_t change, size_t asked) {
    if (asked > kFuzzMaxText || value_bytes + change > int64_t(kFuzzMaxValueBytes)) {
        memory_full(59, 6);  // the run's private heap
    }
}
}  // namespace

void* wrap_value_alloc(size_t size) asm("__wrap__Z11value_allocm");
void* wrap_value_alloc(size_t size) {
    check_value_bytes(int64_t(size), size);
    void* p = real_value_alloc(size);
    value_bytes += int64_t(value_capacity(p));
    return p;
}

void* wrap_value_realloc(void* p, size_t size) asm("__wrap__Z13value_reallocPvm");
void* wrap_value_realloc(void* p, size_t size) {
    int64_t old = p ? int64_t(value_capacity(p)) : 0;
    check_value_bytes(int64_t(size) - old, size);
    void* q = real_value_realloc(p, size);
    value_bytes += int64_t(value_capacity(q)) - old;
    return q;
}

void wrap_value_release(void* p) asm("__wrap__Z13value_releasePv");
void wrap_value_release(void* p) {
    if (p) value_bytes -= int64_t(value_capacity(p));
    real_value_release(p);
}

// ---- set-up and runs -------------------------------------------------------------

namespace {

std::string directory;

LONG output_exit(LONG, LONG subfunction, PEXIT) {
    switch (subfunction) {
    case RXSIOSAY: case RXSIOTRC: case RXSIOLOT: case RXSIOCOT:
        return RXEXIT_HANDLED;
    default:
        return RXEXIT_NOT_HANDLED;  // reads reach standard input: /dev/null
    }
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void remove_directory() {
    if (!directory.empty()) nftw(directory.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

char exit_name[] = "FUZZSIO";
char program_name[] = "fuzz.rex";
char arguments[] = "a b c";

}  // namespace

void fuzz_setup() {
    // Under $TMPDIR: a target that stops at a finding leaves its directory
    // behind, and fuzz.sh clears its own TMPDIR before each run.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tamrin-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    directory = pattern;
    const char* path = directory.c_str();
    std::atexit(remove_directory);
    // The settings store, the registration area and everything else a run
    // might name live in the private directory.
    setenv("ZENDRIK_REGISTRY_DIR", (directory + "/registry").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", path, 1);
    setenv("XDG_CONFIG_HOME", (directory + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (directory + "/state").c_str(), 1);
    unsetenv("RXTRACE");
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0) std::abort();
    close(null_fd);
    RexxRegisterExitExe(exit_name, reinterpret_cast<PFN>(output_exit), nullptr);
    // Relative names anything still reaches resolve inside the directory too.
    if (chdir(path) != 0) std::abort();
}

const std::string& fuzz_directory() { return directory; }

FuzzOutcome fuzz_run(std::string_view source, std::string_view image, const char* file) {
    FuzzOutcome out;
    RXSTRING arg{sizeof arguments - 1, arguments};
    RXSTRING instore[2];
    instore[0].strptr = const_cast<char*>(source.data());
    instore[0].strlength = source.size();
    instore[1].strptr = image.empty() ? nullptr : const_cast<char*>(image.data());
    instore[1].strlength = image.size();
    RXSYSEXIT exits[2] = {{exit_name, RXSIO}, {nullptr, RXENDLST}};
    RXSTRING result{0, nullptr};

    value_bytes = 0;
    clause_budget_set(kFuzzCheckPoints, kFuzzRunMillis);
    out.rc = RexxStart(1, &arg, file ? const_cast<char*>(file) : program_name, file ? nullptr : instore,
                       nullptr, RXCOMMAND, exits, &out.return_code, &result);
    clause_budget_clear();
    {
        // The SESSION queue outlives runs; lines must not reach the next input.
        EngineLockHold hold;
        session_queue_clear();
    }

    if (result.strptr) {
        out.has_result = true;
        out.result.assign(result.strptr, result.strlength);
        RexxFreeMemory(result.strptr);
    }
    if (!file && image.empty() && instore[1].strptr) {
        out.image.assign(instore[1].strptr, instore[1].strlength);
        RexxFreeMemory(instore[1].strptr);
    }
    return out;
}
