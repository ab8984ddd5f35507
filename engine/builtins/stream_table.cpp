// The stream table and the transfers of one stream: buffered reads, direct
// writes.
//
// Files are read and written at explicit offsets (pread, pwrite), so the read
// and write positions of a stream never disturb each other and a direction
// switch needs no seek. Devices have no offsets and are read and written in
// order. The console entry first offers each transfer to the run's I/O exit
// (exits.h); what the exit declines writes through the console module, and
// reads either the shared buffer of standard input or, with a console window
// bound, whole lines from the window. A read of standard input is a transfer
// on its shared buffer, lent to the entry for the transfer's length.
#include "engine/builtins/stream_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/api/console.h"
#include "engine/api/console_binding.h"
#include "engine/api/exits.h"
#include "engine/api/standard_input.h"
#include "engine/api/task.h"
#include "engine/builtins/ascii_case.h"
#include "engine/compiler/errors.h"
#include "platform/file_io.h"

namespace {

struct StreamTable {
    StreamEntry slots[kStreamSlots];
    StreamEntry console;
    int last_found = -1;   // slot of the last name found: most calls repeat it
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
    e->standard_output = false;
    e->standard_input = false;
    e->error = 0;
    e->read_end = 0;
    e->write_position = 0;
    e->size = 0;
    std::vector<char>().swap(e->buffer);
    e->cursor = 0;
    e->left = 0;
    e->owner_thread = 0;
    e->owner_run = nullptr;
}

StreamTable& table() {
    // Never destroyed: a stream may still be written during process exit,
    // after static destructors have run.
    static StreamTable* t = [] {
        auto* made = new StreamTable;
        for (StreamEntry& e : made->slots) reset_entry(&e);
        reset_entry(&made->console);
        made->console.name = "CON";
        made->console.console = true;
        made->console.device = true;
        made->console.writable = true;
        return made;
    }();
    return *t;
}

bool reads_standard_input(const StreamEntry* e) {
    return e->standard_input || (e->console && !console_library_bound());
}

// The buffer of standard input in place of the entry's own for one
// transfer: the entry's buffer fields are the shared ones until it ends.
class StandardInputLoan {
public:
    explicit StandardInputLoan(StreamEntry* e) {
        if (!reads_standard_input(e)) return;
        hold_.emplace();
        entry_ = e;
        StandardInputBuffer& in = hold_->buffer();
        if (in.bytes.empty()) in.bytes.resize(kStandardInputBufferBytes);
        e->buffer.swap(in.bytes);
        e->cursor = in.cursor;
        e->left = in.left;
        e->buffer_state = in.state;
    }
    ~StandardInputLoan() {
        if (!entry_) return;
        StandardInputBuffer& in = hold_->buffer();
        in.bytes.swap(entry_->buffer);
        in.cursor = entry_->cursor;
        in.left = entry_->left;
        in.state = entry_->buffer_state;
        entry_->cursor = 0;
        entry_->left = 0;
    }
    StandardInputLoan(const StandardInputLoan&) = delete;
    StandardInputLoan& operator=(const StandardInputLoan&) = delete;

private:
    StreamEntry* entry_ = nullptr;
    std::optional<StandardInputHold> hold_;
};

// A stream that is only written never has a read buffer, and a file gets
// one no bigger than what is left of it to read (in whole pages): a small
// run reading a small file touches no more memory than that file needs. A
// buffer made for a short file grows when the file has grown since.
void size_read_buffer(StreamEntry* e) {
    size_t want = kStreamBufferBytes;
    if (!e->device) {
        int64_t rest = std::max<int64_t>(stream_size(e) - e->read_end, 0) + int64_t(e->left) + 1;
        int64_t pages = (rest + kSmallestStreamBuffer - 1) / kSmallestStreamBuffer;
        want = size_t(std::min<int64_t>(pages * kSmallestStreamBuffer, kStreamBufferBytes));
    }
    if (want > e->buffer.size()) e->buffer.resize(want);
}

// Loads more bytes behind the unread ones. Returns the number added, or the
// remembered BufferState once a fill met the end or failed.
int refill(StreamEntry* e) {
    if (e->buffer_state != BUFFER_OK) return e->buffer_state;
    if (e->cursor > 0) {
        if (e->left) std::memmove(e->buffer.data(), e->buffer.data() + e->cursor, e->left);
        e->cursor = 0;
    }
    if (reads_standard_input(e)) {  // the buffer is on loan
        int64_t n = standard_input_read(e->buffer.data() + e->left, e->buffer.size() - e->left);
        if (n < 0) {
            e->error = errno;
            return e->buffer_state = BUFFER_FAILED;
        }
        if (n == 0) return e->buffer_state = BUFFER_END;
        e->left += uint32_t(n);
        return int(n);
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
    if (e->buffer.size() < kStreamBufferBytes) size_read_buffer(e);
    size_t room = e->buffer.size() - e->left;
    int64_t n = platform::file_read(e->fd, e->buffer.data() + e->left, room, e->device ? -1 : e->read_end);
    if (n < 0) {
        e->error = errno;
        return e->buffer_state = BUFFER_FAILED;
    }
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

// Whether fd is open on the same file as the standard descriptor.
bool is_same_file(int fd, int standard) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::fstat(standard, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

bool is_standard_output(int fd) { return is_same_file(fd, STDOUT_FILENO); }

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
    if (writable && is_standard_output(fd)) {
        // A second description of the same file would write at offsets of
        // its own, over what the console writes.
        e->standard_output = true;
        e->device = true;
    }
    // A pipe or terminal gives each byte to one reader only: a description
    // of its own would take input the console was due. A file read under its
    // name keeps positions of its own and takes nothing from anyone.
    e->standard_input = info.kind != platform::FileKind::Regular && is_same_file(fd, STDIN_FILENO);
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
    // close(2) may report a failure of data the system had taken (a file
    // system that writes back late); the descriptor is gone either way.
    bool ok = ::close(e->fd) == 0 || errno == EINTR;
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

void stream_begin_read(StreamEntry* e) { e->last_op = STREAM_READING; }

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

void stream_set_write_position(StreamEntry* e, int64_t position) { e->write_position = position; }

void stream_seek(StreamEntry* e, int64_t target) {
    e->cursor = 0;
    e->left = 0;
    e->buffer_state = BUFFER_OK;
    e->read_end = target;
    e->write_position = target;
}

int64_t stream_size(StreamEntry* e) {
    if (e->device) return 0;
    platform::FileInfo info;
    int64_t known = platform::file_info(e->fd, &info) ? info.size : e->size;
    e->size = std::max(known, e->write_position);
    return e->size;
}

int stream_peek(StreamEntry* e) {
    StandardInputLoan loan(e);
    if (e->left == 0) {
        int r = refill(e);
        if (r < 0) return r;
    }
    return static_cast<unsigned char>(e->buffer[e->cursor]);
}

LineOutcome stream_read_line(StreamEntry* e, std::string* line) {
    line->clear();
    if (e->console && exit_stream_line_in(line)) return LINE_READ;
    StandardInputLoan loan(e);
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
    StandardInputLoan loan(e);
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

namespace {

// What a write that took `done` of `wanted` bytes leaves behind: the position
// and size moved by what arrived, and on a shortfall the state ERROR with the
// system's reason.
void account_write(StreamEntry* e, size_t done, size_t wanted) {
    if (!e->device) {
        e->write_position += int64_t(done);
        e->size = std::max(e->size, e->write_position);
    }
    if (done < wanted) {
        e->error = errno ? errno : EIO;
        e->state = STREAM_ERROR;
    }
}

}  // namespace

size_t stream_write(StreamEntry* e, const char* text, size_t length) {
    if (!e->writable) {
        e->error = EBADF;
        e->state = STREAM_ERROR;
        return length;
    }
    if (length == 0) return 0;
    if (e->console && exit_stream_chars_out({text, length})) return 0;
    if (e->console || e->standard_output) return console_write(text, int32_t(length), 0) ? 0 : length;
    console_flush();  // SAY output said before this write is out before it
    errno = 0;
    size_t done = platform::file_write(e->fd, text, length, e->device ? -1 : e->write_position);
    account_write(e, done, length);
    return length - done;
}

bool stream_write_line(StreamEntry* e, const char* text, size_t length) {
    if (e->console && exit_stream_line_out({text, length})) return true;
    if (e->console || e->standard_output)
        return console_write(text, int32_t(length), 0) && console_write("\n", 1, 0);
    if (!e->writable) {
        e->error = EBADF;
        e->state = STREAM_ERROR;
        return false;
    }
    console_flush();
    // One call for the text and its line end: a reader at the other end of a
    // FIFO sees whole lines, and a file never holds a line without its end
    // unless the system refused the rest.
    errno = 0;
    size_t done = platform::file_write_line_at(e->fd, text, length, e->device ? -1 : e->write_position);
    account_write(e, done, length + 1);
    return done == length + 1;
}

bool stream_interactive(const StreamEntry* e) {
    return (e->console || e->standard_input) && isatty(STDIN_FILENO) == 1;
}

bool stream_input_waiting(StreamEntry* e) {
    if (reads_standard_input(e)) return standard_input_waiting();
    if (e->left > 0) return true;
    return e->buffer_state == BUFFER_OK && platform::file_input_waiting(STDIN_FILENO);
}

int64_t stream_chars_left(StreamEntry* e) {
    if (reads_standard_input(e)) return standard_input_chars_left();
    if (e->device) return -1;
    return stream_size(e) - stream_read_position(e);
}

bool stream_read_console_line(std::string* line) {
    StreamEntry* c = stream_console();
    stream_begin_read(c);
    LineOutcome r = stream_read_line(c, line);
    c->state = r == LINE_READ ? STREAM_READY : r == LINE_END ? STREAM_NOTREADY : STREAM_ERROR;
    return r == LINE_READ;
}
