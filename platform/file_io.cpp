// Files over the POSIX calls. See file_io.h for the rules every name and
// descriptor follows here.
#include "platform/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// Refuses a NUL because the C calls would stop there: "a", NUL, "b" would reach the file "a". On
// failure out is untouched and errno is ENOENT, so callers can report it like a missing file.
bool file_name_to_c(std::string_view name, std::string* out) {
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        errno = ENOENT;
        return false;
    }
    out->assign(name);
    return true;
}

int file_open(std::string_view name, int flags, mode_t mode) {
    std::string path;
    if (!file_name_to_c(name, &path)) return -1;
    int fd;
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void file_close(int fd) {
    if (fd >= 0) ::close(fd);  // not retried: the descriptor is gone either way
}

// A negative offset reads at the descriptor's own position and advances it; any other uses pread,
// which leaves that position alone. The result may be shorter than length, and 0 means end of file
// when length is not 0.
int64_t file_read(int fd, void* buffer, size_t length, int64_t offset) {
    for (;;) {
        ssize_t n = offset >= 0 ? ::pread(fd, buffer, length, off_t(offset)) : ::read(fd, buffer, length);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

// Continues after short writes: with length 10 and offset 100, a first write of 4 bytes is
// followed by 6 bytes at 104. A result below length means an error stopped it, with the reason in
// errno.
size_t file_write(int fd, const void* data, size_t length, int64_t offset) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = offset >= 0 ? ::pwrite(fd, p + done, length - done, off_t(offset + int64_t(done)))
                                : ::write(fd, p + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            // A zero return sets no errno, so one is supplied here; trying again could spin
            // without progress.
            errno = EIO;
            break;
        }
        done += size_t(n);
    }
    return done;
}

namespace {

void fill_info(const struct stat& st, FileInfo* info) {
    if (S_ISREG(st.st_mode)) info->kind = FileKind::Regular;
    else if (S_ISDIR(st.st_mode)) info->kind = FileKind::Directory;
    else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) info->kind = FileKind::Device;
    else info->kind = FileKind::Other;
    // Other kinds report 0, since their st_size is not a length of readable content.
    info->size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    info->modified = st.st_mtim;
    info->mode = st.st_mode;
}

}  // namespace

bool file_info(std::string_view name, FileInfo* info) {
    *info = FileInfo{};
    std::string path;
    struct stat st;
    if (!file_name_to_c(name, &path) || ::stat(path.c_str(), &st) != 0) return false;
    fill_info(st, info);
    return true;
}

bool file_info(int fd, FileInfo* info) {
    *info = FileInfo{};
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    fill_info(st, info);
    return true;
}

// The zero timeout makes this a check that returns without waiting for input.
bool file_input_waiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    // A hang-up counts as input because a read would then return at once, if only with end of
    // file.
    return n > 0 && (p.revents & (POLLIN | POLLHUP));
}

bool file_remove(std::string_view name) {
    std::string path;
    return file_name_to_c(name, &path) && ::unlink(path.c_str()) == 0;
}

bool file_create_empty(std::string_view name) {
    // O_TRUNC empties a file that already exists. O_NONBLOCK makes opening a FIFO without a reader
    // fail instead of blocking.
    int fd = file_open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK);
    if (fd < 0) return false;
    file_close(fd);
    return true;
}

bool file_rename_no_replace(std::string_view from, std::string_view to) {
    std::string a, b;
    if (!file_name_to_c(from, &a) || !file_name_to_c(to, &b)) return false;
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these errors lead to the fallback; others, such as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag. For a file, a hard link
    // claims the new name atomically; a directory can only be checked first.
    struct stat st;
    if (::lstat(a.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        // link fails if the new name exists, which gives the no-replace rule. Both names refer to
        // the file until the old one is unlinked.
        if (::link(a.c_str(), b.c_str()) != 0) return false;
        if (::unlink(a.c_str()) == 0) return true;
        // Undoing the link may overwrite errno, and the caller needs the reason the first unlink
        // failed.
        int saved = errno;
        ::unlink(b.c_str());
        errno = saved;
        return false;
    }
    // lstat does not follow links, so even a dangling symbolic link counts as a taken name.
    if (::lstat(b.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(a.c_str(), b.c_str()) == 0;
}

bool file_set_modified(int fd, time_t when) {
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; tv_sec is ignored with this value.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    return ::futimens(fd, times) == 0;
}

bool file_set_mode(std::string_view name, mode_t mode) {
    std::string path;
    // The mask drops the file type bits, so a mode from file_info can be passed back: 0100644
    // becomes 0644.
    return file_name_to_c(name, &path) && ::chmod(path.c_str(), mode & 07777) == 0;
}

size_t file_write_line_at(int fd, const char* text, size_t length, int64_t offset) {
    char line_end = '\n';
    struct iovec parts[2] = {{const_cast<char*>(text), length}, {&line_end, 1}};
    struct iovec* next = parts;
    int count = 2;
    size_t total = 0;
    while (count > 0) {
        ssize_t w = offset >= 0 ? ::pwritev(fd, next, count, off_t(offset + int64_t(total)))
                                : ::writev(fd, next, count);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = EIO;
        if (w <= 0) break;
        size_t done = size_t(w);
        total += done;
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return total;
}

bool file_write_line(int fd, const char* text, size_t length) {
    return file_write_line_at(fd, text, length, -1) == length + 1;
}

}  // namespace platform
