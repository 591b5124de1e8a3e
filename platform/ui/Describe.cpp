// The tree dump of View::describe().

#include <cstdio>
#include <sstream>

#include "platform/CLocale.h"
#include "platform/ui/Node.h"

namespace brinkvault::platform::ui {

std::string compactNumberText(double value) {
    const CLocaleScope cNumbers;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

namespace {

std::string number(double value) { return compactNumberText(value); }

// An absent value prints as "nil", so unset frame sides and spacings stay visible in the dump.
std::string optionalNumber(const std::optional<double>& value) { return value ? number(*value) : std::string("nil"); }

// Prints "horizontal/vertical" from the two component names, for example a leading/top alignment
// as the two toString names joined by a slash.
std::string alignmentText(Alignment alignment) {
    return std::string(toString(alignment.horizontal)) + "/" + toString(alignment.vertical);
}

// A solid colour is always resolved in its light appearance, so the dump does not depend on the
// environment's scheme. Its alpha is multiplied by the style's opacity factor and printed with
// three significant digits: alpha 1 at opacity 0.5 prints 0.5, and 0.33333 prints 0.333. Other
// kinds print only their level or stop count. The final return covers values outside the enum.
std::string styleText(const ShapeStyle& style) {
    switch (style.kind()) {
    case ShapeStyle::Kind::color: {
        const RGBA color = style.color().resolve(ColorScheme::light);
        const CLocaleScope cNumbers;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "rgba(%.3g, %.3g, %.3g, %.3g)", color.red, color.green, color.blue,
                      color.alpha * style.opacityFactor());
        return buffer;
    }
    case ShapeStyle::Kind::hierarchical: return "hierarchical(" + std::to_string(style.level()) + ")";
    case ShapeStyle::Kind::linearGradient: return "linearGradient(" + std::to_string(style.stops().size()) + " stops)";
    case ShapeStyle::Kind::radialGradient: return "radialGradient(" + std::to_string(style.stops().size()) + " stops)";
    case ShapeStyle::Kind::background: return "background(" + std::to_string(style.level()) + ")";
    case ShapeStyle::Kind::tint: return "tint";
    }
    return "style";
}

// Localized runs show the key, not the looked-up text. Arguments are only flagged with "+args",
// and date runs show only their style, so the dump does not depend on the string table, the clock
// or the time zone.
std::string runText(const TextRun& run) {
    switch (run.kind) {
    case TextRun::Kind::verbatim: return "\"" + run.text + "\"";
    case TextRun::Kind::localized: return "key \"" + run.text + "\"" + (run.arguments.empty() ? "" : " +args");
    case TextRun::Kind::date: return run.dateStyle == DateStyle::time ? "date(time)" : "date(date)";
    case TextRun::Kind::symbol: return "symbol " + run.text;
    }
    return "";
}

// Declared ahead because children() and describeNode() call each other.
void describeNode(const View& view, int depth, std::ostringstream& out);

// Children are written at the depth they are given. Callers pass their own depth plus one.
void children(const std::vector<View>& views, int depth, std::ostringstream& out) {
    for (const View& child : views) describeNode(child, depth, out);
}

// Writes one line per node, indented two spaces per depth level, then that node's children one
// level deeper. The first switch handles leaves and containers and returns. Every kind that falls
// through is printed as a modifier: a line starting with "." followed by its wrapped child at
// depth + 1. The view must hold a node, because it is dereferenced at once.
void describeNode(const View& view, int depth, std::ostringstream& out) {
    const Node& node = *view.node();
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out << indent;
    switch (node.kind) {
    case NodeKind::empty: out << "EmptyView\n"; return;
    case NodeKind::text: {
        out << "Text";
        // Each run adds its text and then its font and style, but only when that run overrides
        // them.
        for (const TextRun& run : nodeAs<TextNode>(node).runs) {
            out << " " << runText(run);
            if (run.font) out << " font=" << run.font->describe();
            if (run.foregroundStyle) out << " style=" << styleText(*run.foregroundStyle);
        }
        out << "\n";
        return;
    }
    case NodeKind::image: {
        const auto& image = nodeAs<ImageNode>(node);
        const char* source = image.source == ImageNode::Source::symbol ? "systemName" :
                             image.source == ImageNode::Source::asset  ? "named" : "bitmap";
        out << "Image " << source << " \"" << image.name << "\"" << (image.resizable ? " resizable" : "");
        if (image.accentedRenderingMode) out << " widgetAccentedRenderingMode(" << toString(*image.accentedRenderingMode) << ")";
        out << "\n";
        return;
    }
    case NodeKind::shape: {
        const auto& shape = nodeAs<ShapeNode>(node);
        // The array is indexed by the enum value, so its order must stay the same as the order of
        // ShapeNode::Form.
        static const char* forms[] = {"Rectangle", "RoundedRectangle", "Capsule", "Circle", "Ellipse", "Path", "Custom"};
        out << forms[static_cast<int>(shape.form)];
        if (shape.form == ShapeNode::Form::roundedRectangle) out << "(" << number(shape.cornerRadius) << ")";
        if (shape.cornerStyle == RoundedCornerStyle::continuous) out << " continuous";
        // A trim is printed only when it cuts something off the full 0...1 range.
        if (shape.trimFrom > 0 || shape.trimTo < 1) out << " trim(" << number(shape.trimFrom) << ", " << number(shape.trimTo) << ")";
        // Only fill, stroke and strokeBorder print a style. These paints dereference shape.style,
        // so it must be set for them. Strokes also print their line width.
        if (shape.paint == ShapeNode::Paint::fill) out << " fill " << styleText(*shape.style);
        if (shape.paint == ShapeNode::Paint::stroke || shape.paint == ShapeNode::Paint::strokeBorder) {
            out << (shape.paint == ShapeNode::Paint::stroke ? " stroke " : " strokeBorder ") << styleText(*shape.style)
                << " width " << number(shape.strokeStyle.lineWidth);
        }
        out << "\n";
        return;
    }
    case NodeKind::stack: {
        const auto& stack = nodeAs<StackNode>(node);
        // A VStack prints only its horizontal alignment and an HStack only its vertical one,
        // because those are the only components each uses. A ZStack prints both and has no
        // spacing.
        if (stack.axis == StackNode::Axis::vertical) {
            out << "VStack(alignment: " << toString(stack.alignment.horizontal);
        } else if (stack.axis == StackNode::Axis::horizontal) {
            out << "HStack(alignment: " << toString(stack.alignment.vertical);
        } else {
            out << "ZStack(alignment: " << alignmentText(stack.alignment);
        }
        if (stack.axis != StackNode::Axis::overlay) out << ", spacing: " << optionalNumber(stack.spacing);
        out << ")\n";
        children(stack.children, depth + 1, out);
        return;
    }
    case NodeKind::group:
        out << "Group\n";
        children(nodeAs<GroupNode>(node).children, depth + 1, out);
        return;
    case NodeKind::spacer: out << "Spacer(minLength: " << optionalNumber(nodeAs<SpacerNode>(node).minLength) << ")\n"; return;
    case NodeKind::divider: out << "Divider\n"; return;
    case NodeKind::grid: {
        const auto& grid = nodeAs<GridNode>(node);
        // Only the column count is shown, not the column definitions.
        out << "LazyVGrid(columns: " << grid.columns.size() << ", spacing: " << optionalNumber(grid.spacing) << ")\n";
        children(grid.children, depth + 1, out);
        return;
    }
    // The readers print only their name; no content is described under them.
    case NodeKind::geometryReader: out << "GeometryReader\n"; return;
    case NodeKind::environmentReader: out << "EnvironmentReader\n"; return;
    case NodeKind::gauge: {
        const auto& gauge = nodeAs<GaugeNode>(node).content;
        out << "Gauge(value: " << number(gauge.value) << ", in: " << number(gauge.lowerBound) << "..."
            << number(gauge.upperBound) << ")\n";
        return;
    }
    case NodeKind::button: {
        const auto& button = nodeAs<ButtonNode>(node);
        // A button without an action prints "none". Its label follows one level deeper.
        out << "Button(action: " << (button.action ? button.action->describe() : std::string("none")) << ")\n";
        describeNode(button.label, depth + 1, out);
        return;
    }
    case NodeKind::accessoryBackground: out << "AccessoryWidgetBackground\n"; return;
    default: break;
    }
    // From here on the node is read as a ModifierNode, so every kind not handled above must derive
    // from it.
    const auto& modifier = nodeAs<ModifierNode>(node);
    switch (node.kind) {
    case NodeKind::frame: {
        const auto& frame = nodeAs<FrameNode>(node);
        out << ".frame(width: " << optionalNumber(frame.width) << ", height: " << optionalNumber(frame.height)
            << ", alignment: " << alignmentText(frame.alignment) << ")";
        break;
    }
    case NodeKind::flexibleFrame: {
        const FrameLimits& limits = nodeAs<FlexibleFrameNode>(node).limits;
        out << ".frame(minWidth: " << optionalNumber(limits.minWidth) << ", maxWidth: " << optionalNumber(limits.maxWidth)
            << ", minHeight: " << optionalNumber(limits.minHeight) << ", maxHeight: " << optionalNumber(limits.maxHeight)
            << ", alignment: " << alignmentText(limits.alignment) << ")";
        break;
    }
    case NodeKind::padding: {
        const EdgeInsets& insets = nodeAs<PaddingNode>(node).insets;
        out << ".padding(" << number(insets.top) << ", " << number(insets.leading) << ", " << number(insets.bottom) << ", "
            << number(insets.trailing) << ")";
        break;
    }
    case NodeKind::aspectRatio: out << ".aspectRatio(" << optionalNumber(nodeAs<AspectRatioNode>(node).ratio) << ")"; break;
    case NodeKind::fixedSize: out << ".fixedSize"; break;
    case NodeKind::layoutPriority: out << ".layoutPriority(" << number(nodeAs<LayoutPriorityNode>(node).priority) << ")"; break;
    case NodeKind::offset: {
        const auto& offset = nodeAs<OffsetNode>(node);
        out << ".offset(" << number(offset.x) << ", " << number(offset.y) << ")";
        break;
    }
    case NodeKind::layer: {
        const auto& layer = nodeAs<LayerNode>(node);
        // The layered view is written at depth + 2 and the wrapped child at depth + 1, so the
        // layer appears nested under the modifier line, ahead of the content. An overlay at depth
        // 0 prints ".overlay(...)", then the layer indented four spaces, then the child indented
        // two.
        out << (layer.isOverlay ? ".overlay" : ".background") << "(alignment: " << alignmentText(layer.alignment) << ")\n";
        describeNode(layer.layer, depth + 2, out);
        describeNode(modifier.child, depth + 1, out);
        return;
    }
    case NodeKind::effect: {
        const auto& effect = nodeAs<EffectNode>(node);
        switch (effect.effect) {
        case EffectNode::Effect::opacity: out << ".opacity(" << number(effect.amount) << ")"; break;
        case EffectNode::Effect::shadow: out << ".shadow(radius: " << number(effect.amount) << ")"; break;
        // The angle is printed in degrees, so a quarter turn shows as 90°.
        case EffectNode::Effect::rotation: out << ".rotationEffect(" << number(effect.angle.degrees()) << "°)"; break;
        case EffectNode::Effect::scale: out << ".scaleEffect(" << number(effect.amount) << ")"; break;
        case EffectNode::Effect::clip: {
            // The shape on the same line: "RoundedRectangle(10) continuous".
            std::ostringstream shape;
            // The shape is described at depth 0 into a separate stream so that it carries no
            // indent. With no clip shape the text stays empty and the line reads ".clipShape()".
            if (effect.clipShape) describeNode(View(effect.clipShape), 0, shape);
            std::string text = shape.str();
            if (!text.empty() && text.back() == '\n') text.pop_back();
            out << ".clipShape(" << text << ")";
            break;
        }
        case EffectNode::Effect::hidden: out << ".hidden"; break;
        }
        break;
    }
    // The node's stored description is printed as it is after the dot.
    case NodeKind::environment: out << "." << nodeAs<EnvironmentNode>(node).description; break;
    case NodeKind::containerBackground: {
        out << ".containerBackground\n";
        // This uses the same layout as overlay and background: the background view at depth + 2
        // comes before the wrapped child at depth + 1.
        describeNode(nodeAs<ContainerBackgroundNode>(node).background, depth + 2, out);
        describeNode(modifier.child, depth + 1, out);
        return;
    }
    case NodeKind::attribute: {
        const auto& attribute = nodeAs<AttributeNode>(node);
        switch (attribute.attribute) {
        case AttributeNode::Attribute::identity: out << ".id(" << attribute.value << ")"; break;
        case AttributeNode::Attribute::widgetURL: out << ".widgetURL(" << attribute.value << ")"; break;
        case AttributeNode::Attribute::accessibilityLabel:
            // When label text is present, only its first run is shown through runText. Otherwise
            // the raw value string is shown.
            out << ".accessibilityLabel(" << (attribute.labelText ? runText(attribute.labelText->runs().front()) : attribute.value)
                << ")";
            break;
        case AttributeNode::Attribute::accessibilityElement: out << ".accessibilityElement"; break;
        }
        break;
    }
    // Modifier kinds that are not listed still get a line and have their child described.
    default: out << ".modifier"; break;
    }
    // This ends the modifier's line. The child goes below it, one level deeper, for every branch
    // that used break above.
    out << "\n";
    describeNode(modifier.child, depth + 1, out);
}

} // namespace

// Starts at depth 0 and returns the whole tree as newline-terminated lines.
std::string View::describe() const {
    std::ostringstream out;
    describeNode(*this, 0, out);
    return out.str();
}

} // namespace brinkvault::platform::ui
