// Environment variables over getenv/setenv/unsetenv. The C library's own
// calls are not safe against each other across threads; every change made
// through here is serialised, and so is every read that copies a value out.
#include "platform/environment.h"

#include <stdlib.h>

namespace platform {

std::mutex& environment_mutex() {
    static std::mutex mutex;
    return mutex;
}

static bool valid_name(const std::string& name) {
    return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<std::string> get_environment(const std::string& name) {
    if (!valid_name(name)) return std::nullopt;
    std::lock_guard<std::mutex> guard(environment_mutex());
    const char* value = getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

bool set_environment(const std::string& name, const std::string& value) {
    if (!valid_name(name) || value.find('\0') != std::string::npos) return false;
    std::lock_guard<std::mutex> guard(environment_mutex());
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unset_environment(const std::string& name) {
    if (!valid_name(name)) return false;
    std::lock_guard<std::mutex> guard(environment_mutex());
    return unsetenv(name.c_str()) == 0;
}

}  // namespace platform
