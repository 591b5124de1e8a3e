/*
 * Draws the hero side panel from one month value as a column: a header, the spend amount, a
 * seven-day spark line, a zero-height spacer and a stats footer. The spark line is drawn inside a
 * `GeometryReader`, and its geometry comes from static helpers. `sparklinePoints` maps values into
 * the proxy's size, and `sparklineLine` and `sparklineArea` turn those points into a stroke and a
 * filled area.
 */
#include "calendar/CalendarHeroPanelView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "calendar/CalendarHeatmapPalette.h"
#include "calendar/CalendarPanelChrome.h"
#include "calendar/CalendarPanelText.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"

namespace brinkvault {

using namespace platform::ui;

View CalendarHeroPanelView::body() const {
    return VStack({header(), amountRow(), sparkline(), Spacer(0), statsRow()}, HorizontalAlignment::leading, 3);
}

View CalendarHeroPanelView::header() const {
    // The current month is labelled as today; any other month uses its own title, because
    // `todaySpend` then stands for that month.
    const std::string title = data.isCurrentMonth ? "TODAY \u00B7 SPEND" : data.monthTitle() + " \u00B7 SPEND";
    std::vector<View> items{
        calendarText(title, 8.5, FontWeight::semibold, CalendarHeatmapTheme::textSecondary(), FontDesign::monospaced)
            .kerning(1.4),
        Spacer(0)};
    // The right-hand label only appears when `todayLabel()` returns a non-empty string.
    if (const std::string label = data.todayLabel(); !label.empty()) {
        items.push_back(calendarText(label, 8.5, FontWeight::bold, CalendarHeatmapTheme::textPrimary(),
                                     FontDesign::monospaced)
                            .kerning(1.4));
    }
    return HStack(std::move(items), VerticalAlignment::center, 0);
}

View CalendarHeroPanelView::amountRow() const {
    const CalendarDollarsAndCents amount = calendarDollarsAndCents(data.todaySpend);
    // A negative amount keeps its sign on the dollars only.
    char cents[16];
    // Cents are printed as an absolute value capped at 99 and padded to two digits: -5 cents gives
    // ".05" and 7 gives ".07".
    std::snprintf(cents, sizeof cents, ".%02d", std::min(std::abs(amount.cents), 99));
    std::vector<View> items{
        View(calendarText("$", 15, FontWeight::medium, CalendarHeatmapTheme::textSecondary())).offset(0, -10),
        calendarText(std::to_string(amount.dollars), 40, FontWeight::bold, CalendarHeatmapTheme::textPrimary())
            .tracking(-1.2)
            .monospacedDigit(),
        calendarText(cents, 22, FontWeight::semibold, CalendarHeatmapTheme::textSecondary()).monospacedDigit(),
        Spacer(0),
    };
    // The badge is shown only when a change is present and is always green, whatever the sign of
    // the change.
    if (data.deltaVsPrev) {
        items.push_back(View(calendarText(deltaBadgeText(*data.deltaVsPrev), 9.5, FontWeight::bold,
                                          CalendarHeatmapTheme::accentGreen(), FontDesign::monospaced))
                            .padding(EdgeSet::horizontal(), 5)
                            .padding(EdgeSet::vertical(), 2)
                            .background(RoundedRectangle(3, RoundedCornerStyle::continuous)
                                            .fill(CalendarHeatmapTheme::accentGreen().opacity(0.14))));
    }
    return HStack(std::move(items), VerticalAlignment::firstTextBaseline, 2);
}

std::vector<Point> CalendarHeroPanelView::sparklinePoints(const std::vector<double>& values, Size size) {
    std::vector<Point> points;
    if (values.empty()) return points;
    // `values` is not empty here, so the largest element exists.
    const double largest = *std::max_element(values.begin(), values.end());
    // A largest value at or below 0.001 uses 0.001 as the scale, so all-zero data draws a flat
    // line at the bottom instead of dividing by zero.
    const double scale = largest <= 0.001 ? 0.001 : largest;
    // The points span the full width: seven values in a width of 120 give a step of 20 and x from
    // 0 to 120. A single value sits at x 0.
    const double step = values.size() < 2 ? size.width : size.width / double(values.size() - 1);
    points.reserve(values.size());
    for (std::size_t index = 0; index < values.size(); ++index) {
        // y runs from height-1 for 0 up to 1 for the largest value. With a height of 32, the
        // largest maps to 32-30-1 = 1 and half of it maps to 16. Negative values fall below the
        // band because nothing clamps them.
        points.push_back({double(index) * step, size.height - (size.height - 2) * (values[index] / scale) - 1});
    }
    return points;
}

Path CalendarHeroPanelView::sparklineLine(const std::vector<Point>& points) {
    Path path;
    if (points.empty()) return path;
    path.moveTo(points.front());
    for (std::size_t index = 1; index < points.size(); ++index) path.lineTo(points[index]);
    return path;
}

Path CalendarHeroPanelView::sparklineArea(const std::vector<Point>& points, Size size) {
    Path path;
    if (points.empty()) return path;
    // The area starts at the bottom-left corner, runs through every point, drops to the
    // bottom-right corner and closes, so the gradient fills only under the line.
    path.moveTo({0, size.height});
    for (const Point& point : points) path.lineTo(point);
    path.lineTo({size.width, size.height});
    path.closeSubpath();
    return path;
}

View CalendarHeroPanelView::sparkline() const {
    const std::vector<double> values = data.sparkline7d;
    const Color green = CalendarHeatmapTheme::accentGreen();
    // The closure captures copies of the values and colour, so it does not refer back to the view.
    return GeometryReader([values, green](const GeometryProxy& proxy) {
               const std::vector<Point> points = sparklinePoints(values, proxy.size);
               std::vector<View> layers{
                   PathShape(sparklineArea(points, proxy.size))
                       .fill(LinearGradient({green.opacity(0.45), green.opacity(0)}, UnitPoint::top(),
                                            UnitPoint::bottom())),
                   PathShape(sparklineLine(points))
                       .stroke(green, StrokeStyle{.lineWidth = 1.4, .lineCap = LineCap::round,
                                                  .lineJoin = LineJoin::round}),
               };
               if (!points.empty()) {
                   // The marker sits on the right edge at the last point's height. With several
                   // values this is the last point itself; with one value the point is at x 0 and
                   // the marker is at the far edge.
                   const Point end{proxy.size.width, points.back().y};
                   // Each circle is shifted by half its size, so its centre lands on `end`: 4.5/2
                   // = 2.25 and 8/2 = 4.
                   layers.push_back(Circle().fill(green).frame(4.5, 4.5).offset(end.x - 2.25, end.y - 2.25));
                   layers.push_back(Circle().stroke(green.opacity(0.4), 1).frame(8, 8).offset(end.x - 4, end.y - 4));
               }
               // With top-leading alignment, the offsets and path coordinates both count from the
               // proxy's top-left corner.
               return ZStack(std::move(layers), Alignment::topLeading()).frame(proxy.size.width, proxy.size.height,
                                                                             Alignment::topLeading());
           })
        .frame(FrameLimits{.maxWidth = infinity, .minHeight = 32, .maxHeight = 32});
}

View CalendarHeroPanelView::stat(const std::string& value, const std::string& label) {
    return HStack({calendarText(value, 9, FontWeight::semibold, CalendarHeatmapTheme::textPrimary()),
                   calendarText(label, 9, FontWeight::regular, CalendarHeatmapTheme::textSecondary())},
                  VerticalAlignment::center, 2);
}

View CalendarHeroPanelView::statsRow() const {
    // The separator dot is drawn in the secondary text colour at half opacity.
    const auto dot = [] {
        return Text::verbatim("\u00B7").font(Font::system(9)).foregroundColor(
            CalendarHeatmapTheme::textSecondary().opacity(0.5));
    };
    // The cache-hit figure is a fraction scaled by 100 before `calendarRoundedInteger`, so 0.873
    // is passed as 87.3.
    return calendarFooterRow({stat(compactTokenCount(data.todayTokens), "tok"), dot(),
                              stat(std::to_string(data.todaySessions), "sess"), dot(),
                              stat(std::to_string(calendarRoundedInteger(data.cacheHitRate * 100)) + "%", "cache"),
                              Spacer(0)},
                             4, 6);
}

} // namespace brinkvault
