// Module loading over dlopen/dlsym/dlclose, and the module-name mapping.
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

// Turns a module name into a list of shared-library files and loads the first one that dlopen
// accepts. load_module asks map_module_candidates for the list, tries each entry through
// Module::open_file and returns the Module that loaded, or an empty one with an error text.
// engine_directory supplies the directory tried first when the caller gives none. A Module owns
// one dlopen handle and gives it back through dlclose when it is closed, assigned over or
// destroyed.
static std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::vector<std::string> map_module_candidates(std::string_view name, std::string_view engine_dir) {
    std::vector<std::string> files;
    if (name.find('/') != std::string_view::npos) {
        files.emplace_back(name);
        return files;
    }
    // The size test comes first because size() - 4 would wrap round for a shorter name and make
    // substr throw.
    if (name.size() >= 4 && lower_ascii(name.substr(name.size() - 4)) == ".dll")
        name.remove_suffix(4);
    // A name that was just ".dll" is empty by now and gives no candidates either.
    if (name.empty()) return files;

    const std::string lower = lower_ascii(name);
    std::vector<std::string> bases;
    // "FENDEL.DLL" gives libFENDEL.so, libfendel.so, FENDEL.so and fendel.so, so eight files with
    // an engine directory. For "fendel" the forms coincide in pairs and two remain.
    for (const std::string& form : {"lib" + std::string(name) + ".so", "lib" + lower + ".so",
                                    std::string(name) + ".so", lower + ".so"})
        if (std::find(bases.begin(), bases.end(), form) == bases.end()) bases.push_back(form);

    if (!engine_dir.empty()) {
        std::string dir(engine_dir);
        if (dir.back() != '/') dir += '/';
        for (const std::string& base : bases) files.push_back(dir + base);
    }
    // A bare file name makes dlopen search the system path (run path,
    // LD_LIBRARY_PATH, the cache, the default directories), never ".".
    for (const std::string& base : bases) files.push_back(base);
    return files;
}

// Asks the loader which binary holds this function's own address.
static std::string find_engine_directory() {
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(&find_engine_directory), &info,
                 reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return {};
    // The main program's entry has an empty name; its dladdr name is only
    // argv[0], which may be relative to a directory long left.
    const bool main_program = map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0';
    char resolved[PATH_MAX];
    if (main_program) {
        // readlink adds no terminating NUL, so one byte is kept free for it.
        ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (n <= 0) return {};
        resolved[n] = '\0';
    } else if (!realpath(map->l_name, resolved)) {
        return {};
    }
    std::string path(resolved);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const std::string& engine_directory() {
    // Looked up once, on the first call; an empty result is kept as well.
    static const std::string dir = find_engine_directory();
    return dir;
}

Module::~Module() { close(); }

// The source's handle is cleared so that only one of the two objects calls dlclose.
Module::Module(Module&& other) noexcept : handle_(other.handle_), file_(std::move(other.file_)) {
    other.handle_ = nullptr;
}

Module& Module::operator=(Module&& other) noexcept {
    // Moving an object onto itself would otherwise close the library it should keep.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        file_ = std::move(other.file_);
        other.handle_ = nullptr;
    }
    return *this;
}

void Module::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    file_.clear();
}

Module Module::open_file(const std::string& file, std::string* error) {
    Module m;
    // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be tried,
    // and not at their first call.
    m.handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle_) {
        m.file_ = file;
    } else if (error) {
        // dlerror reports the latest failure and clears it, so it is called once, right after
        // dlopen.
        const char* why = dlerror();
        *error = why ? why : "cannot load " + file;
    }
    return m;
}

void* Module::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

Module load_module(std::string_view name, std::string* error) {
    return load_module(name, engine_directory(), error);
}

Module load_module(std::string_view name, std::string_view engine_dir, std::string* error) {
    std::string last_error, broken_file_error;
    for (const std::string& file : map_module_candidates(name, engine_dir)) {
        Module m = Module::open_file(file, &last_error);
        if (m) return m;
        // A file that exists but does not load (wrong format, missing
        // dependency) explains the failure better than the misses after it.
        if (broken_file_error.empty() && file.find('/') != std::string::npos &&
            access(file.c_str(), F_OK) == 0)
            broken_file_error = last_error;
    }
    if (error) {
        *error = "module " + std::string(name) + " not loaded";
        // A bare file name is not tested for existence, so only candidates with a path can supply
        // the preferred message.
        const std::string& why = broken_file_error.empty() ? last_error : broken_file_error;
        if (!why.empty()) *error += ": " + why;
    }
    return Module();
}

}  // namespace platform
