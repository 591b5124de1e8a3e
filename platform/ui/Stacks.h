#pragma once
// Containers: vertical, horizontal and overlay stacks, groups, for-each by identity,
// spacers, dividers, a flexible-column grid, a geometry reader and an environment reader.
//
// Stacks offer space to their least flexible children first and give spacers what is
// left; an absent spacing means the platform's default of 8 points between views.
// A Group (and a ForEach) is transparent: inside a stack its children are the stack's
// children, and modifiers on the group apply to each child.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/View.h"

namespace brinkvault::platform::ui {

View VStack(std::vector<View> children, HorizontalAlignment alignment = HorizontalAlignment::center,
            std::optional<double> spacing = std::nullopt);
View HStack(std::vector<View> children, VerticalAlignment alignment = VerticalAlignment::center,
            std::optional<double> spacing = std::nullopt);
View ZStack(std::vector<View> children, Alignment alignment = Alignment::center());
View Group(std::vector<View> children);

namespace detail {
template <typename Identity>
std::string identityText(const Identity& identity) {
    if constexpr (std::is_arithmetic_v<Identity>) {
        return std::to_string(identity);
    } else {
        return std::string(identity);
    }
}
} // namespace detail

// One child per item, each identified by `identity(item)` (its `id`; a string or a number).
template <typename Item, typename IdentityFunction, typename Builder>
View ForEach(const std::vector<Item>& items, IdentityFunction identity, Builder build) {
    std::vector<View> children;
    children.reserve(items.size());
    for (const Item& item : items) children.push_back(View(build(item)).id(detail::identityText(identity(item))));
    return Group(std::move(children));
}

// Takes the free space along its stack's axis (both axes outside a stack); never
// shorter than `minLength` (8 points when absent).
View Spacer(std::optional<double> minLength = std::nullopt);
// A one-point separator line across the stack's axis.
View Divider();

// A grid column: a fixed width, or flexible between a minimum and a maximum.
struct GridItem {
    enum class Size { fixed, flexible };
    Size size = Size::flexible;
    double minimum = 10;
    double maximum = infinity;
    // Space after this column; absent means 8.
    std::optional<double> spacing{};
    Alignment alignment = Alignment::center();

    static GridItem fixed(double width, std::optional<double> spacing = std::nullopt);
    static GridItem flexible(double minimum = 10, double maximum = infinity,
                             std::optional<double> spacing = std::nullopt);
};

// A vertical grid: children fill the columns row by row; each row is as tall as its
// tallest cell; `spacing` is the space between rows (8 when absent).
View LazyVGrid(std::vector<GridItem> columns, std::vector<View> children,
               HorizontalAlignment alignment = HorizontalAlignment::center, std::optional<double> spacing = std::nullopt);

struct GeometryProxy {
    Size size;
    Rect frame;  // in the root's coordinates
};

// Takes all the space it is offered and builds its content for that size; the content
// is placed at its top-leading corner.
View GeometryReader(std::function<View(const GeometryProxy&)> content);

// Builds its content during layout from the environment in force there (the family,
// rendering mode, colour scheme the host asks for); otherwise it is the content itself:
// it sizes and places exactly as the view it builds would.
View EnvironmentReader(std::function<View(const Environment&)> content);

} // namespace brinkvault::platform::ui
