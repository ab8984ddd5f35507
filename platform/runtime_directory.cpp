// The user's private runtime directory.
#include "platform/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/environment.h"

namespace platform {

// Picks a directory only this user can enter, falling back from the environment's choice to one
// under /tmp.
bool private_directory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string user_runtime_directory() {
    auto runtime = get_environment("XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && (*runtime)[0] == '/' && private_directory(*runtime)) return *runtime;
    std::string dir = "/tmp/zendrik-" + std::to_string(geteuid());
    // EEXIST is no failure yet: the check below decides whether the directory found there has the
    // right owner and mode.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return private_directory(dir) ? dir : std::string();
}

}  // namespace platform
