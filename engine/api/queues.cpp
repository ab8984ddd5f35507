// The SESSION queue, the current queue name, and the queue operations that
// choose between the SESSION queue and the queue server; also the SAA queue
// and macro-space exports.
//
// The SESSION queue is a singly linked list of lines with its head and its
// tail: PULL takes the head, PUSH puts a line before it, QUEUE puts a line
// after the tail. Each line is one block: a 12-byte record with the bytes
// right behind it. The storage is the
// process heap, not a run's heap, because the lines outlive the run that
// queued them; a pull copies the bytes into the pulling run.
#include "engine/api/queues.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "engine/api/export.h"
#include "engine/api/task.h"
#include "engine/compiler/errors.h"
#include "include/rexxsaa.h"

namespace {

struct [[gnu::packed]] SessionLine {
    SessionLine* next;
    uint32_t length;
    // `length` bytes follow the record.
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct SessionQueue {
    SessionLine* head = nullptr;
    SessionLine* tail = nullptr;
    uint32_t count = 0;
};

SessionQueue& session() {
    static SessionQueue* queue = new SessionQueue;  // never destroyed: lines live to process end
    return *queue;
}

// The thread's current queue; is_session caches the exact comparison.
struct CurrentQueue {
    std::string name{kSessionQueueName};
    bool is_session = true;
};

thread_local CurrentQueue current;

bool equals_session_ignoring_case(const char* name) {
    return name && strcasecmp(name, "SESSION") == 0;
}

}  // namespace

// ---- the SESSION queue -------------------------------------------------------

uint32_t session_queue_count() { return session().count; }

void session_queue_add(std::string_view line, bool lifo) {
    SessionQueue& q = session();
    if (line.size() > UINT32_MAX - sizeof(SessionLine)) raise_error(48);
    auto* entry = static_cast<SessionLine*>(std::malloc(sizeof(SessionLine) + line.size()));
    if (!entry) raise_error(48);
    entry->length = uint32_t(line.size());
    if (!line.empty()) memcpy(entry->bytes(), line.data(), line.size());
    if (!q.head) {
        entry->next = nullptr;
        q.head = q.tail = entry;
    } else if (lifo) {
        entry->next = q.head;
        q.head = entry;
    } else {
        entry->next = nullptr;
        q.tail->next = entry;
        q.tail = entry;
    }
    ++q.count;
}

bool session_queue_pull(std::string* line) {
    SessionQueue& q = session();
    SessionLine* head = q.head;
    if (!head) return false;
    line->assign(head->bytes(), head->length);
    q.head = head->next;
    if (!q.head) q.tail = nullptr;
    --q.count;
    std::free(head);
    return true;
}

void session_queue_clear() {
    std::string line;
    while (session_queue_pull(&line)) {
    }
}

// ---- the current queue ------------------------------------------------------

int32_t queue_count() {
    if (current.is_session) return int32_t(session().count > INT32_MAX ? INT32_MAX : session().count);
    return queue_server_count(current.name);
}

int32_t queue_pull(std::string* line) {
    if (current.is_session) return session_queue_pull(line) ? QUEUE_OK : QUEUE_NO_LINE;
    return queue_server_pull(current.name, line);
}

int32_t queue_add(std::string_view line, bool lifo) {
    if (current.is_session) {
        session_queue_add(line, lifo);
        return QUEUE_OK;
    }
    return queue_server_add(current.name, line, lifo);
}

int32_t queue_create(std::string_view requested, std::string* created) {
    // "SESSION" always names the queue of the process, so the server never
    // gets a queue of that name: the request is treated as one whose name is
    // taken, and the server chooses another.
    if (requested == kSessionQueueName) requested = {};
    return queue_server_create(requested, created);
}

int32_t queue_set(std::string_view name, std::string* previous) {
    if (name.empty()) return QUEUE_EMPTY_NAME;
    *previous = std::move(current.name);
    current.name.assign(name);
    current.is_session = name == kSessionQueueName;
    return QUEUE_OK;
}

const std::string& queue_get() { return current.name; }

int32_t queue_delete(std::string_view name) { return queue_server_delete(name); }

// ---- SAA queue exports ------------------------------------------------------
//
// They serve the SESSION queue, named "SESSION" in any letter case; creating
// and deleting queues belongs to the RXQUEUE built-in.

TAMRIN_EXPORT APIRET APIENTRY RexxCreateQueue(PSZ) { return RXQUEUE_NOEMEM; }

TAMRIN_EXPORT APIRET APIENTRY RexxDeleteQueue(PSZ) { return RXQUEUE_BADQNAME; }

TAMRIN_EXPORT APIRET APIENTRY RexxQueryQueue(PSZ, PULONG Count) {
    if (!Count) return RXQUEUE_MEMFAIL;
    try {
        EngineLockHold hold;
        int32_t n = queue_count();
        if (n < 0) {
            // The server of the current queue failed (and has reported it).
            *Count = 0;
            return RXQUEUE_NOTREG;
        }
        *Count = ULONG(n);
        return RXQUEUE_OK;
    } catch (...) {
        return RXQUEUE_MEMFAIL;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxAddQueue(PSZ QueueName, PRXSTRING EntryData, ULONG AddFlag) {
    if (!equals_session_ignoring_case(QueueName)) return RXQUEUE_SIZE;
    if (!EntryData || (!EntryData->strptr && EntryData->strlength)) return RXQUEUE_MEMFAIL;
    try {
        EngineLockHold hold;
        session_queue_add({EntryData->strptr ? EntryData->strptr : "", size_t(EntryData->strlength)},
                          AddFlag != RXQUEUE_FIFO);
        return RXQUEUE_OK;
    } catch (...) {
        return RXQUEUE_MEMFAIL;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxPullQueue(PSZ QueueName, PRXSTRING DataBuf) {
    if (!equals_session_ignoring_case(QueueName)) return RXQUEUE_SIZE;
    if (!DataBuf) return RXQUEUE_MEMFAIL;
    try {
        EngineLockHold hold;
        std::string line;
        if (!session_queue_pull(&line)) {
            DataBuf->strlength = 0;
            return RXQUEUE_OK;
        }
        if (!DataBuf->strptr) {
            // No buffer of the caller's: the whole line in storage the caller
            // frees with RexxFreeMemory.
            char* p = static_cast<char*>(std::malloc(line.size() + 1));
            if (!p) return RXQUEUE_MEMFAIL;
            memcpy(p, line.data(), line.size());
            p[line.size()] = '\0';
            DataBuf->strptr = p;
            DataBuf->strlength = line.size();
            return RXQUEUE_OK;
        }
        size_t n = line.size() < DataBuf->strlength ? line.size() : size_t(DataBuf->strlength);
        memcpy(DataBuf->strptr, line.data(), n);
        DataBuf->strlength = n;
        return RXQUEUE_OK;
    } catch (...) {
        return RXQUEUE_MEMFAIL;
    }
}

// ---- macro space --------------------------------------------------------------
//
// There is no macro space: each call does nothing and succeeds.

TAMRIN_EXPORT APIRET APIENTRY RexxAddMacro(PSZ, PSZ, ULONG) { return RXMACRO_OK; }
TAMRIN_EXPORT APIRET APIENTRY RexxDropMacro(PSZ) { return RXMACRO_OK; }
TAMRIN_EXPORT APIRET APIENTRY RexxSaveMacroSpace(ULONG, PSZ*, PSZ) { return RXMACRO_OK; }
TAMRIN_EXPORT APIRET APIENTRY RexxLoadMacroSpace(ULONG, PSZ*, PSZ) { return RXMACRO_OK; }
TAMRIN_EXPORT APIRET APIENTRY RexxQueryMacro(PSZ, PUSHORT) { return RXMACRO_OK; }
TAMRIN_EXPORT APIRET APIENTRY RexxReorderMacro(PSZ, ULONG) { return RXMACRO_OK; }
TAMRIN_EXPORT APIRET APIENTRY RexxClearMacroSpace(VOID) { return RXMACRO_OK; }
