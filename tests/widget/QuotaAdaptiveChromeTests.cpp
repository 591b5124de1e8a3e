/*
 * Checks how the brand icon, the widget background and the identity header change with the widget
 * rendering mode. Each test builds a view and reads its tree through describe() for shapes, fonts
 * and colours. It also lays the view out with layout() to check frames and node ids. Full-colour
 * and vibrant modes are expected to draw the same coloured tile and container background. Accented
 * mode swaps in a monochrome symbol and a transparent background.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui/Layout.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/QuotaBrandCatalog.h"

namespace quota_adaptive_chrome_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using testsupport::contains;

// Builds the systemMedium, light-scheme widget environment that every layout here uses; only the
// rendering mode varies.
Environment inMode(WidgetRenderingMode mode) {
    return Environment::forWidget(WidgetFamily::systemMedium, ColorScheme::light, mode);
}

// Makes a Claude quota whose model identifier and model name are the only inputs the header cases
// vary; every other field is left empty or unknown.
ProviderQuota claude(std::optional<std::string> modelID, std::optional<std::string> modelName) {
    return ProviderQuota("claude", "Claude", std::move(modelID), std::move(modelName), std::nullopt, std::nullopt, {},
                         QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
}

// gtest builds this fixture anew for each TEST_F, so resources_ and claudeStyle_ carry no state
// from one test to the next.
class QuotaAdaptiveChromeTests : public testing::Test {
protected:
    testsupport::BrandImageResources resources_;
    QuotaBrandStyle claudeStyle_ = QuotaBrandCatalog::providerStyle("claude", "Claude");
};

// With no radius given, the expected radius is 8 at 20 points and 11.2 at 40. Both fit max(0.28 ×
// size, 8): 5.6 is raised to 8, and 40 × 0.28 = 11.2. A given radius, even 0, is used unchanged.
TEST_F(QuotaAdaptiveChromeTests, FullColourIconRadiusIsAutomaticUnlessGiven) {
    const struct {
        double size;
        std::optional<double> cornerRadius;
        const char* shape;
    } cases[] = {
        {20, std::nullopt, "RoundedRectangle(8) continuous"},
        {40, std::nullopt, "RoundedRectangle(11.2) continuous"},
        {36, 0.0, "RoundedRectangle(0) continuous"},
        {36, 5.0, "RoundedRectangle(5) continuous"},
    };
    for (const auto& testCase : cases) {
        const QuotaAdaptiveBrandIcon icon{claudeStyle_, testCase.size, testCase.cornerRadius};
        // Both modes must yield the same rounded tile, because only accented mode drops it.
        for (const auto mode : {WidgetRenderingMode::fullColor, WidgetRenderingMode::vibrant}) {
            const std::string tree = icon.body(mode).describe();
            EXPECT_TRUE(contains(tree, testCase.shape)) << testCase.size << "\n" << tree;
        }
        // Whatever the radius, the icon takes exactly size × size points out of the 364 × 170
        // proposal.
        const LayoutResult laidOut = layout(icon, {364, 170}, inMode(WidgetRenderingMode::fullColor));
        EXPECT_EQ(laidOut.root.frame.size(), (Size{testCase.size, testCase.size}));
    }
}

// In accented mode the icon is just the style's system symbol at 0.72 of the side (36 × 0.72 =
// 25.92), with no tile behind it. Its frame still stays the full 36 × 36.
TEST_F(QuotaAdaptiveChromeTests, AccentedIconIsTheMonochromeSymbol) {
    const QuotaAdaptiveBrandIcon icon{claudeStyle_, 36, std::nullopt};
    const std::string tree = icon.body(WidgetRenderingMode::accented).describe();
    EXPECT_TRUE(contains(tree, ".font system(25.92, semibold)")) << tree;
    EXPECT_TRUE(contains(tree, "Image systemName \"" + claudeStyle_.symbolName + "\"")) << tree;
    EXPECT_FALSE(contains(tree, "RoundedRectangle")) << tree;
    EXPECT_TRUE(contains(tree, ".symbolRenderingMode")) << tree;

    const LayoutResult laidOut = layout(icon, {364, 170}, inMode(WidgetRenderingMode::accented));
    EXPECT_EQ(laidOut.root.frame.size(), (Size{36, 36}));
    // ASSERT rather than EXPECT, so front() is never called on an empty list.
    ASSERT_EQ(laidOut.root.findAll("Image").size(), 1u) << laidOut.dump();
    EXPECT_EQ(laidOut.root.findAll("Image").front()->imageName, claudeStyle_.symbolName);
    EXPECT_TRUE(laidOut.root.findAll("Shape").empty()) << laidOut.dump();
}

// Full colour and vibrant must describe identically; only accented replaces the background with a
// fully transparent colour.
TEST_F(QuotaAdaptiveChromeTests, BackgroundIsClearOnlyWhenAccented) {
    const View content = Text::verbatim("Claude");
    EXPECT_TRUE(contains(QuotaAdaptiveWidgetBackground::body(content, WidgetRenderingMode::fullColor).describe(),
                         "background(2)"));
    EXPECT_EQ(QuotaAdaptiveWidgetBackground::body(content, WidgetRenderingMode::vibrant).describe(),
              QuotaAdaptiveWidgetBackground::body(content, WidgetRenderingMode::fullColor).describe());
    const std::string accented = QuotaAdaptiveWidgetBackground::body(content, WidgetRenderingMode::accented).describe();
    EXPECT_FALSE(contains(accented, "background(2)")) << accented;
    EXPECT_TRUE(contains(accented, "rgba(0, 0, 0, 0)")) << accented;

    // Read from the environment during layout: the widget gets its container background.
    const LayoutResult laidOut =
        layout(QuotaAdaptiveWidgetBackground().body(content.padding(12)), {170, 170}, inMode(WidgetRenderingMode::fullColor));
    ASSERT_TRUE(laidOut.containerBackground.has_value()) << laidOut.dump();
    EXPECT_EQ(laidOut.containerBackground->frame, (Rect{0, 0, 170, 170}));
}

TEST_F(QuotaAdaptiveChromeTests, HeaderShowsTheModelLineOnlyForANamedModel) {
    const struct {
        const char* what;
        ProviderQuota provider;
        double iconSize;
        bool modelLine;
        std::optional<double> modelIcon;
    } cases[] = {
        {"no model", claude(std::nullopt, std::nullopt), 36, false, std::nullopt},
        {"empty model name", claude(std::string("claude-sonnet-4"), std::string()), 36, false, std::nullopt},
        {"small icon: floor of 14", claude(std::string("claude-sonnet-4"), std::string("Sonnet 4")), 22, true, 14},
        {"large icon: 0.46 of it", claude(std::string("claude-sonnet-4"), std::string("Sonnet 4")), 40, true, 18.4},
        {"model without a style", claude(std::string(" "), std::string("Sonnet 4")), 40, true, std::nullopt},
    };
    // The model icon's side is max(0.46 × icon size, 14): 22 gives 10.12, which is raised to 14,
    // and 40 gives 18.4. An empty model name hides the model line. A blank model identifier keeps
    // the line but has no style, so no model icon is drawn. Every case runs in full-colour and
    // accented modes alike.
    for (const auto mode : {WidgetRenderingMode::fullColor, WidgetRenderingMode::accented}) {
        for (const auto& testCase : cases) {
            const View header = QuotaAdaptiveIdentityHeader{testCase.provider, testCase.iconSize, Font::headline(),
                                                            Font::caption()};
            const LayoutResult laidOut = layout(header, {364, 170}, inMode(mode));
            const LayoutNode* icon = laidOut.root.find("icon");
            const LayoutNode* title = laidOut.root.find("title");
            ASSERT_TRUE(icon && title) << testCase.what << "\n" << laidOut.dump();
            EXPECT_EQ(icon->frame.size(), (Size{testCase.iconSize, testCase.iconSize})) << testCase.what;
            EXPECT_EQ(title->text, "Claude");
            EXPECT_TRUE(title->accentable) << testCase.what;
            // The title starts 10 points right of the icon, the header row's spacing; it stays
            // accentable in both modes.
            EXPECT_EQ(title->frame.x, icon->frame.maxX() + 10) << testCase.what;

            const LayoutNode* model = laidOut.root.find("model");
            EXPECT_EQ(model != nullptr, testCase.modelLine) << testCase.what << "\n" << laidOut.dump();
            if (model) {
                EXPECT_EQ(model->text, "Sonnet 4");
            }
            const LayoutNode* modelIcon = laidOut.root.find("model-icon");
            // The model icon must be present exactly when a width is expected, before its frame is
            // read below.
            ASSERT_EQ(modelIcon != nullptr, testCase.modelIcon.has_value()) << testCase.what << "\n" << laidOut.dump();
            if (modelIcon) {
                EXPECT_NEAR(modelIcon->frame.width, *testCase.modelIcon, 1e-9) << testCase.what;
                // The model name starts 6 points after the model icon.
                EXPECT_EQ(model->frame.x, modelIcon->frame.maxX() + 6) << testCase.what;
            }
        }
    }
}

}  // namespace quota_adaptive_chrome_tests
