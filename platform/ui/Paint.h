#pragma once
// Internal: shape styles resolved against an environment into concrete paints.

#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"

namespace brinkvault::platform::ui {

struct Paint {
    enum class Kind { none, solid, linear, radial };
    struct Stop {
        double location;
        RGBA color;
    };
    Kind kind = Kind::none;
    RGBA color;
    std::vector<Stop> stops;
    UnitPoint start;
    UnitPoint end;
    double startRadius = 0;
    double endRadius = 0;

    static Paint solid(RGBA color) {
        Paint paint;
        paint.kind = Kind::solid;
        paint.color = color;
        return paint;
    }
    Paint withOpacity(double opacity) const;
    // A representative colour (the solid colour or the middle of a gradient).
    RGBA averageColor() const;
};

// The background style's colours by level, light and dark.
Color backgroundColor(int level);

// Turns hierarchical levels and the tint into concrete styles of this environment.
ShapeStyle resolveAgainstForeground(const ShapeStyle& style, const Environment& environment);
Paint resolvePaint(const ShapeStyle& style, const Environment& environment);

} // namespace brinkvault::platform::ui
