// The stream table and the buffered transfers of one stream.
//
// Files are read and written at explicit offsets (pread, pwrite), so the read
// and write positions of a stream never disturb each other and a direction
// switch needs no seek. Devices have no offsets and are read and written in
// order. The console entry first offers each transfer to the run's I/O exit
// (exits.h); what the exit declines reads whole lines from the console with
// the engine lock given up, or writes through the console module.
#include "engine/builtins/stream_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/api/console.h"
#include "engine/api/exits.h"
#include "engine/api/task.h"
#include "engine/builtins/ascii_case.h"
#include "engine/compiler/errors.h"
#include "platform/file_io.h"

namespace {

struct StreamTable {
    StreamEntry slots[kStreamSlots];
    StreamEntry console;
    int last_found = -1;   // slot of the last name found: most calls repeat it
    int dirty = 0;         // streams holding written bytes not yet in their file
};

void reset_entry(StreamEntry* e) {
    e->name.clear();
    e->last_op = STREAM_READING;
    e->state = STREAM_READY;
    e->buffer_state = BUFFER_OK;
    e->fd = -1;
    e->console = false;
    e->device = false;
    e->writable = false;
    e->write_failed = false;
    e->read_end = 0;
    e->write_position = 0;
    e->size = 0;
    std::vector<char>().swap(e->buffer);
    e->cursor = 0;
    e->left = 0;
    std::vector<char>().swap(e->pending);
    e->owner_thread = 0;
    e->owner_run = nullptr;
}

StreamTable& table() {
    // Never destroyed: output still buffered when the process exits is
    // written by the exit handler, after static destructors may have run.
    static StreamTable* t = [] {
        auto* made = new StreamTable;
        for (StreamEntry& e : made->slots) reset_entry(&e);
        reset_entry(&made->console);
        made->console.name = "CON";
        made->console.console = true;
        made->console.device = true;
        made->console.writable = true;
        std::atexit([] { stream_flush_all(); });
        return made;
    }();
    return *t;
}

// Writes the stream's buffered bytes to its file. A failure is remembered so
// that the next write or close of the stream reports it.
bool flush_entry(StreamEntry* e) {
    if (e->pending.empty()) return true;
    size_t n = e->pending.size();
    int64_t at = e->write_position - int64_t(n);
    size_t done = platform::file_write(e->fd, e->pending.data(), n, at);
    e->pending.clear();
    --table().dirty;
    if (done < n) {
        e->write_position = at + int64_t(done);
        e->state = STREAM_ERROR;
        e->write_failed = true;
        return false;
    }
    return true;
}

// Loads more bytes behind the unread ones. Returns the number added, or the
// remembered BufferState once a fill met the end or failed.
int refill(StreamEntry* e) {
    if (e->buffer_state != BUFFER_OK) return e->buffer_state;
    StreamTable& t = table();
    // Written bytes of any stream are in their files before anything is read,
    // so a second stream on the same file reads what the first one wrote.
    if (t.dirty > 0) stream_flush_all();
    if (e->cursor > 0) {
        if (e->left) std::memmove(e->buffer.data(), e->buffer.data() + e->cursor, e->left);
        e->cursor = 0;
    }
    if (e->console) {
        std::string line;
        bool got;
        {
            platform::CallOutGuard out(engine_lock());
            got = console_read_line(&line);
        }
        if (!got) return e->buffer_state = BUFFER_END;
        line += '\n';
        e->buffer.resize(std::max<size_t>(e->buffer.size(), e->left + line.size()));
        std::memcpy(e->buffer.data() + e->left, line.data(), line.size());
        e->left += uint32_t(line.size());
        return int(line.size());
    }
    size_t room = e->buffer.size() - e->left;
    int64_t n = platform::file_read(e->fd, e->buffer.data() + e->left, room, e->device ? -1 : e->read_end);
    if (n < 0) return e->buffer_state = BUFFER_FAILED;
    if (n == 0) return e->buffer_state = BUFFER_END;
    e->left += uint32_t(n);
    e->read_end += n;
    return int(n);
}

// Makes at least `want` bytes unread when the data has them; false when fewer remain.
bool ensure_unread(StreamEntry* e, uint32_t want) {
    while (e->left < want)
        if (refill(e) <= 0) return false;
    return true;
}

void consume(StreamEntry* e, uint32_t n) {
    e->cursor += n;
    e->left -= n;
}

int open_descriptor(std::string_view name, StreamOpen how, bool* writable) {
    platform::FileInfo info;
    bool fifo = platform::file_info(name, &info) && info.kind == platform::FileKind::Device &&
                S_ISFIFO(info.mode);
    bool reading = how == StreamOpen::ForRead || how == StreamOpen::ReadOnly;
    int fd;
    if (fifo) {
        // A FIFO opened for both directions would never see its end of data:
        // take only the direction the first use asks for.
        fd = platform::file_open(name, reading ? O_RDONLY : O_WRONLY);
        *writable = !reading;
        return fd;
    }
    *writable = false;
    if (how == StreamOpen::ReadOnly) return platform::file_open(name, O_RDONLY);
    fd = platform::file_open(name, O_RDWR);
    if (fd < 0 && !reading && errno != EISDIR) fd = platform::file_open(name, O_RDWR | O_CREAT);
    if (fd >= 0) {
        *writable = true;
        return fd;
    }
    return platform::file_open(name, O_RDONLY);
}

}  // namespace

bool stream_is_console_name(std::string_view name) {
    return name.empty() || abbreviates(name, "CON");
}

StreamEntry* stream_console() { return &table().console; }

StreamEntry* stream_find(std::string_view name) {
    if (stream_is_console_name(name)) return stream_console();
    StreamTable& t = table();
    if (t.last_found >= 0 && t.slots[t.last_found].name == name) return &t.slots[t.last_found];
    for (int i = 0; i < kStreamSlots; ++i)
        if (!t.slots[i].name.empty() && t.slots[i].name == name) {
            t.last_found = i;
            return &t.slots[i];
        }
    return nullptr;
}

StreamEntry* stream_open(std::string_view name, StreamOpen how) {
    if (stream_is_console_name(name)) return stream_console();
    StreamTable& t = table();
    StreamEntry* e = nullptr;
    for (StreamEntry& slot : t.slots)
        if (slot.name.empty()) {
            e = &slot;
            break;
        }
    if (!e) raise_error(1);

    bool writable = false;
    int fd = open_descriptor(name, how, &writable);
    if (fd < 0) return nullptr;
    platform::FileInfo info;
    if (!platform::file_info(fd, &info) || info.kind == platform::FileKind::Directory) {
        platform::file_close(fd);
        errno = EISDIR;
        return nullptr;
    }
    reset_entry(e);
    e->name.assign(name);
    e->fd = fd;
    e->writable = writable;
    e->device = info.kind != platform::FileKind::Regular;
    e->buffer.resize(kStreamBufferBytes);
    e->owner_thread = task_thread_id();
    e->owner_run = current_task;
    if (!e->device) {
        e->size = info.size;
        e->write_position = info.size;
        // Appended data replaces a closing Ctrl-Z.
        char last;
        if (info.size > 0 && platform::file_read(fd, &last, 1, info.size - 1) == 1 && last == kEndOfText)
            e->write_position = info.size - 1;
    }
    t.last_found = int(e - t.slots);
    return e;
}

StreamEntry* stream_get(std::string_view name, StreamOpen how) {
    StreamEntry* e = stream_find(name);
    return e ? e : stream_open(name, how);
}

bool stream_close_entry(StreamEntry* e) {
    if (!e || e->console || e->name.empty()) return true;
    if (e->owner_thread != task_thread_id()) return true;
    bool ok = flush_entry(e) && !e->write_failed;
    platform::file_close(e->fd);
    reset_entry(e);
    return ok;
}

void stream_close_named(std::string_view name) {
    if (stream_is_console_name(name)) return;
    if (StreamEntry* e = stream_find(name)) stream_close_entry(e);
}

void stream_close_all() {
    uint32_t me = task_thread_id();
    for (StreamEntry& e : table().slots)
        if (!e.name.empty() && e.owner_thread == me && (!current_task || e.owner_run == current_task))
            stream_close_entry(&e);
}

void stream_flush_all() {
    StreamTable& t = table();
    if (t.dirty == 0) return;
    for (StreamEntry& e : t.slots)
        if (!e.pending.empty()) flush_entry(&e);
}

bool stream_begin_read(StreamEntry* e) {
    if (e->last_op == STREAM_WRITING) {
        e->last_op = STREAM_READING;
        if (!flush_entry(e)) return false;
    }
    e->last_op = STREAM_READING;
    return true;
}

void stream_begin_write(StreamEntry* e) {
    if (e->last_op == STREAM_READING && !e->device) {
        // The buffered input may be about to change under it.
        e->read_end -= e->left;
        e->cursor = 0;
        e->left = 0;
        e->buffer_state = BUFFER_OK;
    }
    e->last_op = STREAM_WRITING;
}

int64_t stream_read_position(const StreamEntry* e) { return e->read_end - int64_t(e->left); }

void stream_set_read_position(StreamEntry* e, int64_t position) {
    e->cursor = 0;
    e->left = 0;
    e->buffer_state = BUFFER_OK;
    e->read_end = position;
}

bool stream_set_write_position(StreamEntry* e, int64_t position) {
    bool ok = flush_entry(e);
    e->write_position = position;
    return ok;
}

bool stream_seek(StreamEntry* e, int64_t target) {
    bool ok = flush_entry(e);
    e->cursor = 0;
    e->left = 0;
    e->buffer_state = BUFFER_OK;
    e->read_end = target;
    e->write_position = target;
    return ok;
}

int64_t stream_size(StreamEntry* e) {
    if (e->device) return 0;
    platform::FileInfo info;
    int64_t known = platform::file_info(e->fd, &info) ? info.size : e->size;
    e->size = std::max(known, e->write_position);
    return e->size;
}

int stream_peek(StreamEntry* e) {
    if (e->left == 0) {
        int r = refill(e);
        if (r < 0) return r;
    }
    return static_cast<unsigned char>(e->buffer[e->cursor]);
}

LineOutcome stream_read_line(StreamEntry* e, std::string* line) {
    line->clear();
    if (e->console && exit_stream_line_in(line)) return LINE_READ;
    bool any = false;  // a character or a line end was taken
    for (;;) {
        if (e->left == 0) {
            int r = refill(e);
            if (r == BUFFER_FAILED) return LINE_FAILED;
            if (r < 0) return any ? LINE_READ : LINE_END;
        }
        const char* p = e->buffer.data() + e->cursor;
        uint32_t scan = std::min<uint32_t>(e->left, kLinePieceChars - uint32_t(line->size()));
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', scan));
        uint32_t upto = lf ? uint32_t(lf - p) : scan;
        const char* eot = static_cast<const char*>(std::memchr(p, kEndOfText, upto));
        if (eot) {
            uint32_t n = uint32_t(eot - p);
            line->append(p, n);
            consume(e, n);  // the Ctrl-Z stays for every later read
            return any || n ? LINE_READ : LINE_END;
        }
        if (lf) {
            line->append(p, upto);
            consume(e, upto + 1);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return LINE_READ;
        }
        line->append(p, scan);
        consume(e, scan);
        any = any || scan > 0;
        if (line->size() < kLinePieceChars) continue;
        // A full piece: a line end right behind it still belongs to this line.
        if (ensure_unread(e, 1) && e->buffer[e->cursor] == '\n') {
            consume(e, 1);
            if (line->back() == '\r') line->pop_back();
        } else if (ensure_unread(e, 2) && e->buffer[e->cursor] == '\r' && e->buffer[e->cursor + 1] == '\n') {
            consume(e, 2);
        }
        return LINE_READ;
    }
}

BufferState stream_read_chars(StreamEntry* e, uint64_t count, std::string* out) {
    out->clear();
    if (e->console && exit_stream_chars_in(count, out)) return BUFFER_OK;
    if (!e->device && count > kStreamBufferBytes) {
        // Room for what the file holds, not for what was asked.
        int64_t rest = stream_size(e) - stream_read_position(e);
        out->reserve(size_t(std::clamp<int64_t>(rest, 0, int64_t(std::min<uint64_t>(count, kMaxTextLength)))));
    }
    while (out->size() < count) {
        if (e->left == 0) {
            int r = refill(e);
            if (r < 0) return BufferState(r);
        }
        uint32_t take = uint32_t(std::min<uint64_t>(e->left, count - out->size()));
        out->append(e->buffer.data() + e->cursor, take);
        consume(e, take);
    }
    return BUFFER_OK;
}

size_t stream_write(StreamEntry* e, const char* text, size_t length) {
    if (e->write_failed) {
        e->write_failed = false;
        e->state = STREAM_ERROR;
        return length;
    }
    if (!e->writable) {
        e->state = STREAM_ERROR;
        return length;
    }
    if (length == 0) return 0;
    if (e->console) {
        if (exit_stream_chars_out({text, length})) return 0;
        return console_write(text, int32_t(length), 0) ? 0 : length;
    }
    if (e->device) {
        size_t done = platform::file_write(e->fd, text, length);
        if (done < length) e->state = STREAM_ERROR;
        return length - done;
    }
    StreamTable& t = table();
    if (e->pending.size() + length > kStreamBufferBytes) {
        if (!flush_entry(e)) {
            e->write_failed = false;
            return length;
        }
        if (length >= kStreamBufferBytes) {
            size_t done = platform::file_write(e->fd, text, length, e->write_position);
            e->write_position += int64_t(done);
            e->size = std::max(e->size, e->write_position);
            if (done < length) e->state = STREAM_ERROR;
            return length - done;
        }
    }
    if (e->pending.empty()) {
        if (e->pending.capacity() == 0) e->pending.reserve(kStreamBufferBytes);
        ++t.dirty;
    }
    e->pending.insert(e->pending.end(), text, text + length);
    e->write_position += int64_t(length);
    e->size = std::max(e->size, e->write_position);
    return 0;
}

bool stream_write_line(StreamEntry* e, const char* text, size_t length) {
    if (e->console) {
        if (exit_stream_line_out({text, length})) return true;
        return console_write(text, int32_t(length), 0) && console_write("\n", 1, 0);
    }
    if (e->device && !e->console && e->writable && !e->write_failed) {
        // One write, so a reader at the other end of a FIFO sees whole lines.
        std::string line;
        line.reserve(length + 1);
        line.append(text, length);
        line += '\n';
        return stream_write(e, line.data(), line.size()) == 0;
    }
    if (stream_write(e, text, length) != 0) return false;
    return stream_write(e, "\n", 1) == 0;
}

bool stream_console_interactive() { return isatty(STDIN_FILENO) == 1; }

bool stream_console_input_waiting() {
    StreamEntry* c = stream_console();
    if (c->left > 0) return true;
    return c->buffer_state == BUFFER_OK && platform::file_input_waiting(STDIN_FILENO);
}

bool stream_read_console_line(std::string* line) {
    StreamEntry* c = stream_console();
    stream_begin_read(c);
    LineOutcome r = stream_read_line(c, line);
    c->state = r == LINE_READ ? STREAM_READY : r == LINE_END ? STREAM_NOTREADY : STREAM_ERROR;
    return r == LINE_READ;
}
