// The console's settings, read from the settings store of the current user
// under "Software\Zendrik\Rexx\<section>": the sizes, font, show flags and
// log in section ExecOptions, the colours in section Colors.
//
// An integer setting is a 32-bit number, or decimal text (leading blanks and
// a sign allowed); a missing value or any other kind gives the default. A
// text setting missing gives the default text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_model.h"

namespace lanto {

constexpr int kDefaultStockFont = 10;  // the fixed-pitch system font
constexpr size_t kMaxFaceNameChars = 31;

// A font description: face, height, then character set, pitch and family,
// weight and italic, blank-separated, in the order the workbench writes them.
struct FontDescription {
    std::string face;
    int height = 0;  // negative: character height; positive: cell height
    int charset = 255;
    int pitch_family = 0;
    int weight = 400;
    bool italic = false;
};

// The font setting: a description when ConsoleFont holds one, else the
// number of a stock font.
struct FontSetting {
    std::optional<FontDescription> description;
    int stock = kDefaultStockFont;
};

struct ConsoleSettings {
    int buffer_lines = kDefaultBufferLines;
    int line_width = kDefaultLineWidth;
    FontSetting font;
    std::string icon;
    bool show_at_say = false;
    bool show_at_pull = true;
    bool logging_on = false;
    std::string log_file;
    bool as_child = true;
    ConsoleColours colours;
};

ConsoleSettings read_console_settings();
FontSetting read_font_setting();
ConsoleColours read_colours();

// The parts of the readers, for their tests.
std::optional<FontDescription> parse_font_description(std::string_view text);
// Three blank-separated decimal numbers red, green, blue (each cut to its low
// byte), from a text of at least 5 characters; nullopt otherwise.
std::optional<Colour> parse_colour(std::string_view text);
// Colour as "red green blue".
std::string colour_text(Colour c);

}  // namespace lanto
