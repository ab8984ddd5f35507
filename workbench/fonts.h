// Editor and console fonts: the stock font numbers and the font description
// text that the SourceFont and ConsoleFont settings hold,
// "face height charset pitch-and-family weight italic".
#pragma once

#include <QFont>
#include <string>

namespace orvane {

struct FontDescription {
    std::string face;
    int height = 0;             // negative: character height in pixels
    int charset = 255;
    int pitch_and_family = 0;
    int weight = 400;
    int italic = 0;
};

constexpr size_t kFaceChars = 31;

// Two to six fields must be read, else false.
bool parse_font_description(const std::string& text, FontDescription* out);
std::string font_description_text(const FontDescription& d);

QFont stock_font(int number);  // 10 OEM, 11 ANSI, 16 system, 14 device default
QFont font_from_description(const FontDescription& d);
FontDescription description_of(const QFont& font);

}  // namespace orvane
