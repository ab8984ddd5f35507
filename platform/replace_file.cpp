// Replacing a file by temporary file and rename (replace_file.h).
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// The temporary file until it is renamed: closed and removed on every other
// way out, with the errno of the failure kept for the caller.
struct TemporaryFile {
    std::string path;
    int fd = -1;
    bool kept = false;
    ~TemporaryFile() {
        int error = errno;
        if (fd >= 0) close(fd);
        if (!kept) unlink(path.c_str());
        errno = error;
    }
};

}  // namespace

ReplaceResult replace_file(const std::string& path, mode_t mode, const std::function<bool(int fd)>& write) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name = dir + "/." + base + ".XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return ReplaceResult::NotCreated;
    TemporaryFile temp{name, fd};
    if (!write(temp.fd)) return ReplaceResult::Failed;
    if (fchmod(temp.fd, mode & 07777) != 0) return ReplaceResult::Failed;
    // The data reaches the disk before the name does, so a crash cannot
    // leave the target replaced by an empty or partial file.
    if (fsync(temp.fd) != 0) return ReplaceResult::Failed;
    int closed = close(temp.fd);
    temp.fd = -1;
    if (closed != 0) return ReplaceResult::Failed;
    if (rename(temp.path.c_str(), path.c_str()) != 0) return ReplaceResult::Failed;
    temp.kept = true;
    return ReplaceResult::Done;
}

}  // namespace platform
