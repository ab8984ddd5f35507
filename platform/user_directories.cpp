// Per-user directories (see user_directories.h).
#include "platform/user_directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/environment.h"

namespace platform {

std::string home_directory() {
    if (auto home = get_environment("HOME"); home && !home->empty()) return *home;
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

static std::string base_directory(const char* variable, const char* fallback) {
    auto value = get_environment(variable);
    if (value && !value->empty() && (*value)[0] == '/') return *value;
    return home_directory() + fallback;
}

std::string config_home() { return base_directory("XDG_CONFIG_HOME", "/.config"); }
std::string state_home() { return base_directory("XDG_STATE_HOME", "/.local/state"); }

bool make_private_directories(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_private_directories(dir.substr(0, slash)))
        return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace platform
