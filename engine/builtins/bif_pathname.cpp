// Path names: splitting them (FILESPEC, PARSEFN), making them absolute
// (DOSFNAME), checking them (VALIDNAME) and finding a file along a search
// path (DOSPATHFIND).
//
// Splitting takes "/" and "\" alike as separators and a leading letter and
// colon as a drive, so names written for the other system split as they
// always did. A name is valid when the system could take it: not empty, no
// NUL, at most kPathLimit bytes, no part longer than kNamePartLimit.
#include <limits.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/builtins/ascii_case.h"
#include "engine/builtins/bif_system.h"
#include "engine/compiler/errors.h"
#include "platform/directory.h"
#include "platform/environment.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kPathLimit = PATH_MAX - 1;
constexpr size_t kNamePartLimit = NAME_MAX;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The length of a leading drive ("x:"), 0 or 2.
size_t drive_length(std::string_view s) {
    bool letter = !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    return letter && s.size() >= 2 && s[1] == ':' ? 2 : 0;
}

// Index just past the last separator at or after `from`, or npos.
size_t after_last_separator(std::string_view s, size_t from) {
    for (size_t i = s.size(); i > from; --i)
        if (is_separator(s[i - 1])) return i;
    return std::string_view::npos;
}

bool valid_path(std::string_view name) {
    if (name.empty() || name.size() > kPathLimit || name.find('\0') != std::string_view::npos) return false;
    size_t part = 0;
    for (char c : name) {
        part = c == '/' ? 0 : part + 1;
        if (part > kNamePartLimit) return false;
    }
    return true;
}

std::optional<std::string> full_path(std::string_view name) {
    if (!valid_path(name)) return std::nullopt;
    return platform::absolute_path(name);
}

bool is_file(const std::string& path) {
    platform::FileInfo info;
    return platform::file_info(path, &info) && info.kind != platform::FileKind::Directory;
}

}  // namespace

void bif_filespec(BifCall& call) {
    std::string_view spec = call.arg[2].view();
    size_t drive = drive_length(spec);
    size_t name_at = after_last_separator(spec, drive);
    switch (call.arg[1].option) {
    case 'D':
        return bif_result_view(call, spec.substr(0, drive));
    case 'P':
        return bif_result_view(call, name_at == std::string_view::npos ? std::string_view()
                                                                       : spec.substr(drive, name_at - drive));
    case 'N':
        return bif_result_view(call, spec.substr(name_at == std::string_view::npos ? drive : name_at));
    default:
        raise_error(40);
    }
}

// "drive directory name extension", each "-" when empty; an existing
// directory is all directory: "drive directory/ - -".
void bif_parsefn(BifCall& call) {
    std::string_view spec = call.arg[1].view();
    if (spec.empty() || spec.size() > kPathLimit) return bif_result_text(call, "");
    size_t drive = drive_length(spec);
    size_t name_at = after_last_separator(spec, drive);
    if (name_at == std::string_view::npos) name_at = drive;
    std::string_view letter = spec.substr(0, drive ? 1 : 0);
    std::string_view directory = spec.substr(drive, name_at - drive);
    std::string_view name = spec.substr(name_at);
    std::string_view extension;
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        extension = name.substr(dot + 1);
        name = name.substr(0, dot);
    }
    auto part = [](std::string_view s) { return s.empty() ? std::string("-") : std::string(s); };
    std::string out = part(letter) + ' ';
    platform::FileInfo info;
    if (name_at < spec.size() && platform::file_info(spec, &info) && info.kind == platform::FileKind::Directory) {
        char separator = name_at > drive ? spec[name_at - 1] : '/';
        out.append(spec.substr(drive));
        out += separator;
        out += " - -";
    } else {
        out += part(directory) + ' ' + part(name) + ' ' + part(extension);
    }
    bif_result_view(call, out);
}

void bif_dosfname(BifCall& call) {
    bif_result_view(call, full_path(call.arg[1].view()).value_or(""));
}

void bif_validname(BifCall& call) {
    const BifArg& wild = call.arg[2];
    if (wild.whole > 1) raise_error(40);
    std::optional<std::string> full = full_path(call.arg[1].view());
    bif_result_int(call, full && (wild.whole == 1 || !system_bif::has_wildcard(*full)) ? 1 : 0);
}

// DOSPATHFIND(file [,variable]): the full path of the first existing file
// along PATH (the directories separated by ":"), or along another variable's
// directories (separated by ";" or ":"). A name with a "/" is taken as it is.
void bif_dospathfind(BifCall& call) {
    std::string_view file = call.arg[1].view();
    const BifArg& variable = call.arg[2];
    bif_result_text(call, "");
    if (system_bif::has_wildcard(file) || !valid_path(file)) return;
    if (file.find('/') != std::string_view::npos) {
        if (is_file(std::string(file))) bif_result_view(call, full_path(file).value_or(""));
        return;
    }
    bool path = variable.omitted || same_text_any_case(variable.view(), "PATH");
    std::string name = path ? "PATH" : std::string(variable.view());
    std::optional<std::string> value = platform::get_environment(name);
    if (!value && !path) value = platform::get_environment(ascii_upper(name));
    if (!value) return;
    const char* separators = path ? ":" : ":;";
    std::string_view rest(*value);
    for (;;) {
        size_t end = rest.find_first_of(separators);
        std::string_view directory = rest.substr(0, end);
        std::string candidate = directory.empty() ? std::string(file) : std::string(directory) + "/" + std::string(file);
        if (is_file(candidate)) return bif_result_view(call, full_path(candidate).value_or(""));
        if (end == std::string_view::npos) return;
        rest.remove_prefix(end + 1);
    }
}
