// The GLOBALV and Orvane command environments (entries OrvanGlobalVars and
// OrvaneEnviron).
//
// GLOBALV keeps REXX variables across runs in the profile file GLOBALV.INI:
// one section per group, one key per variable. Its path is fixed by the
// first GLOBALV command of the process. Orvane takes GLOBALV commands, CLS
// and nothing else. Both hold the package lock for the whole call.
//
// Commands are read whole, never cut; only the texts shown in results are
// cut to their documented lengths. A change the profile file refuses (a
// group or value holding a line break, an unwritable file) sets the error
// flag with a "Can't ..." result instead of being lost.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/user_directories.h"
#include "winfuncs/package.h"

// A dialog group may supply the warning box; without one the warning goes
// to standard error.
extern "C" __attribute__((weak, visibility("hidden"))) bool fendel_show_warning_box(const char* caption, const char* text);

namespace fendel {

namespace {

constexpr char kGlobalvFileName[] = "GLOBALV.INI";
constexpr char kDefaultGroup[] = "NONAME";
constexpr char kGlobalvWord[] = "GLOBALV";
constexpr char kClsWord[] = "CLS";
constexpr char kCaption[] = "Orvane";
constexpr size_t kGlobalvShownChars = 127;  // command text shown in results
constexpr size_t kOrvaneShownChars = 79;
constexpr size_t kPutValueChars = 79;       // longer values are stored as "Truncated"
constexpr size_t kGetValueChars = 255;
constexpr int kClsLineFeeds = 80;
constexpr char kUnknownResult[] = "-3";

enum Keyword { KW_INIT, KW_SELECT, KW_PUT, KW_GET };

struct KeywordEntry {
    const char* word;
    Keyword keyword;
};

// Longest first, so the first that begins a command is the longest.
constexpr KeywordEntry kKeywords[] = {
    {"SELECT", KW_SELECT}, {"INIT", KW_INIT}, {"PUTS", KW_PUT}, {"PUTP", KW_PUT},
    {"GETS", KW_GET},      {"GETP", KW_GET},  {"PUT", KW_PUT},  {"GET", KW_GET},
};

std::string current_group;  // guarded by the package lock

std::string_view skip_separators(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == ',' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The words of an operand, split at blanks and commas.
std::vector<std::string> names_of(std::string_view operand) {
    std::vector<std::string> names;
    for (operand = skip_separators(operand); !operand.empty(); operand = skip_separators(operand)) {
        size_t end = operand.find_first_of(" ,\t");
        names.emplace_back(operand.substr(0, end));
        if (end == std::string_view::npos) break;
        operand.remove_prefix(end);
    }
    return names;
}

const std::string& globalv_file() {
    static const std::string file = profile_directory() + "/" + kGlobalvFileName;
    return file;
}

std::string group() { return current_group.empty() ? kDefaultGroup : current_group; }

struct CommandAnswer {
    USHORT flags = 0;
    std::string result = "0";
};

CommandAnswer cannot(std::string text) { return {RXSUBCOM_ERROR, std::move(text)}; }

CommandAnswer put(std::string_view operand) {
    const std::string& file = globalv_file();
    platform::make_private_directories(profile_directory());
    const std::string section = group();
    CommandAnswer answer;
    for (const std::string& name : names_of(operand)) {
        std::string value;
        ULONG rc = fetch_variable(name, kPutValueChars, &value);
        int written = set_variable_ok(rc) || (rc & RXSHV_TRUNC) ? platform::ini_write(file, section, name, value)
                                                                : platform::ini_delete_key(file, section, name);
        if (written != platform::kIniSuccess && answer.flags == 0)
            answer = cannot("Can't Store Variable " + name + " in Group " + section + ".");
    }
    return answer;
}

CommandAnswer get(std::string_view operand) {
    const std::string& file = globalv_file();
    const std::string section = group();
    for (const std::string& name : names_of(operand)) {
        std::optional<std::string> value = platform::ini_read(file, section, name);
        if (!value || value->empty()) continue;
        if (value->size() > kGetValueChars) value->resize(kGetValueChars);
        set_variable(name, *value);
    }
    return {};
}

CommandAnswer init() {
    const std::string section = group();
    if (platform::ini_delete_section(globalv_file(), section) != platform::kIniSuccess)
        return cannot("Can't Delete Group " + section + ".");
    return {};
}

CommandAnswer globalv_command(std::string_view command) {
    if (begins_caseless(command, kGlobalvWord)) command = skip_separators(command.substr(sizeof kGlobalvWord - 1));
    for (const KeywordEntry& k : kKeywords) {
        if (!begins_caseless(command, k.word)) continue;
        std::string_view operand = skip_separators(command.substr(std::char_traits<char>::length(k.word)));
        switch (k.keyword) {
        case KW_SELECT: current_group.assign(operand); return {};
        case KW_PUT: return put(operand);
        case KW_GET: return get(operand);
        case KW_INIT: return init();
        }
    }
    return cannot("Unknown GLOBALV command: `" + std::string(command.substr(0, kGlobalvShownChars)) + "'");
}

CommandAnswer orvane_command(std::string_view command) {
    if (begins_caseless(command, kGlobalvWord)) return globalv_command(command);
    std::string shown(command.substr(0, kOrvaneShownChars));
    if (begins_caseless(command, kClsWord)) {
        // RexxStdOutput ends the text with a line feed of its own.
        std::string feeds(kClsLineFeeds - 1, '\n');
        RexxStdOutput(feeds.data());
        return {0, "Command '" + shown + "' processed AOK"};
    }
    std::string text = "Unrecognized sub-command received\r\n\r\n" + shown;
    if (!fendel_show_warning_box || !fendel_show_warning_box(kCaption, text.c_str()))
        std::fprintf(stderr, "%s: Unrecognized sub-command received: %s\n", kCaption, shown.c_str());
    return {0, kUnknownResult};
}

// Runs a command environment's call: the command text whole, the answer
// into flags and result, the package lock held throughout.
ULONG serve(CommandAnswer (*command)(std::string_view), PRXSTRING text, PUSHORT flags, PRXSTRING result) {
    try {
        PackageLockHold hold;
        std::string_view c = text && text->strptr ? std::string_view(text->strptr, text->strlength) : "";
        CommandAnswer answer = command(c);
        if (flags) *flags = answer.flags;
        set_result(result, answer.result);
        return 0;
    } catch (...) {
        if (flags) *flags = RXSUBCOM_FAILURE;
        return 0;
    }
}

}  // namespace

}  // namespace fendel

FENDEL_EXPORT ULONG OrvanGlobalVars(PRXSTRING command, PUSHORT flags, PRXSTRING result) {
    return fendel::serve(fendel::globalv_command, command, flags, result);
}

FENDEL_EXPORT ULONG OrvaneEnviron(PRXSTRING command, PUSHORT flags, PRXSTRING result) {
    return fendel::serve(fendel::orvane_command, command, flags, result);
}
