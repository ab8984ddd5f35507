// The compiled-program cache (see program_cache.h).
#include "webext/program_cache.h"

#include <sys/stat.h>

namespace halix {

// Follows symbolic links and accepts only regular files; on false, *stamp is left untouched.
bool stamp_file(const std::string& path, FileStamp* stamp) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp->device = st.st_dev;
    stamp->inode = st.st_ino;
    stamp->size = st.st_size;
    // Widened before multiplying so the product is 64-bit: 2 s and 5 ns give 2000000005.
    stamp->modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

std::shared_ptr<const CachedProgram> ProgramCache::find(const std::string& path, const FileStamp& stamp) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = slots_.find(path);
    if (it == slots_.end()) return nullptr;
    // A changed file makes its entry useless, so it goes now and frees its bytes.
    if (!(it->second.program->stamp == stamp)) {
        drop(it);
        return nullptr;
    }
    // Splicing relinks the node without invalidating iterators, so the slot's age stays correct.
    recent_.splice(recent_.begin(), recent_, it->second.age);
    return it->second.program;
}

void ProgramCache::store(const std::string& path, std::shared_ptr<const CachedProgram> program) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto old = slots_.find(path);
    // Dropped before the checks below, so a null or oversized program still removes the old entry.
    if (old != slots_.end()) drop(old);
    if (!program || program->bytes() > max_bytes_ || max_entries_ == 0) return;
    bytes_ += program->bytes();
    recent_.push_front(path);
    slots_.emplace(path, Slot{std::move(program), recent_.begin()});
    while (slots_.size() > max_entries_ || bytes_ > max_bytes_) drop(slots_.find(recent_.back()));
}

// The caller holds mutex_. The slot goes last because the byte count and list position are read
// through it.
void ProgramCache::drop(std::unordered_map<std::string, Slot>::iterator it) {
    bytes_ -= it->second.program->bytes();
    recent_.erase(it->second.age);
    slots_.erase(it);
}

size_t ProgramCache::entries() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return slots_.size();
}

size_t ProgramCache::bytes() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return bytes_;
}

}  // namespace halix
