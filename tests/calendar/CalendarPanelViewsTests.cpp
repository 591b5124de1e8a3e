// The calendar side panels, the month grid and the widget view, checked on their
// computed parts and on laid-out frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calendar/CalendarCostPanelView.h"
#include "calendar/CalendarDonutPanelView.h"
#include "calendar/CalendarHeatmapBrandIcon.h"
#include "calendar/CalendarHeatmapCalendarView.h"
#include "calendar/CalendarHeatmapMonthState.h"
#include "calendar/CalendarHeatmapPalette.h"
#include "calendar/CalendarHeatmapWidgetView.h"
#include "calendar/CalendarHeroPanelView.h"
#include "calendar/CalendarPeaksPanelView.h"
#include "calendar/CalendarProvidersPanelView.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/TimeZone.h"
#include "platform/ui/Layout.h"
#include "support/TemporaryHome.h"
#include "widget/QuotaBrandCatalog.h"

namespace brinkvault {
namespace calendar_panel_views_tests {

using namespace platform::ui;
using platform::Date;
using platform::widgetkit::WidgetFamily;
using platform::widgetkit::WidgetRenderingMode;

// The fixed instant the fixture's manual clock pins for every test. Under the UTC locale override,
// the hero's "SUN 6", the providers footer's "15:30" and both placeholders' December month all
// follow from it.
const Date decemberNow = Date::fromTimeIntervalSince1970(1796571000);  // 2026-12-06T15:30:00Z

// Lays a view out as a dark system-medium widget. Panels pass their own smaller sizes; the widget
// test keeps the default 364 × 170 and full-colour mode.
LayoutResult layOut(const View& view, Size size = {364, 170},
                    WidgetRenderingMode mode = WidgetRenderingMode::fullColor) {
    return layout(view, size, Environment::forWidget(WidgetFamily::systemMedium, ColorScheme::dark, mode));
}

// Collects the text of every "Text" node in the order findAll yields them. The month grid test
// depends on that order when it skips the first two texts.
std::vector<std::string> texts(const LayoutNode& root) {
    std::vector<std::string> shown;
    for (const LayoutNode* node : root.findAll("Text")) shown.push_back(node->text);
    return shown;
}

// Exact whole-string match, so "20%" does not match inside "120%".
bool contains(const std::vector<std::string>& shown, const std::string& text) {
    return std::find(shown.begin(), shown.end(), text) != shown.end();
}

// Members are built in declaration order and torn down in reverse, so the temporary home outlives
// the locale and clock overrides.
class CalendarPanelViewsTests : public ::testing::Test {
protected:
    // Clears any month-state defaults override, so none carries over to the next test.
    void TearDown() override { CalendarHeatmapMonthState::setDefaultsOverride(nullptr); }

    testsupport::TemporaryHome home_;
    // en_US with the UTC zone: month names, weekday letters, the "UTC" label and "15:30" all come
    // from this, not from the calendars the tests build.
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{decemberNow};
};

// Traced rule: x = index / (count − 1) × width, y = height − 1 − value / scale × (height − 2),
// where scale is the largest value but at least 0.001.
TEST_F(CalendarPanelViewsTests, SparklinePointsFollowTheScaleRule) {
    const Size band{100, 32};
    // Empty input gives no points, an empty line path and an empty area.
    EXPECT_TRUE(CalendarHeroPanelView::sparklinePoints({}, band).empty());
    EXPECT_TRUE(CalendarHeroPanelView::sparklineLine({}).isEmpty());
    EXPECT_TRUE(CalendarHeroPanelView::sparklineArea({}, band).isEmpty());

    // One value: the point stands at the left, the marker goes to the right edge.
    EXPECT_EQ(CalendarHeroPanelView::sparklinePoints({5}, band), (std::vector<Point>{{0, 1}}));

    // Width 60 over six steps gives x = 10 a step. Scale 6 gives y = 31 − 3 / 6 × 30 = 16 for the
    // middle value 3.
    const auto seven = CalendarHeroPanelView::sparklinePoints({0, 1, 2, 3, 4, 5, 6}, {60, 32});
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven.front(), (Point{0, 31}));
    EXPECT_EQ(seven.back(), (Point{60, 1}));
    EXPECT_DOUBLE_EQ(seven[3].x, 30);
    EXPECT_DOUBLE_EQ(seven[3].y, 16);

    // All zero: a flat line one point above the bottom.
    for (const Point& point : CalendarHeroPanelView::sparklinePoints({0, 0, 0}, band)) EXPECT_DOUBLE_EQ(point.y, 31);
    // Below the 0.001 floor the scale is 0.001: half of it sits half-way up.
    for (const Point& point : CalendarHeroPanelView::sparklinePoints({0.0005, 0.0005}, band)) {
        // 0.0005 / 0.001 = 0.5, so y = 31 − 0.5 × 30 = 16.
        EXPECT_DOUBLE_EQ(point.y, 16);
    }
    // The area closes the line down to the band's bottom at 32, so a line at 31 bounds a box one
    // point high.
    const Path area = CalendarHeroPanelView::sparklineArea({{0, 31}, {100, 31}}, band);
    EXPECT_EQ(area.boundingRect(), (Rect{0, 31, 100, 1}));
}

TEST_F(CalendarPanelViewsTests, DonutArcsRunOnWithoutGapsAndStopAtTheFullCircle) {
    using Segment = CalendarHeatmapData::ModelSegment;
    // Reduces each arc to its (start, end) pair.
    const auto ends = [](const std::vector<Segment>& mix) {
        std::vector<std::pair<double, double>> result;
        for (const auto& arc : CalendarDonutPanelView::arcs(mix)) result.push_back({arc.start, arc.end});
        return result;
    };
    const std::vector<Segment> three{{"a", "A", 0.5, "claude"}, {"b", "B", 0.3, "codex"}, {"c", "C", 0.1, "gemini"}};
    const auto threeEnds = ends(three);
    ASSERT_EQ(threeEnds.size(), 3u);
    EXPECT_DOUBLE_EQ(threeEnds[0].second, 0.5);
    EXPECT_DOUBLE_EQ(threeEnds[1].first, 0.5);
    EXPECT_DOUBLE_EQ(threeEnds[2].second, 0.9);  // a tenth stays bare track

    // Each start is the running sum of earlier fractions, and only the end is capped at 1.0. So b
    // runs 0.7 → min(1.3, 1) = 1.0, and c starts at 1.3 and ends at 1.0, leaving nothing to draw.
    const auto crossing = ends({{"a", "A", 0.7, "x"}, {"b", "B", 0.6, "x"}, {"c", "C", 0.2, "x"}});
    EXPECT_DOUBLE_EQ(crossing[1].second, 1.0);
    EXPECT_DOUBLE_EQ(crossing[2].first, 1.3);
    EXPECT_DOUBLE_EQ(crossing[2].second, 1.0);

    std::vector<Segment> five;
    for (int index = 0; index < 5; ++index) five.push_back({"m" + std::to_string(index), "M", 0.2, "claude"});
    // Five segments give three arcs: the ring draws at most the first three.
    EXPECT_EQ(CalendarDonutPanelView::arcs(five).size(), 3u);

    // The arc takes the provider's tint.
    const auto arc = CalendarDonutPanelView::arcs({{"a", "A", 0.5, "claude"}}).front();
    // The colour comes from the catalog tint of the segment's provider id, the fourth field, here
    // "claude".
    EXPECT_EQ(arc.color, Color::fromHex(QuotaBrandCatalog::providerStyle("claude", "A").tintHex));

    CalendarHeatmapData data;
    data.modelMix = five;
    data.isCurrentMonth = false;
    data.monthAnchor = Date::fromTimeIntervalSince1970(1761955200);  // 2025-11-01
    // The anchor is November 2025 and not the current month, so the comparison label names the
    // month before it.
    const LayoutResult laidOut = layOut(CalendarDonutPanelView{data}, {180, 140});
    const auto shown = texts(laidOut.root);
    EXPECT_TRUE(contains(shown, "5"));  // the centre counts every segment
    EXPECT_TRUE(contains(shown, "VS OCT 2025"));
    // The legend also stops at three entries, each 0.2 shown as "20%".
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "20%"), 3);

    // With no segments the centre still shows a count of "0" and its "MODELS" caption.
    data.modelMix.clear();
    const auto empty = texts(layOut(CalendarDonutPanelView{data}, {180, 140}).root);
    EXPECT_TRUE(contains(empty, "0"));
    EXPECT_TRUE(contains(empty, "MODELS"));
}

TEST_F(CalendarPanelViewsTests, DonutLegendPercentRoundsHalvesAwayFromZero) {
    // 0.125 × 100 = 12.5 is exact in binary, and its half rounds up to 13. 0.4 rounds down to 0.
    EXPECT_EQ(CalendarDonutPanelView::legendPercentText(0.125), "13%");
    EXPECT_EQ(CalendarDonutPanelView::legendPercentText(0.004), "0%");
    EXPECT_EQ(CalendarDonutPanelView::legendPercentText(0.5), "50%");
}

TEST_F(CalendarPanelViewsTests, ProvidersPanelClampsTheStoredPageWithoutChangingIt) {
    CalendarHeatmapData data;
    for (int index = 1; index <= 9; ++index) {
        data.providerRows.push_back({"p" + std::to_string(index), "Provider " + std::to_string(index), 0.1});
    }
    data.providersPageCount = 5;  // never read
    const std::string key = "brinkvault.calendar.providers";
    struct Case {
        std::int64_t stored;
        std::int64_t current;
        std::size_t rows;
        const char* firstRow;
        const char* footer;
    };
    // Nine rows at eight a page give two pages. A stored −2 clamps to page 0 (p1 to p8, "1 / 2").
    // A stored 1 is in range (p9 alone, "2 / 2"). A stored 7 clamps to the last page, 1.
    const Case cases[] = {{-2, 0, 8, "p1", "1 / 2"}, {1, 1, 1, "p9", "2 / 2"}, {7, 1, 1, "p9", "2 / 2"}};
    for (const Case& testCase : cases) {
        CalendarHeatmapMonthState::writeProvidersPage(testCase.stored, key);
        const CalendarProvidersPanelView panel{data, key};
        // The count comes from the rows: ceil(9 / 8) = 2.
        EXPECT_EQ(panel.pageCount(), 2);
        EXPECT_EQ(panel.currentPage(), testCase.current) << testCase.stored;
        const auto rows = panel.visibleRows();
        ASSERT_EQ(rows.size(), testCase.rows) << testCase.stored;
        EXPECT_EQ(rows.front().id, testCase.firstRow);
        EXPECT_TRUE(contains(texts(layOut(panel, {180, 140}).root), testCase.footer)) << testCase.stored;
        // The stored value reads back as written even when the panel clamped it: the clamp applies
        // only to what is shown.
        EXPECT_EQ(CalendarHeatmapMonthState::readProvidersPage(key), testCase.stored);
    }

    // Another key keeps its own page; no rows still make one page.
    CalendarHeatmapData none;
    // An empty key, and no rows at all.
    const CalendarProvidersPanelView empty{none, ""};
    EXPECT_EQ(empty.pageCount(), 1);
    EXPECT_TRUE(empty.visibleRows().empty());
    const LayoutResult laidOut = layOut(empty, {180, 140});
    EXPECT_TRUE(contains(texts(laidOut.root), "1 / 1"));
    // Formatted from decemberNow in the UTC zone of the locale override.
    EXPECT_TRUE(contains(texts(laidOut.root), "15:30"));  // the render's own clock
}

TEST_F(CalendarPanelViewsTests, UsageColoursUseStrictThresholds) {
    // Traced bands: green below 0.33, amber from 0.33 up to but not at 0.75, red from 0.75 on.
    // Values over 1 stay red and negatives green. NaN fails both lower comparisons and lands in
    // red.
    const std::pair<double, Color> cases[] = {
        {0.329, CalendarHeatmapTheme::accentGreen()}, {0.33, CalendarHeatmapTheme::accentAmber()},
        {0.749, CalendarHeatmapTheme::accentAmber()}, {0.75, CalendarHeatmapTheme::accentRed()},
        {1.3, CalendarHeatmapTheme::accentRed()},     {-0.2, CalendarHeatmapTheme::accentGreen()},
        {NAN, CalendarHeatmapTheme::accentRed()},
    };
    for (const auto& [usage, colour] : cases) EXPECT_EQ(CalendarProvidersPanelView::usageColor(usage), colour) << usage;
}

TEST_F(CalendarPanelViewsTests, MonthGridAlwaysHasFortyTwoDayAndBlankCells) {
    const platform::Calendar utc(platform::TimeZone::gmt(), "en_US");
    struct Case {
        double monthStart1970;
        // Leading blanks, days of the month and trailing blanks. In each case they sum to 42, six
        // weeks of seven.
        CalendarHeatmapCalendarView::CellCounts counts;
    };
    const Case cases[] = {
        {1422748800, {0, 28, 14}},               // February 2015 starts on a Sunday
        {1769904000, {0, 28, 14}},               // February 2026 too
        {1748736000, {0, 30, 12}},               // June 2025
        {1753920000 + 86400, {5, 31, 6}},        // August 2025 starts on a Friday
        {1585699200 - 86400 * 31, {0, 31, 11}},  // March 2020 starts on a Sunday
        {1740787200, {6, 31, 5}},                // March 2025 starts on a Saturday
    };
    for (const Case& testCase : cases) {
        CalendarHeatmapData data;
        data.monthAnchor = Date::fromTimeIntervalSince1970(testCase.monthStart1970);
        // The GMT calendar keeps the counts apart from the process zone.
        const CalendarHeatmapCalendarView grid{data, "", CalendarHeatmapPalette::fillLine, utc};
        EXPECT_EQ(grid.cellCounts(), testCase.counts) << testCase.monthStart1970;
    }
}

TEST_F(CalendarPanelViewsTests, MonthGridDrawsLevelsBarsAndToday) {
    CalendarHeatmapData data;
    data.monthAnchor = Date::fromTimeIntervalSince1970(1740787200);  // March 2025
    // Levels index days from 1, so day 1 is 4, day 2 is 1, day 3 is 0.
    data.heatLevels = {4, 1, 0};                                     // day 4 on lies beyond: level 0
    data.todayDayOfMonth = 1;
    // A German calendar, yet the name is "March" and the letters start on Sunday. The grid takes
    // names and week start from the process locale override, not from this calendar.
    const platform::Calendar utc(platform::TimeZone::gmt(), "de_DE");
    const CalendarHeatmapCalendarView grid{data, "", CalendarHeatmapPalette::fillLine, utc};
    EXPECT_EQ(grid.monthName(), "March");
    EXPECT_EQ(grid.yearText(), "2025");

    // Framed to the 163-point width the widget view keeps for its grid.
    const LayoutResult laidOut = layOut(View(grid).frame(163, std::nullopt), {163, 170});
    // Today has no bar even at level 4; day 2 at level 1 has one; day 3 and day 20 none.
    const auto bars = [&](int day) {
        // A bar shows up as a GeometryReader node inside the cell named "day-N".
        return laidOut.root.find("day-" + std::to_string(day))->findAll("GeometryReader").size();
    };
    EXPECT_EQ(bars(1), 0u);
    EXPECT_EQ(bars(2), 1u);
    EXPECT_EQ(bars(3), 0u);
    EXPECT_EQ(bars(20), 0u);
    const std::vector<std::string> letters{"S", "M", "T", "W", "T", "F", "S"};
    const auto shown = texts(laidOut.root);
    // Two texts come before the seven weekday letters.
    EXPECT_TRUE(std::equal(letters.begin(), letters.end(), shown.begin() + 2));
    // Cells are squares as wide as their column.
    const Rect cell = laidOut.root.find("day-10")->frame;
    EXPECT_DOUBLE_EQ(cell.width, cell.height);
    // Twelve points go to the gaps or insets between the seven columns, so each cell is 151 / 7 ≈
    // 21.57 wide and as tall.
    EXPECT_NEAR(cell.width, (163.0 - 12) / 7, 0.01);
}

TEST_F(CalendarPanelViewsTests, BrandIconResolvesModelThenProviderStyles) {
    const QuotaBrandStyle provider = QuotaBrandCatalog::providerStyle("claude", "Claude");
    const auto model = QuotaBrandCatalog::modelStyle(std::string("gpt-5"), std::string("GPT-5"));
    ASSERT_TRUE(model);
    const auto symbolOf = [](const CalendarHeatmapBrandIcon& icon) { return icon.resolvedStyle().symbolName; };
    // Without a model id, the provider's style is used.
    EXPECT_EQ(symbolOf({"claude", "Claude"}), provider.symbolName);
    // An empty or blank model id also falls back to the provider.
    EXPECT_EQ(symbolOf({"claude", "Claude", std::string("")}), provider.symbolName);
    EXPECT_EQ(symbolOf({"claude", "Claude", std::string("   ")}), provider.symbolName);
    // A non-blank model id that the catalog knows wins over the provider.
    EXPECT_EQ(symbolOf({"claude", "Claude", std::string("gpt-5"), std::string("GPT-5")}), model->symbolName);

    // Consistent with 0.28 × size with a floor of 8: size 11 gives 3.08, so 8; size 40 gives 11.2.
    // An explicit radius, as in the third case, is taken as given.
    EXPECT_DOUBLE_EQ((CalendarHeatmapBrandIcon{"claude", "Claude", {}, {}, 11}.resolvedCornerRadius()), 8);
    EXPECT_DOUBLE_EQ((CalendarHeatmapBrandIcon{"claude", "Claude", {}, {}, 40}.resolvedCornerRadius()), 11.2);
    EXPECT_DOUBLE_EQ((CalendarHeatmapBrandIcon{"claude", "Claude", {}, {}, 11, 3}.resolvedCornerRadius()), 3);

    // Accented: the symbol alone at 72 % of the size; other modes the tile.
    const CalendarHeatmapBrandIcon icon{"claude", "Claude", {}, {}, 20};
    const LayoutResult accented = layOut(icon, {20, 20}, WidgetRenderingMode::accented);
    // No Shape means the tile background is dropped. The one Image carries the provider symbol,
    // since no model is set.
    EXPECT_EQ(accented.root.findAll("Shape").size(), 0u);
    ASSERT_EQ(accented.root.findAll("Image").size(), 1u);
    EXPECT_EQ(accented.root.findAll("Image").front()->imageName, provider.symbolName);
    // Vibrant keeps the tile, so at least one Shape is drawn.
    EXPECT_GE(layOut(icon, {20, 20}, WidgetRenderingMode::vibrant).root.findAll("Shape").size(), 1u);
}

TEST_F(CalendarPanelViewsTests, SwatchTakesTheTintByTheHexRule) {
    EXPECT_EQ((CalendarHeatmapBrandSwatch{"claude", "Claude", 9}.color()),
              Color::fromHex(QuotaBrandCatalog::providerStyle("claude", "Claude").tintHex));
    // Two hex digits per channel, each divided by 255: F6 = 246, C4 = 196, 53 = 83.
    EXPECT_EQ(Color::fromHex("#F6C453"), Color::rgb(246 / 255.0, 196 / 255.0, 83 / 255.0));
    // Text that is not hex yields black.
    EXPECT_EQ(Color::fromHex("plum"), Color::black());
    // An eight-digit form compares equal to the colour of its last six digits.
    EXPECT_EQ(Color::fromHex("#11F6C453"), Color::fromHex("#F6C453"));
}

TEST_F(CalendarPanelViewsTests, PeaksRowsRankRowsAndClampBars) {
    CalendarHeatmapData data;
    data.monthAnchor = Date::fromTimeIntervalSince1970(1796083200);  // 2026-12-01
    data.monthTotalSpend = 312.4;
    // In order these belong to days 20, 19, 18, 17 and so on, since day = 20 − index.
    const double ratios[] = {1.0, 0.5, 1.3, -0.2, 0.1, 0.1, 0.1, 0.1, 0.1};
    for (int index = 0; index < 9; ++index) {
        data.peakDays.push_back({20 - index, Date::fromTimeIntervalSince1970(1796083200 + 86400.0 * (19 - index)),
                                 100.0 - index, ratios[index]});
    }
    const LayoutResult laidOut = layOut(CalendarPeaksPanelView{data, CalendarHeatmapPalette::thermal}, {180, 150});
    const auto shown = texts(laidOut.root);
    EXPECT_TRUE(contains(shown, "PEAK DAYS"));
    EXPECT_TRUE(contains(shown, "DEC 2026"));
    // Nine peaks but only eight rows: ranks run "01" to "08".
    EXPECT_TRUE(contains(shown, "08"));
    EXPECT_FALSE(contains(shown, "09"));
    EXPECT_TRUE(contains(shown, "Sun 20"));
    // 312.4 is shown with a non-breaking space and without cents.
    EXPECT_TRUE(contains(shown, "$\u00A0312"));
    const auto fillWidth = [&](int day) {
        const LayoutNode* row = laidOut.root.find(std::to_string(day));
        const auto shapes = row->findAll("Shape");
        // In each row, the first Shape is the track and the second the fill.
        return std::pair{shapes[0]->frame.width, shapes[1]->frame.width};
    };
    // Fill = track × ratio clamped to [0, 1]. So 1.0 gives full width, 0.5 half, 1.3 clamps to
    // full and −0.2 to zero.
    EXPECT_DOUBLE_EQ(fillWidth(20).second, fillWidth(20).first);
    EXPECT_DOUBLE_EQ(fillWidth(19).second, fillWidth(19).first / 2);
    EXPECT_DOUBLE_EQ(fillWidth(18).second, fillWidth(18).first);
    EXPECT_DOUBLE_EQ(fillWidth(17).second, 0);
}

TEST_F(CalendarPanelViewsTests, CostPanelShowsFourRowsTheFirstAmber) {
    CalendarHeatmapData data;
    data.isCurrentMonth = true;
    data.monthAnchor = Date::fromTimeIntervalSince1970(1796083200);
    for (int index = 0; index < 6; ++index) {
        data.costFeed.emplace_back("id" + std::to_string(index), "claude-opus-4", "Claude Opus 4 with a long name",
                                   "claude", 0.8);
    }
    const LayoutResult laidOut = layOut(CalendarCostPanelView{data}, {180, 150});
    const auto shown = texts(laidOut.root);
    // Six feed entries, but only four rows, each 0.8 shown as "+$ 0.80".
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "+$\u00A00.80"), 4);
    // The count is not taken from the hidden entries: two are left out, yet it reads 0.
    EXPECT_TRUE(contains(shown, "0 more today"));
    EXPECT_TRUE(contains(shown, "UTC"));
    // The long model name overflows the 180-point panel and is truncated.
    EXPECT_TRUE(laidOut.root.find("id0")->findText("Claude Opus 4 with a long name")->textTruncated);
    // Rows are named by entry id, so the fifth entry, id4, is absent.
    EXPECT_EQ(laidOut.root.find("id4"), nullptr);
}

TEST_F(CalendarPanelViewsTests, HeroPanelTexts) {
    CalendarHeatmapData data = CalendarHeatmapData::makePlaceholder(decemberNow, platform::Calendar::current());
    data.todaySpend = 1.996;
    data.deltaVsPrev = -0.3;
    data.todayTokens = 1400000;
    data.todaySessions = 7;
    data.cacheHitRate = 0.94;
    auto shown = texts(layOut(CalendarHeroPanelView{data}, {180, 140}).root);
    // 1.996 rounds to 2.00 and is split into symbol, whole part and cents. −0.3 shows as a down
    // arrow with 30%. 1,400,000 tokens shows as "1.4M" and 0.94 as "94%".
    for (const char* text : {"TODAY \u00B7 SPEND", "SUN 6", "$", "2", ".00", "\u2193 30%", "1.4M", "7", "94%"}) {
        EXPECT_TRUE(contains(shown, text)) << text;
    }
    // For a past month, the title names the anchor month, and the day label and delta both drop
    // out.
    data.isCurrentMonth = false;
    data.deltaVsPrev.reset();
    data.monthAnchor = Date::fromTimeIntervalSince1970(1793491200);  // 2026-11-01
    shown = texts(layOut(CalendarHeroPanelView{data}, {180, 140}).root);
    EXPECT_TRUE(contains(shown, "NOV 2026 \u00B7 SPEND"));
    EXPECT_FALSE(contains(shown, "SUN 6"));
    EXPECT_FALSE(contains(shown, "\u2193 30%"));
}

TEST_F(CalendarPanelViewsTests, WidgetViewKeepsTheGridWidthAndFallsBackToTheHeroPanel) {
    const CalendarHeatmapData data = CalendarHeatmapData::makePlaceholder(decemberNow, platform::Calendar::current());
    for (auto style : {QuotaWidgetLayoutStyleIntent::calendarHero, QuotaWidgetLayoutStyleIntent::calendarProviders,
                       QuotaWidgetLayoutStyleIntent::calendarDonut, QuotaWidgetLayoutStyleIntent::calendarPeaks,
                       QuotaWidgetLayoutStyleIntent::calendarCost, QuotaWidgetLayoutStyleIntent::ringFocus}) {
        // Laid out at the default 364 × 170. Every style, including the non-calendar ringFocus,
        // still draws the December grid.
        const LayoutResult laidOut =
            layOut(CalendarHeatmapWidgetView{style, data, "k", CalendarHeatmapPalette::classic});
        ASSERT_NE(laidOut.root.findText("December"), nullptr);
        const LayoutNode* day = laidOut.root.find("day-1");
        ASSERT_NE(day, nullptr);
        // The grid starts at least 14 points in and ends within 14 + 163, whatever panel sits
        // beside it.
        EXPECT_GE(day->frame.x, 14);
        const LayoutNode* day31 = laidOut.root.find("day-31");
        EXPECT_LE(day31->frame.x + day31->frame.width, 14 + 163 + 0.01) << toString(style);
        EXPECT_TRUE(laidOut.containerBackground.has_value());
        const bool showsHero = laidOut.root.findText("TODAY \u00B7 SPEND") != nullptr;
        // ringFocus has no calendar panel of its own and falls back to the hero panel.
        EXPECT_EQ(showsHero, style == QuotaWidgetLayoutStyleIntent::calendarHero ||
                                 style == QuotaWidgetLayoutStyleIntent::ringFocus)
            << toString(style);
    }
}

}  // namespace calendar_panel_views_tests
} // namespace brinkvault
