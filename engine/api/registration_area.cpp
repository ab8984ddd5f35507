// The registration area: opening the shared file or the private block,
// locking, checking, walking and changing it.
//
// Crash safety: a change writes everything a reader could follow before the
// single aligned 32-bit store that makes it visible (the link of a new record
// into its list head, the unlink of a dropped one), so a process killed at any
// instruction leaves at worst a block that no list reaches. The header's size
// field is written last when an area is initialised, so a half-initialised
// area reads as damaged and is initialised again.
#include "engine/api/registration_area.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/api/options.h"
#include "platform/runtime_directory.h"

namespace {

// ---- Field access ----------------------------------------------------------------

uint32_t little_endian(uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(v);
    return v;
}

// Callers keep off + 4 <= kAreaSize.
uint32_t get32(const uint8_t* base, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, base + off, 4);
    return little_endian(v);
}

// Aligned fields (list links, header counters) are written in one store, so
// a process killed meanwhile never leaves half a link behind.
void put32(uint8_t* base, uint32_t off, uint32_t v) {
    v = little_endian(v);
    if (off % 4 == 0)
        __atomic_store_n(reinterpret_cast<uint32_t*>(base + off), v, __ATOMIC_RELEASE);
    else
        std::memcpy(base + off, &v, 4);
}

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool same_text(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper_ascii(*a) != upper_ascii(*b)) return false;
    return *a == *b;
}

// Whether the stored module text is `given` or `given` followed by an
// extension.
bool module_matches(const char* stored, const char* given) {
    for (; *given; ++stored, ++given)
        if (!*stored || upper_ascii(*stored) != upper_ascii(*given)) return false;
    return *stored == '\0' || *stored == '.';
}

bool has_text(const char* s) { return s && *s; }

// ---- The process's view ------------------------------------------------------------

struct AreaState {
    uint8_t* base = nullptr;
    int fd = -1;        // the shared area's file; -1 for a private area
    bool shared = false;
    pid_t owner = 0;    // the process that opened it (fork makes another)
};

std::mutex area_mutex;
AreaState area;

// ---- Locking -------------------------------------------------------------------------

// flock with a bounded wait: a process that never lets go must not hang this
// one. False when the lock was not had in time.
bool lock_file(int fd, int operation) {
    if (fd < 0) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAreaLockWaitMillis);
    for (int tries = 0;; ++tries) {
        if (flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (tries < 64)
            sched_yield();
        else
            usleep(200);
    }
}

struct FileLock {
    int fd;
    bool held;
    FileLock(int f, int operation) : fd(f), held(lock_file(f, operation)) {}
    ~FileLock() {
        if (held && fd >= 0) flock(fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
};

// ---- Header ----------------------------------------------------------------------------

uint32_t current_thread() { return uint32_t(syscall(SYS_gettid)); }

void initialise_area(uint8_t* base, int fd, bool shared) {
    std::memset(base, 0, kAreaSize);
    put32(base, AREA_CREATOR_BASE, uint32_t(reinterpret_cast<uintptr_t>(base)));
    put32(base, AREA_NEXT_FREE, kAreaFirstBlock);
    put32(base, AREA_MUTEX_HANDLE, uint32_t(fd));
    put32(base, AREA_CREATOR_PROCESS, 0xFFFFFFFFu);
    put32(base, AREA_CREATOR_ID, uint32_t(getpid()));
    std::string mutex_name = kAreaMappingName;
    if (!shared) mutex_name += std::to_string(current_thread());
    mutex_name += "_Mutex";
    size_t room = kAreaFirstBlock - AREA_MUTEX_NAME - 1;
    std::memcpy(base + AREA_MUTEX_NAME, mutex_name.data(), std::min(mutex_name.size(), room));
    put32(base, AREA_SIZE, kAreaSize);  // last: a torn initialisation reads as damaged
}

bool header_valid(const uint8_t* base) {
    if (get32(base, AREA_SIZE) != kAreaSize) return false;
    uint32_t next_free = get32(base, AREA_NEXT_FREE);
    if (next_free < kAreaFirstBlock || next_free > kAreaSize) return false;
    for (int kind = 0; kind < kRegistrationKinds; ++kind) {
        uint32_t head = get32(base, AREA_HEADS + 4 * kind);
        if (head != 0 && (head < kAreaFirstBlock || head >= next_free)) return false;
    }
    // Every block takes at least kMinBlockBytes of the allocated part, so a
    // larger count is damage (and an allocation could push it past any bound).
    return get32(base, AREA_BLOCKS) <= (next_free - kAreaFirstBlock) / kMinBlockBytes;
}

// Whether the whole area is backed by the file: a mapped page past the end of
// the file cannot be touched.
bool file_whole(int fd) {
    if (fd < 0) return true;
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_size >= off_t(kAreaSize);
}

// ---- Opening -----------------------------------------------------------------------------


bool open_private() {
    void* p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    area.base = static_cast<uint8_t*>(p);
    area.fd = -1;
    area.shared = false;
    initialise_area(area.base, -1, false);
    return true;
}

bool open_shared() {
    std::string path = registration_area_path();
    if (path.empty()) return false;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Someone else's file, or one others may write, is never used.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0 || st.st_nlink != 1 || !lock_file(fd, LOCK_EX)) {
        close(fd);
        return false;
    }
    // Under the lock: a new or short file is grown and initialised, so no two
    // processes initialise it at once.
    bool fresh = fstat(fd, &st) != 0 || st.st_size < off_t(kAreaSize);
    void* p = MAP_FAILED;
    if (!fresh || ftruncate(fd, off_t(kAreaSize)) == 0)
        p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);  // releases the lock with the file
        return false;
    }
    area.base = static_cast<uint8_t*>(p);
    area.fd = fd;
    area.shared = true;
    if (fresh || !header_valid(area.base)) initialise_area(area.base, fd, true);
    flock(fd, LOCK_UN);
    return true;
}

void unmap_area() {
    if (area.base) munmap(area.base, kAreaSize);
    if (area.fd >= 0) close(area.fd);
    area = AreaState{};
}

// The process that last tried to open the area and failed: its look-ups do
// not try again (a failing open costs a settings read and a file check),
// only its next change does.
pid_t failed_opener = 0;

// Requires area_mutex.
bool ensure_open(bool retry = true) {
    pid_t self = getpid();
    if (area.base && area.owner == self) return true;
    if (!retry && failed_opener == self) return false;
    if (area.base && !area.shared) {
        // A private area copied by fork is the child's own now.
        area.owner = self;
        return true;
    }
    // Closing the inherited descriptor leaves the parent's locks alone: they
    // belong to the open file, which the parent still holds.
    unmap_area();
    bool ok = read_exec_option(OPTION_GLOBAL_SCBS) != 0 ? open_shared() : open_private();
    if (ok) area.owner = self;
    failed_opener = ok ? 0 : self;
    return ok;
}

// ---- Records -------------------------------------------------------------------------------

// A record as found in the area, checked: all offsets inside [first block,
// limit), the texts one after another behind the record, each ending in a
// NUL, and the block inside the limit.
struct RecordView {
    uint32_t offset;
    uint32_t next;
    uint32_t name, module, procedure;  // 0: no text
    uint32_t name_length, module_length, procedure_length;
};

bool text_at(const uint8_t* base, uint32_t off, uint32_t limit, uint32_t* length) {
    if (off < kAreaFirstBlock || off >= limit) return false;
    const void* nul = std::memchr(base + off, 0, limit - off);
    if (!nul) return false;
    *length = uint32_t(static_cast<const uint8_t*>(nul) - (base + off));
    return true;
}

bool read_view(const uint8_t* base, uint32_t off, uint32_t limit, RecordView* r) {
    if (off < kAreaFirstBlock || off >= limit || limit - off < kRecordBytes) return false;
    r->offset = off;
    r->next = get32(base, off + REC_NEXT);
    r->name = get32(base, off + REC_NAME);
    r->module = get32(base, off + REC_MODULE);
    r->procedure = get32(base, off + REC_PROCEDURE);
    r->module_length = r->procedure_length = 0;
    if (r->name != off + kRecordBytes || !text_at(base, r->name, limit, &r->name_length))
        return false;
    uint32_t cursor = r->name + r->name_length + 1;
    if (r->module) {
        if (r->module != cursor || !text_at(base, r->module, limit, &r->module_length)) return false;
        cursor = r->module + r->module_length + 1;
    }
    if (r->procedure) {
        if (r->procedure != cursor || !text_at(base, r->procedure, limit, &r->procedure_length))
            return false;
    }
    uint32_t size = area_block_size(r->name_length, r->module_length, r->module != 0,
                                    r->procedure_length, r->procedure != 0);
    return size <= limit - off;
}

const char* text_of(const uint8_t* base, uint32_t off) {
    return off ? reinterpret_cast<const char*>(base + off) : "";
}

// Follows list [kind] from its head, calling visit(record, link) with the
// offset of the link that points at the record, until visit returns true.
// The walk ends at the first bad record, and at a link that does not point
// to an older (lower) block, so it takes at most kAreaMaxBlocks steps.
template <class Visit>
bool walk_list(const uint8_t* base, RegistrationKind kind, Visit visit) {
    uint32_t limit = get32(base, AREA_NEXT_FREE);
    if (limit > kAreaSize) return false;
    uint32_t link = AREA_HEADS + 4 * uint32_t(kind);
    uint32_t off = get32(base, link);
    for (uint32_t steps = 0; off != 0 && steps < kAreaMaxBlocks; ++steps) {
        RecordView r;
        if (!read_view(base, off, limit, &r)) return false;
        if (visit(r, link)) return true;
        if (r.next >= off) return false;
        link = off + REC_NEXT;
        off = r.next;
    }
    return false;
}

// Under the exclusive lock: ends each list at its first bad record or link,
// so that a change never leaves a damaged list behind it.
void cut_damaged_lists() {
    uint32_t limit = get32(area.base, AREA_NEXT_FREE);
    for (int kind = 0; kind < kRegistrationKinds; ++kind) {
        uint32_t link = AREA_HEADS + 4 * uint32_t(kind);
        uint32_t off = get32(area.base, link);
        for (uint32_t steps = 0; off != 0; ++steps) {
            RecordView r;
            if (steps == kAreaMaxBlocks || !read_view(area.base, off, limit, &r)) {
                put32(area.base, link, 0);
                break;
            }
            if (r.next >= off) {
                if (r.next != 0) put32(area.base, off + REC_NEXT, 0);
                break;
            }
            link = off + REC_NEXT;
            off = r.next;
        }
    }
}

// Under the exclusive lock: grows a short file, makes an area with a damaged
// header empty and cuts damaged lists short. False when the file cannot be
// grown.
bool repair_area() {
    if (!file_whole(area.fd)) {
        if (ftruncate(area.fd, off_t(kAreaSize)) != 0) return false;
        initialise_area(area.base, area.fd, area.shared);
        return true;
    }
    if (!header_valid(area.base))
        initialise_area(area.base, area.fd, area.shared);
    else
        cut_damaged_lists();
    return true;
}

void copy_record(const uint8_t* base, const RecordView& r, AreaRecord* out) {
    out->offset = r.offset;
    out->name.assign(text_of(base, r.name), r.name_length);
    out->module.assign(text_of(base, r.module), r.module_length);
    out->procedure.assign(text_of(base, r.procedure), r.procedure_length);
    std::memcpy(out->user_area, base + r.offset + REC_USER_AREA, kUserAreaBytes);
    out->drop_authority = get32(base, r.offset + REC_DROP_AUTHORITY);
    out->process_id = get32(base, r.offset + REC_PROCESS_ID);
    out->thread_id = get32(base, r.offset + REC_THREAD_ID);
}

bool find_record(const char* name, const char* module, RegistrationKind kind, RecordView* found) {
    return walk_list(area.base, kind, [&](const RecordView& r, uint32_t) {
        if (!same_text(text_of(area.base, r.name), name)) return false;
        if (has_text(module) && !module_matches(text_of(area.base, r.module), module)) return false;
        *found = r;
        return true;
    });
}

// Requires the exclusive lock and a sound header.
uint32_t alloc_locked(uint32_t size) {
    uint32_t next_free = get32(area.base, AREA_NEXT_FREE);
    if (size > kAreaSize || uint64_t(next_free) + size >= kAreaSize) return 0;
    put32(area.base, AREA_LAST_BLOCK, next_free);
    put32(area.base, AREA_NEXT_FREE, next_free + size);
    put32(area.base, AREA_BLOCKS, get32(area.base, AREA_BLOCKS) + 1);
    return next_free;
}

// Under the exclusive lock, after repair_area: moves the records on the lists
// together at the start of the area, in the order of their blocks (so every
// link still points to a lower block), and gives the room of dropped records
// back. The area file outlives the processes that use it, so without this the
// drops of processes that come and go would fill it for good. The new layout
// is made in a buffer first; while it is copied in, the header reads as
// damaged, so a process killed meanwhile leaves an area that the next change
// makes empty, never a list that leads into a half-copied block. False when
// nothing could be won.
bool compact_area() {
    uint8_t* base = area.base;
    if (get32(base, AREA_DROPPED) == 0) return false;
    struct Live {
        RecordView view;
        uint32_t size;
        uint32_t moved_to;
    };
    std::vector<Live> live;
    for (int kind = 0; kind < kRegistrationKinds; ++kind) {
        walk_list(base, RegistrationKind(kind), [&](const RecordView& r, uint32_t) {
            uint32_t size = area_block_size(r.name_length, r.module_length, r.module != 0,
                                            r.procedure_length, r.procedure != 0);
            live.push_back({r, size, 0});
            return false;
        });
    }
    std::sort(live.begin(), live.end(),
              [](const Live& a, const Live& b) { return a.view.offset < b.view.offset; });
    // A record on two lists is moved once; blocks that overlap (a file
    // someone else wrote) can add up to more than the area: then nothing is
    // moved.
    live.erase(std::unique(live.begin(), live.end(),
                           [](const Live& a, const Live& b) { return a.view.offset == b.view.offset; }),
               live.end());
    std::vector<uint8_t> image(kAreaSize, 0);
    uint32_t cursor = kAreaFirstBlock, last_block = 0;
    for (Live& l : live) {
        if (l.size > kAreaSize - cursor) return false;
        l.moved_to = cursor;
        std::memcpy(image.data() + cursor, base + l.view.offset, l.size);
        last_block = cursor;
        cursor += l.size;
    }
    auto moved = [&](uint32_t old_offset) -> uint32_t {
        if (old_offset == 0) return 0;
        auto it = std::lower_bound(live.begin(), live.end(), old_offset,
                                   [](const Live& l, uint32_t off) { return l.view.offset < off; });
        return it != live.end() && it->view.offset == old_offset ? it->moved_to : 0;
    };
    for (const Live& l : live) {
        uint32_t shift = l.view.offset - l.moved_to;
        uint8_t* block = image.data();
        // A link to a record that is not on a list (a cut list) ends the list.
        put32(block, l.moved_to + REC_NEXT, moved(l.view.next));
        put32(block, l.moved_to + REC_NAME, l.view.name - shift);
        put32(block, l.moved_to + REC_MODULE, l.view.module ? l.view.module - shift : 0);
        put32(block, l.moved_to + REC_PROCEDURE, l.view.procedure ? l.view.procedure - shift : 0);
    }
    uint32_t old_next_free = get32(base, AREA_NEXT_FREE);
    put32(base, AREA_SIZE, 0);  // damaged until the copy is whole
    std::memcpy(base + kAreaFirstBlock, image.data() + kAreaFirstBlock, cursor - kAreaFirstBlock);
    if (old_next_free > cursor) std::memset(base + cursor, 0, old_next_free - cursor);
    for (int kind = 0; kind < kRegistrationKinds; ++kind)
        put32(base, AREA_HEADS + 4 * kind, moved(get32(base, AREA_HEADS + 4 * kind)));
    put32(base, AREA_LAST_BLOCK, last_block);
    put32(base, AREA_NEXT_FREE, cursor);
    put32(base, AREA_BLOCKS, uint32_t(live.size()));
    put32(base, AREA_DROPPED, 0);
    put32(base, AREA_SIZE, kAreaSize);
    return true;
}

// Copies a text with its NUL to off; returns the offset past it.
uint32_t put_text(uint32_t off, const char* text, size_t length) {
    std::memcpy(area.base + off, text, length);
    area.base[off + length] = 0;
    return off + uint32_t(length) + 1;
}

// Overwrites a text with the dropped marker, cut to the text's length or
// followed by NULs up to it.
void mark_dropped(uint32_t off, uint32_t length) {
    if (!off) return;
    size_t marker = std::strlen(kDroppedMarker);
    for (uint32_t i = 0; i < length; ++i) area.base[off + i] = i < marker ? kDroppedMarker[i] : 0;
}

}  // namespace

uint32_t area_block_size(size_t name_length, size_t module_length, bool has_module,
                         size_t procedure_length, bool has_procedure) {
    uint64_t n = uint64_t(name_length) + kRecordBytes + 1;
    if (has_module) n += uint64_t(module_length) + 1;
    if (has_procedure) n += uint64_t(procedure_length) + 1;
    if (n >= kAreaSize) return kAreaSize;
    if (n < kMinBlockBytes) return kMinBlockBytes;
    return uint32_t((n & ~uint64_t(15)) + 16);
}

std::string area_module_text(const char* module) {
    std::string text = module ? module : "";
    size_t slash = text.find_last_of("/\\");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (text.find('.', start) == std::string::npos) text += ".DLL";
    return text;
}

bool open_registration_area() {
    std::lock_guard<std::mutex> guard(area_mutex);
    return ensure_open();
}

void close_registration_area() {
    std::lock_guard<std::mutex> guard(area_mutex);
    unmap_area();
    failed_opener = 0;
}

bool registration_area_shared() {
    std::lock_guard<std::mutex> guard(area_mutex);
    return area.base && area.shared;
}

std::string registration_area_path() {
    std::string dir = platform::user_runtime_directory();
    if (dir.empty()) return dir;
    return dir + "/" + kAreaFileName;
}

AreaResult area_lookup(const char* name, const char* module, RegistrationKind kind,
                       AreaRecord* out) {
    if (!name || unsigned(kind) >= unsigned(kRegistrationKinds)) return AREA_NOT_FOUND;
    std::lock_guard<std::mutex> guard(area_mutex);
    if (!ensure_open(false)) return AREA_UNAVAILABLE;
    FileLock lock(area.fd, LOCK_SH);
    if (!lock.held) return AREA_UNAVAILABLE;
    // A short file or a damaged header is mended by the next change; until
    // then nothing can be found in it.
    if (!file_whole(area.fd) || !header_valid(area.base)) return AREA_NOT_FOUND;
    RecordView r;
    if (!find_record(name, module, kind, &r)) return AREA_NOT_FOUND;
    if (out) copy_record(area.base, r, out);
    return AREA_OK;
}

AreaResult area_register(const char* name, const char* module, const char* procedure,
                         const uint8_t user_area[kUserAreaBytes], uint32_t drop_authority,
                         RegistrationKind kind, uint32_t process_id, uint32_t thread_id) {
    if (!name || unsigned(kind) >= unsigned(kRegistrationKinds)) return AREA_UNAVAILABLE;
    std::string module_text = module ? area_module_text(module) : std::string();
    size_t name_length = std::strlen(name);
    size_t procedure_length = procedure ? std::strlen(procedure) : 0;
    uint32_t size = area_block_size(name_length, module_text.size(), module != nullptr,
                                    procedure_length, procedure != nullptr);

    std::lock_guard<std::mutex> guard(area_mutex);
    if (!ensure_open()) return AREA_UNAVAILABLE;
    RecordView existing;
    {
        // A package that registers its names at every start finds them there
        // already: a look under the shared lock settles that without the
        // exclusive lock and the repair walk over every list.
        FileLock shared(area.fd, LOCK_SH);
        if (shared.held && file_whole(area.fd) && header_valid(area.base) &&
            find_record(name, module, kind, &existing))
            return AREA_DUPLICATE;
    }
    FileLock lock(area.fd, LOCK_EX);
    if (!lock.held || !repair_area()) return AREA_UNAVAILABLE;
    if (find_record(name, module, kind, &existing)) return AREA_DUPLICATE;
    uint32_t block = alloc_locked(size);
    if (!block && compact_area()) block = alloc_locked(size);
    if (!block) return AREA_FULL;

    uint8_t* base = area.base;
    uint32_t cursor = put_text(block + kRecordBytes, name, name_length);
    uint32_t module_off = 0, procedure_off = 0;
    if (module) {
        module_off = cursor;
        cursor = put_text(cursor, module_text.data(), module_text.size());
    }
    if (procedure) {
        procedure_off = cursor;
        cursor = put_text(cursor, procedure, procedure_length);
    }
    uint32_t head_field = AREA_HEADS + 4 * uint32_t(kind);
    put32(base, block + REC_NEXT, get32(base, head_field));
    put32(base, block + REC_NAME, block + kRecordBytes);
    put32(base, block + REC_MODULE, module_off);
    put32(base, block + REC_PROCEDURE, procedure_off);
    if (user_area)
        std::memcpy(base + block + REC_USER_AREA, user_area, kUserAreaBytes);
    else
        std::memset(base + block + REC_USER_AREA, 0, kUserAreaBytes);
    put32(base, block + REC_ENTRY_POINT, 0);
    put32(base, block + REC_RESERVED, 0);
    put32(base, block + REC_DROP_AUTHORITY, drop_authority);
    put32(base, block + REC_PROCESS_ID, process_id);
    put32(base, block + REC_THREAD_ID, thread_id);
    put32(base, head_field, block);  // the record becomes visible here
    return AREA_OK;
}

AreaResult area_drop(const char* name, const char* module, RegistrationKind kind) {
    if (!name || unsigned(kind) >= unsigned(kRegistrationKinds)) return AREA_NOT_FOUND;
    std::lock_guard<std::mutex> guard(area_mutex);
    if (!ensure_open()) return AREA_UNAVAILABLE;
    FileLock lock(area.fd, LOCK_EX);
    if (!lock.held || !repair_area()) return AREA_UNAVAILABLE;
    RecordView found;
    uint32_t found_link = 0;
    bool hit = walk_list(area.base, kind, [&](const RecordView& r, uint32_t link) {
        if (!same_text(text_of(area.base, r.name), name)) return false;
        if (has_text(module) && !same_text(text_of(area.base, r.module), module)) return false;
        found = r;
        found_link = link;
        return true;
    });
    if (!hit) return AREA_NOT_FOUND;
    put32(area.base, found_link, found.next);  // unlinked here
    mark_dropped(found.name, found.name_length);
    mark_dropped(found.module, found.module_length);
    mark_dropped(found.procedure, found.procedure_length);
    put32(area.base, AREA_DROPPED, get32(area.base, AREA_DROPPED) + 1);
    return AREA_OK;
}

uint32_t area_alloc(uint32_t size) {
    std::lock_guard<std::mutex> guard(area_mutex);
    if (!ensure_open()) return 0;
    FileLock lock(area.fd, LOCK_EX);
    if (!lock.held || !repair_area()) return 0;
    uint32_t block = alloc_locked(size);
    if (!block && compact_area()) block = alloc_locked(size);
    return block;
}
