/*
 * Renders the peak-days panel. body builds a header with the caption and month title, one row per
 * peak day up to maximumRows, and a footer with the month's total, then hands them to
 * calendarListPanel. row lays out the rank, the weekday-day label, a gradient bar scaled by the
 * peak's bar ratio, and the whole-dollar spend. Days appear in the order data.peakDays holds them;
 * nothing here sorts them.
 */
#include "calendar/CalendarPeaksPanelView.h"

#include <algorithm>
#include <cstdio>

#include "calendar/CalendarPanelChrome.h"
#include "calendar/CalendarPanelText.h"
#include "platform/Calendar.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"

namespace brinkvault {

using namespace platform::ui;

View CalendarPeaksPanelView::row(std::size_t rank, const CalendarHeatmapData::PeakDay& peak) const {
    char rankText[24];
    // Ranks print one-based with at least two digits: rank 0 gives "01" and rank 9 gives "10".
    std::snprintf(rankText, sizeof rankText, "%02zu", rank + 1);
    // Ratios below 0 or above 1 are pulled to the ends, so the fill never goes negative or past
    // the track.
    const double ratio = std::clamp(peak.barRatio, 0.0, 1.0);
    // Named, not a structured binding: the fuzz build's clang cannot capture a binding.
    const std::pair<Color, Color> gradient = peakBarGradient(palette);
    const View bar =
        GeometryReader([ratio, gradient](const GeometryProxy& proxy) {
            // A faint white track lies underneath and the gradient fill on top. Both are
            // leading-aligned, so the fill grows from the left.
            return ZStack(
                       {RoundedRectangle(2, RoundedCornerStyle::continuous).fill(Color::white(1, 0.05)),
                        RoundedRectangle(2, RoundedCornerStyle::continuous)
                            .fill(LinearGradient({gradient.first, gradient.second}, UnitPoint::leading(), UnitPoint::trailing()))
                            .frame(proxy.size.width * ratio, proxy.size.height)},
                       Alignment::leading())
                .frame(proxy.size.width, proxy.size.height, Alignment::leading());
        }).frame(std::nullopt, 4);
    return HStack(
        {calendarText(rankText, 8, FontWeight::bold, CalendarHeatmapTheme::textTertiary(), FontDesign::monospaced),
         View(calendarText(weekdayDayText(peak.date, platform::Calendar::current()), 8, FontWeight::semibold,
                           CalendarHeatmapTheme::textPrimary(), FontDesign::monospaced)
                  .kerning(0.2))
             .frame(46, std::nullopt, Alignment::leading()),
         bar,
         View(calendarText(usdText(peak.spend, false), 9, FontWeight::bold, CalendarHeatmapTheme::textPrimary(),
                           FontDesign::monospaced))
             .frame(FrameLimits{.minWidth = 40, .alignment = Alignment::trailing()})},
        VerticalAlignment::center, 5);
}

View CalendarPeaksPanelView::body() const {
    const View header = HStack({View(calendarText("Peak days", 9, FontWeight::bold,
                                                  CalendarHeatmapTheme::textSecondary(), FontDesign::monospaced)
                                         .kerning(1.4))
                                    .textCase(TextCase::uppercase),
                                Spacer(0),
                                calendarText(data.monthTitle(), 10, FontWeight::semibold,
                                             CalendarHeatmapTheme::textPrimary(), FontDesign::monospaced)},
                               VerticalAlignment::firstTextBaseline);
    std::vector<View> rows;
    // At most 8 rows. Fewer peak days give fewer rows, and none leaves only the header, divider
    // and footer.
    const std::size_t count = std::min(data.peakDays.size(), maximumRows);
    for (std::size_t rank = 0; rank < count; ++rank) {
        // Each row takes the peak's identity as its id, not its rank.
        rows.push_back(row(rank, data.peakDays[rank]).id(std::to_string(data.peakDays[rank].identity())));
    }
    // The caption is fixed text; the figure beside it is data.monthTotalSpend in whole dollars.
    const View footer = calendarFooterRow({calendarText("TOTAL \u00B7 30D", 9, FontWeight::semibold,
                                                        CalendarHeatmapTheme::textSecondary(), FontDesign::monospaced)
                                               .kerning(1.2),
                                           Spacer(0),
                                           calendarText(usdText(data.monthTotalSpend, false), 10.5, FontWeight::bold,
                                                        CalendarHeatmapTheme::textPrimary(), FontDesign::monospaced)},
                                          4);
    return calendarListPanel(header, std::move(rows), 2, footer);
}

} // namespace brinkvault
