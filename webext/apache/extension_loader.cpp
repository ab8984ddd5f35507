// Opening the extension library a server configuration names, through the
// system's one module-name mapping (platform/module_loader.h), searching
// the directory of the server module itself first. Plain C entry for the
// server module, which is built as C against the server's headers.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/module_loader.h"

extern "C" void* halix_open_extension(const char* name, char* error, size_t error_size) {
    std::string last = "no file to try";
    for (const std::string& file : platform::map_module_candidates(name ? name : "", platform::engine_directory())) {
        if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        const char* message = dlerror();
        last = message ? message : file;
    }
    if (error && error_size) std::snprintf(error, error_size, "%s: %s", name ? name : "", last.c_str());
    return nullptr;
}
