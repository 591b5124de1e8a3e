/*
 * Implements View's modifiers. Each modifier builds a new node of the matching kind from the
 * receiving view through wrap, fills that node's fields and returns a View holding it, so the
 * receiver itself is left unchanged. Sizes and limits passed to frame and minimumScaleFactor are
 * normalised here, when the node is built. Every style modifier goes through environmentChange,
 * which stores a description for tree dumps and a closure that edits the Environment passed to it.
 * A null node is replaced by the shared empty node, so every View has a node.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/ui/Node.h"

namespace brinkvault::platform::ui {
namespace {

// One empty node is shared by every empty View; the function-local static is built on the first
// call and reused after that.
const std::shared_ptr<const Node>& emptyNode() {
    static const std::shared_ptr<const Node> node = std::make_shared<Node>(NodeKind::empty);
    return node;
}

// Each wrapping node type is constructed from the View it wraps, so all modifiers share this one
// line of construction.
template <typename NodeType>
std::shared_ptr<NodeType> wrap(const View& child) {
    return std::make_shared<NodeType>(child);
}

// A colour or style used as a view becomes a rectangle filled with it. The Color constructor also
// comes here, passing its colour as a ShapeStyle.
View shapeFill(const ShapeStyle& style) {
    auto node = std::make_shared<ShapeNode>();
    node->form = ShapeNode::Form::rectangle;
    node->paint = ShapeNode::Paint::fill;
    node->style = style;
    return View(node);
}

// The description is only text for tree dumps. The change is kept as a closure and runs against
// whatever Environment it is later given, not against any state from the time the modifier is
// called.
View environmentChange(const View& child, std::string description, std::function<void(Environment&)> change) {
    auto node = wrap<EnvironmentNode>(child);
    node->description = std::move(description);
    node->change = std::move(change);
    return View(node);
}

} // namespace

View::View() : node_(emptyNode()) {}
View::View(const Color& color) : View(shapeFill(color)) {}
View::View(const ShapeStyle& style) : View(shapeFill(style)) {}
// Falls back to the empty node when given null, so node_ is never null and isEmpty can dereference
// it without a check.
View::View(std::shared_ptr<const Node> node) : node_(node ? std::move(node) : emptyNode()) {}

bool View::isEmpty() const { return node_->kind == NodeKind::empty; }

View EmptyView() { return View(); }

namespace {
// A fixed dimension must be finite and not negative: NaN and negatives become 0, and an
// infinite one leaves the dimension to the child.
std::optional<double> fixedDimension(std::optional<double> value) {
    if (!value) return std::nullopt;
    if (std::isinf(*value)) return std::nullopt;
    // The negated comparison catches NaN as well as negatives, because every comparison with NaN
    // is false. For example, -5 and NaN both give 0, while 40 stays 40.
    if (!(*value >= 0)) return 0.0;
    return value;
}

// Limits of a flexible frame: NaN is no limit, negatives are 0.
std::optional<double> limit(std::optional<double> value) {
    // Infinity is kept, since max(0, inf) is inf, so an infinite maximum stays an unbounded limit.
    // For example, -3 becomes 0 and NaN becomes absent.
    if (!value || std::isnan(*value)) return std::nullopt;
    return std::max(0.0, *value);
}
} // namespace

// For example, frame(inf, -2) yields no fixed width, which leaves the width to the child, and a
// fixed height of 0.
View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
    auto node = wrap<FrameNode>(*this);
    node->width = fixedDimension(width);
    node->height = fixedDimension(height);
    node->alignment = alignment;
    return View(node);
}

View View::frame(const FrameLimits& limits) const {
    auto node = wrap<FlexibleFrameNode>(*this);
    node->limits = limits;
    // Pointers let one loop normalise all six limits in place, after the whole struct has been
    // copied from the argument.
    for (std::optional<double>* value : {&node->limits.minWidth, &node->limits.idealWidth, &node->limits.maxWidth,
                                         &node->limits.minHeight, &node->limits.idealHeight, &node->limits.maxHeight}) {
        *value = limit(*value);
    }
    // A maximum below the minimum is raised to it.
    if (node->limits.minWidth && node->limits.maxWidth) node->limits.maxWidth = std::max(*node->limits.minWidth, *node->limits.maxWidth);
    // As with width, minHeight 30 and maxHeight 10 give a maximum of 30, and nothing changes if
    // either bound is absent. Both clamps run after limit(), so a NaN bound is already absent here
    // and a negative one is already 0.
    if (node->limits.minHeight && node->limits.maxHeight) {
        node->limits.maxHeight = std::max(*node->limits.minHeight, *node->limits.maxHeight);
    }
    return View(node);
}

View View::padding(double length) const { return padding(EdgeSet::all(), length); }

// Edges not in the set keep the value EdgeInsets starts with. Unlike frame sizes, the length is
// not normalised, so a negative or NaN length reaches the node as given.
View View::padding(EdgeSet edges, double length) const {
    EdgeInsets insets;
    if (edges.contains(Edge::top)) insets.top = length;
    if (edges.contains(Edge::leading)) insets.leading = length;
    if (edges.contains(Edge::bottom)) insets.bottom = length;
    if (edges.contains(Edge::trailing)) insets.trailing = length;
    return padding(insets);
}

View View::padding(const EdgeInsets& insets) const {
    auto node = wrap<PaddingNode>(*this);
    node->insets = insets;
    return View(node);
}

// An absent ratio is stored as it is; scaledToFit and scaledToFill always pass none.
View View::aspectRatio(std::optional<double> ratio, ContentMode mode) const {
    auto node = wrap<AspectRatioNode>(*this);
    node->ratio = ratio;
    node->mode = mode;
    return View(node);
}

View View::fixedSize(bool horizontal, bool vertical) const {
    auto node = wrap<FixedSizeNode>(*this);
    node->horizontal = horizontal;
    node->vertical = vertical;
    return View(node);
}

View View::layoutPriority(double priority) const {
    auto node = wrap<LayoutPriorityNode>(*this);
    node->priority = priority;
    return View(node);
}

View View::offset(double x, double y) const {
    auto node = wrap<OffsetNode>(*this);
    node->x = x;
    node->y = y;
    return View(node);
}

// Backgrounds and overlays share LayerNode. Only isOverlay tells whether the layer is drawn behind
// the view or in front of it.
View View::background(const View& layer, Alignment alignment) const {
    auto node = wrap<LayerNode>(*this);
    node->layer = layer;
    node->alignment = alignment;
    node->isOverlay = false;
    return View(node);
}

View View::background(const ShapeStyle& style) const { return background(View(style)); }
View View::background(const Color& color) const { return background(View(color)); }
// The shape is filled with the style first, and that filled shape then becomes an ordinary
// background layer.
View View::background(const ShapeStyle& style, const Shape& shape) const { return background(shape.fill(style)); }

View View::overlay(const View& layer, Alignment alignment) const {
    auto node = wrap<LayerNode>(*this);
    node->layer = layer;
    node->alignment = alignment;
    node->isOverlay = true;
    return View(node);
}

View View::overlay(const ShapeStyle& style) const { return overlay(View(style)); }
View View::overlay(const Color& color) const { return overlay(View(color)); }

// Opacity, shadow, rotation, scale, clip and hidden all use EffectNode, and effect says which
// fields apply. amount holds the opacity here, the blur radius for a shadow and the factor for a
// scale.
View View::opacity(double opacity) const {
    auto node = wrap<EffectNode>(*this);
    node->effect = EffectNode::Effect::opacity;
    node->amount = opacity;
    return View(node);
}

View View::shadow(const Color& color, double radius, double x, double y) const {
    auto node = wrap<EffectNode>(*this);
    node->effect = EffectNode::Effect::shadow;
    node->color = color;
    node->amount = radius;
    node->x = x;
    node->y = y;
    return View(node);
}

View View::rotationEffect(Angle angle, UnitPoint anchor) const {
    auto node = wrap<EffectNode>(*this);
    node->effect = EffectNode::Effect::rotation;
    node->angle = angle;
    node->anchor = anchor;
    return View(node);
}

View View::scaleEffect(double scale, UnitPoint anchor) const {
    auto node = wrap<EffectNode>(*this);
    node->effect = EffectNode::Effect::scale;
    node->amount = scale;
    node->anchor = anchor;
    return View(node);
}

View View::clipShape(const Shape& shape) const {
    auto node = wrap<EffectNode>(*this);
    node->effect = EffectNode::Effect::clip;
    // The node stores the shape's node rather than the Shape itself.
    node->clipShape = shape.node();
    return View(node);
}

View View::clipped() const { return clipShape(Rectangle()); }
View View::cornerRadius(double radius) const { return clipShape(RoundedRectangle(radius)); }

View View::hidden() const {
    auto node = wrap<EffectNode>(*this);
    node->effect = EffectNode::Effect::hidden;
    return View(node);
}

// Besides setting the font, this clears fontWeight and fontDesign in the environment it is given,
// so a weight or design already there does not change the new font.
View View::font(const Font& font) const {
    return environmentChange(*this, "font " + font.describe(), [font](Environment& environment) {
        environment.font = font;
        environment.fontWeight.reset();
        environment.fontDesign.reset();
    });
}

View View::fontWeight(FontWeight weight) const {
    return environmentChange(*this, std::string("fontWeight ") + toString(weight),
                             [weight](Environment& environment) { environment.fontWeight = weight; });
}

View View::fontDesign(FontDesign design) const {
    return environmentChange(*this, std::string("fontDesign ") + toString(design),
                             [design](Environment& environment) { environment.fontDesign = design; });
}

View View::monospacedDigit() const {
    return environmentChange(*this, "monospacedDigit",
                             [](Environment& environment) { environment.monospacedDigit = true; });
}

View View::kerning(double kerning) const {
    // compactNumberText only shapes the description; the closure stores the raw value.
    return environmentChange(*this, "kerning " + compactNumberText(kerning),
                             [kerning](Environment& environment) { environment.kerning = kerning; });
}

View View::tracking(double tracking) const {
    return environmentChange(*this, "tracking " + compactNumberText(tracking),
                             [tracking](Environment& environment) { environment.tracking = tracking; });
}

View View::textCase(std::optional<TextCase> textCase) const {
    // Any case other than uppercase is described as lowercase; an absent case is described as
    // none.
    std::string name = !textCase ? "none" : (*textCase == TextCase::uppercase ? "uppercase" : "lowercase");
    return environmentChange(*this, "textCase " + name,
                             [textCase](Environment& environment) { environment.textCase = textCase; });
}

// Both closures below call this with the Environment they are given. The style is therefore
// resolved against the foreground at the time the change is applied, not when the modifier is
// called.
ShapeStyle resolveAgainstForeground(const ShapeStyle& style, const Environment& environment);

View View::foregroundStyle(const ShapeStyle& style) const {
    return environmentChange(*this, "foregroundStyle", [style](Environment& environment) {
        environment.foregroundStyle = resolveAgainstForeground(style, environment);
    });
}

View View::tint(const ShapeStyle& style) const {
    return environmentChange(*this, "tint", [style](Environment& environment) {
        environment.tint = resolveAgainstForeground(style, environment);
    });
}

View View::lineLimit(std::optional<int> lines) const {
    return environmentChange(*this, "lineLimit " + (lines ? std::to_string(*lines) : std::string("none")),
                             [lines](Environment& environment) { environment.lineLimit = lines; });
}

View View::minimumScaleFactor(double factor) const {
    return environmentChange(*this, "minimumScaleFactor " + compactNumberText(factor), [factor](Environment& environment) {
        // Only factors in (0, 1] are kept: 0.5 stays 0.5, while 0, 1.5 and NaN all become 1. The
        // description still shows the factor as it was passed.
        environment.minimumScaleFactor = factor > 0 && factor <= 1 ? factor : 1;
    });
}

View View::truncationMode(TruncationMode mode) const {
    return environmentChange(*this, "truncationMode",
                             [mode](Environment& environment) { environment.truncationMode = mode; });
}

View View::multilineTextAlignment(TextAlignment alignment) const {
    return environmentChange(*this, "multilineTextAlignment", [alignment](Environment& environment) {
        environment.multilineTextAlignment = alignment;
    });
}

View View::gaugeStyle(GaugeStyle style) const {
    return environmentChange(*this, "gaugeStyle", [style](Environment& environment) { environment.gaugeStyle = style; });
}

View View::buttonStyle(ButtonStyle style) const {
    return environmentChange(*this, "buttonStyle",
                             [style](Environment& environment) { environment.buttonStyle = style; });
}

View View::symbolRenderingMode(SymbolRenderingMode mode) const {
    return environmentChange(*this, "symbolRenderingMode",
                             [mode](Environment& environment) { environment.symbolRenderingMode = mode; });
}

View View::widgetAccentable(bool accentable) const {
    // The description omits the value when it is true, matching the default argument.
    return environmentChange(*this, accentable ? "widgetAccentable" : "widgetAccentable false",
                             [accentable](Environment& environment) { environment.widgetAccentable = accentable; });
}

View View::colorScheme(ColorScheme scheme) const {
    return environmentChange(*this, std::string("colorScheme ") + toString(scheme),
                             [scheme](Environment& environment) { environment.colorScheme = scheme; });
}

View View::transformEnvironment(std::string description, std::function<void(Environment&)> change) const {
    return environmentChange(*this, std::move(description), std::move(change));
}

View View::containerBackground(const ShapeStyle& style) const { return containerBackground(View(style)); }
View View::containerBackground(const Color& color) const { return containerBackground(View(color)); }

// The content is stored as its own view with its alignment, separate from the view it wraps.
View View::containerBackground(const View& content, Alignment alignment) const {
    auto node = wrap<ContainerBackgroundNode>(*this);
    node->background = content;
    node->alignment = alignment;
    return View(node);
}

namespace {
// Tags the child with one string attribute. widgetURL, id and the string form of
// accessibilityLabel differ only in the kind they pass.
View attribute(const View& child, AttributeNode::Attribute kind, std::string value) {
    auto node = wrap<AttributeNode>(child);
    node->attribute = kind;
    node->value = std::move(value);
    return View(node);
}
} // namespace

View View::widgetURL(std::string url) const { return attribute(*this, AttributeNode::Attribute::widgetURL, std::move(url)); }
View View::id(std::string identity) const {
    return attribute(*this, AttributeNode::Attribute::identity, std::move(identity));
}
View View::accessibilityLabel(std::string label) const {
    return attribute(*this, AttributeNode::Attribute::accessibilityLabel, std::move(label));
}

// Unlike the string overload, this sets labelText and does not touch value.
View View::accessibilityLabel(const Text& label) const {
    auto node = wrap<AttributeNode>(*this);
    node->attribute = AttributeNode::Attribute::accessibilityLabel;
    node->labelText = label;
    return View(node);
}

// Only the child behavior is set; no string value is given.
View View::accessibilityElement(AccessibilityChildBehavior children) const {
    auto node = wrap<AttributeNode>(*this);
    node->attribute = AttributeNode::Attribute::accessibilityElement;
    node->behavior = children;
    return View(node);
}

} // namespace brinkvault::platform::ui
