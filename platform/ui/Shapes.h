#pragma once
// Shapes: rectangles, rounded rectangles, capsules, circles, ellipses and paths. A shape
// fills the space it is offered; by itself it is filled with the foreground style.
//
//   Circle().trim(0, 0.75).stroke(Color::green(), StrokeStyle{.lineWidth = 3, .lineCap = LineCap::round})
//       .rotationEffect(Angle::degrees(-90))
//   RoundedRectangle(16, RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.05))

#include <functional>
#include <vector>

#include "platform/ui/Path.h"
#include "platform/ui/View.h"

namespace brinkvault::platform::ui {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash{};
    double dashPhase = 0;
};

class Shape : public View {
public:
    explicit Shape(std::shared_ptr<const Node> node) : View(std::move(node)) {}

    // The part of the outline between two fractions of its length; circles and ellipses
    // start at 3 o'clock and run clockwise.
    Shape trim(double from, double to) const;
    // The shape inset by `amount` on every edge.
    Shape inset(double amount) const;

    View fill(const ShapeStyle& style = ShapeStyle()) const;
    // A stroke centred on the outline (half of it lies outside the frame).
    View stroke(const ShapeStyle& style, double lineWidth = 1) const;
    View stroke(const ShapeStyle& style, const StrokeStyle& strokeStyle) const;
    // A stroke drawn inside the frame.
    View strokeBorder(const ShapeStyle& style, double lineWidth = 1) const;

    // The outline for a frame, as drawn.
    Path path(Rect rect) const;

};

Shape Rectangle();
Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::circular);
Shape Capsule(RoundedCornerStyle style = RoundedCornerStyle::circular);
// The circle inscribed in the frame, centred.
Shape Circle();
Shape Ellipse();
// A path in the view's own coordinates (points from its top-leading corner).
Shape PathShape(Path path);
// A shape whose outline depends on the frame it is given.
Shape CustomShape(std::string name, std::function<Path(Rect)> outline);

} // namespace brinkvault::platform::ui
