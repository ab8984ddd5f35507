// The console on standard output and input.
//
// Output goes into one process-wide buffer that is written out when it fills,
// at each line end unless standard output is a regular file (a terminal or a
// pipe shows every line as it is said; a file can take it in larger pieces),
// and whenever console_flush is called; a mutex guards it because reads
// happen with the engine lock released. Input comes one line at a time, of
// any length, from the buffer of standard input that the stream functions
// read too (standard_input.h).
#include "engine/api/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/api/console_binding.h"
#include "engine/api/standard_input.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kOutputBufferBytes = 8192;

struct ConsoleOutput {
    std::mutex mutex;
    char buffer[kOutputBufferBytes];
    size_t used = 0;
    int line_flush = -1;  // -1 not yet known, else whether each line end flushes
};

// Only a regular file keeps whole lines back: every other kind of standard
// output has a reader who expects each line when it is said.
bool flushes_each_line() {
    struct stat st;
    return fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
}

ConsoleOutput& output() {
    // Never destroyed, so output written during process exit still has a
    // buffer; flushed by the exit handler below. Static storage, not the
    // heap: the first use may be the report of exhausted memory.
    alignas(ConsoleOutput) static unsigned char storage[sizeof(ConsoleOutput)];
    static ConsoleOutput* out = [] {
        auto* o = new (storage) ConsoleOutput;
        std::atexit([] { console_flush(); });
        return o;
    }();
    return *out;
}

bool write_all(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool flush_locked(ConsoleOutput& out) {
    bool ok = write_all(out.buffer, out.used);
    out.used = 0;
    return ok;
}

}  // namespace

int32_t console_write(const char* text, int32_t length, int32_t flags) {
    if (console_library_bound()) return library_console_write(text, length, flags);
    if (length <= 0) return 1;
    ConsoleOutput& out = output();
    std::lock_guard<std::mutex> hold(out.mutex);
    if (out.line_flush < 0) out.line_flush = flushes_each_line() ? 1 : 0;
    size_t n = size_t(length);
    bool ok = true;
    if (out.used + n > kOutputBufferBytes) {
        ok = flush_locked(out);
        if (n >= kOutputBufferBytes) return write_all(text, n) && ok ? 1 : 0;
    }
    std::memcpy(out.buffer + out.used, text, n);
    out.used += n;
    if (out.line_flush && std::memchr(text, '\n', n)) ok = flush_locked(out) && ok;
    return ok ? 1 : 0;
}

void console_flush() {
    ConsoleOutput& out = output();
    std::lock_guard<std::mutex> hold(out.mutex);
    flush_locked(out);
}

bool console_read_line(std::string* line) {
    if (console_library_bound()) return library_console_read_line(line);
    return standard_input_read_line(line);
}

int32_t console_read(void* caller_window, char* buffer, int32_t capacity) {
    if (console_library_bound()) return library_console_read(caller_window, buffer, capacity);
    std::string line;
    if (!console_read_line(&line)) return -1;
    size_t n = capacity > 0 ? line.size() : 0;
    if (capacity > 0 && n > size_t(capacity)) n = size_t(capacity);
    if (n) std::memcpy(buffer, line.data(), n);
    return int32_t(n);
}

// Allocates nothing: this is how "Memory full" reaches the user.
void console_message_line(const char* line, size_t length) {
    console_flush();
    platform::file_write_line(STDERR_FILENO, line, length);
}

void* bind_console(void* parent_window) {
    if (console_library_bound()) return library_bind_console(parent_window);
    // Standard output stands for the console window; any non-null handle.
    static char standard_console;
    return &standard_console;
}
