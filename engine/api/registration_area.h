// The registration area: the 64 KiB block that holds the registrations by
// module of subcommand handlers, exits and functions, shared by every process
// of the user.
//
// The shared area is the file "Z~RxRegs.map" (mode 0600) in $XDG_RUNTIME_DIR,
// or in /tmp/zendrik-<uid>/ (made 0700) when that variable names no private
// directory of the user; both are emptied when the machine restarts, which is
// when the registrations end. Each process maps the file shared. Changes take
// an exclusive flock on it and look-ups a shared one; a process that dies
// holding the lock loses it, so a killed process never blocks the others. The
// file is only ever grown (to kAreaSize), never truncated, because another
// process may have it mapped. With the GlobalSCBs option 0 the process gets a
// private, unnamed area instead.
//
// The layout is a persistent format shared by every process, so it is read
// and written field by field (32-bit little-endian), with offsets from the
// start of the area where a pointer would be. Nothing read from the area is
// trusted: the header is checked before every use, every offset must lie
// inside the allocated part of the area, every text must end in a NUL before
// that part ends, and lists are followed only toward lower offsets (a record
// always links to an older block), so a walk over a damaged area ends after
// at most kAreaMaxBlocks steps. A damaged list reads as ending at its first
// bad record. An area whose header is damaged is made empty again by the
// next change, or at opening.
//
// Block layout: the record (kRecordBytes) followed by the name, the module
// text and the procedure text, each ending in a NUL. A module name without an
// extension in its last path component is stored with ".DLL" appended.
// A dropped record is unlinked and its texts are overwritten with the
// dropped marker; its block stays until a new block does not fit, when the
// records on the lists are moved together and the room of the dropped ones
// is given back (the file outlives the processes, so drops would otherwise
// fill it for good). Offsets of records are therefore valid only under the
// lock they were read under.
//
// All functions here may be called from any thread; an internal mutex
// serialises them within the process. A process made by fork opens the area
// afresh at its first use (the inherited descriptor would share its parent's
// locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum RegistrationKind : uint8_t {
    REG_SUBCOM = 0,
    REG_EXIT = 1,
    REG_FUNCTION = 2,
};
constexpr int kRegistrationKinds = 3;

// ---- Layout ------------------------------------------------------------------

constexpr uint32_t kAreaSize = 65536;

// Header fields (byte offsets).
enum : uint32_t {
    AREA_HEADS = 0,             // head[kind], 4 bytes each
    AREA_RESERVED = 12,
    AREA_CREATOR_BASE = 16,     // low 32 bits of the creator's mapping address
    AREA_LAST_BLOCK = 20,
    AREA_NEXT_FREE = 24,
    AREA_SIZE = 28,
    AREA_BLOCKS = 32,
    AREA_DROPPED = 36,
    AREA_MUTEX_HANDLE = 40,     // the creator's descriptor of the file
    AREA_CREATOR_PROCESS = 44,  // the current-process pseudo-handle value
    AREA_CREATOR_ID = 48,       // process id of the creator
    AREA_MUTEX_NAME = 52,       // NUL-terminated, up to kAreaFirstBlock
    kAreaFirstBlock = 312,
};

// Record fields (byte offsets within a block).
enum : uint32_t {
    REC_NEXT = 0,
    REC_NAME = 4,
    REC_MODULE = 8,
    REC_PROCEDURE = 12,
    REC_USER_AREA = 16,  // 8 bytes
    REC_ENTRY_POINT = 24,
    REC_RESERVED = 28,
    REC_DROP_AUTHORITY = 32,
    REC_PROCESS_ID = 36,
    REC_THREAD_ID = 40,
    kRecordBytes = 44,
};

constexpr uint32_t kUserAreaBytes = 8;
constexpr uint32_t kMinBlockBytes = 96;
// The most blocks the area can hold: a bound for every walk.
constexpr uint32_t kAreaMaxBlocks = (kAreaSize - kAreaFirstBlock) / kMinBlockBytes;

constexpr const char* kAreaFileName = "Z~RxRegs.map";
constexpr const char* kAreaMappingName = "Z~Tamrin_GlobalSCBs";
constexpr const char* kDroppedMarker = "@#Dropped#@";
// How long a change or look-up waits for another process's lock.
constexpr int kAreaLockWaitMillis = 5000;

// The size of the block for a record with these texts; module_length is the
// length as stored (".DLL" included), 0 with no module; likewise procedure.
// Sizes that cannot fit the area come back as kAreaSize.
uint32_t area_block_size(size_t name_length, size_t module_length, bool has_module,
                         size_t procedure_length, bool has_procedure);

// The module text as stored: ".DLL" appended when the last path component
// has no period.
std::string area_module_text(const char* module);

// ---- Operations ----------------------------------------------------------------

enum AreaResult : uint8_t {
    AREA_OK = 0,
    AREA_DUPLICATE,    // a record of that name and module exists
    AREA_NOT_FOUND,
    AREA_FULL,         // no room for the block
    AREA_UNAVAILABLE,  // the area could not be opened or locked
};

// A record read out of the area, texts copied.
struct AreaRecord {
    uint32_t offset;
    std::string name;
    std::string module;     // empty when the record has none
    std::string procedure;
    uint8_t user_area[kUserAreaBytes];
    uint32_t drop_authority;
    uint32_t process_id;
    uint32_t thread_id;
};

// Opens the area when it is not open in this process. False when it cannot
// be opened (no private directory, a file of another owner or with access
// for others, no memory); registrations by module then fail. Every operation
// below opens the area at its first use; after a failed opening, look-ups
// find nothing without trying again, and the next change tries again.
bool open_registration_area();
// Unmaps the area; the next operation opens it again (and reads GlobalSCBs
// again).
void close_registration_area();
// Whether the open area is the shared one.
bool registration_area_shared();
// The path of the shared area's file; empty when there is no usable
// directory.
std::string registration_area_path();

// The first record of list [kind] whose name equals `name` ignoring case and,
// when module is not null or empty, whose module text begins with `module`
// (ignoring case) followed by a period or its end. Lists run newest first.
AreaResult area_lookup(const char* name, const char* module, RegistrationKind kind,
                       AreaRecord* out);

// Adds a record at the head of list [kind], unless area_lookup(name, module,
// kind) finds one (AREA_DUPLICATE); the test and the change are one step
// under the lock. module and procedure may be null (no text).
AreaResult area_register(const char* name, const char* module, const char* procedure,
                         const uint8_t user_area[kUserAreaBytes], uint32_t drop_authority,
                         RegistrationKind kind, uint32_t process_id, uint32_t thread_id);

// Unlinks the first record of list [kind] whose name equals `name` ignoring
// case and, when module is not null or empty, whose module text equals it
// ignoring case (the whole text, an appended ".DLL" included); marks its
// texts dropped and counts the drop.
AreaResult area_drop(const char* name, const char* module, RegistrationKind kind);

// Reserves `size` bytes: the offset of the new block, or 0 when the block
// would not end before the end of the area or the area is unavailable. Such
// a block is on no list, so a later compaction does not keep it.
uint32_t area_alloc(uint32_t size);
