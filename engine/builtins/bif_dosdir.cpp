// DOSDIR, DOSDIRPOS and DOSDIRCLOSE: directory searches, one entry per call.
//
// A search is a sorted list of the names that matched, taken when it starts,
// kept in an engine-owned table. Programs see a search only as a 4-character
// token (the hexadecimal digits of its id), so a stale or made-up token finds
// nothing instead of reaching the system. One search at a time is current:
// DOSDIR continues it, and a new DOSDIR search closes it unless DOSDIRPOS has
// handed it out as a token. Searches still open when their run ends are
// closed then.
//
// Patterns use "*" and "?" only, matched case-sensitively as file names are;
// "*.*" matches every name, with or without a period.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engine/api/task.h"
#include "engine/builtins/ascii_case.h"
#include "engine/builtins/bif_system.h"
#include "engine/compiler/errors.h"
#include "platform/directory.h"
#include "platform/file_io.h"

namespace {

constexpr int kSearchSlots = 64;
constexpr size_t kTokenChars = 4;
constexpr const char* kDefaultFormat = "NSDTA";

// Attribute bits, in the order the A item lists their letters.
enum : uint8_t {
    ATTR_READONLY = 1,
    ATTR_HIDDEN = 2,
    ATTR_SYSTEM = 4,
    ATTR_DIRECTORY = 8,
    ATTR_ARCHIVE = 16,
};
constexpr char kAttributeLetters[] = "RHSDA";

struct DirSearch {
    uint16_t id = 0;  // 0: a free slot
    std::string directory;  // put before each name to reach it: "" or ending in "/"
    std::vector<std::string> names;
    size_t next = 0;
    uint32_t owner_thread = 0;
    const void* owner_run = nullptr;
};

struct SearchTable {
    DirSearch slots[kSearchSlots];
    int current = -1;          // slot of the current search
    bool owned_by_dosdir = false;  // a new DOSDIR search closes the current one
    uint16_t last_id = 0;
};

SearchTable& searches() {
    static auto* t = new SearchTable;
    return *t;
}

void close_search(int slot) {
    SearchTable& t = searches();
    DirSearch& s = t.slots[slot];
    s.id = 0;
    s.directory.clear();
    std::vector<std::string>().swap(s.names);
    if (t.current == slot) t.current = -1;
}

int find_search(std::string_view token) {
    if (token.size() != kTokenChars) return -1;
    unsigned id = 0;
    for (char c : token) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return -1;
        id = id * 16 + unsigned(d);
    }
    SearchTable& t = searches();
    for (int i = 0; i < kSearchSlots; ++i)
        if (id != 0 && t.slots[i].id == id) return i;
    return -1;
}

// "*" any run of characters, "?" any one character.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Starts a search for spec; -1 when the table is full.
int start_search(std::string_view spec) {
    SearchTable& t = searches();
    int slot = -1;
    for (int i = 0; i < kSearchSlots; ++i)
        if (t.slots[i].id == 0) {
            slot = i;
            break;
        }
    if (slot < 0) return -1;
    DirSearch& s = t.slots[slot];
    size_t slash = spec.rfind('/');
    std::string_view pattern = slash == std::string_view::npos ? spec : spec.substr(slash + 1);
    s.directory = slash == std::string_view::npos ? "" : std::string(spec.substr(0, slash + 1));
    s.names.clear();
    s.next = 0;
    if (!system_bif::has_wildcard(pattern)) {
        // No wildcard: the one name, when it exists.
        platform::FileInfo info;
        if (!pattern.empty() && platform::file_info(spec, &info)) s.names.emplace_back(pattern);
    } else {
        if (pattern == "*.*") pattern = "*";
        std::vector<std::string> all;
        platform::list_directory(s.directory.empty() ? "." : s.directory, &all);
        for (std::string& name : all)
            if (wildcard_match(pattern, name)) s.names.push_back(std::move(name));
        std::sort(s.names.begin(), s.names.end());
    }
    do s.id = ++t.last_id;
    while (s.id == 0 || std::any_of(std::begin(t.slots), std::end(t.slots),
                                    [&](const DirSearch& o) { return &o != &s && o.id == s.id; }));
    s.owner_thread = task_thread_id();
    s.owner_run = system_bif::current_run();
    return slot;
}

uint8_t attributes_of(std::string_view name, const platform::FileInfo& info) {
    uint8_t bits = 0;
    if (!(info.mode & S_IWUSR)) bits |= ATTR_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= ATTR_HIDDEN;
    if (info.kind == platform::FileKind::Directory) bits |= ATTR_DIRECTORY;
    return bits;
}

// Attribute letters allowed in `allowed`, as bits; any other letter is error 40.
uint8_t letters_to_bits(std::string_view letters, std::string_view allowed) {
    uint8_t bits = 0;
    for (char c : letters) {
        char u = ascii_upper(c);
        size_t at = std::string_view(kAttributeLetters).find(u);
        if (u == '\0' || allowed.find(u) == std::string_view::npos || at == std::string_view::npos) raise_error(40);
        bits |= uint8_t(1u << at);
    }
    return bits;
}

std::string format_entry(std::string_view format, std::string_view name, const platform::FileInfo& info,
                         uint8_t attributes) {
    std::string out;
    std::tm t{};
    time_t when = info.modified.tv_sec;
    localtime_r(&when, &t);
    char text[48];
    for (char c : format) {
        if (!out.empty()) out += ' ';
        switch (ascii_upper(c)) {
        case 'N': out.append(name); break;
        case 'S': out += std::to_string(info.size); break;
        case 'D':
            std::snprintf(text, sizeof text, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
            out += text;
            break;
        case 'T':
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
            out += text;
            break;
        case 'A': {
            size_t before = out.size();
            for (int k = 0; kAttributeLetters[k]; ++k)
                if (attributes & (1u << k)) out += kAttributeLetters[k];
            if (out.size() == before) out += '-';
            break;
        }
        }
    }
    return out;
}

void check_format(std::string_view format) {
    for (char c : format) {
        char u = ascii_upper(c);
        if (u == '\0' || std::string_view("NSDTA").find(u) == std::string_view::npos) raise_error(40);
    }
}

}  // namespace

namespace system_bif {

void dosdir_run_end(const void* run) {
    SearchTable& t = searches();
    uint32_t me = task_thread_id();
    for (int i = 0; i < kSearchSlots; ++i)
        if (t.slots[i].id && t.slots[i].owner_thread == me && t.slots[i].owner_run == run) close_search(i);
}

}  // namespace system_bif

void bif_dosdir(BifCall& call) {
    const BifArg& spec = call.arg[1];
    const BifArg& format_arg = call.arg[2];
    const BifArg& token = call.arg[5];
    std::string_view format = format_arg.omitted || format_arg.length == 0 ? kDefaultFormat : format_arg.view();
    check_format(format);
    letters_to_bits(call.arg[3].view(), "DHS");
    uint8_t required = letters_to_bits(call.arg[4].view(), "ADHRS");
    if (!token.omitted && token.length != kTokenChars) raise_error(40);

    bif_result_text(call, "");
    SearchTable& t = searches();
    if (!token.omitted) {
        if (t.current >= 0 && t.owned_by_dosdir) close_search(t.current);
        t.current = find_search(token.view());
        t.owned_by_dosdir = false;
    } else if (!spec.omitted) {
        if (t.current >= 0 && t.owned_by_dosdir) close_search(t.current);
        t.current = start_search(spec.view());
        t.owned_by_dosdir = true;
    }
    if (t.current < 0) return;

    DirSearch& s = t.slots[t.current];
    while (s.next < s.names.size()) {
        const std::string& name = s.names[s.next++];
        platform::FileInfo info;
        if (!platform::file_info(s.directory + name, &info)) continue;
        uint8_t attributes = attributes_of(name, info);
        if ((attributes & required) != required) continue;
        return bif_result_view(call, format_entry(format, name, info, attributes));
    }
    close_search(t.current);
}

void bif_dosdirpos(BifCall& call) {
    SearchTable& t = searches();
    if (t.current < 0) return bif_result_text(call, "");
    t.owned_by_dosdir = false;
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(t.slots[t.current].id));
    bif_result_text(call, text);
}

void bif_dosdirclose(BifCall& call) {
    const BifArg& token = call.arg[1];
    SearchTable& t = searches();
    int slot;
    if (token.omitted) {
        slot = t.current;
    } else {
        if (token.length != kTokenChars) raise_error(40);
        slot = find_search(token.view());
    }
    if (slot < 0) return bif_result_int(call, 0);
    close_search(slot);
    bif_result_int(call, 1);
}
