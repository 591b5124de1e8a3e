#pragma once
// The environment a view tree is laid out and drawn in: the widget family and
// rendering mode the host asks for, the appearance, locale and time zone, the display
// scale, the string table for localizable texts, and the text and drawing styles that
// modifiers set for a whole subtree. A plain value; each view sees the environment of
// its nearest enclosing modifiers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/widgetkit/WidgetFamily.h"

namespace brinkvault::platform::ui {

using widgetkit::WidgetFamily;
using widgetkit::WidgetAccentedRenderingMode;
using widgetkit::WidgetRenderingMode;

enum class TextCase { uppercase, lowercase };
enum class TruncationMode { head, middle, tail };
enum class TextAlignment { leading, center, trailing };
enum class GaugeStyle { automatic, linearCapacity, accessoryLinear, accessoryLinearCapacity, accessoryCircular, accessoryCircularCapacity };
enum class ButtonStyle { automatic, plain, borderless };
enum class SymbolRenderingMode { monochrome, hierarchical, palette, multicolor };

// The size in points the widget host gives each family (the macOS sizes for the
// system families).
Size familySize(WidgetFamily family);

const char* toString(ColorScheme scheme);

// Looks a localizable key up for a locale ("en_US", "zh_Hans"); no value means the
// table has no entry and the key itself is shown.
using StringTable = std::function<std::optional<std::string>(std::string_view key, std::string_view locale)>;

struct Environment {
    // What the host asks for.
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    WidgetRenderingMode widgetRenderingMode = WidgetRenderingMode::fullColor;
    ColorScheme colorScheme = ColorScheme::light;
    std::string locale = "en_US";
    // An IANA zone name; empty means the process's zone (TZ).
    std::string timeZone{};
    double displayScale = 1;
    StringTable stringTable{};
    // The host's tint for accentable content in the accented mode, and the default tint.
    Color accentColor = Color::accentColor();

    // Styles that modifiers set for their subtree.
    Font font{};
    std::optional<FontWeight> fontWeight{};
    std::optional<FontDesign> fontDesign{};
    bool monospacedDigit = false;
    // Always a concrete style here: hierarchical levels are resolved against the
    // enclosing foreground when a modifier sets them.
    ShapeStyle foregroundStyle = Color::primary();
    std::optional<ShapeStyle> tint{};
    std::optional<int> lineLimit{};
    double minimumScaleFactor = 1;
    TruncationMode truncationMode = TruncationMode::tail;
    TextAlignment multilineTextAlignment = TextAlignment::leading;
    std::optional<TextCase> textCase{};
    double kerning = 0;
    double tracking = 0;
    GaugeStyle gaugeStyle = GaugeStyle::automatic;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    SymbolRenderingMode symbolRenderingMode = SymbolRenderingMode::monochrome;
    // Set inside widgetAccentable(): the content belongs to the accent group.
    bool widgetAccentable = false;

    // The font with the subtree's weight, design and digit settings applied.
    Font effectiveFont() const;
    // Returns the environment for the given family with its size-independent defaults.
    static Environment forWidget(WidgetFamily family, ColorScheme scheme = ColorScheme::light,
                                 WidgetRenderingMode mode = WidgetRenderingMode::fullColor);
};

} // namespace brinkvault::platform::ui
