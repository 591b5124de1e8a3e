/*
 * Renders the providers panel one page at a time. pageCount derives the number of pages from the
 * row count, currentPage clamps the page stored for widgetKey into that range, and visibleRows
 * slices out up to pageSize rows for it. body turns each visible row into a brand icon, name,
 * usage bar and percentage. Above sit the host label and local time, below a footer with the page
 * number and one dot per page. Bar and percentage both take their colour from usageColor, so they
 * change at the same thresholds.
 */
#include "calendar/CalendarProvidersPanelView.h"

#include <algorithm>

#include "calendar/CalendarHeatmapBrandIcon.h"
#include "calendar/CalendarHeatmapMonthState.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "calendar/CalendarPanelChrome.h"
#include "calendar/CalendarPanelText.h"
#include "platform/Clock.h"
#include "platform/DateFormatting.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"

namespace brinkvault {

using namespace platform::ui;

std::int64_t CalendarProvidersPanelView::pageCount() const {
    const auto rows = std::int64_t(data.providerRows.size());
    // Ceiling division: 17 rows give (17 + 7) / 8 = 3 pages. Zero rows still give 1 page, so
    // currentPage always has a page to land on.
    return std::max<std::int64_t>(1, (rows + pageSize - 1) / pageSize);
}

std::int64_t CalendarProvidersPanelView::currentPage() const {
    const std::int64_t stored = CalendarHeatmapMonthState::readProvidersPage(widgetKey);
    // Negative stored pages become 0 and pages past the end become the last one: with 17 rows, a
    // stored 5 shows page 2.
    return std::min(pageCount() - 1, std::max<std::int64_t>(stored, 0));
}

std::vector<CalendarHeatmapData::ProviderRow> CalendarProvidersPanelView::visibleRows() const {
    const auto rows = std::int64_t(data.providerRows.size());
    const std::int64_t start = currentPage() * pageSize;
    // The last page may be short: page 2 of 17 rows spans indices 16 to 17. With no rows, start
    // and end are both 0 and the early return gives an empty list.
    const std::int64_t end = std::min(start + pageSize, rows);
    if (end <= start) return {};
    return {data.providerRows.begin() + start, data.providerRows.begin() + end};
}

Color CalendarProvidersPanelView::usageColor(double usage) {
    // Checks run in order with `<`, so exactly 0.33 is amber and exactly 0.75 is red.
    if (usage < 0.33) return CalendarHeatmapTheme::accentGreen();
    if (usage < 0.75) return CalendarHeatmapTheme::accentAmber();
    return CalendarHeatmapTheme::accentRed();
}

View CalendarProvidersPanelView::header() const {
    // The user's own locale and zone: the clock is the one thing here not fixed to English.
    const std::string time = platform::DateFormatter::withPattern("HH:mm").format(platform::Clock::now());
    return HStack({View(calendarText(data.hostLabel, 8.5, FontWeight::medium, CalendarHeatmapTheme::textSecondary()))
                       .lineLimit(1)
                       .truncationMode(TruncationMode::tail),
                   Spacer(0),
                   calendarText(time, 8.5, FontWeight::medium, CalendarHeatmapTheme::textPrimary(),
                                FontDesign::monospaced)});
}

View CalendarProvidersPanelView::usageBar(double usage) {
    // Negative usage draws an empty bar and anything past 1 a full one; NaN fails `>= 0` and also
    // draws empty. The colour still uses the raw usage, so 1.2 draws a full red bar.
    const double fraction = usage >= 0 ? std::min(usage, 1.0) : 0;
    const Color color = usageColor(usage);
    return ZStack({RoundedRectangle(2, RoundedCornerStyle::continuous).fill(Color::white(1, 0.09)),
                   GeometryReader([fraction, color](const GeometryProxy& proxy) {
                       return RoundedRectangle(2, RoundedCornerStyle::continuous)
                           .fill(color)
                           .frame(proxy.size.width * fraction, proxy.size.height);
                   })},
                  Alignment::leading())
        .frame(std::nullopt, 4);
}

View CalendarProvidersPanelView::row(const CalendarHeatmapData::ProviderRow& providerRow) const {
    return HStack(
        {CalendarHeatmapBrandIcon{providerRow.id, providerRow.displayName, std::nullopt, std::nullopt, 11, 3},
         View(calendarText(providerRow.displayName, 9.5, FontWeight::semibold, CalendarHeatmapTheme::textPrimary()))
             .lineLimit(1)
             .truncationMode(TruncationMode::tail),
         usageBar(providerRow.usage),
         View(calendarText(usagePercentText(providerRow.usage), 8.5, FontWeight::bold, usageColor(providerRow.usage),
                           FontDesign::monospaced))
             .frame(FrameLimits{.minWidth = 30, .alignment = Alignment::trailing()})},
        VerticalAlignment::center, 5);
}

View CalendarProvidersPanelView::pageDot(std::int64_t index, std::int64_t current) {
    // The current page's dot is solid white; the others are white at 20% opacity.
    return Circle().fill(index == current ? Color::white() : Color::white(1, 0.2)).frame(3, 3);
}

View CalendarProvidersPanelView::footer() const {
    const std::int64_t pages = pageCount();
    const std::int64_t current = currentPage();
    const auto caption = [](Text text) {
        return View(text.font(Font::system(8, FontWeight::semibold, FontDesign::monospaced))
                        .kerning(1.2)
                        .foregroundColor(CalendarHeatmapTheme::textTertiary()));
    };
    std::vector<View> dots;
    // One dot per page, so the dot row grows with the number of providers.
    for (std::int64_t index = 0; index < pages; ++index) dots.push_back(pageDot(index, current));
    // The label is one-based: page 0 of 3 reads "1 / 3". It goes through a localized key, while
    // the "< >" marker is verbatim.
    return calendarFooterRow({caption(Text(LocalizedStringKey("%lld / %lld", {current + 1, pages}))), Spacer(0),
                              HStack(std::move(dots), VerticalAlignment::center, 3), Spacer(0),
                              caption(Text::verbatim("< >"))},
                             3);
}

View CalendarProvidersPanelView::body() const {
    std::vector<View> rows;
    for (const auto& providerRow : visibleRows()) rows.push_back(row(providerRow).id(providerRow.id));
    // Rows sit 1 point apart, tighter than the peaks panel's 2.
    return calendarListPanel(header(), std::move(rows), 1, footer());
}

} // namespace brinkvault
