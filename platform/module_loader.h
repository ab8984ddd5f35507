// Loading shared libraries by module name.
//
// Module names come from programs and settings in their Windows form
// ("Lanto.dll", "FENDEL.DLL", a name given at registration). One mapping turns
// a name into the files to try, in order:
//   - a name holding "/" is a path and is used exactly as written;
//   - otherwise a ".dll" suffix (any case) is dropped and the files are
//     lib<name>.so, lib<lower>.so, <name>.so, <lower>.so (the name as
//     written, then lower-cased; repeats left out), first in the engine's own
//     directory, then as bare file names for the system loader's search.
// The current directory is never searched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The files to try for a module name, best first. An empty engine_dir leaves
// out the engine-directory entries; an empty name gives no candidates.
std::vector<std::string> map_module_candidates(std::string_view name, std::string_view engine_dir);

// Absolute directory of the binary that holds this code (the engine library,
// or the program it is linked into); empty if it cannot be found.
const std::string& engine_directory();

// One loaded library; unloaded when the object ends. Move-only.
class Module {
public:
    Module() = default;
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads one file as given (RTLD_NOW | RTLD_LOCAL). On failure the result
    // is empty and *error, when given, holds the loader's message.
    static Module open_file(const std::string& file, std::string* error = nullptr);

    explicit operator bool() const { return handle_ != nullptr; }
    // Address of an exported symbol, or null.
    void* symbol(const char* name) const;
    // Sets *entry to the function exported as name; false when there is none.
    template <typename Function>
    bool resolve(const char* name, Function* entry) const {
        *entry = reinterpret_cast<Function>(symbol(name));
        return *entry != nullptr;
    }
    // The candidate that loaded (a path, or a bare file name the system found).
    const std::string& file() const { return file_; }
    void close();

private:
    void* handle_ = nullptr;
    std::string file_;
};

// Loads a module by name through the mapping above, searching engine_dir
// (engine_directory() when omitted) first. On failure the result is empty and
// *error, when given, names the module and the last loader message.
Module load_module(std::string_view name, std::string* error = nullptr);
Module load_module(std::string_view name, std::string_view engine_dir, std::string* error);

}  // namespace platform
