// The run driver.
//
// One run goes through three phases -- loading, compiling, running -- and
// the phase decides how an error is reported. Errors raised while loading
// (and any raised by the driver itself outside the compiler and the
// interpreter) unwind to the catch point in run_program; the compiler and the
// interpreter report their own errors and return the number. Whatever the
// path, the clean-up at the end of run_program releases everything the run
// allocated, its private value heap included.
#include "engine/runtime/run_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/api/console.h"
#include "engine/api/exits.h"
#include "engine/api/options.h"
#include "engine/api/task.h"
#include "engine/api/workbench_messages.h"
#include "engine/builtins/bif_system.h"
#include "engine/builtins/stream_table.h"
#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/object_code.h"
#include "engine/compiler/program_image.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/interpreter.h"
#include "engine/runtime/messages.h"
#include "engine/runtime/run_context.h"

namespace {

// Error numbers of the loader.
constexpr int kErrorZeroLength = 2;     // "Program file is zero length"
constexpr int kErrorUnreadable = 3;     // "Program file is unreadable"
constexpr int kErrorNotFound = 43;      // "Routine not found"
constexpr int kErrorBadName = 136;      // program name empty or too long
constexpr int kErrorShortRead = 204;    // the file gave fewer bytes than its size

// Memory-full codes and kinds of the loader.
constexpr int kMemSourceInstore = 66;
constexpr int kMemSourceFile = 69;
constexpr int kMemResultCopy = 63;
constexpr int kMemArguments = 58;
constexpr int kKindSourceCode = 9;
constexpr int kKindOperatingSystem = 6;
constexpr int kKindLimit = 13;

constexpr int kDefaultHaltPercent = 25;
constexpr char kDefaultEnvironment[] = "REX";
const char* const kProgramSuffixes[] = {"", ".rex", ".REX"};

// A program's text and where it came from.
struct LoadedSource {
    int fd = -1;
    char* buffer = nullptr;     // the file's text (owned), or null for in-storage text
    const char* text = nullptr;  // the source the compiler sees
    size_t length = 0;
    uint8_t* object = nullptr;  // object code read from the file (owned)
    uint32_t object_length = 0;
    const uint8_t* caller_object = nullptr;  // the image the in-storage caller gave
    uint32_t caller_object_length = 0;
    std::string path;           // the file found for the program name
};

// Everything one run owns, released by release_run.
struct Run {
    TaskBlock* task = nullptr;
    RunContext* ctx = nullptr;
    ProgramImage image{};
    ValueDesc* args = nullptr;
    uint32_t argc = 0;
    RunHeap* heap = nullptr;
    RunHeap* previous_heap = nullptr;
    bool previous_debug = false;
    char* name = nullptr;          // the program name for messages and PARSE SOURCE
    char* environment = nullptr;   // the default ADDRESS environment
    LoadedSource source;
};

void read_run_options(TaskBlock* t) {
    int32_t v[kExecOptionCount];
    read_exec_options(v);
    t->options_a = kRunOptionsDefault;
    t->options_c = 0;
    if (v[OPTION_TRACE_ON] != 0) t->options_a |= OPT_TRACE_ON;
    if (v[OPTION_OBJECT_CODE] != 0) t->options_a |= OPT_COMPILE_ONLY;
    if (v[OPTION_DEV_DEBUG] != 0) t->options_c |= OPT_DEV_DEBUG;
    if (v[OPTION_16BIT_OBJECT] != 0) t->options_c |= OPT_16BIT_OBJECT;
    t->halt_interval = halt_interval_for(v[OPTION_HALT_CHECK_PERCENT]);
    t->halt_countdown = t->halt_interval;
    t->bounds_messages = v[OPTION_BOUNDS_MESSAGES] != 0;
    t->no_arg_prompt = v[OPTION_NO_ARG_PROMPTS] != 0;
}

std::string_view arg_view(const RXSTRING& a) {
    return a.strptr ? std::string_view(a.strptr, a.strlength) : std::string_view();
}

// Takes the run switches off the front of the argument list: "/TRx" (the
// initial trace setting, when trace instructions are compiled), then "/O..."
// or "/T..." (compile only) or "/NARGS" (no argument prompt). Returns the
// index of the first argument the program sees.
int take_run_switches(int argc, const RXSTRING* args, TaskBlock* t) {
    int first = 0;
    if ((t->options_a & OPT_TRACE_ON) && first < argc) {
        std::string_view a = arg_view(args[first]);
        if (a.size() > 3 && a.substr(0, 3) == "/TR" && a[3] != ' ') {
            t->trace_letters[0] = a[3];
            t->trace_letters[1] = a.size() > 4 && a[4] != ' ' ? a[4] : '\0';
            ++first;
        }
    }
    if (first < argc) {
        std::string_view a = arg_view(args[first]);
        if (a.size() > 1 && a[0] == '/') {
            if (a[1] == 'O' || a[1] == 'T') {
                t->options_a |= OPT_COMPILE_ONLY;
                ++first;
            } else if (a.substr(0, 6) == "/NARGS") {
                t->no_arg_prompt = true;
                ++first;
            }
        }
    }
    return first;
}

// Copies the program's arguments into own values, laid out as a call's
// (argument k at args[argc - k]). An RXSTRING without text is an omitted
// argument.
void copy_arguments(Run& run, int count, const RXSTRING* args) {
    if (count <= 0) return;
    run.args = static_cast<ValueDesc*>(engine_alloc(sizeof(ValueDesc) * size_t(count)));
    for (int k = 0; k < count; ++k) run.args[k] = NullValue;
    run.argc = uint32_t(count);
    for (int k = 1; k <= count; ++k) {
        const RXSTRING& a = args[k - 1];
        if (!a.strptr) continue;
        if (a.strlength > kMaxTextLength) memory_full(kMemArguments, kKindLimit);
        value_set(a.strptr, uint32_t(a.strlength), &run.args[count - k], true);
    }
}

// Ends a source at its first Ctrl-Z, and treats a first line that starts
// with "#!" as empty (it names the interpreter of a script).
void trim_source(LoadedSource& s) {
    if (const void* z = std::memchr(s.text, kCtrlZ, s.length))
        s.length = size_t(static_cast<const char*>(z) - s.text);
    if (s.length >= 2 && s.text[0] == '#' && s.text[1] == '!') {
        const void* lf = std::memchr(s.text, '\n', s.length);
        size_t skip = lf ? size_t(static_cast<const char*>(lf) - s.text) : s.length;
        s.text += skip;
        s.length -= skip;
    }
}

// The file a program name names: as written, then with ".rex" and ".REX"
// appended. Directories are passed over. Empty when there is none.
std::string find_program_file(const char* name) {
    for (const char* suffix : kProgramSuffixes) {
        std::string path = std::string(name) + suffix;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return path;
    }
    return std::string();
}

// Reads n bytes from the start of the file; false on a short read.
bool read_exactly(int fd, char* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, buffer + done, n - done, off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

// Reads a stream of unknown size (a pipe, a device) to its end.
void read_stream(int fd, LoadedSource& s) {
    size_t capacity = 65536, used = 0;
    s.buffer = static_cast<char*>(engine_alloc(capacity));
    for (;;) {
        if (used == capacity) {
            if (capacity > kMaxSourceBytes) memory_full(kMemSourceFile, kKindSourceCode);
            char* bigger = static_cast<char*>(std::realloc(s.buffer, capacity * 2));
            if (!bigger) memory_full(kMemSourceFile, kKindSourceCode);
            s.buffer = bigger;
            capacity *= 2;
        }
        ssize_t r = read(fd, s.buffer + used, capacity - used);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) raise_error(kErrorUnreadable);
        if (r == 0) break;
        used += size_t(r);
    }
    if (used == 0) raise_error(kErrorZeroLength);
    if (used > kMaxSourceBytes) memory_full(kMemSourceFile, kKindSourceCode);
    s.text = s.buffer;
    s.length = used;
}

// Loads a program file: its source text, and the object code saved behind
// it when the run may use that.
void load_program_file(Run& run, const char* name) {
    LoadedSource& s = run.source;
    if (std::strlen(name) > PATH_MAX) raise_error(kErrorBadName);
    s.path = find_program_file(name);
    if (s.path.empty()) raise_error(kErrorNotFound);
    s.fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) raise_error(kErrorNotFound);
    struct stat st;
    if (fstat(s.fd, &st) != 0) raise_error(kErrorUnreadable);
    if (!S_ISREG(st.st_mode)) {
        read_stream(s.fd, s);
        return;
    }
    if (st.st_size == 0) raise_error(kErrorZeroLength);
    uint64_t size = uint64_t(st.st_size);
    uint8_t options = run.task->options_a;
    if ((options & OPT_OBJECT_LOOKUP) && !(options & OPT_COMPILE_ONLY)) {
        uint32_t offset = 0;
        if (find_object_in_file(s.fd, &offset, true) == OBJECT_FOUND && offset <= size) {
            size -= offset;  // the source is what precedes the image
            if (!load_object_from_file(s.fd, offset, &s.object, &s.object_length)) {
                s.object = nullptr;
                s.object_length = 0;
            }
        }
    }
    if (size > kMaxSourceBytes) memory_full(kMemSourceFile, kKindSourceCode);
    s.buffer = static_cast<char*>(engine_alloc(size_t(size)));
    if (!read_exactly(s.fd, s.buffer, size_t(size))) raise_error(kErrorShortRead);
    s.text = s.buffer;
    s.length = size_t(size);
    close(s.fd);
    s.fd = -1;
}

void load_instore(Run& run, const RXSTRING* instore) {
    LoadedSource& s = run.source;
    s.text = instore[0].strptr;
    s.length = instore[0].strlength;
    if (const void* z = std::memchr(s.text, kCtrlZ, s.length))
        s.length = size_t(static_cast<const char*>(z) - s.text);
    if (s.length > kMaxSourceBytes) memory_full(kMemSourceInstore, kKindSourceCode);
    // Not checked here: loading checks every part of it and refuses it
    // whole, and then the text is compiled, as for no image.
    const RXSTRING& image = instore[1];
    if (image.strptr && image.strlength > 0 && image.strlength <= UINT32_MAX) {
        s.caller_object = reinterpret_cast<const uint8_t*>(image.strptr);
        s.caller_object_length = uint32_t(image.strlength);
    }
}

// The default ADDRESS environment: the caller's, else the program name's
// extension, else "REX".
char* default_environment(const char* envname, const char* name) {
    if (envname && *envname) return engine_strdup(envname);
    std::string_view n = name;
    if (n.size() >= 2 && n[1] == ':') n.remove_prefix(2);
    size_t slash = n.find_last_of("/\\");
    if (slash != std::string_view::npos) n.remove_prefix(slash + 1);
    size_t dot = n.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < n.size())
        return engine_strndup(n.data() + dot + 1, n.size() - dot - 1);
    return engine_strdup(kDefaultEnvironment);
}

void bounds_message(const char* format, const char* name) {
    char line[PATH_MAX + 64];
    int n = std::snprintf(line, sizeof line, format, name);
    if (n > 0) console_write(line, n < int(sizeof line) ? n : int(sizeof line) - 1, 0);
}

// Turns the compiled image into object code for an in-storage caller that
// handed in an empty image string. Memory short: the run goes on without.
void hand_out_object(Run& run, RXSTRING* instore) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    bool with_statements = run.task->options_a & OPT_STATEMENTS_SAVE;
    if (build_object_image(run.image, with_statements, &data, &length)) {
        instore[1].strptr = reinterpret_cast<char*>(data);
        instore[1].strlength = length;
    }
}

// The program's result for the caller: the return code when it is a small
// whole number, and always the text in malloc storage.
void convert_result(Run& run, int16_t* rc_out, RXSTRING* result_out) {
    ValueDesc& r = run.ctx->result;
    if (r.is_absent()) return;
    value_text(&r);
    std::string_view text = r.view();
    int16_t rc;
    if (result_return_code(text, &rc)) *rc_out = rc;
    char* copy = static_cast<char*>(std::malloc(text.size() ? text.size() : 1));
    if (!copy) memory_full(kMemResultCopy, kKindOperatingSystem);
    std::memcpy(copy, text.data(), text.size());
    result_out->strptr = copy;
    result_out->strlength = text.size();
}

void prepare_context(Run& run, int calltype) {
    RunContext* ctx = run.ctx;
    program_image_rebase(&run.image);
    ctx->image = &run.image;
    value_stack_reserve(ctx);
    ctx->argc = run.argc;
    ctx->args = run.args;
    ctx->invocation = int16_t(calltype);
    ctx->result = NullValue;
    for (ValueDesc& p : ctx->pending) p = NullValue;
    ctx->location = 1;
}

void report_unreported(const Run& run, const char* name, int n) {
    if (run.task->phase == PHASE_LOADING) {
        std::string_view text = error_text_for_loading(n);
        emit_message("Error %d loading %s: %.*s", n, name, int(text.size()), text.data());
    } else {
        std::string_view text = error_text(n);
        emit_message("Error %d in REXX program: %.*s", n, int(text.size()), text.data());
    }
}

// Clean-up of a run, in the order the records depend on each other.
void release_run(Run& run) {
    RunContext* ctx = run.ctx;
    // The run's streams, directory searches and SETLOCAL entries end with it
    // (while its task block is still the current one).
    stream_close_all();
    system_bifs_run_end();
    for (uint32_t k = 0; k < run.argc; ++k) value_free(&run.args[k]);
    engine_free_opt(run.args);
    if (ctx) {
        value_free(&ctx->result);
        value_stack_release(ctx);
        for (ValueDesc& p : ctx->pending) value_free(&p);
    }
    program_image_free(&run.image);
    run_heap_install(run.previous_heap);
    run_heap_destroy(run.heap);
    LoadedSource& s = run.source;
    if (s.fd >= 0) close(s.fd);
    std::free(s.buffer);
    std::free(s.object);
    if (run.task->bounds_messages && run.task->console_window && !run.task->exits[RXSIO].handler)
        bounds_message("ORV699: %s execution ended.\n", run.name ? run.name : "");
    notify_workbench_phase(3, run.name ? run.name : "");
    engine_free_opt(run.name);
    engine_free_opt(run.environment);
    std::free(ctx);
    run.task->context = nullptr;
    run.task->in_run = false;
    set_debug_option(run.previous_debug);
}

constexpr int kNoConsole = -1;  // load_compile_run: the console could not be bound

// Steps of a run after its context exists; returns 0, the error number that
// ended it, or kNoConsole.
int load_compile_run(Run& run, int argc, const RXSTRING* args, const char* name, RXSTRING* instore,
                     const char* envname, int calltype, const RXSYSEXIT* exits, int16_t* rc_out,
                     RXSTRING* result_out) {
    TaskBlock* t = run.task;
    if (t->options_a & OPT_TRACE_ON) run.ctx->driver_flags |= 0x80;
    int first = take_run_switches(argc, args, t);
    t->in_run = true;
    copy_arguments(run, argc - first, args + first);
    // The exit table, built afresh for every run (nested ones too) from the
    // caller's list.
    t->exit_list = exits;
    build_exit_table(exits, t->exits);

    // Loading.
    t->phase = PHASE_LOADING;
    notify_workbench_phase(0, name);
    bool instore_source = instore && instore[0].strptr && instore[0].strlength > 0;
    if (instore_source)
        load_instore(run, instore);
    else
        load_program_file(run, name);
    trim_source(run.source);
    run.name = engine_strdup(run.source.path.empty() ? name : run.source.path.c_str());
    t->program_name = run.name;
    run.environment = default_environment(envname, run.name);
    t->environment = run.environment;

    if (!t->exits[RXSIO].handler) {
        t->console_window = bind_console(nullptr);
        if (!t->console_window) return kNoConsole;
        if (t->bounds_messages) bounds_message("\nORV600: %s beginning execution.\n", run.name);
    }

    // Object code or compiling.
    bool loaded = false;
    bool statements = t->options_a & OPT_STATEMENTS;
    LoadedSource& s = run.source;
    const uint8_t* object = s.object ? s.object : s.caller_object;
    uint32_t object_length = s.object ? s.object_length : s.caller_object_length;
    if (object) {
        loaded = load_object_image(object, object_length, statements, &run.image);
        std::free(s.object);
        s.object = nullptr;
        // The trace-compiled mark is the one the code was compiled with.
        uint8_t& flags = run.ctx->driver_flags;
        if (loaded) flags = uint8_t((flags & ~0x80) | (run.image.flags & 0x80));
    }
    if (!loaded) {
        t->phase = PHASE_COMPILING;
        notify_workbench_phase(1, run.name);
        int n = compile_program(s.text, s.length, run.name, &run.image,
                                compile_options_from_run_bits(t->options_a));
        if (n) return n;
        if (instore_source && instore[1].strlength == 0) hand_out_object(run, instore);
    }
    if (t->options_a & OPT_COMPILE_ONLY) return 0;

    // Running.
    t->phase = PHASE_RUNNING;
    notify_workbench_phase(2, run.name);
    prepare_context(run, calltype);
    RunSetup setup;
    setup.program_name = run.name;
    setup.environment = run.environment;
    setup.source = std::string_view(s.text, s.length);
    size_t trace_length = t->trace_letters[0] ? (t->trace_letters[1] ? 2 : 1) : 0;
    setup.trace = std::string_view(t->trace_letters, trace_length);
    setup.halt_interval = uint32_t(t->halt_interval);
    setup.compile_options = t->options_a;
    setup.no_arg_prompt = t->no_arg_prompt;
    int n = interpret(run.ctx, setup);
    if (n) return n;
    convert_result(run, rc_out, result_out);
    return 0;
}

}  // namespace

int32_t halt_interval_for(int32_t percent) {
    if (percent <= 0) percent = kDefaultHaltPercent;
    if (percent > 100) return 1;
    return 100 / percent;
}

bool result_return_code(std::string_view text, int16_t* value) {
    // A REXX number: blanks, a sign (blanks may follow it), digits with an
    // optional period, an optional exponent, blanks.
    size_t i = 0, n = text.size();
    auto blanks = [&] { while (i < n && text[i] == ' ') ++i; };
    blanks();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
        blanks();
    }
    std::string digits;  // every digit, the period left out
    long fraction = 0;   // digits after the period
    bool point = false;
    for (; i < n; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            if (point) ++fraction;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    bool any = !digits.empty();
    if (!any) return false;
    long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        if (i >= n || text[i] < '0' || text[i] > '9') return false;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
        if (eneg) exponent = -exponent;
    }
    blanks();
    if (i != n) return false;
    long scale = exponent - fraction;
    // Whole only when every digit below the units is zero.
    while (scale < 0 && !digits.empty()) {
        if (digits.back() != '0') return false;
        digits.pop_back();
        ++scale;
    }
    size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        *value = 0;
        return true;
    }
    digits.erase(0, lead);
    if (scale < 0 || long(digits.size()) + scale > 5) return false;
    long v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    for (long k = 0; k < scale; ++k) v *= 10;
    if (negative) v = -v;
    if (v < -32768 || v > 32767) return false;
    *value = int16_t(v);
    return true;
}

int run_program(int argc, const RXSTRING* args, const char* name, RXSTRING* instore,
                const char* envname, int calltype, const RXSYSEXIT* exits, int16_t* rc_out,
                RXSTRING* result_out, TaskBlock* task) {
    *rc_out = 0;
    result_out->strlength = 0;
    result_out->strptr = nullptr;
    if (!name || !*name) return kRunNoProgramName;

    TaskBlock* previous_task = current_task;
    Activation* previous_activation = current_activation;
    current_task = task;
    Run run;
    run.task = task;
    run.previous_debug = debug_option();
    int result = 0;
    try {
        read_run_options(task);
        set_debug_option(task->options_c & OPT_DEV_DEBUG);
        task->process_id = uint32_t(getpid());
        task->thread_id = task_thread_id();
        task->invocation = int16_t(calltype);
        task->phase = PHASE_LOADING;
        run.ctx = static_cast<RunContext*>(std::calloc(1, sizeof(RunContext)));
        run.heap = run_heap_create();
        if (!run.ctx || !run.heap) {
            std::free(run.ctx);
            run_heap_destroy(run.heap);
            current_task = previous_task;
            current_activation = previous_activation;
            set_debug_option(run.previous_debug);
            return kRunNoContext;
        }
        task->context = run.ctx;
        task->heap = run.heap;
        run.previous_heap = run_heap_install(run.heap);
        int n = load_compile_run(run, argc < 0 ? 0 : argc, args, name, instore, envname, calltype,
                                 exits, rc_out, result_out);
        result = n == kNoConsole ? kRunNoConsole : -n;
    } catch (const RexxError& e) {
        report_unreported(run, name, e.number);
        result = -e.number;
    } catch (const std::bad_alloc&) {
        result = -5;
    } catch (...) {
        result = -49;
    }
    if (result != 0 && result_out->strptr) {
        std::free(result_out->strptr);
        result_out->strptr = nullptr;
        result_out->strlength = 0;
    }
    try {
        release_run(run);
    } catch (...) {
        // Freeing never raises; a fault here must not escape the run.
    }
    current_task = previous_task;
    current_activation = previous_activation;
    return result;
}
