// File copy through a replacing write of the target (file_copy.h).
#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_io.h"
#include "platform/replace_file.h"

namespace platform {

namespace {

constexpr size_t kCopyChunk = 1 << 16;

int copy_error(int error, bool target_side) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return target_side ? kCopyPathNotFound : kCopyFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return kCopyAccessDenied;
    case ENOSPC:
    case EDQUOT: return kCopyDiskFull;
    case ENAMETOOLONG: return kCopyNameTooLong;
    default: return kCopyFailed;
    }
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

int copy_file_replacing(const std::string& source, const std::string& target) {
    if (source.empty()) return kCopyFileNotFound;
    if (target.empty()) return kCopyPathNotFound;
    Descriptor in{open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return copy_error(errno, false);
    struct stat from;
    if (fstat(in.fd, &from) != 0) return copy_error(errno, false);
    if (S_ISDIR(from.st_mode)) return kCopyAccessDenied;

    struct stat to;
    if (stat(target.c_str(), &to) == 0) {
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) return kCopySharingViolation;
        if (S_ISDIR(to.st_mode)) return kCopyAccessDenied;
    }

    // A failure to read the source is told apart from one of the target.
    int source_error = 0;
    ReplaceResult result = replace_file(target, from.st_mode, [&](int out) {
        std::vector<char> buffer(kCopyChunk);
        for (;;) {
            int64_t n = file_read(in.fd, buffer.data(), buffer.size());
            if (n < 0) {
                source_error = errno;
                return false;
            }
            if (n == 0) return true;
            if (file_write(out, buffer.data(), size_t(n)) != size_t(n)) return false;
        }
    });
    if (source_error != 0) return copy_error(source_error, false);
    if (result != ReplaceResult::Done) return copy_error(errno, true);
    return kCopyDone;
}

}  // namespace platform
