/*
 * Builds the cost side panel. The header shows a red dot, the feed title and today's spend. Below
 * it come up to maximumRows charge rows, each built by row() and keyed by the entry id. The footer
 * shows the overflow label and the UTC offset. calendarListPanel places all three.
 */
#include "calendar/CalendarCostPanelView.h"

#include <algorithm>

#include "calendar/CalendarHeatmapBrandIcon.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "calendar/CalendarPanelChrome.h"
#include "calendar/CalendarPanelText.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"

namespace brinkvault {

using namespace platform::ui;

View CalendarCostPanelView::row(std::size_t index, const CalendarHeatmapData::CostEntry& entry) const {
    // body() passes the loop index, so amber marks only the first feed entry.
    const Color amountColor = index == 0 ? CalendarHeatmapTheme::accentAmber() : CalendarHeatmapTheme::accentGreen();
    // The icon is 10 points with an explicit 2.5 corner radius, so the brand icon's 8-point
    // minimum radius does not apply.
    return HStack({CalendarHeatmapBrandIcon{entry.providerID, entry.modelDisplayName, entry.modelID,
                                            entry.modelDisplayName, 10, 2.5},
                   View(calendarText(entry.modelDisplayName, 10.5, FontWeight::semibold,
                                     CalendarHeatmapTheme::textPrimary()))
                       .lineLimit(1)
                       .truncationMode(TruncationMode::tail),
                   Spacer(0),
                   calendarText("+" + usdText(entry.costDelta, true), 10, FontWeight::bold, amountColor,
                                FontDesign::monospaced)},
                  VerticalAlignment::center, 7);
}

View CalendarCostPanelView::body() const {
    const View header = HStack({
        HStack({Circle()
                    .fill(CalendarHeatmapTheme::accentRed())
                    .frame(5, 5)
                    .shadow(CalendarHeatmapTheme::accentRed().opacity(0.6), 3),
                calendarText(data.costFeedTitle(), 9, FontWeight::bold, CalendarHeatmapTheme::textPrimary(),
                             FontDesign::monospaced)
                    .kerning(1.3)},
               VerticalAlignment::center, 5),
        Spacer(0),
        // The arrow stands whatever the data says.
        HStack({calendarText(usdText(data.todaySpend, true), 11, FontWeight::bold, CalendarHeatmapTheme::textPrimary(),
                             FontDesign::monospaced),
                calendarText("\u2191", 9, FontWeight::bold, CalendarHeatmapTheme::accentGreen())},
               VerticalAlignment::center, 3),
    });
    std::vector<View> rows;
    // Caps the rows at maximumRows: six charges give four rows, two give two, and an empty feed
    // gives none.
    const std::size_t count = std::min(data.costFeed.size(), maximumRows);
    for (std::size_t index = 0; index < count; ++index) {
        // Each row is keyed by its entry id rather than its position.
        rows.push_back(row(index, data.costFeed[index]).id(data.costFeed[index].id));
    }
    // The overflow line shows even when nothing more is left.
    const View footer = calendarFooterRow(
        {HStack({calendarText("\u2192", 9, FontWeight::semibold, CalendarHeatmapTheme::accentOrange()),
                 calendarText(data.costFeedOverflowLabel(), 8.5, FontWeight::semibold,
                              CalendarHeatmapTheme::accentOrange(), FontDesign::monospaced)},
                VerticalAlignment::center, 4),
         Spacer(0),
         calendarText(utcOffsetText(), 8.5, FontWeight::medium, CalendarHeatmapTheme::textSecondary(),
                      FontDesign::monospaced)},
        3);
    return calendarListPanel(header, std::move(rows), 3, footer);
}

} // namespace brinkvault
