/*
 * Turns a ShapeStyle into a concrete Paint for one environment. resolvePaint first rewrites
 * hierarchical and tint styles against the environment through resolveAgainstForeground, then maps
 * the result to a solid colour or a gradient in the current colour scheme, and finally applies the
 * opacity factor.
 */
#include "platform/ui/Paint.h"

namespace brinkvault::platform::ui {

// Scales the solid colour's alpha and every stop's alpha, so this works for solid and gradient
// paints alike; alpha 0.8 at opacity 0.5 gives 0.4.
Paint Paint::withOpacity(double opacity) const {
    Paint result = *this;
    result.color.alpha *= opacity;
    for (Stop& stop : result.stops) stop.color.alpha *= opacity;
    return result;
}

RGBA Paint::averageColor() const {
    if (kind == Kind::solid || stops.empty()) return color;
    // Takes the stop at index size / 2: with four stops that is the third one, and with one stop
    // it is that stop.
    return stops[stops.size() / 2].color;
}

// Widget plates: white to light grey in the light appearance, dark greys in the dark.
Color backgroundColor(int level) {
    // Level 0 is white or the darkest grey; the default case covers level 3 and every other value,
    // including negative ones.
    switch (level) {
    case 0: return Color(RGBA{1, 1, 1, 1}, RGBA{30 / 255.0, 30 / 255.0, 30 / 255.0, 1});
    case 1: return Color(RGBA{246 / 255.0, 246 / 255.0, 246 / 255.0, 1}, RGBA{40 / 255.0, 40 / 255.0, 41 / 255.0, 1});
    case 2: return Color(RGBA{238 / 255.0, 238 / 255.0, 240 / 255.0, 1}, RGBA{50 / 255.0, 50 / 255.0, 52 / 255.0, 1});
    default: return Color(RGBA{228 / 255.0, 228 / 255.0, 232 / 255.0, 1}, RGBA{60 / 255.0, 60 / 255.0, 63 / 255.0, 1});
    }
}

ShapeStyle resolveAgainstForeground(const ShapeStyle& style, const Environment& environment) {
    switch (style.kind()) {
    case ShapeStyle::Kind::hierarchical:
        // The level's opacity and the style's own factor multiply onto the environment's
        // foreground style.
        return environment.foregroundStyle.opacity(hierarchicalOpacity(style.level()) * style.opacityFactor());
    case ShapeStyle::Kind::tint: {
        // Falls back to the accent colour when the environment sets no tint.
        const ShapeStyle base = environment.tint ? *environment.tint : ShapeStyle(environment.accentColor);
        return base.opacity(style.opacityFactor());
    }
    default: return style;
    }
}

Paint resolvePaint(const ShapeStyle& style, const Environment& environment) {
    const ShapeStyle concrete = resolveAgainstForeground(style, environment);
    const ColorScheme scheme = environment.colorScheme;
    Paint paint;
    switch (concrete.kind()) {
    case ShapeStyle::Kind::color:
        paint = Paint::solid(concrete.color().resolve(scheme));
        break;
    case ShapeStyle::Kind::background:
        paint = Paint::solid(backgroundColor(concrete.level()).resolve(scheme));
        break;
    case ShapeStyle::Kind::linearGradient:
    case ShapeStyle::Kind::radialGradient:
        paint.kind = concrete.kind() == ShapeStyle::Kind::linearGradient ? Paint::Kind::linear : Paint::Kind::radial;
        for (const GradientStop& stop : concrete.stops()) paint.stops.push_back({stop.location, stop.color.resolve(scheme)});
        paint.start = concrete.startPoint();
        paint.end = concrete.endPoint();
        paint.startRadius = concrete.startRadius();
        paint.endRadius = concrete.endRadius();
        // A gradient with no stops becomes fully transparent. Otherwise the solid colour is set to
        // the first stop, so code that reads color still gets a sensible value.
        if (paint.stops.empty()) paint = Paint::solid(RGBA{0, 0, 0, 0});
        else paint.color = paint.stops.front().color;
        break;
    // Reached only when the environment's foreground or tint style is itself hierarchical or tint,
    // since resolveAgainstForeground returns that style as it stands; primary is used then.
    case ShapeStyle::Kind::hierarchical:
    case ShapeStyle::Kind::tint:
        paint = Paint::solid(Color::primary().resolve(scheme));
        break;
    }
    // Applies the concrete style's opacity factor. For rewritten styles, this is the factor of the
    // style that resolveAgainstForeground returned.
    return paint.withOpacity(concrete.opacityFactor());
}

} // namespace brinkvault::platform::ui
