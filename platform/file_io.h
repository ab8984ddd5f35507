// Files by name and by descriptor, for the stream functions and the file
// built-ins.
//
// Every name goes through one check before it reaches the system: a name
// holding a NUL byte would name a different file (the part before the NUL),
// so it fails as a missing file (ENOENT) instead. Descriptors are opened with
// O_CLOEXEC, so commands the engine starts never inherit them, and with
// O_NOCTTY, so opening a terminal never makes it the controlling one. There
// are no share modes: any number of descriptors may have a file open.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

enum class FileKind : uint8_t {
    Missing,
    Regular,
    Directory,
    Device,  // a character device, a FIFO or a socket: no size, no positions
    Other,   // a block device or anything else
};

struct FileInfo {
    FileKind kind = FileKind::Missing;
    int64_t size = 0;      // bytes, for a regular file
    timespec modified{};   // last write
    mode_t mode = 0;       // permission bits and type
};

// The name as a C string; false (errno ENOENT) when it is empty or holds a NUL.
bool file_name_to_c(std::string_view name, std::string* out);

// open(2) with O_CLOEXEC | O_NOCTTY added; -1 with errno on failure.
int file_open(std::string_view name, int flags, mode_t mode = 0666);
void file_close(int fd);

// read(2) retried on EINTR: bytes read, 0 at end of data, -1 on failure.
// With offset >= 0 it reads at that offset (pread) and leaves the
// descriptor's own position alone.
int64_t file_read(int fd, void* buffer, size_t length, int64_t offset = -1);
// Writes everything, retrying short writes and EINTR; with offset >= 0 at that
// offset (pwrite). Returns the bytes written, which is less than length only
// on failure (errno set).
size_t file_write(int fd, const void* data, size_t length, int64_t offset = -1);

// Writes the text and a line-feed, in one writev(2) where the system takes
// it whole (lines of threads then do not mix), retrying short writes and
// EINTR. Allocates nothing, so it can report exhausted memory. False when
// the descriptor refuses the rest.
bool file_write_line(int fd, const char* text, size_t length);
// The same with offset >= 0 at that offset (pwritev). Returns the bytes
// written, line end included, which is less than length + 1 only on failure
// (errno set).
size_t file_write_line_at(int fd, const char* text, size_t length, int64_t offset);
bool file_info(std::string_view name, FileInfo* info);  // follows symbolic links
bool file_info(int fd, FileInfo* info);

// Whether data can be read from fd at once (poll with no wait).
bool file_input_waiting(int fd);

bool file_remove(std::string_view name);
// Creates the file, or empties it when it exists.
bool file_create_empty(std::string_view name);
// Renames or moves; fails (EEXIST) rather than replace an existing target.
bool file_rename_no_replace(std::string_view from, std::string_view to);
// Sets the last-write time through an open descriptor; the access time stays.
bool file_set_modified(int fd, time_t when);
bool file_set_mode(std::string_view name, mode_t mode);

}  // namespace platform
