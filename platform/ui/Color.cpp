/*
 * Builds the colours and shape styles of the UI layer. Color::fromHex turns hex text into an
 * opaque colour. The named palette colours are light and dark appearance pairs, and opacity()
 * scales the alpha of both sides. ShapeStyle factories fill in only the fields their kind uses: a
 * clamped level, gradient stops with points or radii, or nothing at all for tint. The free
 * LinearGradient and RadialGradient functions wrap those factories, spacing plain colours evenly.
 * hierarchicalOpacity maps style levels to opacities, and the toString overloads name alignments.
 */
#include "platform/ui/Color.h"

#include <cstdint>
#include <string>

namespace brinkvault::platform::ui {
namespace {

// Takes 0–255 channel bytes, as palettes list them, and scales them to the 0–1 range RGBA holds.
// For example, 255 gives 1.0 and 59 gives about 0.231.
constexpr RGBA bytes(int red, int green, int blue, double alpha = 1) {
    return RGBA{red / 255.0, green / 255.0, blue / 255.0, alpha};
}

Color pair(RGBA light, RGBA dark) { return Color(light, dark); }

int hexDigit(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    return -1;
}

bool isScannerSpace(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
           character == '\v' || character == '\f';
}

} // namespace

Color Color::fromHex(std::string_view text) {
    // Every '#' is dropped, wherever it stands, so "#ff8000" and "ff#8000" parse alike.
    std::string digits;
    digits.reserve(text.size());
    for (char character : text) {
        if (character != '#') digits.push_back(character);
    }
    size_t position = 0;
    while (position < digits.size() && isScannerSpace(digits[position])) ++position;
    // An optional "0x" or "0X" prefix is skipped only after any leading white space.
    if (position + 1 < digits.size() && digits[position] == '0' &&
        (digits[position + 1] == 'x' || digits[position + 1] == 'X')) {
        position += 2;
    }
    std::uint64_t value = 0;
    bool overflowed = false;
    for (; position < digits.size(); ++position) {
        const int digit = hexDigit(digits[position]);
        // Parsing stops at the first non-hex character, so "12zz" reads as 0x12. Empty text or
        // text with no digits leaves 0, which is black.
        if (digit < 0) break;
        // Past this bound, another 4-bit shift would push high digits out of the 64-bit value. The
        // loop still runs on to the end of the digits.
        if (value > (UINT64_MAX >> 4)) overflowed = true;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    // More than 16 digits saturate to all ones, so every channel becomes 0xFF, which is white.
    if (overflowed) value = UINT64_MAX;
    // Only the low 24 bits are read, and alpha is always 1. For example, 0xff8000 gives red 1.0,
    // green 128/255 ≈ 0.502 and blue 0. An 8-digit "80ff8000" gives the same colour, because its
    // top byte is ignored.
    const auto channel = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return rgb(channel(16), channel(8), channel(0), 1.0);
}

// macOS label colours: black or white at the platform's label opacities.
Color Color::primary() { return pair(RGBA{0, 0, 0, 0.85}, RGBA{1, 1, 1, 0.85}); }
Color Color::secondary() { return pair(RGBA{0, 0, 0, 0.5}, RGBA{1, 1, 1, 0.55}); }
Color Color::tertiary() { return pair(RGBA{0, 0, 0, 0.26}, RGBA{1, 1, 1, 0.25}); }
Color Color::quaternary() { return pair(RGBA{0, 0, 0, 0.1}, RGBA{1, 1, 1, 0.1}); }

// The macOS system colours in the light and dark appearances.
Color Color::red() { return pair(bytes(255, 59, 48), bytes(255, 69, 58)); }
Color Color::orange() { return pair(bytes(255, 149, 0), bytes(255, 159, 10)); }
Color Color::yellow() { return pair(bytes(255, 204, 0), bytes(255, 214, 10)); }
Color Color::green() { return pair(bytes(40, 205, 65), bytes(50, 215, 75)); }
Color Color::mint() { return pair(bytes(0, 199, 190), bytes(102, 212, 207)); }
Color Color::teal() { return pair(bytes(89, 173, 196), bytes(106, 196, 220)); }
Color Color::cyan() { return pair(bytes(85, 190, 240), bytes(90, 200, 245)); }
Color Color::blue() { return pair(bytes(0, 122, 255), bytes(10, 132, 255)); }
Color Color::indigo() { return pair(bytes(88, 86, 214), bytes(94, 92, 230)); }
Color Color::purple() { return pair(bytes(175, 82, 222), bytes(191, 90, 242)); }
Color Color::pink() { return pair(bytes(255, 45, 85), bytes(255, 55, 95)); }
Color Color::brown() { return pair(bytes(162, 132, 94), bytes(172, 142, 104)); }
Color Color::gray() { return pair(bytes(142, 142, 147), bytes(152, 152, 157)); }
Color Color::accentColor() { return blue(); }
Color Color::separator() { return pair(RGBA{0, 0, 0, 0.1}, RGBA{1, 1, 1, 0.1}); }

Color Color::opacity(double opacity) const {
    Color result = *this;
    // Both appearances are scaled, so the pair keeps its ratio. Repeated calls compound: 0.5 twice
    // leaves a quarter of the alpha.
    result.light_.alpha *= opacity;
    result.dark_.alpha *= opacity;
    return result;
}

ShapeStyle ShapeStyle::hierarchical(int level) {
    ShapeStyle style;
    style.kind_ = Kind::hierarchical;
    // Levels are clamped to 0–3, so -2 becomes 0 and 7 becomes 3.
    style.level_ = level < 0 ? 0 : (level > 3 ? 3 : level);
    return style;
}

ShapeStyle ShapeStyle::background(int level) {
    ShapeStyle style;
    style.kind_ = Kind::background;
    style.level_ = level < 0 ? 0 : (level > 3 ? 3 : level);
    return style;
}

ShapeStyle ShapeStyle::tint() {
    ShapeStyle style;
    style.kind_ = Kind::tint;
    return style;
}

ShapeStyle ShapeStyle::linearGradient(std::vector<GradientStop> stops, UnitPoint startPoint, UnitPoint endPoint) {
    ShapeStyle style;
    style.kind_ = Kind::linearGradient;
    style.stops_ = std::move(stops);
    style.startPoint_ = startPoint;
    style.endPoint_ = endPoint;
    return style;
}

ShapeStyle ShapeStyle::radialGradient(std::vector<GradientStop> stops, UnitPoint center, double startRadius,
                                      double endRadius) {
    ShapeStyle style;
    style.kind_ = Kind::radialGradient;
    style.stops_ = std::move(stops);
    // A radial gradient keeps its center in the start point field. Its end point is left at the
    // default.
    style.startPoint_ = center;
    style.startRadius_ = startRadius;
    style.endRadius_ = endRadius;
    return style;
}

ShapeStyle ShapeStyle::opacity(double opacity) const {
    ShapeStyle result = *this;
    // Multiplies rather than replaces, so nested opacities compound as they do for Color.
    result.opacity_ *= opacity;
    return result;
}

namespace {
std::vector<GradientStop> evenlySpaced(std::vector<Color> colors) {
    std::vector<GradientStop> stops;
    const size_t count = colors.size();
    for (size_t index = 0; index < count; ++index) {
        // Stops run from 0 to 1 in equal steps, so three colours sit at 0, 0.5 and 1. A single
        // colour sits at 0, and an empty list gives no stops.
        const double location = count > 1 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.0;
        stops.push_back({colors[index], location});
    }
    return stops;
}
} // namespace

ShapeStyle LinearGradient(std::vector<Color> colors, UnitPoint startPoint, UnitPoint endPoint) {
    return ShapeStyle::linearGradient(evenlySpaced(std::move(colors)), startPoint, endPoint);
}

ShapeStyle LinearGradient(std::vector<GradientStop> stops, UnitPoint startPoint, UnitPoint endPoint) {
    return ShapeStyle::linearGradient(std::move(stops), startPoint, endPoint);
}

ShapeStyle RadialGradient(std::vector<Color> colors, UnitPoint center, double startRadius, double endRadius) {
    return ShapeStyle::radialGradient(evenlySpaced(std::move(colors)), center, startRadius, endRadius);
}

// Relative opacities of the secondary, tertiary and quaternary levels, close to the
// ratios of the platform's label colours.
double hierarchicalOpacity(int level) {
    switch (level) {
    case 0: return 1.0;
    case 1: return 0.6;
    case 2: return 0.3;
    // Level 3 and any other value, negative ones included, take the faintest opacity.
    default: return 0.12;
    }
}

const char* toString(HorizontalAlignment alignment) {
    switch (alignment) {
    case HorizontalAlignment::leading: return "leading";
    case HorizontalAlignment::center: return "center";
    case HorizontalAlignment::trailing: return "trailing";
    }
    // Reached only by a value outside the enumerators, which falls back to "center".
    return "center";
}

const char* toString(VerticalAlignment alignment) {
    switch (alignment) {
    case VerticalAlignment::top: return "top";
    case VerticalAlignment::center: return "center";
    case VerticalAlignment::bottom: return "bottom";
    case VerticalAlignment::firstTextBaseline: return "firstTextBaseline";
    case VerticalAlignment::lastTextBaseline: return "lastTextBaseline";
    }
    return "center";
}

} // namespace brinkvault::platform::ui
