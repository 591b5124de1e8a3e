/*
 * Tests for the UI layout engine: stacks and spacers, flexible frames, text scaling and wrapping,
 * localization and argument formatting, baselines, grids, environment readers, and the lookups and
 * dumps of a layout result. Most tests lay a view out with layout() in a proposed size under a
 * small-widget environment. They find nodes by id through found() and compare frames with
 * expectRect to 1e-6. Expected frames are mostly derived from sizeThatFits of the same children,
 * so only the exact dump strings depend on font metrics.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/ui/Layout.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "support/NumericLocale.h"
#include "tests/ui/SampleScene.h"

namespace layout_tests {

using namespace brinkvault::platform;
using namespace brinkvault::platform::ui;

// The environment used by most tests: the systemSmall widget family with its defaults.
Environment smallWidget() { return Environment::forWidget(WidgetFamily::systemSmall); }

// Throws instead of returning null, so a missing id fails the test with the whole tree's dump. The
// returned reference points into result, which must outlive it.
const LayoutNode& found(const LayoutResult& result, const std::string& identity) {
    const LayoutNode* node = result.root.find(identity);
    if (!node) throw std::runtime_error("no node with id " + identity + "\n" + result.dump());
    return *node;
}

// Checks each field separately, so the message says which coordinate of which node is off.
void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-6) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-6) << what;
}

TEST(StackLayoutTests, TextSpacerTextFillsTheWidthOfASmallWidget) {
    const Environment environment = smallWidget();
    const Text left = Text::verbatim("Claude");
    const Text right = Text::verbatim("72%");
    const Size leftSize = sizeThatFits(left, {}, environment);
    const Size rightSize = sizeThatFits(right, {}, environment);
    const LayoutResult result =
        layout(HStack({left.id("left"), Spacer().id("spacer"), right.id("right")}), {170, 170}, environment);

    // The row is as tall as its taller text and is centred in the 170-point proposal. Each text is
    // then centred within the row, and the spacer sits at the row's middle with zero height.
    const double height = std::max(leftSize.height, rightSize.height);
    const double top = (170 - height) / 2;
    expectRect(found(result, "left").frame, {0, top + (height - leftSize.height) / 2, leftSize.width, leftSize.height}, "left");
    // Two default 8-point gaps, on either side of the spacer, give 16. The spacer starts after the
    // left text plus one gap and takes whatever width remains.
    expectRect(found(result, "spacer").frame, {leftSize.width + 8, top + height / 2, 170 - leftSize.width - rightSize.width - 16, 0},
               "spacer");
    expectRect(found(result, "right").frame,
               {170 - rightSize.width, top + (height - rightSize.height) / 2, rightSize.width, rightSize.height}, "right");
    expectRect(result.root.frame, {0, top, 170, height}, "stack");
}

TEST(StackLayoutTests, NestedStacksWithPaddingAndFixedFrames) {
    const View view = VStack({Rectangle().frame(50, 20).id("a"),
                              HStack({View(Color::red()).frame(30, 10).id("b"), Circle().frame(20, 20).id("c")},
                                     VerticalAlignment::center, 6)
                                  .padding(10)
                                  .id("row")},
                             HorizontalAlignment::leading, 4)
                          .padding(EdgeSet::horizontal(), 12)
                          .id("outer");
    // Worked numbers: b (30) plus 6 plus c (20) is 56 by 20, padded by 10 to 76 by 40. The column
    // is a (20) plus 4 plus the row (40) = 64 tall and 76 wide, padded horizontally by 12 to 100
    // by 64. Centred in 200 by 100 that puts it at (50, 18). Inside the row, b sits at 62+10 = 72
    // and is centred in the 20-point content: y = 42+10+5 = 57.
    const LayoutResult result = layout(view, {200, 100}, smallWidget());
    const struct {
        const char* identity;
        Rect frame;
    } expected[] = {
        {"outer", {50, 18, 100, 64}}, {"a", {62, 18, 50, 20}},   {"row", {62, 42, 76, 40}},
        {"b", {72, 57, 30, 10}},      {"c", {108, 52, 20, 20}},
    };
    for (const auto& node : expected) expectRect(found(result, node.identity).frame, node.frame, node.identity);
}

TEST(StackLayoutTests, LeastFlexibleChildrenAreServedFirstAndPriorityComesBeforeThat) {
    const Environment environment = smallWidget();
    // A fixed 40-point child, a flexible bar and a spacer with a minimum share 120 points.
    const View row = HStack({View(Color::blue()).frame(40, 10).id("fixed"), View(Color::green()).frame(std::nullopt, 10).id("flexible"),
                             Spacer(20).id("spacer")},
                            VerticalAlignment::center, 0);
    // Of 120 points, 40 go to the fixed child, and the spacer keeps only its 20-point minimum. The
    // bar gets 120-40-20 = 60.
    const LayoutResult result = layout(row, {120, 10}, environment);
    EXPECT_DOUBLE_EQ(found(result, "fixed").frame.width, 40);
    // The spacer yields: the bar takes all but the spacer's minimum length.
    EXPECT_DOUBLE_EQ(found(result, "flexible").frame.width, 60);
    EXPECT_DOUBLE_EQ(found(result, "spacer").frame.width, 20);

    const View prioritized = HStack({View(Color::green()).frame(std::nullopt, 10).id("flexible").layoutPriority(1),
                                     Spacer(20).id("spacer")},
                                    VerticalAlignment::center, 0);
    // With layout priority 1 the bar is sized first and takes everything except the spacer's
    // minimum: 120-20 = 100.
    const LayoutResult second = layout(prioritized, {120, 10}, environment);
    EXPECT_DOUBLE_EQ(found(second, "flexible").frame.width, 100);
    EXPECT_DOUBLE_EQ(found(second, "spacer").frame.width, 20);
}

TEST(StackLayoutTests, TextBesideASpacerKeepsItsWholeWidthWhenThereIsRoom) {
    const Environment environment = smallWidget();
    const auto natural = [&](const View& view) { return sizeThatFits(view, {}, environment); };
    struct Case {
        const char* name;
        View leading;   // id "leading"
        View trailing;  // id "trailing"
        double width;
    };
    const Case cases[] = {
        {"name and percentage", Text::verbatim("Anthropic Claude Max").id("leading"), Text::verbatim("72%").id("trailing"), 300},
        {"month header", Text::verbatim("January 2026").font(Font::headline()).lineLimit(1).id("leading"),
         HStack({Image::systemName("chevron.left"), Image::systemName("chevron.right")}).id("trailing"), 159},
        {"hero amount and delta badge", Text::verbatim("42").font(Font::system(34, FontWeight::bold, FontDesign::rounded)).id("leading"),
         Text::verbatim("+12%").font(Font::caption2()).padding(EdgeInsets{2, 6, 2, 6}).background(Capsule().fill(Color::green())).id("trailing"),
         120},
    };
    for (const Case& testCase : cases) {
        const Size leading = natural(testCase.leading);
        const Size trailing = natural(testCase.trailing);
        // 16 is the two 8-point gaps around the spacer. The ASSERT stops a case whose row would be
        // too narrow from failing later in a misleading way.
        const double spacer = testCase.width - leading.width - trailing.width - 16;
        ASSERT_GT(spacer, defaultSpacing) << testCase.name << ": the row has room for both";
        const double height = std::max(leading.height, trailing.height);
        const LayoutResult result =
            layout(HStack({testCase.leading, Spacer().id("spacer"), testCase.trailing}), {testCase.width, 100}, environment);
        const double top = (100 - height) / 2;
        expectRect(found(result, "leading").frame, {0, top + (height - leading.height) / 2, leading.width, leading.height},
                   testCase.name);
        expectRect(found(result, "spacer").frame, {leading.width + 8, top + height / 2, spacer, 0}, testCase.name);
        expectRect(found(result, "trailing").frame,
                   {testCase.width - trailing.width, top + (height - trailing.height) / 2, trailing.width, trailing.height},
                   testCase.name);
        // Every Text node in the row must stay whole on one line when there is room.
        for (const LayoutNode* text : result.root.findAll("Text")) {
            EXPECT_FALSE(text->textTruncated) << testCase.name << ": " << text->text;
            EXPECT_EQ(text->textLineCount, 1) << testCase.name << ": " << text->text;
        }
    }
}

TEST(StackLayoutTests, SpacersShareWhatTheOtherChildrenLeave) {
    const Environment environment = smallWidget();
    // A reader under a fixed box takes the rest of the column; a zero-length spacer gets nothing.
    const View column = VStack({View(Color::blue()).frame(100, 100).id("box"),
                                GeometryReader([](const GeometryProxy&) { return View(Color::clear()); }).id("reader"),
                                Spacer(0).id("spacer")},
                               HorizontalAlignment::center, 0);
    // The fixed box takes 100 of the 200 points. The reader takes the other 100, and the
    // zero-length spacer gets nothing, sitting at the column's bottom (y 200) and centred (x 50).
    const LayoutResult result = layout(column, {100, 200}, environment);
    expectRect(found(result, "box").frame, {0, 0, 100, 100}, "box");
    expectRect(found(result, "reader").frame, {0, 100, 100, 100}, "reader");
    expectRect(found(result, "spacer").frame, {50, 200, 0, 0}, "spacer");

    // Spacers on both sides of a fixed child share the rest equally, centring it.
    const LayoutResult centred = layout(HStack({Spacer().id("left"), View(Color::red()).frame(20, 10).id("middle"),
                                                Spacer().id("right")}, VerticalAlignment::center, 0),
                                        {100, 10}, environment);
    // The 80 points left beside the 20-point child are split 40 and 40. The spacers have zero
    // height at the row's middle (y 5).
    expectRect(found(centred, "left").frame, {0, 5, 40, 0}, "left spacer");
    expectRect(found(centred, "middle").frame, {40, 0, 20, 10}, "middle");
    expectRect(found(centred, "right").frame, {60, 5, 40, 0}, "right spacer");
}

TEST(StackLayoutTests, FlexibleFramesFollowThePlatformRules) {
    const Environment environment = smallWidget();
    const View child = View(Color::red()).frame(40, 20);
    const struct {
        FrameLimits limits;
        ProposedSize proposal;
        double width;
    } cases[] = {
        {FrameLimits{.maxWidth = infinity}, {100.0, 20.0}, 100},
        {FrameLimits{.maxWidth = infinity}, {}, 40},
        {FrameLimits{.minWidth = 60.0}, {100.0, 20.0}, 60},
        {FrameLimits{.minWidth = 60.0}, {30.0, 20.0}, 60},
        {FrameLimits{.maxWidth = 30.0}, {100.0, 20.0}, 30},
        {FrameLimits{.minWidth = 10.0, .maxWidth = infinity}, {50.0, 20.0}, 50},
        {FrameLimits{.minWidth = 10.0, .maxWidth = 45.0}, {5.0, 20.0}, 10},
        {FrameLimits{.idealWidth = 70.0, .maxWidth = infinity}, {}, 70},
    };
    // Read from the rows: an unlimited maximum takes the proposal. With no proposal the frame
    // falls back to an ideal width or the child's 40. A minimum or maximum clamps the result, e.g.
    // min 10 and max 45 with a 5-point proposal gives 10.
    for (const auto& testCase : cases) {
        EXPECT_DOUBLE_EQ(sizeThatFits(child.frame(testCase.limits), testCase.proposal, environment).width, testCase.width)
            << "proposal " << testCase.proposal.width.value_or(-1);
    }
    // An unlimited frame places its child by its alignment.
    const LayoutResult result =
        layout(View(Color::red()).frame(40, 20).id("child").frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::leading()}),
               {100, 20}, environment);
    // The frame spreads to the proposed 100 points, and leading alignment puts the 40-point child
    // at x 0.
    expectRect(found(result, "child").frame, {0, 0, 40, 20}, "leading child");
}

TEST(StackLayoutTests, BaselineAlignmentLinesUpTextOfDifferentSizes) {
    const View row = HStack({Text::verbatim("Claude").font(Font::title2()).id("big"), Text::verbatim("5h").font(Font::caption2()).id("small"),
                             Image::systemName("bell.badge.fill").id("bell")},
                            VerticalAlignment::firstTextBaseline, 8);
    const LayoutResult result = layout(row, {170, 60}, smallWidget());
    const LayoutNode& big = found(result, "big");
    const LayoutNode& small = found(result, "small");
    // With firstTextBaseline alignment the baselines coincide. The taller title text therefore
    // starts higher (smaller y) than the caption.
    EXPECT_NEAR(big.textBaseline, small.textBaseline, 1e-6);
    EXPECT_GT(big.frame.height, small.frame.height);
    EXPECT_LT(big.frame.y, small.frame.y);
}

TEST(StackLayoutTests, ContainersTakeTheOutermostTextBaselineOfTheirChildren) {
    const Environment environment = smallWidget();
    // The distance from the top of a lone "B" to its baseline. It is used to predict where "B"
    // lands beside a container with no text.
    const double baseline = layout(Text::verbatim("B"), {100, 100}, environment).root.textBaseline -
                            layout(Text::verbatim("B"), {100, 100}, environment).root.frame.y;
    const View box = Rectangle().frame(20, 20);
    const View padded = Text::verbatim("A").padding(EdgeSet(Edge::top), 10);
    const struct {
        const char* name;
        View container;  // id "container"
        VerticalAlignment alignment;
        double offset;  // of the text "B" beside the container, from the container's top
    } cases[] = {
        {"column with text under a box", VStack({box, Text::verbatim("A")}), VerticalAlignment::firstTextBaseline, 28},
        {"column without text aligns by its bottom", VStack({box, Rectangle().frame(10, 10)}),
         VerticalAlignment::firstTextBaseline, 38 - baseline},
        {"column's last baseline skips a box below the text", VStack({Text::verbatim("A"), box}),
         VerticalAlignment::lastTextBaseline, 0},
        {"layers take the top-most first baseline", ZStack({padded, Text::verbatim("A")}, Alignment::top()),
         VerticalAlignment::firstTextBaseline, 0},
        {"layers take the bottom-most last baseline", ZStack({Text::verbatim("A"), padded}, Alignment::top()),
         VerticalAlignment::lastTextBaseline, 10},
    };
    for (const auto& testCase : cases) {
        const LayoutResult result =
            layout(HStack({testCase.container.id("container"), Text::verbatim("B").id("b")}, testCase.alignment, 8), {200, 200},
                   environment);
        const LayoutNode& container = found(result, "container");
        const LayoutNode& text = found(result, "b");
        EXPECT_NEAR(text.frame.y - container.frame.y, testCase.offset, 1e-6) << testCase.name << "\n" << result.dump();
        // The row's height must reach from its top to the lower of the two children's bottoms.
        EXPECT_NEAR(result.root.frame.height, std::max(container.frame.maxY(), text.frame.maxY()) - result.root.frame.y, 1e-6)
            << testCase.name;
    }
}

TEST(StackLayoutTests, GroupsAndForEachAreSplicedIntoTheirStack) {
    const std::vector<std::string> names = {"claude", "codex", "gemini"};
    const View view = VStack({Group({Text::verbatim("a"), Text::verbatim("b")}).padding(5),
                              ForEach(names, [](const std::string& name) { return name; },
                                      [](const std::string& name) { return Text::verbatim(name); })},
                             HorizontalAlignment::leading, 0);
    const LayoutResult result = layout(view, {170, 170}, smallWidget());
    const LayoutNode& stack = result.root;
    // The group's padding wraps each of its two texts, giving two Padding children. ForEach adds
    // three texts identified by the names, so the stack sees five children, not two.
    ASSERT_EQ(stack.children.size(), 5u) << result.dump();
    EXPECT_EQ(stack.children[0].kind, "Padding");
    EXPECT_EQ(stack.children[1].kind, "Padding");
    EXPECT_EQ(stack.children[2].id, "claude");
    EXPECT_EQ(stack.children[4].id, "gemini");
    EXPECT_EQ(found(result, "codex").text, "codex");
    EXPECT_GE(stack.children[3].frame.y, stack.children[2].frame.maxY() - 1e-9);
}

TEST(StackLayoutTests, SevenColumnGridMakesSquareCells) {
    std::vector<View> cells;
    for (int day = 0; day < 49; ++day) {
        cells.push_back(RoundedRectangle(4, RoundedCornerStyle::continuous)
                            .fill(Color::green())
                            .aspectRatio(1, ContentMode::fit)
                            .id("cell" + std::to_string(day)));
    }
    std::vector<GridItem> columns(7, GridItem::flexible(10, infinity, 2.0));
    const LayoutResult result =
        layout(LazyVGrid(columns, cells, HorizontalAlignment::center, 2).frame(163, std::nullopt), {163, 200}, smallWidget());
    // Seven columns with six 2-point gaps leave 163-12 = 151 points, about 21.57 per square cell.
    // cell8 is one row down and one column across, so it is offset by side+2 both ways. Seven rows
    // span 7 sides plus 6 gaps.
    const double side = (163 - 12) / 7.0;
    const Rect first = found(result, "cell0").frame;
    const Rect ninth = found(result, "cell8").frame;
    EXPECT_NEAR(first.width, side, 1e-9);
    EXPECT_NEAR(first.height, side, 1e-9);
    EXPECT_NEAR(ninth.x - first.x, side + 2, 1e-9);
    EXPECT_NEAR(ninth.y - first.y, side + 2, 1e-9);
    EXPECT_NEAR(found(result, "cell48").frame.maxY() - first.y, 7 * side + 6 * 2, 1e-9);
}

TEST(TextLayoutTests, LongTextShrinksToItsMinimumScaleFactorAndThenTruncates) {
    const Environment environment = smallWidget();
    const Text name = Text::verbatim("Anthropic Claude Max Subscription").font(Font::system(14, FontWeight::semibold));
    const double natural = sizeThatFits(name, {}, environment).width;
    const struct {
        double widthFraction;
        bool shrinks;
        bool truncated;
    } cases[] = {
        {1.1, false, false},
        {0.85, true, false},
        {0.5, true, true},
    };
    for (const auto& testCase : cases) {
        const double width = natural * testCase.widthFraction;
        const LayoutResult result = layout(name.lineLimit(1).minimumScaleFactor(0.75).id("name").frame(width, std::nullopt)
                                               .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::leading()}),
                                           {400, 40}, environment);
        // front() relies on the layout holding at least one Text node.
        const LayoutNode* text = result.root.findAll("Text").front();
        EXPECT_LE(text->frame.width, width + 1e-9) << testCase.widthFraction;
        EXPECT_EQ(text->textTruncated, testCase.truncated) << testCase.widthFraction;
        EXPECT_EQ(text->textLineCount, 1) << testCase.widthFraction;
        if (!testCase.shrinks) {
            EXPECT_DOUBLE_EQ(text->textScale, 1);
        } else if (!testCase.truncated) {
            EXPECT_NEAR(text->textScale, testCase.widthFraction, 0.02);
        } else {
            EXPECT_DOUBLE_EQ(text->textScale, 0.75);
        }
    }
}

TEST(TextLayoutTests, WrapsWithoutALineLimitAndStopsAtTheProposedHeight) {
    const Environment environment = smallWidget();
    const Text text = Text::verbatim("one two three four five six seven eight nine ten eleven twelve");
    const Size oneLine = sizeThatFits(text, {}, environment);
    // Limited to 100 points wide, the twelve words need more than two and a half single-line
    // heights.
    const Size wrapped = sizeThatFits(text, {100.0, std::nullopt}, environment);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GT(wrapped.height, oneLine.height * 2.5);
    const Size limited = sizeThatFits(text.lineLimit(2), {100.0, std::nullopt}, environment);
    EXPECT_NEAR(limited.height, oneLine.height * 2, 0.5);
    // A proposed height of one and a half lines leaves room for one whole line only.
    const Size byHeight = sizeThatFits(text, {100.0, oneLine.height * 1.5}, environment);
    EXPECT_NEAR(byHeight.height, oneLine.height, 0.5);
}

TEST(TextLayoutTests, LocalizedKeysGoThroughTheStringTableAndFallBackToTheKey) {
    Environment environment = smallWidget();
    environment.locale = "zh_Hans";
    // The table translates "Brinkvault" only for zh_Hans but answers "Long %@" for any locale.
    // Every other key, such as "Next" or "%lld / %lld", falls back to the key itself, still
    // formatted with its arguments.
    environment.stringTable = [](std::string_view key, std::string_view locale) -> std::optional<std::string> {
        if (key == "Brinkvault" && locale == "zh_Hans") return std::string("砖库");
        if (key == "Long %@") return std::string("长周期 %@");
        return std::nullopt;
    };
    const View view = VStack({Text("Brinkvault").id("translated"), Text("Next").id("missing"),
                              Text(LocalizedStringKey("Long %@", {"42%"})).id("argument"),
                              Text(LocalizedStringKey("%lld / %lld", {2, 3})).id("counter"),
                              Text::verbatim("100%d %@").id("verbatim"), Text::verbatim("peak days").id("cased").textCase(TextCase::uppercase)});
    const LayoutResult result = layout(view, {170, 170}, environment);
    const struct {
        const char* identity;
        const char* text;
    } expected[] = {{"translated", "砖库"}, {"missing", "Next"},         {"argument", "长周期 42%"},
                    {"counter", "2 / 3"},  {"verbatim", "100%d %@"}, {"cased", "PEAK DAYS"}};
    for (const auto& row : expected) EXPECT_EQ(found(result, row.identity).text, row.text) << row.identity;
    // No missing glyphs means the face in use draws the translated characters.
    EXPECT_EQ(found(result, "translated").textMissingGlyphs, 0);
}

TEST(TextLayoutTests, FormatsLocalizedArgumentsByType) {
    const struct {
        const char* format;
        std::vector<FormatArgument> arguments;
        const char* expected;
    } cases[] = {
        {"%lld / %lld", {1, 3}, "1 / 3"},
        {"%@ %@", {"Long", "42%"}, "Long 42%"},
        {"%2$@ %1$@", {"a", "b"}, "b a"},
        {"%.1f%%", {42.25}, "42.2%"},
        {"%d days", {7}, "7 days"},
        {"%lld", {"text"}, "text"},
        {"%@ and %@", {"one"}, "one and "},
        {"100%", {}, "100%"},
        {"%n%s", {"x"}, "%nx"},
        {"%02d", {5}, "05"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(formatLocalized(testCase.format, testCase.arguments), testCase.expected) << testCase.format;
    }
}

TEST(TextLayoutTests, TimeStyleDatesUseTheLocaleAndTimeZone) {
    Environment environment = smallWidget();
    environment.timeZone = "Asia/Shanghai";
    const Date date = Date::fromTimeIntervalSince1970(1767254400);  // 2026-01-01T08:00:00Z
    environment.locale = "en_US";
    // Shanghai is eight hours ahead of UTC, so the instant shows as 16:00. en_US writes it in
    // 12-hour form starting "4:00"; only four characters are compared, so whatever follows is
    // ignored.
    EXPECT_EQ(layout(Text(date, DateStyle::time), {170, 40}, environment).root.text.substr(0, 4), "4:00");
    environment.locale = "de_DE";
    EXPECT_EQ(layout(Text(date, DateStyle::time), {170, 40}, environment).root.text, "16:00");
}

TEST(LayoutResultTests, FindsIdsLabelsButtonsAndTheWidgetURL) {
    const LayoutResult result = layout(ui::testing::sampleScene(), familySize(WidgetFamily::systemMedium),
                                       Environment::forWidget(WidgetFamily::systemMedium));
    // The sample scene is laid out at the medium family's full size, so the container background
    // covers all 364 by 170 points.
    EXPECT_EQ(result.widgetURL(), "brinkvault://quota");
    ASSERT_NE(result.root.findByAccessibilityLabel("Brinkvault"), nullptr);
    EXPECT_TRUE(result.root.findByAccessibilityLabel("Brinkvault")->accessibilityCombine);
    ASSERT_TRUE(result.containerBackground.has_value());
    expectRect(result.containerBackground->frame, {0, 0, 364, 170}, "container background");
    const auto buttons = result.root.findAll("Button");
    ASSERT_EQ(buttons.size(), 2u);
    const Rect next = buttons[1]->frame;
    // Hit-tests the centre of the second button and expects its "next" action. The point (1, 1)
    // lies on no button.
    const LayoutNode* pressed = result.buttonAt({next.midX(), next.midY()});
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(pressed->buttonAction->describe(), "next");
    EXPECT_EQ(result.buttonAt({1, 1}), nullptr);
    EXPECT_TRUE(found(result, "percent-Claude").accentable);
    EXPECT_NE(result.dump().find("action=next"), std::string::npos);
}

TEST(ViewTreeTests, DescribesTheTreeForReviews) {
    const View view = VStack({Text("Brinkvault").font(Font::caption2().weight(FontWeight::semibold)),
                              Circle().trim(0, 0.5).stroke(Color::red(), 3).rotationEffect(Angle::degrees(-90))},
                             HorizontalAlignment::leading, 4)
                          .padding(12);
    // Each modifier is printed above its content and indented two more spaces per level of
    // nesting. Fonts, trims, strokes and colours are written out as values.
    EXPECT_EQ(view.describe(),
              ".padding(12, 12, 12, 12)\n"
              "  VStack(alignment: leading, spacing: 4)\n"
              "    Text key \"Brinkvault\" font=caption2.semibold\n"
              "    .rotationEffect(-90°)\n"
              "      Circle trim(0, 0.5) stroke rgba(1, 0.231, 0.188, 1) width 3\n");
}

// Texts a string table formats, tree descriptions and render dumps are the same under a
// decimal-comma locale as in the C locale.
TEST(ViewTreeTests, NumbersInTextsDescriptionsAndDumpsKeepTheirPointUnderADecimalCommaLocale) {
    brinkvault::testsupport::ScopedCommaDecimalNumericLocale numeric;
    // Skips rather than fails where no decimal-comma locale is installed; the guard restores the
    // locale when the test ends.
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    const View view = VStack({Text::verbatim("Brinkvault").font(Font::system(15.6)),
                              RoundedRectangle(8.4, RoundedCornerStyle::continuous).fill(Color::red().opacity(0.5)),
                              Circle().trim(0.12, 0.88).stroke(Color::red(), 2.5)},
                             HorizontalAlignment::leading, 4.5)
                          .frame(90.5, 40.25)
                          .kerning(0.5)
                          .opacity(0.75);
    const struct {
        const char* format;
        std::vector<FormatArgument> arguments;
        const char* expected;
    } formats[] = {
        {"%.1f%%", {42.25}, "42.2%"},  {"%@ used", {2.5}, "2.5 used"}, {"%e", {1500.0}, "1.500000e+03"},
        {"%g", {0.25}, "0.25"},        {"%.2f", {7}, "7.00"},           {"%d of %.1f", {3, 4.5}, "3 of 4.5"},
    };
    for (const auto& testCase : formats) {
        EXPECT_EQ(formatLocalized(testCase.format, testCase.arguments), testCase.expected) << testCase.format;
    }
    EXPECT_EQ(view.describe(),
              ".opacity(0.75)\n"
              "  .kerning 0.5\n"
              "    .frame(width: 90.5, height: 40.25, alignment: center/center)\n"
              "      VStack(alignment: leading, spacing: 4.5)\n"
              "        Text \"Brinkvault\" font=system(15.6, regular)\n"
              "        RoundedRectangle(8.4) continuous fill rgba(1, 0.231, 0.188, 0.5)\n"
              "        Circle trim(0.12, 0.88) stroke rgba(1, 0.231, 0.188, 1) width 2.5\n");
    // The dump rounds to two decimals. The 90.5 by 40.25 frame centred in 170 gives x = 39.75 and
    // y = (170-40.25)/2 = 64.875, printed as 64.88.
    EXPECT_EQ(layout(view, {170, 170}, smallWidget()).dump(),
              "Opacity (39.75, 64.88, 90.5 x 40.25)\n"
              "  Frame (39.75, 64.88, 90.5 x 40.25)\n"
              "    VStack (39.75, 64.88, 90.5 x 40.25)\n"
              "      Text (39.75, 64.88, 77.42 x 18.88) \"Brinkvault\"\n"
              "      Shape (39.75, 88.25, 90.5 x 6.19) [RoundedRectangle]\n"
              "      Shape (39.75, 98.94, 90.5 x 6.19) [Circle]\n");
}

TEST(StackLayoutTests, InvalidFrameDimensionsAreMadeSafe) {
    const Environment environment = smallWidget();
    const View child = View(Color::red()).frame(40, 20);
    const struct {
        View view;
        Size size;
    } cases[] = {
        {child.frame(std::nan(""), -5.0), {0, 0}},
        {child.frame(infinity, 10.0), {40, 10}},
        {child.frame(FrameLimits{.minWidth = 80.0, .maxWidth = 30.0}), {80, 20}},
        {child.frame(FrameLimits{.maxWidth = std::nan("")}), {40, 20}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(sizeThatFits(testCase.view, {100.0, 100.0}, environment), testCase.size) << testCase.view.describe();
    }
    const std::vector<int> days = {1, 2, 3};
    const LayoutResult result = layout(HStack({ForEach(days, [](int day) { return day; },
                                                       [](int day) { return Text::verbatim(std::to_string(day)); })}),
                                       {170, 40}, environment);
    // An integer id from ForEach is found by its decimal text.
    EXPECT_EQ(found(result, "2").text, "2");
}

TEST(StackLayoutTests, EnvironmentReaderBuildsItsContentFromTheEnvironmentInForce) {
    // A tile that shrinks in the accented mode and reads the scheme a modifier above it sets.
    const View tile = EnvironmentReader([](const Environment& environment) {
        // The closure runs with the environment in force where the reader is laid out, not when it
        // is built.
        const double side = environment.widgetRenderingMode == WidgetRenderingMode::accented ? 24 : 40;
        const double width = environment.colorScheme == ColorScheme::dark ? side * 2 : side;
        return View(Rectangle().frame(width, side)).id("tile");
    });
    const View tree = VStack({tile, Text::verbatim("Claude")}, HorizontalAlignment::leading, 4);

    const LayoutResult fullColor = layout(tree, {170, 170}, smallWidget());
    const LayoutResult accented = layout(
        tree, {170, 170},
        Environment::forWidget(WidgetFamily::systemSmall, ColorScheme::light, WidgetRenderingMode::accented));
    EXPECT_NE(fullColor.dump(), accented.dump());
    EXPECT_EQ(found(fullColor, "tile").frame.height, 40);
    EXPECT_EQ(found(accented, "tile").frame.height, 24);

    // colorScheme set above the stack reaches the reader, doubling the 40-point side to 80.
    const LayoutResult dark = layout(tree.colorScheme(ColorScheme::dark), {170, 170}, smallWidget());
    EXPECT_EQ(found(dark, "tile").frame.width, 80);
    EXPECT_NE(tile.describe().find("EnvironmentReader"), std::string::npos);
}

TEST(StackLayoutTests, EnvironmentReaderIsTransparentInsideAStack) {
    const View row = HStack({Text::verbatim("a").id("a"),
                             EnvironmentReader([](const Environment&) { return Spacer().id("gap"); }),
                             Text::verbatim("b").id("b")});
    const LayoutResult result = layout(row.frame(170, std::nullopt), {170, 170}, smallWidget());
    // The spacer returned by the reader acts as the stack's own spacer. It pushes "b" to the right
    // edge of the 170-point frame.
    EXPECT_EQ(found(result, "b").frame.maxX(), 170) << result.dump();
    EXPECT_EQ(found(result, "gap").kind, "Spacer");
    // No content builds nothing.
    EXPECT_EQ(layout(EnvironmentReader(nullptr), {170, 170}, smallWidget()).root.kind, "Empty");
}

}  // namespace layout_tests
