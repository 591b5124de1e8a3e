/*
 * Builds shape values and turns them into views. Each factory creates a new ShapeNode, and each
 * modifier works on the result of copyNode, because the node a Shape holds is const, so one Shape
 * can be reused in several places. Trim, inset and paint settings only accumulate on the node.
 * shapeOutline later reads them, together with the form and a frame, to build the outline that
 * path() returns.
 */
#include "platform/ui/Shapes.h"

#include <algorithm>

#include "platform/ui/Node.h"

namespace brinkvault::platform::ui {
namespace {

// Fields not passed here keep ShapeNode's own defaults. The radius is read only by the
// roundedRectangle form, and the corner style only by the rounded and capsule forms.
Shape makeShape(ShapeNode::Form form, double radius = 0, RoundedCornerStyle style = RoundedCornerStyle::circular) {
    auto node = std::make_shared<ShapeNode>();
    node->form = form;
    node->cornerRadius = radius;
    node->cornerStyle = style;
    return Shape(node);
}


} // namespace

Shape Rectangle() { return makeShape(ShapeNode::Form::rectangle); }
Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style) {
    return makeShape(ShapeNode::Form::roundedRectangle, cornerRadius, style);
}
Shape Capsule(RoundedCornerStyle style) { return makeShape(ShapeNode::Form::capsule, 0, style); }
Shape Circle() { return makeShape(ShapeNode::Form::circle); }
Shape Ellipse() { return makeShape(ShapeNode::Form::ellipse); }

Shape PathShape(Path path) {
    auto node = std::make_shared<ShapeNode>();
    node->form = ShapeNode::Form::path;
    node->fixedPath = std::move(path);
    return Shape(node);
}

Shape CustomShape(std::string name, std::function<Path(Rect)> outline) {
    auto node = std::make_shared<ShapeNode>();
    node->form = ShapeNode::Form::custom;
    node->customName = std::move(name);
    node->customOutline = std::move(outline);
    return Shape(node);
}

// Both bounds are clamped to 0…1 and mapped into the current selection. With trimFrom 0.2 and
// trimTo 0.6, trim(0.5, 1) gives 0.4…0.6. A from larger than to is kept as given, not swapped.
Shape Shape::trim(double from, double to) const {
    auto node = copyNode<ShapeNode>(*node_);
    // A trim of a trim selects within the earlier selection.
    const double span = node->trimTo - node->trimFrom;
    const double newFrom = node->trimFrom + span * std::clamp(from, 0.0, 1.0);
    const double newTo = node->trimFrom + span * std::clamp(to, 0.0, 1.0);
    node->trimFrom = newFrom;
    node->trimTo = newTo;
    return Shape(node);
}

Shape Shape::inset(double amount) const {
    auto node = copyNode<ShapeNode>(*node_);
    // Insets add up: inset(2).inset(3) leaves 5 to apply when the outline is built.
    node->insetAmount += amount;
    return Shape(node);
}

View Shape::fill(const ShapeStyle& style) const {
    auto node = copyNode<ShapeNode>(*node_);
    node->paint = ShapeNode::Paint::fill;
    node->style = style;
    return View(node);
}

// The StrokeStyle defaults apply (butt caps, miter joins, limit 10, no dash); only the width comes
// from the caller.
View Shape::stroke(const ShapeStyle& style, double lineWidth) const {
    StrokeStyle strokeStyle;
    strokeStyle.lineWidth = lineWidth;
    return stroke(style, strokeStyle);
}

View Shape::stroke(const ShapeStyle& style, const StrokeStyle& strokeStyle) const {
    auto node = copyNode<ShapeNode>(*node_);
    node->paint = ShapeNode::Paint::stroke;
    node->style = style;
    node->strokeStyle = strokeStyle;
    return View(node);
}

// Only the line width is set; cap, join and dash stay as the copied node has them. The border's
// extra inset is applied later in shapeOutline, not here.
View Shape::strokeBorder(const ShapeStyle& style, double lineWidth) const {
    auto node = copyNode<ShapeNode>(*node_);
    node->paint = ShapeNode::Paint::strokeBorder;
    node->style = style;
    node->strokeStyle.lineWidth = lineWidth;
    return View(node);
}

// Declared ahead so path() can call it before its definition below.
Path shapeOutline(const ShapeNode& shape, Rect rect);

Path Shape::path(Rect rect) const { return shapeOutline(nodeAs<ShapeNode>(*node_), rect); }

// The outline of a shape node in a frame: inset, then the form, then the trim.
Path shapeOutline(const ShapeNode& shape, Rect rect) {
    double inset = shape.insetAmount;
    // Half the border width moves the outline inward, so a stroke centred on it ends at the
    // frame's edge. A 100×40 frame with lineWidth 4 gives a 96×36 outline.
    if (shape.paint == ShapeNode::Paint::strokeBorder) inset += shape.strokeStyle.lineWidth / 2;
    if (inset != 0) rect = rect.insetBy(inset, inset);
    // An inset larger than half the frame would give a negative size. It is clamped to zero, so
    // the forms get an empty rect rather than an inverted one.
    if (rect.width < 0) rect.width = 0;
    if (rect.height < 0) rect.height = 0;
    Path outline;
    switch (shape.form) {
    case ShapeNode::Form::rectangle: outline.addRect(rect); break;
    case ShapeNode::Form::roundedRectangle: outline.addRoundedRect(rect, shape.cornerRadius, shape.cornerStyle); break;
    case ShapeNode::Form::capsule:
        // A capsule is a rounded rectangle whose radius is half the shorter side: an 80×30 frame
        // gives radius 15.
        outline.addRoundedRect(rect, std::min(rect.width, rect.height) / 2, shape.cornerStyle);
        break;
    case ShapeNode::Form::circle: {
        const double diameter = std::min(rect.width, rect.height);
        // The diameter is the shorter side, centred on the frame's middle. An 80×30 frame starting
        // at x 0 gives a 30-point circle from x 25.
        outline.addEllipse({rect.midX() - diameter / 2, rect.midY() - diameter / 2, diameter, diameter});
        break;
    }
    case ShapeNode::Form::ellipse: outline.addEllipse(rect); break;
    // The fixed path is in the view's own coordinates, so it is shifted to the inset frame's
    // origin. It is not scaled to the frame.
    case ShapeNode::Form::path: outline = shape.fixedPath.translated(rect.x, rect.y); break;
    case ShapeNode::Form::custom:
        // Without an outline function the custom form yields an empty path.
        if (shape.customOutline) outline = shape.customOutline(rect);
        break;
    }
    // Trimming is skipped when the range is the full 0…1.
    if (shape.trimFrom > 0 || shape.trimTo < 1) outline = outline.trimmed(shape.trimFrom, shape.trimTo);
    return outline;
}

} // namespace brinkvault::platform::ui
