/*
 * Builds container views as plain node values. Each function allocates the matching node, stores
 * its arguments and wraps the node in a View. Sizing and placement happen elsewhere, when the
 * nodes are laid out.
 */
#include "platform/ui/Stacks.h"

#include "platform/ui/Node.h"

namespace brinkvault::platform::ui {
namespace {

View stack(StackNode::Axis axis, std::vector<View> children, Alignment alignment, std::optional<double> spacing) {
    auto node = std::make_shared<StackNode>();
    node->axis = axis;
    node->children = std::move(children);
    node->alignment = alignment;
    node->spacing = spacing;
    return View(node);
}

} // namespace

View VStack(std::vector<View> children, HorizontalAlignment alignment, std::optional<double> spacing) {
    // A vertical stack aligns only across its axis, so the vertical part of the alignment is fixed
    // at center. HStack does the reverse.
    return stack(StackNode::Axis::vertical, std::move(children), {alignment, VerticalAlignment::center}, spacing);
}

View HStack(std::vector<View> children, VerticalAlignment alignment, std::optional<double> spacing) {
    return stack(StackNode::Axis::horizontal, std::move(children), {HorizontalAlignment::center, alignment}, spacing);
}

View ZStack(std::vector<View> children, Alignment alignment) {
    // Overlay stacks always store no spacing; the caller has no way to give one.
    return stack(StackNode::Axis::overlay, std::move(children), alignment, std::nullopt);
}

View Group(std::vector<View> children) {
    auto node = std::make_shared<GroupNode>();
    node->children = std::move(children);
    return View(node);
}

View Spacer(std::optional<double> minLength) {
    auto node = std::make_shared<SpacerNode>();
    // An absent minLength is stored as absent; the default length is not filled in here.
    node->minLength = minLength;
    return View(node);
}

View Divider() { return View(std::make_shared<DividerNode>()); }

GridItem GridItem::fixed(double width, std::optional<double> spacing) {
    GridItem item;
    item.size = Size::fixed;
    // Minimum and maximum both equal the width, so the column's range allows no growth or
    // shrinkage.
    item.minimum = item.maximum = width;
    item.spacing = spacing;
    return item;
}

GridItem GridItem::flexible(double minimum, double maximum, std::optional<double> spacing) {
    GridItem item;
    item.size = Size::flexible;
    // The bounds are stored exactly as given; they are not reordered or checked against each
    // other.
    item.minimum = minimum;
    item.maximum = maximum;
    item.spacing = spacing;
    return item;
}

View LazyVGrid(std::vector<GridItem> columns, std::vector<View> children, HorizontalAlignment alignment,
               std::optional<double> spacing) {
    auto node = std::make_shared<GridNode>();
    node->columns = std::move(columns);
    node->children = std::move(children);
    node->alignment = alignment;
    node->spacing = spacing;
    return View(node);
}

View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    auto node = std::make_shared<GeometryReaderNode>();
    // The closure is kept and called later with a GeometryProxy; building this view does not
    // invoke it.
    node->content = std::move(content);
    return View(node);
}

View EnvironmentReader(std::function<View(const Environment&)> content) {
    auto node = std::make_shared<EnvironmentReaderNode>();
    // As with GeometryReader, the closure is stored, not called; it receives the Environment only
    // when the node is processed.
    node->content = std::move(content);
    return View(node);
}

} // namespace brinkvault::platform::ui
