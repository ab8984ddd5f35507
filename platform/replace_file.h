// Replacing a file whole, so that a reader or a crash sees either the old
// contents or the new, never a mixture or a cut file.
//
// The new contents go to a temporary file beside the target (same directory,
// so the rename stays on one file system); it gets its mode, reaches the disk
// (fsync) and is then renamed over the target. On any failure the temporary
// file is removed and the target is left as it was.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace platform {

enum class ReplaceResult {
    Done,
    NotCreated,  // the temporary file could not be made (errno says why)
    Failed,      // writing, flushing or renaming failed (errno); target unchanged
};

// write fills the temporary file through its descriptor and returns false
// (errno set) when it cannot; mode is the replaced file's permission bits.
ReplaceResult replace_file(const std::string& path, mode_t mode, const std::function<bool(int fd)>& write);

}  // namespace platform
