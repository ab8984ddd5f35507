// Environment snapshots over environ, under the environment mutex.
#include "platform/environment_snapshot.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include "platform/environment.h"

namespace platform {

namespace {

// Takes the names and values out of environ; entries without "=" are left out.
EnvironmentSnapshot read_environ() {
    EnvironmentSnapshot out;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq || eq == *e) continue;
        out.emplace_back(std::string(*e, size_t(eq - *e)), std::string(eq + 1));
    }
    return out;
}

}  // namespace

EnvironmentSnapshot environment_snapshot() {
    std::lock_guard<std::mutex> guard(environment_mutex());
    return read_environ();
}

void environment_restore(const EnvironmentSnapshot& snapshot) {
    std::lock_guard<std::mutex> guard(environment_mutex());
    std::set<std::string> keep;
    for (const auto& [name, value] : snapshot) keep.insert(name);
    for (const auto& [name, value] : read_environ())
        if (!keep.count(name)) unsetenv(name.c_str());
    for (const auto& [name, value] : snapshot) {
        const char* now = getenv(name.c_str());
        if (!now || value != now) setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace platform
