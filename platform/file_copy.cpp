// File copy by temporary file and rename (file_copy.h).
#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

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

// Closes and removes the temporary file unless it was renamed.
struct TemporaryFile {
    std::string path;
    int fd = -1;
    bool kept = false;
    ~TemporaryFile() {
        if (fd >= 0) close(fd);
        if (!kept && !path.empty()) unlink(path.c_str());
    }
};

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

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

    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    TemporaryFile temp;
    temp.path = dir + "/." + base + ".copy-XXXXXX";
    std::vector<char> name(temp.path.begin(), temp.path.end());
    name.push_back('\0');
    temp.fd = mkostemp(name.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        temp.path.clear();
        return copy_error(errno, true);
    }
    temp.path = name.data();

    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        ssize_t n = read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return copy_error(errno, false);
        }
        if (n == 0) break;
        if (!write_all(temp.fd, buffer.data(), size_t(n))) return copy_error(errno, true);
    }
    if (fchmod(temp.fd, from.st_mode & 07777) != 0) return copy_error(errno, true);
    // The data reaches the disk before the name does, so a crash cannot
    // leave the target replaced by an empty or partial file.
    if (fsync(temp.fd) != 0) return copy_error(errno, true);
    if (close(temp.fd) != 0) {
        temp.fd = -1;
        return copy_error(errno, true);
    }
    temp.fd = -1;
    if (rename(temp.path.c_str(), target.c_str()) != 0) return copy_error(errno, true);
    temp.kept = true;
    return kCopyDone;
}

}  // namespace platform
