#pragma once
// The view tree: an immutable, shared description of what a widget shows. A View is a
// cheap handle to a node; every modifier returns a new View that wraps the old one, so
// views are values that can be copied, stored and shared between threads freely.
//
//   VStack({
//       Text("Brinkvault").font(Font::caption().weight(FontWeight::semibold)),
//       HStack({Text::verbatim(name), Spacer(), Text::verbatim(percent)}),
//   }, HorizontalAlignment::leading, 6)
//   .padding(12)
//   .containerBackground(ShapeStyle::background(2));
//
// A Color or gradient is a view wherever a View is expected; to modify it, wrap it:
// View(Color::red()).frame(40, 20).
//
// Layout (Layout.h) turns a tree into frames; the renderer (Renderer.h) draws it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace brinkvault::platform::ui {

class Node;
class Shape;
class Text;

// Limits of a flexible frame; absent values leave that limit to the child.
struct FrameLimits {
    std::optional<double> minWidth{};
    std::optional<double> idealWidth{};
    std::optional<double> maxWidth{};
    std::optional<double> minHeight{};
    std::optional<double> idealHeight{};
    std::optional<double> maxHeight{};
    Alignment alignment = Alignment::center();
};

enum class AccessibilityChildBehavior { ignore, contain, combine };

// The platform's default padding and spacing between adjacent views.
inline constexpr double defaultPadding = 16;
inline constexpr double defaultSpacing = 8;

class View {
public:
    // An empty view: takes no space and is skipped by stacks.
    View();
    // A colour or style used as a view fills the space it is offered.
    View(const Color& color);       // NOLINT: implicit, as the platform's colours are views
    View(const ShapeStyle& style);  // NOLINT: implicit, as gradients are views
    explicit View(std::shared_ptr<const Node> node);

    const std::shared_ptr<const Node>& node() const { return node_; }
    bool isEmpty() const;

    // Layout.
    // A fixed frame: the given dimensions are fixed, absent ones follow the child.
    View frame(std::optional<double> width, std::optional<double> height,
               Alignment alignment = Alignment::center()) const;
    View frame(const FrameLimits& limits) const;
    View padding(double length = defaultPadding) const;
    View padding(EdgeSet edges, double length = defaultPadding) const;
    View padding(const EdgeInsets& insets) const;
    View aspectRatio(std::optional<double> ratio, ContentMode mode) const;
    View scaledToFit() const { return aspectRatio(std::nullopt, ContentMode::fit); }
    View scaledToFill() const { return aspectRatio(std::nullopt, ContentMode::fill); }
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View layoutPriority(double priority) const;
    // Moves the drawing (and the laid-out frames below it) without changing layout.
    View offset(double x, double y) const;
    View background(const View& layer, Alignment alignment = Alignment::center()) const;
    View background(const ShapeStyle& style) const;
    View background(const Color& color) const;
    // The style painted in `shape`, behind the view.
    View background(const ShapeStyle& style, const Shape& shape) const;
    View overlay(const View& layer, Alignment alignment = Alignment::center()) const;
    View overlay(const ShapeStyle& style) const;
    View overlay(const Color& color) const;

    // Drawing.
    View opacity(double opacity) const;
    View shadow(const Color& color, double radius, double x = 0, double y = 0) const;
    View rotationEffect(Angle angle, UnitPoint anchor = UnitPoint::center()) const;
    View scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const;
    View clipShape(const Shape& shape) const;
    View clipped() const;
    View cornerRadius(double radius) const;
    View hidden() const;

    // Styles for the subtree.
    View font(const Font& font) const;
    View fontWeight(FontWeight weight) const;
    View fontDesign(FontDesign design) const;
    View monospacedDigit() const;
    View kerning(double kerning) const;
    View tracking(double tracking) const;
    View textCase(std::optional<TextCase> textCase) const;
    View foregroundStyle(const ShapeStyle& style) const;
    View foregroundColor(const Color& color) const { return foregroundStyle(color); }
    View tint(const ShapeStyle& style) const;
    View lineLimit(std::optional<int> lines) const;
    View minimumScaleFactor(double factor) const;
    View truncationMode(TruncationMode mode) const;
    View multilineTextAlignment(TextAlignment alignment) const;
    View gaugeStyle(GaugeStyle style) const;
    View buttonStyle(ButtonStyle style) const;
    View symbolRenderingMode(SymbolRenderingMode mode) const;
    // Marks the subtree as part of the accent group: in the accented rendering mode the
    // host tints it with its accent colour.
    View widgetAccentable(bool accentable = true) const;
    View colorScheme(ColorScheme scheme) const;
    // Any other change of the environment; `description` names it in tree dumps.
    View transformEnvironment(std::string description, std::function<void(Environment&)> change) const;

    // Widget and identity.
    // The widget's background: drawn behind the whole widget (outside its padding) and
    // removed in the accented rendering mode.
    View containerBackground(const ShapeStyle& style) const;
    View containerBackground(const Color& color) const;
    View containerBackground(const View& content, Alignment alignment = Alignment::center()) const;
    View widgetURL(std::string url) const;
    View id(std::string identity) const;
    View accessibilityLabel(std::string label) const;
    View accessibilityLabel(const Text& label) const;
    View accessibilityElement(AccessibilityChildBehavior children) const;

    // An indented description of the tree, one node per line (for tests and reviews).
    std::string describe() const;

protected:
    std::shared_ptr<const Node> node_;
};

// Nothing at all.
View EmptyView();

} // namespace brinkvault::platform::ui
