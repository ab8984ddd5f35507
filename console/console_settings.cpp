// Reading the console's settings (console_settings.h).
#include "console/console_settings.h"

#include <cstdlib>
#include <vector>

#include "platform/settings_store.h"

namespace lanto {

namespace {

// Reads the user's console options, font and colours from the settings store and turns them into
// typed values. A Section opens one key and reports a missing key, a missing value or a wrong type
// as no value or as the given default, so the readers need no error handling. Text for fonts and
// colours goes through the two parsers, which refuse malformed input as a whole. Sizes are passed
// on as stored; ConsoleModel::set_up is what limits them.
constexpr const char* kKeyPrefix = "Software\\Zendrik\\Rexx\\";
constexpr const char* kOptionsSection = "ExecOptions";
constexpr const char* kColoursSection = "Colors";
// The shortest possible triple, "0 0 0", has five characters.
constexpr size_t kMinColourChars = 5;

struct Section {
    platform::SettingsKey key;
    bool open = false;
    explicit Section(const char* name) {
        open = platform::open_key(platform::Hive::CurrentUser, std::string(kKeyPrefix) + name, &key) ==
               platform::kErrorSuccess;
    }

    std::optional<platform::SettingsValue> value(const char* name) const {
        platform::SettingsValue v;
        if (!open || platform::query_value(key, name, &v) != platform::kErrorSuccess) return std::nullopt;
        return v;
    }

    std::optional<std::string> text(const char* name) const {
        auto v = value(name);
        if (!v || (v->type != platform::kRegSz && v->type != platform::kRegExpandSz)) return std::nullopt;
        std::string t = v->data;
        // Stored text may carry its terminating zero or more after it; the result ends before the
        // first one.
        if (size_t zero = t.find('\0'); zero != std::string::npos) t.resize(zero);
        return t;
    }

    // Accepts a number stored as a DWORD or as plain text; a missing value or another type gives
    // the default.
    int integer(const char* name, int default_value) const {
        auto v = value(name);
        if (!v) return default_value;
        if (v->type == platform::kRegDword) {
            auto n = platform::dword_value(*v);
            return n ? int32_t(*n) : default_value;
        }
        if (v->type != platform::kRegSz) return default_value;
        const char* p = v->data.c_str();
        while (*p == ' ') ++p;
        // Text without leading digits gives 0, not the default, and "12abc" gives 12.
        return int(std::strtol(p, nullptr, 10));
    }
};

// Splits at spaces only; runs of them make no empty words. The words point into text, which must
// outlive them.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool letters_only(std::string_view w) {
    if (w.empty()) return false;
    for (char c : w)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// The whole word must be a decimal number: "-16" is accepted, "12px" is not. The copy supplies the
// terminating zero strtol needs.
std::optional<long> number_of(std::string_view w) {
    std::string s(w);
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end) return std::nullopt;
    return n;
}

}  // namespace

// Reads a face of one or two words, a height, then optional charset, pitch and family, weight and
// italic. "Courier New -16 0 49 700 1" gives face "Courier New", height -16, charset 0, pitch and
// family 49, weight 700, italic on.
std::optional<FontDescription> parse_font_description(std::string_view text) {
    std::vector<std::string_view> w = words_of(text);
    if (w.size() < 2 || !letters_only(w[0])) return std::nullopt;
    FontDescription desc;
    size_t next;
    if (letters_only(w[1])) {
        if (w.size() < 3) return std::nullopt;
        desc.face = std::string(w[0]) + " " + std::string(w[1]);
        next = 2;
    } else {
        desc.face = std::string(w[0]);
        next = 1;
    }
    if (desc.face.size() > kMaxFaceNameChars) return std::nullopt;
    auto height = number_of(w[next++]);
    if (!height) return std::nullopt;
    desc.height = int(*height);
    int* optional_fields[] = {&desc.charset, &desc.pitch_family, &desc.weight};
    for (int* field : optional_fields) {
        if (next >= w.size()) break;
        // An unreadable word leaves its field at the default but still uses up its place, so the
        // later fields do not shift.
        if (auto n = number_of(w[next++])) *field = int(*n);
    }
    desc.charset &= 0xFF;
    desc.pitch_family &= 0xFF;
    if (next < w.size())
        if (auto n = number_of(w[next])) desc.italic = (*n & 0xFF) != 0;
    return desc;
}

// "0 128 255" gives 0xFF8000, the first number being red. Only the low byte of each counts, so 256
// becomes 0; words after the third are ignored.
std::optional<Colour> parse_colour(std::string_view text) {
    if (text.size() < kMinColourChars) return std::nullopt;
    std::vector<std::string_view> w = words_of(text);
    if (w.size() < 3) return std::nullopt;
    Colour c = 0;
    for (int i = 0; i < 3; ++i) {
        auto n = number_of(w[size_t(i)]);
        if (!n) return std::nullopt;
        c |= Colour(*n & 0xFF) << (8 * i);
    }
    return c;
}

// The reverse of parse_colour, which reads this text back to the same colour.
std::string colour_text(Colour c) {
    return std::to_string(c & 0xFF) + " " + std::to_string((c >> 8) & 0xFF) + " " +
           std::to_string((c >> 16) & 0xFF);
}

FontSetting read_font_setting() {
    Section options(kOptionsSection);
    FontSetting font;
    if (auto text = options.text("ConsoleFont")) font.description = parse_font_description(*text);
    if (!font.description) {
        // The same value is read again as a number when it is no description. Text such as
        // "Courier" yields 0 there, which the next line turns into the default.
        font.stock = options.integer("ConsoleFont", kDefaultStockFont);
        if (font.stock == 0) font.stock = kDefaultStockFont;
    }
    return font;
}

ConsoleColours read_colours() {
    Section colours(kColoursSection);
    ConsoleColours c;
    if (auto text = colours.text("UserTextRGB")) {
        c.user_text = parse_colour(*text);
        // The background is read only when the text colour was valid, so it never applies on its
        // own.
        if (c.user_text)
            if (auto back = colours.text("UserBkRGB")) c.user_background = parse_colour(*back);
    }
    if (auto text = colours.text("TextHiRGB")) {
        auto hi = parse_colour(*text);
        // Black is ignored for input, leaving the default colour in place; the message colour
        // below may be black.
        if (hi && *hi) c.input = *hi;
    }
    if (auto text = colours.text("RxMsgRGB"))
        if (auto msg = parse_colour(*text)) c.message = *msg;
    return c;
}

// Missing options take the defaults given here: showing at a read and running as a child are on,
// showing at a write and logging are off.
ConsoleSettings read_console_settings() {
    Section options(kOptionsSection);
    ConsoleSettings s;
    s.buffer_lines = options.integer("ConsoleBufferLines", kDefaultBufferLines);
    s.line_width = options.integer("ConsoleLineWidth", kDefaultLineWidth);
    s.icon = options.text("IOIcon").value_or("");
    s.show_at_say = options.integer("ShowAtSay", 0) != 0;
    s.show_at_pull = options.integer("ShowAtPull", 1) != 0;
    s.logging_on = options.integer("LoggingOn", 0) != 0;
    s.log_file = options.text("LogFileName").value_or("");
    s.as_child = options.integer("LantoAsChild", 1) != 0;
    s.font = read_font_setting();
    s.colours = read_colours();
    return s;
}

}  // namespace lanto
