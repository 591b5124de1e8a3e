#pragma once
// Colours and shape styles (solid colours, hierarchical levels of the foreground,
// gradients, the background style, the tint) of the view layer. A Color carries its
// light and dark appearance; views resolve it against the environment when drawn.

#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace brinkvault::platform::ui {

enum class ColorScheme { light, dark };

// sRGB components in 0...1, not premultiplied.
struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

class Color {
public:
    // Opaque black.
    constexpr Color() = default;
    constexpr Color(RGBA light, RGBA dark) : light_(light), dark_(dark) {}
    static constexpr Color rgb(double red, double green, double blue, double opacity = 1) {
        return Color(RGBA{red, green, blue, opacity}, RGBA{red, green, blue, opacity});
    }
    static constexpr Color white(double white, double opacity = 1) { return rgb(white, white, white, opacity); }

    // "#RRGGBB" text: every "#" is dropped, the rest is read as a hexadecimal number
    // (leading white space and "0x" allowed, reading stops at the first non-digit) and
    // its three low bytes are red, green and blue. Unreadable text gives opaque black.
    static Color fromHex(std::string_view text);

    // Fixed colours.
    static constexpr Color clear() { return rgb(0, 0, 0, 0); }
    static constexpr Color black() { return rgb(0, 0, 0); }
    static constexpr Color white() { return rgb(1, 1, 1); }

    // The label colours of the platform (black or white at the label opacities).
    static Color primary();
    static Color secondary();
    static Color tertiary();
    static Color quaternary();

    // The system colours, in their light and dark appearances.
    static Color red();
    static Color orange();
    static Color yellow();
    static Color green();
    static Color mint();
    static Color teal();
    static Color cyan();
    static Color blue();
    static Color indigo();
    static Color purple();
    static Color pink();
    static Color brown();
    static Color gray();
    // The default accent colour (system blue) and the separator hairline colour.
    static Color accentColor();
    static Color separator();

    // The same colour with its opacity multiplied by `opacity`.
    Color opacity(double opacity) const;

    RGBA resolve(ColorScheme scheme) const { return scheme == ColorScheme::dark ? dark_ : light_; }
    friend bool operator==(const Color&, const Color&) = default;

private:
    RGBA light_{};
    RGBA dark_{};
};

struct GradientStop {
    Color color;
    double location = 0;
};

// How a shape or text is painted.
class ShapeStyle {
public:
    enum class Kind { color, hierarchical, linearGradient, radialGradient, background, tint };

    // The current foreground style (primary level).
    ShapeStyle() : kind_(Kind::hierarchical) {}
    ShapeStyle(const Color& color) : kind_(Kind::color), color_(color) {}  // NOLINT: implicit by design

    // Levels of the current foreground style: 0 primary, 1 secondary, 2 tertiary, 3 quaternary.
    static ShapeStyle primary() { return hierarchical(0); }
    static ShapeStyle secondary() { return hierarchical(1); }
    static ShapeStyle tertiary() { return hierarchical(2); }
    static ShapeStyle quaternary() { return hierarchical(3); }
    static ShapeStyle hierarchical(int level);
    // The system background style at a level (0 the window background, 1 secondary, 2 tertiary).
    static ShapeStyle background(int level = 0);
    // The environment's tint (the accent colour unless a view sets another).
    static ShapeStyle tint();
    static ShapeStyle linearGradient(std::vector<GradientStop> stops, UnitPoint startPoint, UnitPoint endPoint);
    static ShapeStyle radialGradient(std::vector<GradientStop> stops, UnitPoint center, double startRadius,
                                     double endRadius);

    ShapeStyle opacity(double opacity) const;

    Kind kind() const { return kind_; }
    const Color& color() const { return color_; }
    int level() const { return level_; }
    const std::vector<GradientStop>& stops() const { return stops_; }
    UnitPoint startPoint() const { return startPoint_; }
    UnitPoint endPoint() const { return endPoint_; }
    double startRadius() const { return startRadius_; }
    double endRadius() const { return endRadius_; }
    double opacityFactor() const { return opacity_; }

private:
    Kind kind_;
    Color color_{};
    int level_ = 0;
    std::vector<GradientStop> stops_;
    UnitPoint startPoint_{};
    UnitPoint endPoint_{};
    double startRadius_ = 0;
    double endRadius_ = 0;
    double opacity_ = 1;
};

// Gradient shape styles from evenly spaced colours or explicit stops.
ShapeStyle LinearGradient(std::vector<Color> colors, UnitPoint startPoint, UnitPoint endPoint);
ShapeStyle LinearGradient(std::vector<GradientStop> stops, UnitPoint startPoint, UnitPoint endPoint);
ShapeStyle RadialGradient(std::vector<Color> colors, UnitPoint center, double startRadius, double endRadius);

// A hierarchical level's opacity relative to the foreground it derives from.
double hierarchicalOpacity(int level);

} // namespace brinkvault::platform::ui
