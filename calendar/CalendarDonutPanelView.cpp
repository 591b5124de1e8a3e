/*
 * Builds the donut side panel. selectedSegments keeps the first three model segments. arcs lays
 * them end to end from zero by running share, in provider tints. donut() draws a faint track, each
 * non-empty arc and the total model count. The legend lists the same three segments, and the
 * footer compares against yesterday or the previous month.
 */
#include "calendar/CalendarDonutPanelView.h"

#include <algorithm>

#include "calendar/CalendarHeatmapBrandIcon.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "calendar/CalendarPanelChrome.h"
#include "calendar/CalendarPanelText.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaBrandCatalog.h"

namespace brinkvault {

using namespace platform::ui;

std::vector<CalendarHeatmapData::ModelSegment>
CalendarDonutPanelView::selectedSegments(const std::vector<CalendarHeatmapData::ModelSegment>& modelMix) {
    // Five segments give the first three, two give both, and an empty mix gives an empty list.
    return {modelMix.begin(), modelMix.begin() + std::ptrdiff_t(std::min<std::size_t>(modelMix.size(), 3))};
}

std::vector<CalendarDonutPanelView::Arc>
CalendarDonutPanelView::arcs(const std::vector<CalendarHeatmapData::ModelSegment>& modelMix) {
    std::vector<Arc> result;
    // start adds up unclamped shares, so after a total of 1.0 every later arc starts at or past
    // its end.
    double start = 0;
    for (const auto& segment : selectedSegments(modelMix)) {
        const Color color =
            Color::fromHex(QuotaBrandCatalog::providerStyle(segment.providerID, segment.displayName).tintHex);
        // For example, shares 0.6, 0.5 and 0.2 give arcs 0–0.6, 0.6–1.0 and 1.1–1.0; donut() skips
        // the third.
        result.push_back({segment.id, start, std::min(start + segment.share, 1.0), color});
        start += segment.share;
    }
    return result;
}

std::string CalendarDonutPanelView::legendPercentText(double share) {
    // For example, a share of 0.426 is 42.6, which rounds to "43%".
    return std::to_string(calendarRoundedInteger(share * 100)) + "%";
}

View CalendarDonutPanelView::donut() const {
    // The base track is white at 6% opacity and 9 wide, under the arcs, so an empty mix still
    // shows a ring.
    std::vector<View> layers{Circle().stroke(Color::white(1, 0.06), 9)};
    for (const Arc& arc : arcs(data.modelMix)) {
        // An arc that starts at or past the full circle has nothing left to draw.
        if (arc.start >= arc.end) continue;
        layers.push_back(Circle()
                             .trim(std::max(arc.start, 0.0), arc.end)
                             .stroke(arc.color, StrokeStyle{.lineWidth = 9})
                             .rotationEffect(Angle::degrees(-90))
                             .id(arc.id));
    }
    layers.push_back(VStack(
        {calendarText(std::to_string(data.modelMix.size()), 15, FontWeight::bold, CalendarHeatmapTheme::textPrimary())
             .tracking(-0.3),
         calendarText("MODELS", 6.5, FontWeight::semibold, CalendarHeatmapTheme::textSecondary(),
                      FontDesign::monospaced)
             .kerning(1.2)},
        HorizontalAlignment::center, 1));
    return ZStack(std::move(layers)).frame(72, 72);
}

View CalendarDonutPanelView::legend() const {
    std::vector<View> rows;
    for (const auto& segment : selectedSegments(data.modelMix)) {
        rows.push_back(HStack({CalendarHeatmapBrandSwatch{segment.providerID, segment.displayName, 9},
                               View(calendarText(segment.displayName, 10, FontWeight::semibold,
                                                 CalendarHeatmapTheme::textPrimary()))
                                   .lineLimit(1),
                               Spacer(0),
                               calendarText(legendPercentText(segment.share), 9, FontWeight::bold,
                                            CalendarHeatmapTheme::textSecondary(), FontDesign::monospaced)},
                              VerticalAlignment::center, 5)
                           .id(segment.id));
    }
    return VStack(std::move(rows), HorizontalAlignment::leading, 4);
}

View CalendarDonutPanelView::footer() const {
    // The current month compares with yesterday; any other month compares with the previous
    // month's title.
    const std::string label = data.isCurrentMonth ? "VS YESTERDAY" : "VS " + data.previousMonthTitle();
    std::vector<View> items{
        calendarText(label, 8.5, FontWeight::semibold, CalendarHeatmapTheme::textSecondary(), FontDesign::monospaced)
            .kerning(1.1),
        Spacer(0)};
    // Without a delta, the footer keeps only the label and the spacer.
    if (data.deltaVsPrev) {
        // Green whichever way the figure moved.
        items.push_back(calendarText(deltaBadgeText(*data.deltaVsPrev), 9.5, FontWeight::bold,
                                     CalendarHeatmapTheme::accentGreen(), FontDesign::monospaced));
    }
    return calendarFooterRow(std::move(items), 4);
}

View CalendarDonutPanelView::body() const {
    const View header = HStack(
        {calendarText("MODEL MIX", 8.5, FontWeight::semibold, CalendarHeatmapTheme::textSecondary(),
                      FontDesign::monospaced)
             .kerning(1.4),
         Spacer(0),
         calendarText(usdText(data.todaySpend, true), 10.5, FontWeight::bold, CalendarHeatmapTheme::textPrimary())});
    const View content = HStack({donut(), legend(), Spacer(0)}, VerticalAlignment::center, 10);
    // The spacer pushes the footer to the bottom of the panel.
    return VStack({header, content, Spacer(0), footer()}, HorizontalAlignment::leading, 4);
}

} // namespace brinkvault
