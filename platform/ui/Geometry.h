/*
 * Plain value types for layout geometry, all in doubles. Point, Size and Rect hold positions and
 * extents, and Rect derives its edges and midpoints from its origin and size. ProposedSize carries
 * a parent's optional width and height. EdgeSet and EdgeInsets name edges and their lengths,
 * UnitPoint and Alignment place content within a rectangle, and Angle keeps radians behind degree
 * and radian factories. Every type compares with a defaulted ==, member by member, and none holds
 * shared state or needs an order of calls.
 */
#pragma once
// Points, sizes, rectangles, insets, angles and alignments of the view layer.
// All lengths are in points; the origin is the top-leading corner and y grows downwards.

#include <cmath>
#include <limits>
#include <optional>

namespace brinkvault::platform::ui {

// The value ProposedSize::infinite() offers on both axes, asking a child for its largest size.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The origin is the top-leading corner. Widths and heights are not clamped, so nothing here keeps
// them non-negative.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Moves the origin in and shrinks by twice each amount: {0, 0, 10, 10}.insetBy(2, 3) gives {2,
    // 3, 6, 4}. Negative amounts grow the rectangle, and amounts above half a side give a negative
    // length.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    // Half-open on the far edges: {0, 0, 10, 10} contains (0, 0) and (9.9, 5) but not (10, 5). So
    // rectangles that share an edge never both contain a point on it.
    bool contains(Point point) const {
        return point.x >= x && point.y >= y && point.x < maxX() && point.y < maxY();
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A size proposed by a parent: an absent dimension asks for the child's ideal size,
// 0 for its smallest and infinity for its largest.
struct ProposedSize {
    std::optional<double> width{};
    std::optional<double> height{};

    static ProposedSize unspecified() { return {}; }
    static ProposedSize zero() { return {0.0, 0.0}; }
    static ProposedSize infinite() { return {infinity, infinity}; }
    friend bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

// A set of edges, combinable with |.
enum class Edge : unsigned { top = 1, leading = 2, bottom = 4, trailing = 8 };
// Each Edge is one bit: top 1, leading 2, bottom 4, trailing 8.
struct EdgeSet {
    unsigned bits = 0;
    constexpr EdgeSet() = default;
    // Implicit, so a single Edge can be passed wherever an EdgeSet is taken.
    constexpr EdgeSet(Edge edge) : bits(static_cast<unsigned>(edge)) {}
    // Explicit, so a bare integer cannot become a set by accident.
    constexpr explicit EdgeSet(unsigned value) : bits(value) {}
    // 15 sets all four bits.
    static constexpr EdgeSet all() { return EdgeSet(15u); }
    // Leading 2 and trailing 8, giving 10.
    static constexpr EdgeSet horizontal() { return EdgeSet(2u | 8u); }
    static constexpr EdgeSet vertical() { return EdgeSet(1u | 4u); }
    // True when the edge's bit is set.
    constexpr bool contains(Edge edge) const { return (bits & static_cast<unsigned>(edge)) != 0; }
    friend constexpr EdgeSet operator|(EdgeSet left, EdgeSet right) { return EdgeSet(left.bits | right.bits); }
    friend constexpr bool operator==(EdgeSet, EdgeSet) = default;
};
// Lets Edge::top | Edge::bottom build an EdgeSet directly, without naming the set type.
constexpr EdgeSet operator|(Edge left, Edge right) { return EdgeSet(left) | EdgeSet(right); }

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static EdgeInsets all(double length) { return {length, length, length, length}; }
    // The total width the insets take, for example all(4).horizontal() is 8.
    double horizontal() const { return leading + trailing; }
    double vertical() const { return top + bottom; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// A point in a rectangle's unit square: (0, 0) is the top-leading corner.
struct UnitPoint {
    // Defaults to the centre, (0.5, 0.5).
    double x = 0.5;
    double y = 0.5;

    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

class Angle {
public:
    constexpr Angle() = default;
    // Stored as radians: degrees(180) holds π, and degrees() converts back by the inverse factor.
    static constexpr Angle degrees(double value) { return Angle(value * 3.14159265358979323846 / 180.0); }
    static constexpr Angle radians(double value) { return Angle(value); }
    constexpr double radians() const { return radians_; }
    constexpr double degrees() const { return radians_ * 180.0 / 3.14159265358979323846; }
    friend constexpr bool operator==(const Angle&, const Angle&) = default;

private:
    // Private, so an Angle is made only through degrees(), radians() or the default zero.
    constexpr explicit Angle(double value) : radians_(value) {}
    double radians_ = 0;
};

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct Alignment {
    // Defaults to centred on both axes, which center() returns.
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
    static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading, VerticalAlignment::bottom}; }
    static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }
    friend constexpr bool operator==(const Alignment&, const Alignment&) = default;
};

enum class ContentMode { fit, fill };
enum class Axis { horizontal, vertical };

const char* toString(HorizontalAlignment alignment);
const char* toString(VerticalAlignment alignment);

} // namespace brinkvault::platform::ui
