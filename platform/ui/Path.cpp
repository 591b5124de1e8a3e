/*
 * Builds and transforms paths stored as move, line, cubic-curve and close elements. Quadratic
 * curves, arcs, ellipses and rounded corners are all converted to cubics as they are added. Path
 * tracks the current point and the start of the current subpath: lineTo and curveTo with no
 * current point begin a new subpath, and close returns to the subpath's start. Transforms rebuild
 * a fresh path through mapPoints, flattened replaces curves with runs of lines, and trimmed walks
 * those lines by length to cut out a fraction of the outline.
 */
#include "platform/ui/Path.h"

#include <algorithm>
#include <cmath>

namespace brinkvault::platform::ui {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Evaluates a cubic Bézier with the Bernstein weights; t = 0 gives p0 and t = 1 gives p3.
Point cubicPoint(Point p0, Point p1, Point p2, Point p3, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

} // namespace

Path& Path::moveTo(Point point) {
    elements_.push_back({Verb::move, {point, {}, {}}});
    current_ = subpathStart_ = point;
    hasCurrentPoint_ = true;
    return *this;
}

Path& Path::lineTo(Point point) {
    // With no current point the line becomes a move, so the point still starts a subpath instead
    // of being lost.
    if (!hasCurrentPoint_) return moveTo(point);
    elements_.push_back({Verb::line, {point, {}, {}}});
    current_ = point;
    return *this;
}

Path& Path::curveTo(Point control1, Point control2, Point end) {
    // With no current point, the curve starts from its first control point.
    if (!hasCurrentPoint_) moveTo(control1);
    elements_.push_back({Verb::curve, {control1, control2, end}});
    current_ = end;
    return *this;
}

Path& Path::quadCurveTo(Point control, Point end) {
    // The quadratic-to-cubic conversion places each cubic control point two thirds of the way
    // toward the quadratic control. For start (0,0), control (3,0) and end (3,3), this gives (2,0)
    // and (3,1). With no current point, start is the control itself, so control1 equals control.
    const Point start = hasCurrentPoint_ ? current_ : control;
    const Point control1{start.x + 2.0 / 3.0 * (control.x - start.x), start.y + 2.0 / 3.0 * (control.y - start.y)};
    const Point control2{end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y)};
    return curveTo(control1, control2, end);
}

Path& Path::addArc(Point center, double radius, Angle startAngle, Angle endAngle, bool clockwise) {
    double start = startAngle.radians();
    double end = endAngle.radians();
    // Normalises end so that a clockwise sweep has increasing angles and a counter-clockwise sweep
    // has decreasing ones. For example, a clockwise arc from 0° to -90° becomes a 270° sweep.
    // Equal angles give a zero sweep, never a full circle.
    if (clockwise) {
        while (end < start) end += 2 * kPi;
    } else {
        while (end > start) end -= 2 * kPi;
    }
    const Point first{center.x + radius * std::cos(start), center.y + radius * std::sin(start)};
    // An arc added after existing content is joined to it by a straight line; otherwise it starts
    // a new subpath.
    if (hasCurrentPoint_) {
        lineTo(first);
    } else {
        moveTo(first);
    }
    const double sweep = end - start;
    // Splits the sweep into pieces of at most a quarter turn, so a 270° sweep uses 3 pieces. The
    // 1e-9 keeps an exact 90° from rounding up to two pieces. A zero sweep still yields one piece
    // of zero length.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    const double step = sweep / segments;
    // The handle length is 4/3 · tan(θ/4) · r; for a 90° piece this is about 0.5523 r, the same
    // constant that addEllipse uses.
    const double handle = 4.0 / 3.0 * std::tan(step / 4) * radius;
    double angle = start;
    for (int segment = 0; segment < segments; ++segment) {
        const double next = angle + step;
        const Point p0{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
        const Point p3{center.x + radius * std::cos(next), center.y + radius * std::sin(next)};
        // Control points lie on the tangents, perpendicular to the radius at each end. A negative
        // step makes tan, and so the handle, negative, which flips the handles for
        // counter-clockwise arcs.
        const Point p1{p0.x - handle * std::sin(angle), p0.y + handle * std::cos(angle)};
        const Point p2{p3.x + handle * std::sin(next), p3.y - handle * std::cos(next)};
        curveTo(p1, p2, p3);
        angle = next;
    }
    return *this;
}

Path& Path::addRect(Rect rect) {
    moveTo({rect.minX(), rect.minY()});
    lineTo({rect.maxX(), rect.minY()});
    lineTo({rect.maxX(), rect.maxY()});
    lineTo({rect.minX(), rect.maxY()});
    return closeSubpath();
}

Path& Path::addEllipse(Rect rect) {
    // Starts at the trailing middle and runs clockwise, so trims begin at 3 o'clock.
    const double rx = rect.width / 2, ry = rect.height / 2;
    const double cx = rect.midX(), cy = rect.midY();
    // This is 4/3 · (√2 − 1), the quarter-circle handle length as a fraction of the radius.
    const double k = 0.5522847498307936;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    return closeSubpath();
}

Path& Path::addRoundedRect(Rect rect, double cornerRadius, RoundedCornerStyle style) {
    const double halfSide = std::min(rect.width, rect.height) / 2;
    double radius = std::min(cornerRadius, halfSide);
    // The radius is first clamped to half the shorter side. A radius that is zero, negative or NaN
    // (which the negated comparison catches), or an empty rectangle, falls back to a plain
    // rectangle.
    if (!(radius > 0) || !(halfSide > 0)) return addRect(rect);
    // Each corner is one cubic from `reach` × r along one edge to `reach` × r along the
    // other. The control distance keeps the curve's depth at the diagonal equal to a
    // circular arc of radius r, so both styles look equally round; the continuous style
    // reaches further along the edges, which blends the curvature in.
    double reach = 1.0;
    // Reach is capped at halfSide / radius so that neighbouring corners never overlap. For a 40×20
    // rectangle with radius 10, halfSide is 10, so reach is 1 and the result matches the circular
    // style.
    if (style == RoundedCornerStyle::continuous) reach = std::min(1.528, halfSide / radius);
    // With reach 1 the control factor is (2.343 − 1) / 3 ≈ 0.448. With reach 1.528 it is about
    // 0.272: that is how far from the corner point each handle sits, as a fraction of r.
    const double control = (8.0 * (1.0 - 1.0 / std::sqrt(2.0)) - reach) / 3.0;
    const double along = reach * radius, handle = control * radius;
    const double minX = rect.minX(), minY = rect.minY(), maxX = rect.maxX(), maxY = rect.maxY();
    // Starts on the top edge just past the leading corner and goes round the corners in order; the
    // last curve ends back at this starting point before the subpath closes.
    moveTo({minX + along, minY});
    lineTo({maxX - along, minY});
    curveTo({maxX - handle, minY}, {maxX, minY + handle}, {maxX, minY + along});
    lineTo({maxX, maxY - along});
    curveTo({maxX, maxY - handle}, {maxX - handle, maxY}, {maxX - along, maxY});
    lineTo({minX + along, maxY});
    curveTo({minX + handle, maxY}, {minX, maxY - handle}, {minX, maxY - along});
    lineTo({minX, minY + along});
    curveTo({minX, minY + handle}, {minX + handle, minY}, {minX + along, minY});
    return closeSubpath();
}

Path& Path::addPolygon(const std::vector<Point>& points) {
    // An empty list adds nothing; a single point yields just a move and a close.
    if (points.empty()) return *this;
    moveTo(points.front());
    for (size_t index = 1; index < points.size(); ++index) lineTo(points[index]);
    return closeSubpath();
}

Path& Path::addPath(const Path& other) {
    // Replays each element through this path's own builders so its current point and subpath start
    // stay correct. The other path's elements always begin with a move, so they are appended as
    // new subpaths.
    for (const Element& element : other.elements_) {
        switch (element.verb) {
        case Verb::move: moveTo(element.points[0]); break;
        case Verb::line: lineTo(element.points[0]); break;
        case Verb::curve: curveTo(element.points[0], element.points[1], element.points[2]); break;
        case Verb::close: closeSubpath(); break;
        }
    }
    return *this;
}

Path& Path::closeSubpath() {
    // A close with no current point is ignored. After a close the current point is the subpath's
    // start, so a following lineTo continues from there without a new move.
    if (!hasCurrentPoint_) return *this;
    elements_.push_back({Verb::close, {}});
    current_ = subpathStart_;
    return *this;
}

// Control points are included, so the box can be larger than the drawn curve. An empty path gives
// a zero-sized rectangle at the origin.
Rect Path::boundingRect() const {
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const Element& element : elements_) {
        const int count = element.verb == Verb::curve ? 3 : (element.verb == Verb::close ? 0 : 1);
        for (int index = 0; index < count; ++index) {
            const Point point = element.points[index];
            if (!any) {
                minX = maxX = point.x;
                minY = maxY = point.y;
                any = true;
            }
            minX = std::min(minX, point.x);
            maxX = std::max(maxX, point.x);
            minY = std::min(minY, point.y);
            maxY = std::max(maxY, point.y);
        }
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

namespace {
// Applies map to every stored point, control points included. Rebuilding a curve from its mapped
// control points is exact for affine maps such as these.
template <typename Map>
Path mapPoints(const std::vector<Path::Element>& elements, Map map) {
    Path result;
    for (const Path::Element& element : elements) {
        switch (element.verb) {
        case Path::Verb::move: result.moveTo(map(element.points[0])); break;
        case Path::Verb::line: result.lineTo(map(element.points[0])); break;
        case Path::Verb::curve:
            result.curveTo(map(element.points[0]), map(element.points[1]), map(element.points[2]));
            break;
        case Path::Verb::close: result.closeSubpath(); break;
        }
    }
    return result;
}
} // namespace

// Treats the path's points as unit coordinates: (0.5, 0.5) maps to the rectangle's centre.
Path Path::mappedToRect(Rect rect) const {
    return mapPoints(elements_, [&](Point point) {
        return Point{rect.x + point.x * rect.width, rect.y + point.y * rect.height};
    });
}

Path Path::translated(double dx, double dy) const {
    return mapPoints(elements_, [&](Point point) { return Point{point.x + dx, point.y + dy}; });
}

Path Path::scaled(double sx, double sy) const {
    return mapPoints(elements_, [&](Point point) { return Point{point.x * sx, point.y * sy}; });
}

Path Path::rotated(Angle angle, Point center) const {
    const double cosine = std::cos(angle.radians()), sine = std::sin(angle.radians());
    return mapPoints(elements_, [&](Point point) {
        const double dx = point.x - center.x, dy = point.y - center.y;
        // This is the standard 2D rotation about center; positive angles turn from +x toward +y.
        return Point{center.x + dx * cosine - dy * sine, center.y + dx * sine + dy * cosine};
    });
}

Path Path::flattened(double tolerance) const {
    // tolerance is the largest chord length allowed, and a value that is not positive means 0.05.
    const double maximumSegment = tolerance > 0 ? tolerance : 0.05;
    Path result;
    Point current{};
    for (const Element& element : elements_) {
        switch (element.verb) {
        case Verb::move:
            result.moveTo(element.points[0]);
            current = element.points[0];
            break;
        case Verb::line:
            result.lineTo(element.points[0]);
            current = element.points[0];
            break;
        case Verb::curve: {
            const double polygon = distance(current, element.points[0]) + distance(element.points[0], element.points[1]) +
                                   distance(element.points[1], element.points[2]);
            // The number of steps comes from the control-polygon length, which is never shorter
            // than the curve, clamped to between 4 and 1024. A polygon of length 10 with tolerance
            // 0.5 gives 20 steps.
            const int steps = std::clamp(static_cast<int>(std::ceil(polygon / maximumSegment)), 4, 1024);
            for (int step = 1; step <= steps; ++step) {
                result.lineTo(cubicPoint(current, element.points[0], element.points[1], element.points[2],
                                         static_cast<double>(step) / steps));
            }
            current = element.points[2];
            break;
        }
        case Verb::close:
            result.closeSubpath();
            break;
        }
    }
    return result;
}

Path Path::trimmed(double from, double to) const {
    // Non-finite bounds become 0 before clamping into [0, 1]. An empty or reversed range gives an
    // empty path. The full range returns the path unchanged with its curves intact; any other
    // range yields only straight lines.
    from = std::clamp(std::isfinite(from) ? from : 0.0, 0.0, 1.0);
    to = std::clamp(std::isfinite(to) ? to : 0.0, 0.0, 1.0);
    if (to <= from) return Path();
    if (from <= 0 && to >= 1) return *this;
    // Segments of the flattened path in drawing order, closing segments included.
    struct Segment {
        Point start, end;
        bool startsSubpath;
    };
    std::vector<Segment> segments;
    const Path flat = flattened(0.5);
    Point current{}, start{};
    bool newSubpath = true;
    for (const Element& element : flat.elements_) {
        if (element.verb == Verb::move) {
            current = start = element.points[0];
            newSubpath = true;
        } else if (element.verb == Verb::line) {
            segments.push_back({current, element.points[0], newSubpath});
            current = element.points[0];
            newSubpath = false;
        } else if (element.verb == Verb::close) {
            // The closing edge counts toward the length only if it is not zero. After a close the
            // next segment starts a new subpath, even without a move.
            if (distance(current, start) > 0) segments.push_back({current, start, newSubpath});
            current = start;
            newSubpath = true;
        }
    }
    double total = 0;
    for (const Segment& segment : segments) total += distance(segment.start, segment.end);
    Path result;
    if (!(total > 0)) return result;
    // Converts the fractions into lengths along the path: with a total of 100, a range of 0.25 to
    // 0.5 draws from 25 to 50.
    const double begin = from * total, finish = to * total;
    double walked = 0;
    bool drawing = false;
    for (const Segment& segment : segments) {
        const double length = distance(segment.start, segment.end);
        const double segmentEnd = walked + length;
        // Each segment that overlaps the window is clipped by t0 and t1; zero-length segments are
        // skipped so the division by length is safe.
        if (segmentEnd >= begin && walked <= finish && length > 0) {
            const double t0 = std::max(0.0, (begin - walked) / length);
            const double t1 = std::min(1.0, (finish - walked) / length);
            const Point a = lerp(segment.start, segment.end, t0), b = lerp(segment.start, segment.end, t1);
            // A move is emitted at the first drawn segment and at every segment that begins a
            // subpath, so separate subpaths are never joined by a line.
            if (!drawing || segment.startsSubpath) {
                result.moveTo(a);
                drawing = true;
            }
            result.lineTo(b);
        }
        walked = segmentEnd;
        // Stops once the walk has passed the end of the window, because no later segment can
        // overlap it.
        if (walked > finish) break;
    }
    return result;
}

} // namespace brinkvault::platform::ui
