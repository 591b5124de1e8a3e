// The identity headers and the page and source footers of the list layouts.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/intents/IntentButton.h"
#include "platform/ui/Layout.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/WidgetFooters.h"
#include "widget/WidgetHeaders.h"
#include "WidgetTestRecords.h"

namespace widget_headers_and_footers_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::widgettest;
using testsupport::contains;

// Snapshot generation time shared by the header cases. Only its presence matters there.
const platform::Date generated = at("2025-03-01T21:05:00Z");

// Defaults to full colour in a light medium widget, so tests pass only what they vary.
LayoutResult laidOut(const View& view, WidgetRenderingMode mode = WidgetRenderingMode::fullColor,
                     WidgetFamily family = WidgetFamily::systemMedium) {
    return layout(view, familySize(family), Environment::forWidget(family, ColorScheme::light, mode));
}

// Pins the locale to US English in UTC and fixes the clock, so time-of-day text is stable across
// machines.
class WidgetHeadersAndFootersTests : public testing::Test {
protected:
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{at("2025-03-10T12:00:00Z")};
};

TEST_F(WidgetHeadersAndFootersTests, HeaderLinesAndSpacing) {
    // Spacing is 5 whenever a subtitle value is present, even an empty one, and 4 otherwise. An
    // empty title or subtitle draws no line.
    const struct {
        const char* what;
        WidgetHeader header;
        bool titleLine;
        bool subtitleLine;
        double spacing;
    } cases[] = {
        {"nothing given: mark and name only", {std::nullopt, std::nullopt, std::nullopt}, false, false, 4},
        {"subtitle", {std::nullopt, generated, "studio \u00b7 macOS"}, false, true, 5},
        {"empty subtitle still spaces 5 but draws no line", {std::nullopt, generated, ""}, false, false, 5},
        {"title without subtitle", {"Quota", std::nullopt, std::nullopt}, true, false, 4},
        {"empty title draws no line", {"", std::nullopt, "Mac"}, false, true, 5},
    };
    for (const auto& testCase : cases) {
        const std::string tree = testCase.header.body(WidgetRenderingMode::fullColor).describe();
        EXPECT_TRUE(contains(tree, "VStack(alignment: leading, spacing: " + std::to_string(int(testCase.spacing)) + ")"))
            << testCase.what << "\n" << tree;
        const LayoutResult result = laidOut(testCase.header);
        EXPECT_EQ(result.root.find("title") != nullptr, testCase.titleLine) << testCase.what;
        EXPECT_EQ(result.root.find("subtitle") != nullptr, testCase.subtitleLine) << testCase.what;
        // The generated-at node appears exactly when the header has a time, and the brand name is
        // always drawn.
        EXPECT_EQ(result.root.find("generated-at") != nullptr, testCase.header.generatedAt.has_value()) << testCase.what;
        EXPECT_TRUE(result.root.findText("Brinkvault")) << testCase.what;
    }
    // The exact fonts and styles of the title, subtitle and time, and the baseline-aligned row
    // with at least 8 points between its sides.
    const std::string tree = WidgetHeader{"Quota", generated, "studio"}.body(WidgetRenderingMode::fullColor).describe();
    EXPECT_TRUE(contains(tree, "Text \"Quota\" font=caption.semibold")) << tree;
    EXPECT_TRUE(contains(tree, "Text \"studio\" font=caption2 style=hierarchical(1)")) << tree;
    EXPECT_TRUE(contains(tree, "Text date(time) font=caption2.monospacedDigit style=hierarchical(1)")) << tree;
    EXPECT_TRUE(contains(tree, "HStack(alignment: firstTextBaseline, spacing: 8)")) << tree;
    EXPECT_TRUE(contains(tree, "Spacer(minLength: 8)")) << tree;
}

TEST_F(WidgetHeadersAndFootersTests, AccentedHeadersDrawNothingButTheLabelStillDoes) {
    const WidgetHeader full{"t", generated, "s"};
    // In accented rendering both header kinds collapse to an empty body, while vibrant keeps its
    // content.
    EXPECT_TRUE(full.body(WidgetRenderingMode::accented).isEmpty());
    EXPECT_TRUE(WidgetCompactBrandHeader{generated}.body(WidgetRenderingMode::accented).isEmpty());
    EXPECT_FALSE(full.body(WidgetRenderingMode::vibrant).isEmpty());
    const LayoutResult accented = laidOut(WidgetHeader{std::nullopt, generated, "studio"}, WidgetRenderingMode::accented);
    EXPECT_FALSE(accented.root.findText("Brinkvault"));
    EXPECT_FALSE(accented.root.find("generated-at"));
    // The identity label drawn by itself still shows the name in accented mode, unlike the headers
    // that would contain it.
    const LayoutResult label = laidOut(WidgetAppIdentityLabel{false, true}, WidgetRenderingMode::accented);
    EXPECT_TRUE(label.root.findText("Brinkvault")) << label.dump();
}

TEST_F(WidgetHeadersAndFootersTests, IdentityLabelSizes) {
    // Compact labels use a 14-point mark with corner radius 4, spacing 5 and caption2. Regular
    // ones use 16, 5, 6 and caption.
    const struct {
        bool compact;
        double mark;
        const char* tree;
    } cases[] = {
        {false, 16, "HStack(alignment: center, spacing: 6)"},
        {true, 14, "HStack(alignment: center, spacing: 5)"},
    };
    for (const auto& testCase : cases) {
        const View label = WidgetAppIdentityLabel{testCase.compact, true};
        const std::string tree = label.describe();
        EXPECT_TRUE(contains(tree, testCase.tree)) << tree;
        EXPECT_TRUE(contains(tree, testCase.compact ? "font=caption2.semibold" : "font=caption.semibold")) << tree;
        EXPECT_TRUE(contains(tree, testCase.compact ? "RoundedRectangle(4) continuous" : "RoundedRectangle(5) continuous"))
            << tree;
        const LayoutResult result = laidOut(label);
        const LayoutNode* mark = result.root.find("brand-mark");
        ASSERT_TRUE(mark) << result.dump();
        EXPECT_EQ(mark->frame.width, testCase.mark);
        EXPECT_EQ(mark->frame.height, testCase.mark);
        // Both sizes expose "Brinkvault" as the root's accessibility label.
        EXPECT_EQ(result.root.accessibilityLabel, "Brinkvault") << result.dump();
    }
    // The compact header never shows the name, yet reads "Brinkvault" to accessibility.
    const LayoutResult compact = laidOut(WidgetCompactBrandHeader{generated});
    EXPECT_FALSE(compact.root.findText("Brinkvault")) << compact.dump();
    EXPECT_TRUE(compact.root.findByAccessibilityLabel("Brinkvault")) << compact.dump();
}

TEST_F(WidgetHeadersAndFootersTests, TimeTextIsTheTimeOfDayOnly) {
    // A snapshot from days ago shows a time like one from today, never a date.
    for (const char* when : {"2025-03-10T09:30:00Z", "2025-02-20T09:30:00Z"}) {
        const LayoutResult result = laidOut(WidgetHeader{std::nullopt, at(when), std::nullopt});
        // Both instants are 09:30 in UTC. en_US formatting puts a narrow no-break space (U+202F)
        // before "AM".
        const LayoutNode* time = result.root.find("generated-at");
        ASSERT_TRUE(time) << result.dump();
        EXPECT_EQ(time->text, "9:30\u202fAM") << when;
    }
}

TEST_F(WidgetHeadersAndFootersTests, FooterCountersAndButtons) {
    // `currentPage` is zero-based and the counter shows it plus one, so page 2 of 3 reads "3/3".
    // Both footer types take the page count before the current page.
    const struct {
        std::int64_t currentPage;
        std::int64_t pageCount;
        const char* counter;
    } cases[] = {{0, 3, "1/3"}, {2, 3, "3/3"}, {0, 1, "1/1"}};
    for (const auto& testCase : cases) {
        for (const View& footer : {View(WidgetPageFooter{"key", testCase.pageCount, testCase.currentPage, false}),
                                   View(WidgetSourceFooter{"key", testCase.pageCount, testCase.currentPage, "studio", false})}) {
            const LayoutResult result = laidOut(footer);
            const LayoutNode* counter = result.root.find("page-counter");
            ASSERT_TRUE(counter) << result.dump();
            EXPECT_EQ(counter->text, testCase.counter);
            // Each arrow is an intent button whose parameters carry the widget key, the page count
            // and a direction equal to the node's name.
            for (const char* arrow : {"previous", "next"}) {
                const LayoutNode* button = result.root.find(arrow);
                ASSERT_TRUE(button && button->buttonAction) << result.dump();
                const auto* action = dynamic_cast<const platform::intents::IntentButtonAction*>(button->buttonAction.get());
                ASSERT_TRUE(action);
                const auto parameters = action->intent().parameterValuesJSON();
                EXPECT_EQ(parameters["widgetKey"].get<std::string>(), "key");
                EXPECT_EQ(parameters["pageCount"].get<std::int64_t>(), testCase.pageCount);
                EXPECT_EQ(parameters["direction"].get<std::string>(), arrow);
            }
        }
    }
    const LayoutResult source = laidOut(WidgetSourceFooter{"key", 3, 1, "studio", false});
    ASSERT_TRUE(source.root.findText("studio"));
    // The source name is marked accentable so accented rendering can tint it.
    EXPECT_TRUE(source.root.findText("studio")->accentable);
}

TEST_F(WidgetHeadersAndFootersTests, ArrowsByModeAndSize) {
    // Arrows are 22 points with 12 spacing, or 18 and 10 when compact. Accented mode swaps the
    // text glyphs for a single image and drops the faint circle behind them.
    const struct {
        bool compact;
        WidgetRenderingMode mode;
        double side;
        bool glyph;
        double spacing;
    } cases[] = {
        {false, WidgetRenderingMode::fullColor, 22, true, 12},
        {true, WidgetRenderingMode::fullColor, 18, true, 10},
        {false, WidgetRenderingMode::vibrant, 22, true, 12},
        {false, WidgetRenderingMode::accented, 22, false, 12},
        {true, WidgetRenderingMode::accented, 18, false, 10},
    };
    for (const auto& testCase : cases) {
        const LayoutResult result = laidOut(WidgetPageFooter{"key", 3, 0, testCase.compact}, testCase.mode);
        const LayoutNode* previous = result.root.find("previous");
        const LayoutNode* next = result.root.find("next");
        ASSERT_TRUE(previous && next) << result.dump();
        EXPECT_EQ(previous->frame.width, testCase.side);
        EXPECT_EQ(previous->frame.height, testCase.side);
        EXPECT_EQ(previous->findText("<") != nullptr, testCase.glyph) << result.dump();
        EXPECT_EQ(next->findText(">") != nullptr, testCase.glyph);
        EXPECT_EQ(previous->findAll("Image").size(), testCase.glyph ? 0u : 1u);
        // The faint circle only behind the glyphs.
        EXPECT_EQ(!previous->findAll("Shape").empty(), testCase.glyph) << result.dump();
        // Whatever the arrow size, the footer spans the medium family's full width.
        EXPECT_EQ(result.root.frame.width, familySize(WidgetFamily::systemMedium).width);
    }
    const std::string tree = WidgetPageFooter{"key", 3, 0, true}.body().describe();
    EXPECT_TRUE(contains(tree, "HStack(alignment: center, spacing: 10)")) << tree;
    // The counter is a localized format key with two integer arguments, not a prebuilt string.
    EXPECT_TRUE(contains(tree, "Text key \"%lld/%lld\" +args font=caption2.monospacedDigit style=hierarchical(1)")) << tree;
}

TEST_F(WidgetHeadersAndFootersTests, SourceFooterWinsOverTheCostText) {
    const WidgetSourcePagerState pager{"large.source", 3, 1, "studio"};
    // When a source pager state is given, the source footer is drawn and the cost text is dropped.
    EXPECT_TRUE(laidOut(sourceOrSingleSourceFooter(pager, "$40/m")).root.find("source-footer"));
    EXPECT_FALSE(laidOut(sourceOrSingleSourceFooter(pager, "$40/m")).root.findText("$40/m"));
    const LayoutResult text = laidOut(sourceOrSingleSourceFooter(std::nullopt, "$40/m"));
    ASSERT_TRUE(text.root.findText("$40/m"));
    // Without a pager, the text footer fills the widget's width.
    EXPECT_EQ(text.root.find("footer-text")->frame.width, familySize(WidgetFamily::systemMedium).width);
    // A present but empty text still has its line.
    EXPECT_FALSE(sourceOrSingleSourceFooter(std::nullopt, "").isEmpty());
    // Only an absent text gives an empty footer.
    EXPECT_TRUE(sourceOrSingleSourceFooter(std::nullopt, std::nullopt).isEmpty());
}

}  // namespace widget_headers_and_footers_tests
