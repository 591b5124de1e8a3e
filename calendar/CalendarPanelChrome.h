#pragma once
// Pieces that several calendar side panels share in form: the caption text, the
// hairline-topped footer row and the hairline divider. Pure view builders.

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"

namespace brinkvault {

// Verbatim text in the system font of the size, weight and design, in `color`.
platform::ui::Text calendarText(std::string text, double size, platform::ui::FontWeight weight,
                                const platform::ui::Color& color,
                                platform::ui::FontDesign design = platform::ui::FontDesign::standard);

// A horizontal row (centre alignment, default spacing unless given) padded at the top
// only, with a 1-point hairline laid along its top edge.
platform::ui::View calendarFooterRow(std::vector<platform::ui::View> children, double topPadding,
                                     std::optional<double> spacing = std::nullopt);

// The platform divider on a hairline background.
platform::ui::View calendarHairlineDivider();

// The list panels' frame: the header, a hairline divider, the rows (leading-aligned,
// `rowSpacing` apart), a spacer that pushes the footer to the bottom, then the footer.
platform::ui::View calendarListPanel(platform::ui::View header, std::vector<platform::ui::View> rows, double rowSpacing,
                                     platform::ui::View footer);

} // namespace brinkvault
