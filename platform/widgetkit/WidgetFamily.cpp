/*
 * Maps widget families and rendering modes to and from their names by scanning small constexpr
 * tables. The family table also gives each family its display size. Lookups by value fall back to
 * a fixed name, or to an empty Size, for a value outside the enum. Lookups by name write the
 * out-parameter only on a match and report the match by their return value. Accented rendering
 * modes are named by a switch and have no reverse lookup.
 */
#include "platform/widgetkit/WidgetFamily.h"

#include <array>
#include <utility>

namespace brinkvault::platform::widgetkit {
namespace {

struct FamilyInfo {
    WidgetFamily family;
    std::string_view name;
    Size size;
};

// These names are exactly what fromString accepts, compared case-sensitively: "systemSmall"
// matches, "SystemSmall" does not.
constexpr std::array<FamilyInfo, 7> families{{
    {WidgetFamily::systemSmall, "systemSmall", {170, 170}},
    {WidgetFamily::systemMedium, "systemMedium", {364, 170}},
    {WidgetFamily::systemLarge, "systemLarge", {364, 382}},
    {WidgetFamily::systemExtraLarge, "systemExtraLarge", {769, 382}},
    {WidgetFamily::accessoryCircular, "accessoryCircular", {72, 72}},
    {WidgetFamily::accessoryRectangular, "accessoryRectangular", {172, 76}},
    {WidgetFamily::accessoryInline, "accessoryInline", {257, 26}},
}};

constexpr std::array<std::pair<WidgetRenderingMode, std::string_view>, 3> modes{{
    {WidgetRenderingMode::fullColor, "fullColor"},
    {WidgetRenderingMode::accented, "accented"},
    {WidgetRenderingMode::vibrant, "vibrant"},
}};

} // namespace

std::string_view toString(WidgetFamily family) {
    for (const auto& info : families) {
        if (info.family == family) return info.name;
    }
    return "systemSmall";
}

bool fromString(std::string_view text, WidgetFamily& family) {
    for (const auto& info : families) {
        if (info.name == text) {
            family = info.family;
            return true;
        }
    }
    return false;
}

Size displaySize(WidgetFamily family) {
    for (const auto& info : families) {
        if (info.family == family) return info.size;
    }
    // Reached only for a value that no row has, such as an out-of-range cast.
    return {};
}

std::string_view toString(WidgetAccentedRenderingMode mode) {
    switch (mode) {
    case WidgetAccentedRenderingMode::accented: return "accented";
    case WidgetAccentedRenderingMode::accentedDesaturated: return "accentedDesaturated";
    case WidgetAccentedRenderingMode::desaturated: return "desaturated";
    case WidgetAccentedRenderingMode::fullColor: return "fullColor";
    }
    // Reached only for a value outside the four enumerators, since the switch returns for each of
    // them.
    return "accented";
}

std::string_view toString(WidgetRenderingMode mode) {
    for (const auto& [value, name] : modes) {
        if (value == mode) return name;
    }
    return "fullColor";
}

bool fromString(std::string_view text, WidgetRenderingMode& mode) {
    for (const auto& [value, name] : modes) {
        if (name == text) {
            mode = value;
            return true;
        }
    }
    return false;
}

} // namespace brinkvault::platform::widgetkit
