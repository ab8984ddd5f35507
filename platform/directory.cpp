// Directories over the POSIX calls; see directory.h.
#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

namespace platform {

std::optional<std::string> current_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        // The buffer doubles from 256 to 512, 1024 and so on until the path and its NUL fit. Only
        // ERANGE means too small; retrying on another error could loop forever.
        if (::getcwd(buffer.data(), buffer.size())) {
            // Drops the NUL and the padding behind it, which would otherwise count as part of the
            // string.
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

bool change_directory(std::string_view name) {
    std::string path;
    return file_name_to_c(name, &path) && ::chdir(path.c_str()) == 0;
}

bool make_directory(std::string_view name) {
    std::string path;
    return file_name_to_c(name, &path) && ::mkdir(path.c_str(), 0777) == 0;
}

bool remove_directory(std::string_view name) {
    std::string path;
    return file_name_to_c(name, &path) && ::rmdir(path.c_str()) == 0;
}

bool is_usable_directory(std::string_view name) {
    std::string path;
    struct stat st;
    return file_name_to_c(name, &path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool list_directory(std::string_view name, std::vector<std::string>* names) {
    // Cleared before the name is checked, so a failed call leaves an empty list, not the caller's
    // old entries.
    names->clear();
    std::string path;
    if (!file_name_to_c(name, &path)) return false;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    while (dirent* e = ::readdir(dir)) names->emplace_back(e->d_name);
    ::closedir(dir);
    return true;
}

std::optional<std::string> absolute_path(std::string_view name) {
    std::string checked;
    if (!file_name_to_c(name, &checked)) return std::nullopt;
    std::string whole;
    // front() needs a non-empty name, which file_name_to_c has just ensured.
    if (name.front() != '/') {
        std::optional<std::string> cwd = current_directory();
        if (!cwd) return std::nullopt;
        // A current directory of "/" makes this "//"; the empty part between the slashes is
        // skipped below.
        whole = *cwd + "/";
    }
    whole.append(name);
    // Fold the parts; ".." at the root stays at the root.
    std::vector<std::string_view> parts;
    // The parts are views into whole, so whole must stay unchanged until out is built.
    std::string_view rest(whole);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        // Drops the part before it: "/a/b" with "../c/./d" becomes "/a/b/../c/./d", keeps a, c and
        // d, and gives "/a/c/d".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out.append(part);
    }
    // No parts are left for names such as "/" or "/..", and the root still needs its slash.
    if (out.empty()) out = "/";
    return out;
}

bool file_system_space(std::string_view path, SpaceInfo* info) {
    std::string c;
    struct statvfs st;
    if (!file_name_to_c(path, &c) || ::statvfs(c.c_str(), &st) != 0) return false;
    // The block counts are in units of f_frsize; f_bsize stands in when that is reported as 0.
    info->block_bytes = st.f_frsize ? st.f_frsize : st.f_bsize;
    info->total_blocks = st.f_blocks;
    info->free_blocks = st.f_bavail;
    return true;
}

}  // namespace platform
