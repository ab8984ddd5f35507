// The file and directory functions by name: change, make and remove
// directories; delete, create and rename files; attributes, kinds and the
// last-write time. Each answers 1 or 0 (or a text) and never raises a REXX
// error for a failure of the file system; names are used as written.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "engine/builtins/ascii_case.h"
#include "engine/builtins/bif_system.h"
#include "engine/builtins/stream_table.h"
#include "engine/compiler/errors.h"
#include "platform/directory.h"
#include "platform/file_io.h"

namespace {

constexpr int kFirstDosYear = 1980;
constexpr int kEndDosYear = 2100;  // first year past the range

void result_flag(BifCall& call, bool ok) { bif_result_int(call, ok ? 1 : 0); }

// Attribute letters of DOSCHMOD.
enum : uint8_t {
    ATTR_READONLY = 1,
    ATTR_HIDDEN = 2,
    ATTR_SYSTEM = 4,
    ATTR_ARCHIVE = 8,
};

uint8_t attribute_letters(std::string_view letters) {
    uint8_t bits = 0;
    for (char c : letters) {
        switch (ascii_upper(c)) {
        case 'R': bits |= ATTR_READONLY; break;
        case 'H': bits |= ATTR_HIDDEN; break;
        case 'S': bits |= ATTR_SYSTEM; break;
        case 'A': bits |= ATTR_ARCHIVE; break;
        case ' ': break;
        default: raise_error(40);
        }
    }
    return bits;
}

}  // namespace

void bif_doschdir(BifCall& call) { result_flag(call, platform::change_directory(call.arg[1].view())); }

void bif_dosmkdir(BifCall& call) { result_flag(call, platform::make_directory(call.arg[1].view())); }

void bif_dosrmdir(BifCall& call) { result_flag(call, platform::remove_directory(call.arg[1].view())); }

void bif_dosdel(BifCall& call) {
    std::string_view name = call.arg[1].view();
    stream_close_named(name);
    result_flag(call, platform::file_remove(name));
}

void bif_doscreat(BifCall& call) {
    std::string_view name = call.arg[1].view();
    stream_close_named(name);
    result_flag(call, platform::file_create_empty(name));
}

void bif_dosrename(BifCall& call) {
    std::string_view from = call.arg[1].view();
    stream_close_named(from);
    result_flag(call, platform::file_rename_no_replace(from, call.arg[2].view()));
}

// Only the read-only attribute has a meaning here: it is the absence of
// write permission. Hidden, system and archive are accepted and change
// nothing.
void bif_doschmod(BifCall& call) {
    uint8_t set = attribute_letters(call.arg[2].view());
    uint8_t clear = attribute_letters(call.arg[3].view());
    std::string_view name = call.arg[1].view();
    platform::FileInfo info;
    if (!platform::file_info(name, &info)) return result_flag(call, false);
    mode_t mode = info.mode & 07777;
    bool readonly = !(mode & S_IWUSR);
    bool want = (readonly || (set & ATTR_READONLY)) && !(clear & ATTR_READONLY);
    if (want == readonly) return result_flag(call, true);
    mode = want ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    result_flag(call, platform::file_set_mode(name, mode));
}

// Whether the directory could be made current; the current directory itself
// is never changed to find out.
void bif_dosisdir(BifCall& call) { result_flag(call, platform::is_usable_directory(call.arg[1].view())); }

void bif_dosisdev(BifCall& call) {
    std::string_view name = call.arg[1].view();
    if (name.empty()) raise_error(40);
    platform::FileInfo info;
    bool device = !system_bif::has_wildcard(name) && platform::file_info(name, &info) &&
                  info.kind == platform::FileKind::Device;
    result_flag(call, device);
}

// DOSFDATE(file [,yyyymmdd [,hhmmss]]): replaces the date or time part of the
// file's last-write time (local time, seconds in steps of two). The file is
// opened for writing to prove it may be changed, but never created or
// emptied.
void bif_dosfdate(BifCall& call) {
    const BifArg& date = call.arg[2];
    const BifArg& time = call.arg[3];
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!date.omitted) {
        year = date.whole / 10000, month = date.whole / 100 % 100, day = date.whole % 100;
        if (year < kFirstDosYear || year >= kEndDosYear || month < 1 || month > 12 || day < 1 || day > 31)
            raise_error(40);
    }
    if (!time.omitted) {
        hour = time.whole / 10000, minute = time.whole / 100 % 100, second = time.whole % 100;
        if (hour > 23 || minute > 59 || second > 59) raise_error(40);
    }
    int fd = platform::file_open(call.arg[1].view(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return result_flag(call, false);
    bool ok = true;
    if (!date.omitted || !time.omitted) {
        platform::FileInfo info;
        std::tm t{};
        time_t was = 0;
        ok = platform::file_info(fd, &info);
        was = info.modified.tv_sec;
        ok = ok && localtime_r(&was, &t);
        if (ok) {
            t.tm_sec &= ~1;
            if (!date.omitted) t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
            if (!time.omitted) t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second & ~1;
            t.tm_isdst = -1;
            std::tm asked = t;
            time_t when = mktime(&t);
            // A day the month does not have (31 April) would roll over.
            ok = when != time_t(-1) && t.tm_mday == asked.tm_mday && t.tm_mon == asked.tm_mon;
            ok = ok && platform::file_set_modified(fd, when);
        }
    }
    platform::file_close(fd);
    result_flag(call, ok);
}
