// The binding to the console library (console_binding.h).
//
// The decision is taken once, at the first console call of the process (not
// at library start-up, so that a host that never writes pays nothing), and
// kept in one atomic word. Calls into the library are serialised by one
// recursive mutex: the library keeps its state unguarded, and a read waits
// with the engine lock released, so two threads could otherwise meet in it.
// The mutex is recursive because a window's event loop, run during a read,
// may start a nested run that writes.
#include "engine/api/console_binding.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/api/console.h"
#include "engine/api/export.h"
#include "engine/api/options.h"
#include "include/rexxsaa.h"
#include "platform/module_loader.h"

namespace {

constexpr const char* kConsoleModule = "Lanto.dll";
constexpr const char* kConsoleTitle = "REXX I/O";
constexpr const char* kChildConsoleTitle = "REXX I/O Window";
constexpr uint32_t kOverlappedWindowStyle = 0x00CF0000;
constexpr uint32_t kChildVisibleStyle = 0x50000000;
constexpr int kDefaultPosition = int(0x80000000u);
constexpr int kConsoleWidth = 400;
constexpr int kConsoleHeight = 200;
constexpr int32_t kClosedDuringRead = -2;
// The longest line one console read takes; the console keeps the last two
// bytes for its line end.
constexpr int32_t kLineCapacity = 65536 + 2;
constexpr const char* kNoConsoleWindow = "ORV606: Unable to create REXX Input/Output Window\nUnable to Execute.";

using CreateRxWindowFn = uintptr_t (*)(const char*, uint32_t, int, int, int, int, uintptr_t, void*, int);
using RxWinPutsFn = int (*)(const char*, int, int);
using RxWinGetsFn = int (*)(uintptr_t, char*, int);

enum BindingState : int { kUndecided, kTerminal, kLibrary };

std::atomic<int> binding_state{kUndecided};

struct ConsoleLibrary {
    platform::Module module;
    CreateRxWindowFn create = nullptr;
    RxWinPutsFn puts = nullptr;
    RxWinGetsFn gets = nullptr;
    uintptr_t window = 0;
    std::recursive_mutex calls;
};

ConsoleLibrary& library() {
    // Never destroyed: output written during process exit still reaches it.
    alignas(ConsoleLibrary) static unsigned char storage[sizeof(ConsoleLibrary)];
    static ConsoleLibrary* lib = new (storage) ConsoleLibrary;
    return *lib;
}

int decide() {
    static std::mutex deciding;
    std::lock_guard<std::mutex> hold(deciding);
    int state = binding_state.load(std::memory_order_acquire);
    if (state != kUndecided) return state;
    state = kTerminal;
    if (read_exec_option(OPTION_USE_OS_CONSOLE) == 0) {
        ConsoleLibrary& lib = library();
        lib.module = platform::load_module(kConsoleModule);
        if (lib.module && lib.module.resolve("CreateRxWindow", &lib.create) &&
            lib.module.resolve("RxWinPuts", &lib.puts) && lib.module.resolve("RxWinGets", &lib.gets))
            state = kLibrary;
        else
            lib.module.close();
    }
    binding_state.store(state, std::memory_order_release);
    return state;
}

// Strips the line end the console stores (LF, or CR LF).
size_t line_length(const char* text, int32_t n) {
    size_t length = n > 0 ? size_t(n) : 0;
    if (length && text[length - 1] == '\n') --length;
    if (length && text[length - 1] == '\r') --length;
    return length;
}

}  // namespace

// The tamrin command's declaration that it is a terminal host.
extern "C" TAMRIN_EXPORT void TamrinTerminalConsole() {
    int undecided = kUndecided;
    binding_state.compare_exchange_strong(undecided, kTerminal, std::memory_order_acq_rel);
}

bool console_library_bound() {
    int state = binding_state.load(std::memory_order_acquire);
    if (state == kUndecided) state = decide();
    return state == kLibrary;
}

void* library_bind_console(void* parent_window) {
    ConsoleLibrary& lib = library();
    std::lock_guard<std::recursive_mutex> hold(lib.calls);
    bool child = read_exec_option(OPTION_CHILD_WINDOW) != 0 && parent_window;
    lib.window = lib.create(child ? kChildConsoleTitle : kConsoleTitle, child ? kChildVisibleStyle : kOverlappedWindowStyle,
                            child ? 0 : kDefaultPosition, child ? 0 : kDefaultPosition, child ? 0 : kConsoleWidth,
                            child ? 0 : kConsoleHeight, reinterpret_cast<uintptr_t>(parent_window), nullptr, 0);
    if (!lib.window) {
        console_message_line(kNoConsoleWindow, std::strlen(kNoConsoleWindow));
        return nullptr;
    }
    return reinterpret_cast<void*>(lib.window);
}

int32_t library_console_write(const char* text, int32_t length, int32_t flags) {
    if (length <= 0) return 1;  // the console would take a zero length as "up to the zero byte"
    ConsoleLibrary& lib = library();
    std::lock_guard<std::recursive_mutex> hold(lib.calls);
    return lib.puts(text, length, flags);
}

// One console read into buffer; the count with its line end, or
// kClosedDuringRead, which makes the run halt.
//
// The mutex stays held for the whole read, so a write from another thread
// waits until the line is typed. Giving it up would not be safe: the read
// keeps the console's input line and model in use while its event loop takes
// keys, and a write from another thread changes the same model on that
// thread (only the repaint is queued to the window's thread). Writes from the
// reading thread itself, by a run the event loop starts, get through: the
// mutex is recursive.
static int32_t read_into(void* caller_window, char* buffer, int32_t capacity) {
    ConsoleLibrary& lib = library();
    int32_t n;
    {
        std::lock_guard<std::recursive_mutex> hold(lib.calls);
        n = lib.gets(reinterpret_cast<uintptr_t>(caller_window), buffer, capacity);
    }
    if (n == kClosedDuringRead) RexxSetHalt(0, 0);
    return n;
}

int32_t library_console_read(void* caller_window, char* buffer, int32_t capacity) {
    if (capacity <= 0) return 0;
    std::unique_ptr<char[]> line(new (std::nothrow) char[size_t(capacity) + 2]);
    if (!line) return -1;
    int32_t n = read_into(caller_window, line.get(), capacity + 2);
    if (n == kClosedDuringRead) return 0;
    if (n <= 0) return -1;
    size_t length = line_length(line.get(), n);
    std::memcpy(buffer, line.get(), length);
    return int32_t(length);
}

bool library_console_read_line(std::string* out) {
    static thread_local std::unique_ptr<char[]> line;
    if (!line) line.reset(new char[kLineCapacity]);
    int32_t n = read_into(nullptr, line.get(), kLineCapacity);
    if (n == kClosedDuringRead) {
        out->clear();  // an empty line; the halt ends the run
        return true;
    }
    if (n <= 0) {
        out->clear();
        return false;
    }
    out->assign(line.get(), line_length(line.get(), n));
    return true;
}
