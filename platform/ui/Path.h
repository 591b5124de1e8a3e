#pragma once
// A vector path (lines, cubic curves, arcs, closed subpaths) in points, used by the
// Path shape, by custom shapes and by the built-in symbol set.

#include <vector>

#include "platform/ui/Geometry.h"

namespace brinkvault::platform::ui {

enum class RoundedCornerStyle { circular, continuous };

class Path {
public:
    enum class Verb { move, line, curve, close };
    struct Element {
        Verb verb;
        Point points[3];
    };

    Path() = default;

    Path& moveTo(Point point);
    Path& lineTo(Point point);
    Path& curveTo(Point control1, Point control2, Point end);
    Path& quadCurveTo(Point control, Point end);
    // An arc around `center`; angles are measured clockwise on screen from the positive
    // x axis. Joins the current point with a line, as the platform does.
    Path& addArc(Point center, double radius, Angle startAngle, Angle endAngle, bool clockwise);
    Path& addRect(Rect rect);
    Path& addEllipse(Rect rect);
    // Corners of the given radius; continuous corners blend into the edges over a longer
    // stretch (about 1.53 × radius), as the platform's squircle corners do.
    Path& addRoundedRect(Rect rect, double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::continuous);
    Path& addPolygon(const std::vector<Point>& points);
    Path& addPath(const Path& other);
    Path& closeSubpath();

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    Rect boundingRect() const;

    // The path mapped from the unit square to `rect` (x' = rect.x + x·width, …).
    Path mappedToRect(Rect rect) const;
    Path translated(double dx, double dy) const;
    Path scaled(double sx, double sy) const;
    // The path rotated by `angle` (clockwise on screen) about `center`.
    Path rotated(Angle angle, Point center) const;

    // The part of the path between two fractions of its length (0…1), flattened into
    // lines; used by trimmed shapes.
    Path trimmed(double from, double to) const;
    // The path flattened to polylines with the given tolerance.
    Path flattened(double tolerance = 0.05) const;

private:
    std::vector<Element> elements_;
    Point current_{};
    Point subpathStart_{};
    bool hasCurrentPoint_ = false;
};

} // namespace brinkvault::platform::ui
