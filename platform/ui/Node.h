/*
 * Declares the node types that View handles point to: a base Node with a kind tag fixed at
 * construction, one struct per leaf or container view, and ModifierNode subclasses that each wrap
 * exactly one child view. Readers tell the structs apart only by kind and then downcast with
 * nodeAs, which does no check, so every constructor must pass the kind that matches its own
 * struct. A modifier can be rebuilt around a different child through withChild, which
 * BV_UI_MODIFIER_CLONE implements by copying the whole node and replacing only its child. copyNode
 * makes the same kind of full copy for builders that change one field and return a new view.
 */
#pragma once
// Internal: the node types behind View handles. Nodes are immutable once built.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"

namespace brinkvault::platform::ui {

// Every kind except empty is passed by exactly one constructor below, and the kinds after the
// modifiers marker all belong to ModifierNode subclasses.
enum class NodeKind {
    empty,
    text,
    image,
    shape,
    stack,
    group,
    spacer,
    divider,
    grid,
    geometryReader,
    environmentReader,
    gauge,
    button,
    accessoryBackground,
    // modifiers (ModifierNode subclasses)
    frame,
    flexibleFrame,
    padding,
    aspectRatio,
    fixedSize,
    layoutPriority,
    offset,
    layer,
    effect,
    environment,
    containerBackground,
    attribute,
};

class Node {
public:
    explicit Node(NodeKind kind) : kind(kind) {}
    virtual ~Node() = default;
    // Const, so a node's kind can never change after construction; nodeAs depends on it to choose
    // the right struct.
    const NodeKind kind;
};

struct TextNode : Node {
    TextNode() : Node(NodeKind::text) {}
    std::vector<TextRun> runs;
};

struct ImageNode : Node {
    enum class Source { symbol, asset, bitmap };
    ImageNode() : Node(NodeKind::image) {}
    Source source = Source::symbol;
    std::string name;
    std::shared_ptr<const Bitmap> bitmap;
    double scale = 1;
    bool resizable = false;
    std::optional<ImageRenderingMode> renderingMode;
    std::optional<WidgetAccentedRenderingMode> accentedRenderingMode;
    ImageInterpolation interpolation = ImageInterpolation::medium;
};

struct ShapeNode : Node {
    enum class Form { rectangle, roundedRectangle, capsule, circle, ellipse, path, custom };
    // implicitFill is the default until fill, stroke or strokeBorder is chosen, so code can tell a
    // shape that was never painted from an explicit fill.
    enum class Paint { implicitFill, fill, stroke, strokeBorder };
    ShapeNode() : Node(NodeKind::shape) {}
    Form form = Form::rectangle;
    double cornerRadius = 0;
    RoundedCornerStyle cornerStyle = RoundedCornerStyle::circular;
    Path fixedPath;
    std::string customName;
    // Produces the outline for a given rectangle, as a pair with customName.
    std::function<Path(Rect)> customOutline;
    // The defaults 0 and 1 select the whole outline.
    double trimFrom = 0;
    double trimTo = 1;
    double insetAmount = 0;
    Paint paint = Paint::implicitFill;
    std::optional<ShapeStyle> style;
    StrokeStyle strokeStyle;
};

struct StackNode : Node {
    // Vertical and horizontal lay children along an axis; overlay is the third arrangement.
    enum class Axis { vertical, horizontal, overlay };
    StackNode() : Node(NodeKind::stack) {}
    Axis axis = Axis::vertical;
    Alignment alignment;
    std::optional<double> spacing;
    std::vector<View> children;
};

struct GroupNode : Node {
    GroupNode() : Node(NodeKind::group) {}
    std::vector<View> children;
};

struct SpacerNode : Node {
    SpacerNode() : Node(NodeKind::spacer) {}
    std::optional<double> minLength;
};

struct DividerNode : Node {
    DividerNode() : Node(NodeKind::divider) {}
};

struct GridNode : Node {
    GridNode() : Node(NodeKind::grid) {}
    std::vector<GridItem> columns;
    std::vector<View> children;
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing;
};

struct GeometryReaderNode : Node {
    GeometryReaderNode() : Node(NodeKind::geometryReader) {}
    std::function<View(const GeometryProxy&)> content;
};

struct EnvironmentReaderNode : Node {
    EnvironmentReaderNode() : Node(NodeKind::environmentReader) {}
    std::function<View(const Environment&)> content;
};

struct GaugeNode : Node {
    GaugeNode() : Node(NodeKind::gauge) {}
    GaugeContent content;
};

struct ButtonNode : Node {
    ButtonNode() : Node(NodeKind::button) {}
    std::shared_ptr<const ButtonAction> action;
    View label;
};

struct AccessoryBackgroundNode : Node {
    AccessoryBackgroundNode() : Node(NodeKind::accessoryBackground) {}
};

// Holds exactly one child view; every modifier kind in NodeKind derives from this.
struct ModifierNode : Node {
    ModifierNode(NodeKind kind, View child) : Node(kind), child(std::move(child)) {}
    // The same modifier around another child (modifiers on a group apply to each child).
    virtual std::shared_ptr<const Node> withChild(View newChild) const = 0;
    // Not const, so a copy made by BV_UI_MODIFIER_CLONE can have its child replaced after
    // construction.
    View child;
};

// Copy-constructs the concrete Type, so every modifier field is kept and only child changes. Each
// subclass must pass its own name, or the copy is sliced to the wrong type.
#define BV_UI_MODIFIER_CLONE(Type)                                              \
    std::shared_ptr<const Node> withChild(View newChild) const override {       \
        auto copy = std::make_shared<Type>(*this);                              \
        copy->child = std::move(newChild);                                      \
        return copy;                                                            \
    }

struct FrameNode : ModifierNode {
    explicit FrameNode(View child) : ModifierNode(NodeKind::frame, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(FrameNode)
    std::optional<double> width;
    std::optional<double> height;
    Alignment alignment;
};

struct FlexibleFrameNode : ModifierNode {
    explicit FlexibleFrameNode(View child) : ModifierNode(NodeKind::flexibleFrame, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(FlexibleFrameNode)
    FrameLimits limits;
};

struct PaddingNode : ModifierNode {
    explicit PaddingNode(View child) : ModifierNode(NodeKind::padding, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(PaddingNode)
    EdgeInsets insets;
};

struct AspectRatioNode : ModifierNode {
    explicit AspectRatioNode(View child) : ModifierNode(NodeKind::aspectRatio, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(AspectRatioNode)
    std::optional<double> ratio;
    ContentMode mode = ContentMode::fit;
};

struct FixedSizeNode : ModifierNode {
    explicit FixedSizeNode(View child) : ModifierNode(NodeKind::fixedSize, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(FixedSizeNode)
    bool horizontal = true;
    bool vertical = true;
};

struct LayoutPriorityNode : ModifierNode {
    explicit LayoutPriorityNode(View child) : ModifierNode(NodeKind::layoutPriority, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(LayoutPriorityNode)
    double priority = 0;
};

struct OffsetNode : ModifierNode {
    explicit OffsetNode(View child) : ModifierNode(NodeKind::offset, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(OffsetNode)
    double x = 0;
    double y = 0;
};

struct LayerNode : ModifierNode {
    explicit LayerNode(View child) : ModifierNode(NodeKind::layer, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(LayerNode)
    View layer;
    Alignment alignment;
    // One node type serves both background and overlay; this flag says which one the layer is.
    bool isOverlay = false;
};

struct EffectNode : ModifierNode {
    enum class Effect { opacity, shadow, rotation, scale, clip, hidden };
    explicit EffectNode(View child) : ModifierNode(NodeKind::effect, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(EffectNode)
    Effect effect = Effect::opacity;
    double amount = 1;  // opacity, scale, shadow radius
    Color color;        // shadow
    double x = 0;       // shadow offset
    double y = 0;
    Angle angle;
    UnitPoint anchor;
    std::shared_ptr<const Node> clipShape;  // a ShapeNode
};

struct EnvironmentNode : ModifierNode {
    explicit EnvironmentNode(View child) : ModifierNode(NodeKind::environment, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(EnvironmentNode)
    std::string description;
    // change edits an Environment in place. description sits beside it because a std::function has
    // no printable form of its own.
    std::function<void(Environment&)> change;
};

struct ContainerBackgroundNode : ModifierNode {
    explicit ContainerBackgroundNode(View child) : ModifierNode(NodeKind::containerBackground, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(ContainerBackgroundNode)
    View background;
    Alignment alignment;
};

struct AttributeNode : ModifierNode {
    // attribute says which of the fields below applies: the string value, the Text label, or the
    // child behaviour.
    enum class Attribute { identity, widgetURL, accessibilityLabel, accessibilityElement };
    explicit AttributeNode(View child) : ModifierNode(NodeKind::attribute, std::move(child)) {}
    BV_UI_MODIFIER_CLONE(AttributeNode)
    Attribute attribute = Attribute::identity;
    std::string value;
    std::optional<Text> labelText;
    AccessibilityChildBehavior behavior = AccessibilityChildBehavior::combine;
};

// A plain static_cast with no runtime check: passing a node whose kind does not match NodeType is
// undefined behaviour, so test kind first.
template <typename NodeType>
const NodeType& nodeAs(const Node& node) {
    return static_cast<const NodeType&>(node);
}

// A copy of `node` as its own type, for modifiers that return a changed view.
template <typename NodeType>
std::shared_ptr<NodeType> copyNode(const Node& node) {
    // Copy-constructs from the downcast node, so it has the same precondition as nodeAs. It
    // returns a mutable pointer so the builder can change fields before handing the copy out as
    // const.
    return std::make_shared<NodeType>(nodeAs<NodeType>(node));
}

// A number as tree dumps and environment and font descriptions print it: "%g" in the C
// locale, whatever LC_NUMERIC says.
std::string compactNumberText(double value);

} // namespace brinkvault::platform::ui
