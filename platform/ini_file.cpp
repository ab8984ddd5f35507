// Profile files (see ini_file.h).
//
// A file is held as its lines; a change finds the lines of its section and
// key, edits the list and writes it out again whole. Lines end in LF when
// written; CR LF is accepted when read.
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_io.h"
#include "platform/replace_file.h"

namespace platform {

namespace {

constexpr size_t kReadChunk = 16 * 1024;

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool same_caseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool holds_line_break(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

// The lines of a text, without their line ends.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The section name of a heading line "[name]", or nullopt.
std::optional<std::string_view> heading(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// The key of a key line, or nullopt for comments and other lines.
std::optional<std::string_view> key_of(std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim(t.substr(0, eq));
}

std::string value_of(std::string_view line) {
    std::string_view v = trim(line.substr(line.find('=') + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::string key_line(std::string_view key, std::string_view value) {
    bool quote = !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                                    value.back() == '\t' || (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
    std::string line(key);
    line += '=';
    if (quote) line += '"';
    line += value;
    if (quote) line += '"';
    return line;
}

// Where a section stands: the heading line and one past its last line.
struct SectionSpan {
    size_t begin = 0, end = 0;
    bool found = false;
};

SectionSpan find_section(const std::vector<std::string>& lines, std::string_view section) {
    SectionSpan span;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = heading(lines[i]);
        if (!name) continue;
        if (span.found) {
            span.end = i;
            return span;
        }
        if (same_caseless(*name, section)) {
            span.found = true;
            span.begin = i;
        }
    }
    span.end = lines.size();
    return span;
}

// The line of key inside the span, or npos.
size_t find_key(const std::vector<std::string>& lines, const SectionSpan& span, std::string_view key) {
    for (size_t i = span.begin + 1; i < span.end; ++i) {
        auto k = key_of(lines[i]);
        if (k && same_caseless(*k, key)) return i;
    }
    return std::string::npos;
}

bool read_all(int fd, std::string* text) {
    text->clear();
    char buffer[kReadChunk];
    int64_t n;
    while ((n = file_read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, size_t(n));
    return n == 0;
}

std::optional<std::vector<std::string>> load(const std::string& file) {
    int fd = file_open(file, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string text;
    bool ok = read_all(fd, &text);
    file_close(fd);
    if (!ok) return std::nullopt;
    return split_lines(text);
}

int code_for_errno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return kIniNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kIniAccessDenied;
    default: return kIniWriteFailed;
    }
}

// Runs edit over the file's lines under its lock and writes the result back
// when edit says it changed something.
template <class Edit>
int change(const std::string& file, Edit edit) {
    for (;;) {
        int fd = file_open(file, O_RDWR | O_CREAT, 0600);
        if (fd < 0) return code_for_errno(errno);
        struct FdCloser {
            int fd;
            ~FdCloser() { file_close(fd); }  // closing releases the lock
        } closer{fd};
        while (flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) return kIniWriteFailed;
        // The file may have been replaced while this process waited: then
        // the lock is on the old one, and the change starts again.
        struct stat held, now;
        if (fstat(fd, &held) != 0) return kIniWriteFailed;
        if (stat(file.c_str(), &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev) continue;

        std::string text;
        if (!read_all(fd, &text)) return kIniWriteFailed;
        std::vector<std::string> lines = split_lines(text);
        if (!edit(lines)) return kIniSuccess;

        std::string out_text;
        for (const std::string& line : lines) {
            out_text += line;
            out_text += '\n';
        }
        ReplaceResult result = replace_file(file, held.st_mode, [&](int out) {
            return file_write(out, out_text.data(), out_text.size()) == out_text.size();
        });
        if (result == ReplaceResult::NotCreated) return code_for_errno(errno);
        if (result != ReplaceResult::Done) return kIniWriteFailed;
        return kIniSuccess;
    }
}

}  // namespace

bool ini_valid_section(std::string_view section) {
    return !trim(section).empty() && !holds_line_break(section) && section.find(']') == section.npos;
}

bool ini_valid_key(std::string_view key) {
    std::string_view t = trim(key);
    return !t.empty() && !holds_line_break(key) && key.find('=') == key.npos && t.front() != ';' &&
           t.front() != '[';
}

bool ini_valid_value(std::string_view value) { return !holds_line_break(value); }

std::optional<std::string> ini_read(const std::string& file, std::string_view section, std::string_view key) {
    auto lines = load(file);
    if (!lines) return std::nullopt;
    SectionSpan span = find_section(*lines, trim(section));
    if (!span.found) return std::nullopt;
    size_t at = find_key(*lines, span, trim(key));
    if (at == std::string::npos) return std::nullopt;
    return value_of((*lines)[at]);
}

std::vector<std::string> ini_keys(const std::string& file, std::string_view section) {
    std::vector<std::string> keys;
    auto lines = load(file);
    if (!lines) return keys;
    SectionSpan span = find_section(*lines, trim(section));
    if (!span.found) return keys;
    for (size_t i = span.begin + 1; i < span.end; ++i)
        if (auto k = key_of((*lines)[i])) keys.emplace_back(*k);
    return keys;
}

std::vector<std::string> ini_sections(const std::string& file) {
    std::vector<std::string> sections;
    auto lines = load(file);
    if (!lines) return sections;
    for (const std::string& line : *lines)
        if (auto name = heading(line)) sections.emplace_back(*name);
    return sections;
}

int ini_write(const std::string& file, std::string_view section, std::string_view key, std::string_view value) {
    if (!ini_valid_section(section) || !ini_valid_key(key) || !ini_valid_value(value)) return kIniInvalidText;
    section = trim(section);
    key = trim(key);
    return change(file, [&](std::vector<std::string>& lines) {
        SectionSpan span = find_section(lines, section);
        std::string line = key_line(key, value);
        if (!span.found) {
            if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(line);
            return true;
        }
        size_t at = find_key(lines, span, key);
        if (at != std::string::npos) {
            // An existing key keeps the case it was written with.
            line = key_line(*key_of(lines[at]), value);
            if (lines[at] == line) return false;
            lines[at] = line;
            return true;
        }
        // After the section's last non-blank line.
        size_t insert = span.end;
        while (insert > span.begin + 1 && trim(lines[insert - 1]).empty()) --insert;
        lines.insert(lines.begin() + long(insert), line);
        return true;
    });
}

// Removing from a file that does not exist changes nothing, and makes no file.
static bool file_missing(const std::string& file) {
    struct stat st;
    return stat(file.c_str(), &st) != 0 && errno == ENOENT;
}

int ini_delete_key(const std::string& file, std::string_view section, std::string_view key) {
    if (!ini_valid_section(section) || !ini_valid_key(key)) return kIniInvalidText;
    if (file_missing(file)) return kIniSuccess;
    section = trim(section);
    key = trim(key);
    return change(file, [&](std::vector<std::string>& lines) {
        SectionSpan span = find_section(lines, section);
        if (!span.found) return false;
        size_t at = find_key(lines, span, key);
        if (at == std::string::npos) return false;
        lines.erase(lines.begin() + long(at));
        return true;
    });
}

int ini_delete_section(const std::string& file, std::string_view section) {
    if (!ini_valid_section(section)) return kIniInvalidText;
    if (file_missing(file)) return kIniSuccess;
    section = trim(section);
    return change(file, [&](std::vector<std::string>& lines) {
        SectionSpan span = find_section(lines, section);
        if (!span.found) return false;
        lines.erase(lines.begin() + long(span.begin), lines.begin() + long(span.end));
        return true;
    });
}

}  // namespace platform
