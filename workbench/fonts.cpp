// Fonts of the editor and the console.
#include "workbench/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <cstdio>

#include "workbench/options.h"

namespace orvane {
namespace {

// Translates between the font description text kept in the settings, the FontDescription struct
// and QFont. Reading goes from parse_font_description to font_from_description; saving goes from
// description_of to font_description_text, which writes the fields in the order the parser reads
// them. stock_font stands apart and turns a stock number straight into a QFont, with the
// application font for a number it does not know.
constexpr int kFixedPitch = 1;
constexpr int kFamilyModern = 0x30;
constexpr int kWeightNormal = 400;
constexpr int kWeightBold = 700;

}  // namespace

bool parse_font_description(const std::string& text, FontDescription* out) {
    char face[33] = "";
    int height = 0, charset = 255, pitch = 0, weight = kWeightNormal, italic = 0;
    // The face runs up to the first digit or minus sign, so "Courier New -13 0 49 400 0" gives
    // height -13 and weight 400. A bare number such as 11 has no face and reads no field, which
    // lets a caller take it as a stock number.
    int fields = std::sscanf(text.c_str(), "%32[^-0123456789] %i %i %i %i %i", face, &height, &charset, &pitch,
                             &weight, &italic);
    if (fields < 2) return false;
    std::string name(face);
    if (name.size() > kFaceChars) name.resize(kFaceChars);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out->face = name;
    out->height = height;
    out->charset = (fields >= 3 ? charset : 255) & 0xFF;
    out->pitch_and_family = (fields >= 4 ? pitch : 0) & 0xFF;
    out->weight = fields >= 5 ? weight : kWeightNormal;
    out->italic = fields >= 6 ? italic : 0;
    return true;
}

std::string font_description_text(const FontDescription& d) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s %i %i %i %i %i", d.face.c_str(), d.height, d.charset,
                  d.pitch_and_family, d.weight, d.italic);
    return buffer;
}

QFont stock_font(int number) {
    switch (number) {
    case kStockOemFixed:
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    case kStockAnsiFixed: {
        QFont f(QStringLiteral("Liberation Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        return f;
    }
    case kStockSystemFixed: {
        QFont f(QStringLiteral("Courier"));
        f.setStyleHint(QFont::TypeWriter);
        f.setFixedPitch(true);
        return f;
    }
    default:
        return QApplication::font();
    }
}

QFont font_from_description(const FontDescription& d) {
    QFont f(QString::fromStdString(d.face));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    if (d.height < 0) f.setPixelSize(-d.height);
    else if (d.height > 0) f.setPixelSize(d.height);
    f.setBold(d.weight >= kWeightBold);
    f.setItalic(d.italic != 0);
    return f;
}

FontDescription description_of(const QFont& font) {
    FontDescription d;
    d.face = font.family().toStdString();
    if (d.face.size() > kFaceChars) d.face.resize(kFaceChars);
    // A font set in points reports a pixel size of -1, so QFontInfo supplies the resolved one; 13
    // pixels are stored as -13.
    int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    d.height = -pixels;
    d.charset = 0;
    d.pitch_and_family = kFixedPitch | kFamilyModern;
    d.weight = font.bold() ? kWeightBold : kWeightNormal;
    d.italic = font.italic() ? 1 : 0;
    return d;
}

}  // namespace orvane
