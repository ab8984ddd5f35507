// The key summary beside a hive's database (see settings_summary.h).
//
// The file is text with every string length-prefixed:
//   line 1  the format mark
//   line 2  a checksum (64-bit FNV-1a, hex) of everything after line 2
//   then    the database path, the eight stamp numbers, the key path, whether
//           the key exists and how many values follow, and each value as
//           its type, name and data.
// Anything that does not parse whole, or whose checksum, path, stamp or key
// differ, is stale.
#include "platform/settings_summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Saves one key's values as checksummed text and gives them back while the hive's files are
// unchanged. Reading runs from a stamp through read_whole, the mark, the checksum and the Reader,
// and fills the caller's summary only when everything fits. Refreshing stamps the hive, reads the
// key through the store, stamps again and then passes through body_of to write_summary. body_of
// and read_key_summary must keep the same fields in the same order, and both sides must pass
// stamps through comparable, or saved summaries stop matching.
constexpr char kFormatMark[] = "tamrin settings summary 1\n";
// Comes to 20480 bytes; read_whole refuses a larger file before it sizes its buffer.
constexpr size_t kMaxSummaryFileBytes = kMaxSummaryBytes + 4096;  // values and the framing

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool same_caseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    return true;
}

// The bytes must be unsigned: a sign-extended byte from 0x80 up would flip the high bits of h as
// well and give another sum.
uint64_t checksum(std::string_view text) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The stamp as the summary compares it: an empty log holds no writes (the
// first connection makes it, the last one removes it), so it counts as none.
HiveStamp comparable(HiveStamp stamp) {
    // parts[1][1] is the log's size. An empty log still has an inode and times of its own, so all
    // four numbers are cleared, not just compared as they are.
    if (stamp.parts[1][1] == 0)
        for (int64_t& part : stamp.parts[1]) part = 0;
    return stamp;
}

// Writes "abc" as "3:abc". Since the length says where the text ends, names and data may hold
// newlines, colons or NUL bytes without escaping.
void put_text(std::string* out, std::string_view text) {
    *out += std::to_string(text.size());
    *out += ':';
    out->append(text);
}

void put_number(std::string* out, int64_t n, char after) {
    *out += std::to_string(n);
    *out += after;
}

// A cursor over the file's text; any misfit makes ok false for good.
struct Reader {
    // Views the caller's buffer, as do the texts handed out, so that buffer must outlive them.
    std::string_view rest;
    bool ok = true;

    bool number(int64_t* n, char after) {
        if (!ok) return false;
        size_t i = 0;
        bool negative = i < rest.size() && rest[i] == '-';
        if (negative) ++i;
        size_t first = i;
        uint64_t v = 0;
        // Nineteen digits at most keep v below 2^64, so it cannot overflow. A twentieth digit is
        // left standing where the separator should be and fails the next check.
        for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i - first < 19; ++i)
            v = v * 10 + uint64_t(rest[i] - '0');
        if (i == first || i >= rest.size() || rest[i] != after) return ok = false;
        *n = int64_t(negative ? 0 - v : v);  // modular: a misfit only fails to match
        rest.remove_prefix(i + 1);
        return true;
    }
    bool text(std::string_view* out) {
        int64_t length;
        // number must succeed before length is looked at, as it is unset otherwise, and the sign
        // is tested before the cast would turn a negative length into a huge one.
        if (!number(&length, ':') || length < 0 || uint64_t(length) > rest.size()) return ok = false;
        *out = rest.substr(0, size_t(length));
        rest.remove_prefix(size_t(length));
        return true;
    }
    bool literal(char c) {
        if (!ok || rest.empty() || rest[0] != c) return ok = false;
        rest.remove_prefix(1);
        return true;
    }
};

std::string body_of(const HiveStamp& stamp, std::string_view key_path, const KeySummary& summary) {
    std::string body;
    put_text(&body, stamp.file);
    body += '\n';
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) put_number(&body, stamp.parts[i][k], i == 1 && k == 3 ? '\n' : ' ');
    put_text(&body, key_path);
    body += '\n';
    put_number(&body, summary.key_exists ? 1 : 0, ' ');
    put_number(&body, int64_t(summary.values.size()), '\n');
    // A value of type 1 named "ab" with data "xyz" becomes "1 2:ab3:xyz" and a newline.
    for (const auto& [name, value] : summary.values) {
        put_number(&body, value.type, ' ');
        put_text(&body, name);
        put_text(&body, value.data);
        body += '\n';
    }
    return body;
}

bool read_whole(const std::string& file, std::string* out) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    // Checked on the open descriptor, so the answer belongs to the very file that is read below.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxSummaryFileBytes;
    if (ok) {
        out->resize(size_t(st.st_size));
        size_t done = 0;
        while (ok && done < out->size()) {
            ssize_t n = read(fd, out->data() + done, out->size() - done);
            if (n < 0 && errno == EINTR) continue;
            // Zero here means the file ended before the size fstat gave, so the text is incomplete
            // and refused.
            if (n <= 0) ok = false;
            else done += size_t(n);
        }
    }
    close(fd);
    return ok;
}

// Replaces the summary file whole; a failure leaves the old one (stale by
// its stamp) or none.
void write_summary(const std::string& file, const std::string& text) {
    // The process id keeps two processes from writing into one temporary file, and staying in the
    // same directory lets rename replace the target in one step.
    std::string temporary = file + "." + std::to_string(getpid()) + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    // close may report a write error that came late, so it has to be checked before the rename.
    if (close(fd) != 0) ok = false;
    if (!ok || rename(temporary.c_str(), file.c_str()) != 0) unlink(temporary.c_str());
}

// The summary file beside a hive's database file.
std::string summary_beside(const std::string& database) {
    constexpr std::string_view kDatabaseSuffix = ".db";
    std::string_view base = database;
    // "HKEY_USERS.db" gives "HKEY_USERS.summary"; a name without the suffix just gets ".summary"
    // added.
    if (base.size() >= kDatabaseSuffix.size() && base.substr(base.size() - kDatabaseSuffix.size()) == kDatabaseSuffix)
        base.remove_suffix(kDatabaseSuffix.size());
    return std::string(base) + ".summary";
}

}  // namespace

// The pointer leads into values and holds only until that vector is changed or destroyed.
const SettingsValue* KeySummary::find(std::string_view name) const {
    for (const auto& [own, value] : values)
        if (same_caseless(own, name)) return &value;
    return nullptr;
}

std::string summary_file(Hive hive) { return summary_beside(settings_directory() + "/" + hive_name(hive) + ".db"); }

bool read_key_summary(Hive hive, std::string_view key_path, KeySummary* out) {
    return read_key_summary(hive_stamp(hive), key_path, out);
}

bool read_key_summary(const HiveStamp& stamp, std::string_view key_path, KeySummary* out) {
    HiveStamp now = comparable(stamp);
    if (now.parts[0][0] == 0) return false;  // no database: nothing to summarise
    std::string text;
    if (!read_whole(summary_beside(now.file), &text)) return false;
    std::string_view view = text;
    // Leaves out the terminating NUL, which is not in the file.
    const size_t mark = sizeof kFormatMark - 1;
    if (view.substr(0, mark) != kFormatMark) return false;
    view.remove_prefix(mark);
    size_t line = view.find('\n');
    if (line != 16) return false;
    uint64_t sum = 0;
    // Takes lowercase digits only, as refresh_key_summary prints them; each one shifts the sum by
    // four bits, so a final "1f" after zeros gives 31.
    for (size_t i = 0; i < 16; ++i) {
        char c = view[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        sum = sum << 4 | uint64_t(digit);
    }
    view.remove_prefix(17);
    if (checksum(view) != sum) return false;

    Reader r{view};
    std::string_view file, key;
    HiveStamp written;
    // Results can go unchecked up to the test of r.ok, because one failure makes all later reads
    // fail too.
    r.text(&file);
    r.literal('\n');
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) r.number(&written.parts[i][k], i == 1 && k == 3 ? '\n' : ' ');
    r.text(&key);
    r.literal('\n');
    // The key path is compared byte for byte, so the same key spelt in another case counts as
    // stale.
    if (!r.ok || file != now.file || key != key_path) return false;
    written.file = std::string(file);
    if (!(written == now)) return false;
    int64_t exists = 0, count = 0;
    r.number(&exists, ' ');
    r.number(&count, '\n');
    if (!r.ok || count < 0 || uint64_t(count) > r.rest.size()) return false;  // each value takes bytes
    KeySummary summary;
    summary.key_exists = exists != 0;
    for (int64_t i = 0; i < count; ++i) {
        int64_t type = 0;
        std::string_view name, data;
        r.number(&type, ' ');
        r.text(&name);
        r.text(&data);
        r.literal('\n');
        // The range is checked before the type is narrowed to 32 bits, where a larger number would
        // turn into a different type.
        if (!r.ok || type < 0 || type > int64_t(UINT32_MAX)) return false;
        summary.values.push_back({std::string(name), SettingsValue{uint32_t(type), std::string(data)}});
    }
    if (!r.rest.empty()) return false;
    *out = std::move(summary);
    return true;
}

int refresh_key_summary(Hive hive, std::string_view key_path, KeySummary* out) {
    *out = KeySummary();
    // Must come before the key is opened: a stamp taken after the read could cover a write whose
    // values were not seen.
    HiveStamp before = comparable(hive_stamp(hive));
    SettingsKey key;
    int rc = open_key(hive, key_path, &key);
    // A missing key is not an error and goes on to the writing step, so its absence can be
    // answered from the summary as well.
    if (rc == kErrorFileNotFound) {
        out->key_exists = false;
    } else if (rc != kErrorSuccess) {
        return rc;
    } else {
        out->key_exists = true;
        for (uint32_t index = 0;; ++index) {
            std::string name;
            SettingsValue value;
            rc = enum_value(key, index, &name, &value);
            if (rc == kErrorNoMoreItems) break;
            if (rc != kErrorSuccess) return rc;
            out->values.push_back({std::move(name), std::move(value)});
        }
    }
    // From here on the caller's values are complete, so each early return only skips the saving.
    if (!before.settled || before.parts[0][0] == 0) return kErrorSuccess;
    size_t bytes = 0;
    for (const auto& [name, value] : out->values) bytes += name.size() + value.data.size();
    if (bytes > kMaxSummaryBytes) return kErrorSuccess;
    if (!(comparable(hive_stamp(hive)) == before)) return kErrorSuccess;  // written meanwhile
    std::string body = body_of(before, key_path, *out);
    char sum[17];
    // Padding with zeros gives exactly the 16 digits the reader insists on, and the buffer's 17th
    // byte holds the NUL.
    std::snprintf(sum, sizeof sum, "%016" PRIx64, checksum(body));
    write_summary(summary_beside(before.file), kFormatMark + std::string(sum) + "\n" + body);
    return kErrorSuccess;
}

}  // namespace platform
