// Copying one file over another without ever leaving the target half
// written: the data go to a temporary file beside the target, which is then
// renamed over it. The source is only read. Copying a file onto itself
// (the same file by any name, hard links included) is refused.
//
// Results are the error numbers of the system the callers were written for,
// so that programs testing them keep working.
#pragma once

#include <string>

namespace platform {

constexpr int kCopyDone = 0;
constexpr int kCopyFileNotFound = 2;       // no source
constexpr int kCopyPathNotFound = 3;       // the target's directory is missing
constexpr int kCopyAccessDenied = 5;       // not allowed, or a directory
constexpr int kCopySharingViolation = 32;  // source and target are the same file
constexpr int kCopyDiskFull = 112;
constexpr int kCopyNameTooLong = 206;
constexpr int kCopyFailed = 31;            // any other failure

// Copies source to target, replacing an existing target; the target gets the
// source's permission bits.
int copy_file_replacing(const std::string& source, const std::string& target);

}  // namespace platform
