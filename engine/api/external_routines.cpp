// External routine resolution: the function exit, the function package,
// registered functions, and REXX program files run as nested programs.
//
// A nested program runs through run_program on the caller's thread with the
// engine lock held (it gives the lock up only at its own call-outs). Its task
// block lives here for the length of the call, linked inside the caller's;
// whatever way the nested run ends, the caller's task block, its inner link
// and the current pointers are put back before control returns to the
// caller. Paths are built in strings of any length: a path the system cannot
// take is simply not found.
#include "engine/api/external_routines.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/api/exits.h"
#include "engine/api/package_registrations.h"
#include "engine/api/registration.h"
#include "engine/api/task.h"
#include "engine/api/variable_pool.h"
#include "engine/compiler/errors.h"
#include "engine/runtime/run_driver.h"
#include "include/rexxsaa.h"
#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/module_loader.h"

namespace {

constexpr int kErrorControlStackFull = 11;
constexpr int kErrorIncorrectCall = 40;
constexpr int kErrorNotFound = 43;
constexpr int kErrorNoProcedure = 96;  // "Registered DLL Get Procedure Address failure"
constexpr int kErrorNoModule = 97;     // "Registered DLL load failure"
constexpr size_t kShortExtension = 3;  // longest environment name used as extension
constexpr char kDefaultExtension[] = "REX";
constexpr char kLastExtension[] = "CMD";

// A nested run needs this much of the thread's stack still free: enough for
// loading, compiling and interpreting one more program level. Deeper
// recursion between program files ends with "Control stack full" instead of
// overrunning the stack.
constexpr size_t kNestedRunStackBytes = 256 * 1024;

// ---- the function exit ---------------------------------------------------------

enum ExitAnswer { EXIT_HANDLED, EXIT_NOT_HANDLED };

// The run's RXFNC exit (exits.h): when it handles the call, its answer is
// the routine's; otherwise the call goes on to the registered functions.
ExitAnswer call_function_exit(std::string_view name, int argc, const RXSTRING* args,
                              int call_kind, ValueDesc* result) {
    return exit_function(name, argc, args, call_kind, result) ? EXIT_HANDLED : EXIT_NOT_HANDLED;
}

// ---- the function package ---------------------------------------------------------

constexpr char kPackageModule[] = "FENDEL.DLL";
constexpr char kPackageEntry[] = "FendelRexxRegister";

// FendelRexxRegister(engine module): 0 when the package registered its
// functions. The engine module is a dlopen handle of the library that holds
// the engine.
using PackageRegister = unsigned long (*)(void* engine_module);

std::mutex package_mutex;   // one start at a time; held with the engine lock released
std::atomic<bool> package_ready{false};  // set once, under package_mutex
platform::Module* package_library = nullptr;  // stays loaded until the process ends
std::atomic<bool> package_deferred{false};  // a RexxStart asked for the start, not yet made
thread_local bool package_registering = false;  // this thread is inside the package's entry

// Whether the optional command package lies where the function package's
// probe would find it: beside the package file the engine would load. A
// package that only the system's search would find leaves its directory
// unknown, which counts as present.
bool command_package_may_load() {
    std::string package_file;
    for (const std::string& file : platform::map_module_candidates(kPackageModule, platform::engine_directory()))
        if (file.find('/') != std::string::npos && access(file.c_str(), F_OK) == 0) {
            package_file = file;
            break;
        }
    if (package_file.empty()) return true;
    std::string directory = package_file.substr(0, package_file.rfind('/'));
    for (const std::string& file :
         platform::map_module_candidates(package_registrations::kCommandPackage, directory))
        if (file.find('/') != std::string::npos && access(file.c_str(), F_OK) == 0) return true;
    return false;
}

// The answer of command_package_may_load, found at the first look that needs
// it: the files are looked at once per process, as the package probes once.
enum CommandPackageAnswer : int { COMMAND_PACKAGE_UNKNOWN, COMMAND_PACKAGE_ABSENT, COMMAND_PACKAGE_PRESENT };
std::atomic<int> command_package{COMMAND_PACKAGE_UNKNOWN};

bool command_package_present() {
    int answer = command_package.load(std::memory_order_acquire);
    if (answer == COMMAND_PACKAGE_UNKNOWN) {
        answer = command_package_may_load() ? COMMAND_PACKAGE_PRESENT : COMMAND_PACKAGE_ABSENT;
        command_package.store(answer, std::memory_order_release);
    }
    return answer == COMMAND_PACKAGE_PRESENT;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

void* engine_module_handle() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&start_function_package), &info) || !info.dli_fname)
        return nullptr;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

// ---- registered functions -----------------------------------------------------------

enum FunctionAnswer { FUNCTION_NOT_REGISTERED, FUNCTION_RESULT, FUNCTION_NO_RESULT };

// A registered function of the name: called with the lock given up; its text
// goes into *result. A function that answers non-zero (as a 16-bit number)
// raises error 40.
FunctionAnswer call_function(std::string_view name, int argc, RXSTRING* args, ValueDesc* result) {
    if (name.find('\0') != std::string_view::npos) return FUNCTION_NOT_REGISTERED;
    std::string text(name);
    RegistrationCopy function;
    if (!find_function(text.c_str(), &function)) return FUNCTION_NOT_REGISTERED;
    char buffer[RXAUTOBUFLEN] = {};  // a function that writes nothing leaves no stale bytes
    RXSTRING answer = {sizeof buffer, buffer};
    ULONG rc = 0;
    uint32_t status = call_registered_function(function, text.c_str(), ULONG(argc), args, nullptr,
                                               &answer, &rc);
    if (status == REG_FUNCTION_NO_MODULE) raise_error(kErrorNoModule);
    if (status != REG_OK) raise_error(kErrorNoProcedure);
    std::unique_ptr<char, void (*)(char*)> own(answer.strptr != buffer ? answer.strptr : nullptr,
                                               [](char* p) { RexxFreeMemory(p); });
    if (int16_t(rc) != 0) raise_error(kErrorIncorrectCall);
    if (!answer.strptr) return FUNCTION_NO_RESULT;
    size_t n = answer.strlength > kMaxTextLength ? kMaxTextLength : answer.strlength;
    value_set(answer.strptr, uint32_t(n), result, true);
    return FUNCTION_RESULT;
}

// ---- arguments -------------------------------------------------------------------

// The arguments as RXSTRINGs, first argument first, pointing at the values'
// own texts; integer forms get their digits written into a side buffer. An
// omitted argument is a null string.
struct ArgumentList {
    std::vector<RXSTRING> strings;
    std::vector<std::array<char, 12>> digits;
};

void convert_arguments(int argc, const ValueDesc* last, ArgumentList* out) {
    out->strings.assign(size_t(argc), RXSTRING{0, nullptr});
    out->digits.resize(size_t(argc));
    for (int k = 1; k <= argc; ++k) {
        const ValueDesc& v = last[argc - k];
        if (v.is_absent()) continue;
        std::string_view text = value_text_into(&v, out->digits[size_t(k - 1)].data());
        out->strings[size_t(k - 1)] = {text.size(), const_cast<char*>(text.data())};
    }
}

// ---- program files -----------------------------------------------------------------

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

size_t last_component(std::string_view name) {
    size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The directory of the calling program's file, or empty when it came from
// storage or names no directory.
std::string caller_directory(const TaskBlock* task) {
    if (!task || !task->program_name) return {};
    std::string_view name = task->program_name;
    size_t start = last_component(name);
    if (start == 0) return {};
    return std::string(name.substr(0, start == 1 ? 1 : start - 1));
}

// The lowest address this thread's stack may reach, 1 when unknown. A
// thread's attributes give it; the main thread's come from RLIMIT_STACK. An
// unlimited main stack is bounded only by memory (every level of nesting
// also holds a run's storage), so it counts as the size the system gives a
// new thread in that case.
uintptr_t thread_stack_low() {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    if (!base) return 1;
    uintptr_t low = reinterpret_cast<uintptr_t>(base), top = low + size;
    struct rlimit limit;
    if (getpid() == gettid() && getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) {
        size_t usual = 0;
        if (pthread_attr_init(&attr) == 0) {
            pthread_attr_getstacksize(&attr, &usual);
            pthread_attr_destroy(&attr);
        }
        if (usual && usual < size) low = top - usual;
    }
    return low;
}

bool enough_stack_for_nested_run() {
    static thread_local uintptr_t stack_low = 0;
    if (stack_low == 0) stack_low = thread_stack_low();
    char here;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    return stack_low == 1 || (sp > stack_low && sp - stack_low > kNestedRunStackBytes);
}

// The task block of a nested program, linked inside the caller's for the
// length of the call. The destructor makes the caller's block and
// Activation current again and clears the link, on every way out.
struct NestedTask {
    TaskBlock block{};
    TaskBlock* outer;
    Activation* activation;

    explicit NestedTask(TaskBlock* caller) : outer(caller), activation(current_activation) {
        block.start_flags = TASK_NO_ARG_PROMPT;
        block.outer = outer;
        if (outer) {
            block.trace_letters[0] = outer->trace_letters[0];
            block.trace_letters[1] = outer->trace_letters[1];
            outer->inner = &block;
        }
    }
    ~NestedTask() {
        if (outer) outer->inner = nullptr;
        current_task = outer;
        current_activation = activation;
    }
    NestedTask(const NestedTask&) = delete;
    NestedTask& operator=(const NestedTask&) = delete;
};

// Runs the program file at path nested in the current run. True when it
// returned a result (in *result).
bool run_nested_program(const std::string& path, const ArgumentList& args, int call_kind,
                        ValueDesc* result) {
    if (!enough_stack_for_nested_run()) raise_error(kErrorControlStackFull);
    TaskBlock* caller = current_task;
    int16_t rc = 0;
    RXSTRING text = {0, nullptr};
    int outcome;
    {
        NestedTask nested(caller);
        outcome = run_program(int(args.strings.size()), args.strings.data(), path.c_str(), nullptr,
                              caller ? caller->environment : nullptr, call_kind,
                              caller ? caller->exit_list : nullptr, &rc, &text, &nested.block);
    }
    std::unique_ptr<char, decltype(&std::free)> owned(text.strptr, &std::free);
    if (outcome != 0) raise_error(kErrorIncorrectCall);
    if (!text.strptr) return false;
    if (text.strlength > kMaxTextLength) raise_error(kErrorIncorrectCall);
    value_set(text.strptr, uint32_t(text.strlength), result, true);
    return true;
}

}  // namespace

bool start_function_package() {
    std::lock_guard<std::mutex> hold(package_mutex);
    if (package_ready) return true;
    if (!package_library) {
        platform::Module m = platform::load_module(kPackageModule);
        if (!m) {
            package_ready = true;  // no package: nothing to register, nothing to retry
            return true;
        }
        package_library = new platform::Module(std::move(m));
    }
    auto entry = reinterpret_cast<PackageRegister>(package_library->symbol(kPackageEntry));
    if (!entry) {
        emit_message("ORV608: Can't find %s entry point in %s External Functions package.",
                     kPackageEntry, kPackageModule);
        return false;
    }
    bool registered;
    {
        package_registering = true;  // its own registrations must not start it again
        registered = entry(engine_module_handle()) == 0;
        package_registering = false;
    }
    if (!registered) return false;
    package_ready = true;
    return true;
}

void defer_function_package() {
    if (!package_ready.load(std::memory_order_acquire))
        package_deferred.store(true, std::memory_order_release);
}

void start_deferred_package() {
    if (!package_deferred.load(std::memory_order_acquire) || package_registering) return;
    platform::CallOutGuard out(engine_lock());
    start_function_package();
    package_deferred.store(false, std::memory_order_release);
}

bool package_may_register_environment(std::string_view name) {
    for (const char* own : package_registrations::kEnvironments)
        if (same_name_ignoring_case(name, own)) return true;
    return command_package_present();
}

bool package_may_register_function(std::string_view name) {
    for (const package_registrations::NameList& list : package_registrations::kFunctionLists)
        for (size_t i = 0; i < list.count; ++i)
            if (same_name_ignoring_case(name, list.names[i])) return true;
    return command_package_present();
}

void start_deferred_package_for_environment(std::string_view name) {
    if (!package_deferred.load(std::memory_order_acquire) || package_registering) return;
    if (package_may_register_environment(name)) start_deferred_package();
}

void start_deferred_package_for_function(std::string_view name) {
    if (!package_deferred.load(std::memory_order_acquire) || package_registering) return;
    if (package_may_register_function(name)) start_deferred_package();
}

std::vector<std::string> program_file_candidates(std::string_view name,
                                                 std::string_view environment) {
    std::vector<std::string> bases;
    size_t file = last_component(name);
    if (name.find('.', file) != std::string_view::npos) {
        bases.emplace_back(name);
    } else {
        std::string_view extension =
            environment.empty() || environment.size() > kShortExtension ? kDefaultExtension
                                                                         : environment;
        bases.push_back(std::string(name) + "." + std::string(extension));
        bases.emplace_back(name);
        bases.push_back(std::string(name) + "." + kLastExtension);
    }
    // File names are case-sensitive, and a routine name reaches here
    // upper-cased: the lower-case file name is the likely one.
    std::vector<std::string> out;
    auto add = [&out](std::string candidate) {
        for (const std::string& seen : out)
            if (seen == candidate) return;
        out.push_back(std::move(candidate));
    };
    for (const std::string& base : bases) {
        std::string folded = base;
        for (size_t i = file; i < folded.size(); ++i) folded[i] = lower(folded[i]);
        add(folded);
        add(base);
    }
    return out;
}

bool find_program_file(std::string_view file, std::string_view caller_dir, std::string* path) {
    if (file.empty() || file.find_first_of(std::string_view("?*\0", 3)) != std::string_view::npos)
        return false;
    auto found = [path](const std::string& candidate) {
        if (!is_file(candidate)) return false;
        std::optional<std::string> full = platform::absolute_path(candidate);
        *path = full ? *full : candidate;
        return true;
    };
    if (file.find('/') != std::string_view::npos) return found(std::string(file));
    auto in = [&file](std::string_view dir) {
        std::string p(dir);
        if (p.empty() || p.back() != '/') p += '/';
        p += file;
        return p;
    };
    if (!caller_dir.empty() && found(in(caller_dir))) return true;
    if (found(std::string(file))) return true;
    std::optional<std::string> search = platform::get_environment("PATH");
    if (!search) return false;
    std::string_view rest = *search;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!dir.empty() && found(in(dir))) return true;
    }
    return false;
}

bool call_external_routine(int argc, const ValueDesc* last, std::string_view name, int call_kind,
                           ValueDesc* result) {
    varpool_reset_walk(current_task);  // the callee's next-variable walk starts afresh
    ArgumentList args;
    convert_arguments(argc, last, &args);

    if (call_function_exit(name, argc, args.strings.data(), call_kind, result) == EXIT_HANDLED)
        return true;

    if (!package_ready.load(std::memory_order_acquire)) {
        if (package_may_register_function(name)) {
            bool ready;
            {
                platform::CallOutGuard out(engine_lock());
                ready = start_function_package();
            }
            if (!ready) raise_error(kErrorNotFound);
        } else {
            // The package cannot serve this name: its start waits for the
            // first look that could see its registrations.
            defer_function_package();
        }
    }

    switch (call_function(name, argc, args.strings.data(), result)) {
    case FUNCTION_RESULT: return true;
    case FUNCTION_NO_RESULT: return true;
    case FUNCTION_NOT_REGISTERED: break;
    }

    TaskBlock* caller = current_task;
    std::string_view environment = caller && caller->environment ? caller->environment : "";
    std::string directory = caller_directory(caller);
    std::string path;
    for (const std::string& candidate : program_file_candidates(name, environment)) {
        if (find_program_file(candidate, directory, &path)) {
            run_nested_program(path, args, call_kind, result);
            return true;
        }
    }
    return false;
}
