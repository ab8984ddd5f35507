// Directories: the process's current directory, making, removing and listing
// directories, absolute path names and the space of a file system.
//
// Names follow the rules of file_io.h: a name holding a NUL byte fails as a
// missing one and never reaches the system. The current directory belongs
// to the whole process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The current directory, of any length; nullopt when it cannot be had (it
// was removed, or a parent is not readable).
std::optional<std::string> current_directory();
bool change_directory(std::string_view name);
bool make_directory(std::string_view name);  // mode 0777 less the umask
bool remove_directory(std::string_view name);
// Whether name is a directory the process may make current (search access).
bool is_usable_directory(std::string_view name);

// The names in a directory ("." and ".." included), in the order the system
// gives them; false when it cannot be read.
bool list_directory(std::string_view name, std::vector<std::string>* names);

// The absolute form of name: relative names are taken from the current
// directory; "." parts, ".." parts and repeated "/" are folded without
// consulting the file system (symbolic links stay as written). nullopt when
// the name is empty or holds a NUL, or the current directory is unknown.
std::optional<std::string> absolute_path(std::string_view name);

struct SpaceInfo {
    uint64_t block_bytes;   // fragment size: the unit of the counts below
    uint64_t total_blocks;
    uint64_t free_blocks;   // available to an unprivileged user
};
// The space of the file system holding path.
bool file_system_space(std::string_view path, SpaceInfo* info);

}  // namespace platform
