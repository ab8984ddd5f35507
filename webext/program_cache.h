// Compiled programs kept between requests, so a hot script is not compiled
// again for every request.
//
// An entry holds a program's source text and the object image the engine
// made of it, keyed by the file's path and stamped with what stat reports
// (device, inode, size, modification time to the nanosecond). A look-up whose
// stamp differs drops the entry: an edited, replaced or renamed-over file is
// compiled afresh on its next request. The cache is bounded by an entry count
// and by the bytes of source and image held; the least recently used entries
// go first, and a program too large for the byte bound is never kept.
// Entries are shared: one dropped while a request still runs it stays alive
// until that request ends. All calls are safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace halix {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a file, or false when it cannot be read.
bool stamp_file(const std::string& path, FileStamp* stamp);

struct CachedProgram {
    FileStamp stamp;
    std::string source;
    std::string image;
    size_t bytes() const { return source.size() + image.size(); }
};

class ProgramCache {
public:
    ProgramCache(size_t max_entries, size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

    // The entry for path when its stamp matches; a stale entry is dropped.
    std::shared_ptr<const CachedProgram> find(const std::string& path, const FileStamp& stamp);
    // Keeps a program, replacing any entry for path, then evicts down to the
    // bounds. A program larger than the byte bound is not kept.
    void store(const std::string& path, std::shared_ptr<const CachedProgram> program);

    size_t entries() const;
    size_t bytes() const;

private:
    struct Slot {
        std::shared_ptr<const CachedProgram> program;
        std::list<std::string>::iterator age;  // position in recent_
    };
    void drop(std::unordered_map<std::string, Slot>::iterator it);

    const size_t max_entries_;
    const size_t max_bytes_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Slot> slots_;
    std::list<std::string> recent_;  // most recently used first
    size_t bytes_ = 0;
};

}  // namespace halix
