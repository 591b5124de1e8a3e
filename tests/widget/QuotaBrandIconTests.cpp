/*
 * Checks how QuotaBrandIcon draws a brand tile and picks its foreground, how the mapped-image
 * preference changes that pick, and how QuotaProviderTitleRow and QuotaIdentityHeader place tiles
 * beside the names. Styles are built by hand from the claude row's symbol, monogram and colours,
 * and custom icons are kind/value pairs. PNG fixtures written into BrandImageResources let lookups
 * by image name find a bitmap. The order under test is the custom icon, then a mapped image, then
 * the style's system symbol. Results are read from describe() text and from laid-out frames.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/JSON.h"
#include "platform/ui/Layout.h"
#include "support/ImageFixtures.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaBrandIcon.h"
#include "widget/QuotaBrandImageCatalog.h"

namespace quota_brand_icon_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::testsupport;

// The asset name is the only part a case varies, which decides whether a mapped image can be
// found.
QuotaBrandStyle claudeStyle(std::optional<std::string> assetName = std::nullopt) {
    return QuotaBrandStyle{std::move(assetName), "brain.head.profile", "C", "#F0BE2D", "#4A3B16"};
}

QuotaCustomIcon custom(QuotaCustomIconKind kind, std::string value) { return QuotaCustomIcon{kind, std::move(value)}; }

// A valid user picture: a 40 × 20 PNG encoded as Base64 text.
std::string pngBase64() {
    const platform::Data png = encodePNG(40, 20, solid({200, 40, 40}));
    return platform::base64Encode(png);
}

// Restores the process-wide flag whatever a test does to it.
struct MappedImageFlagGuard {
    // The preference is process-wide, so turning it off would leak into later tests. Setting it
    // back to true in a destructor covers every exit, including a failed ASSERT.
    ~MappedImageFlagGuard() { QuotaBrandImageCatalog::updatePreference(true); }
};

TEST(QuotaBrandIconTests, TileRadiiAndPictureClip) {
    BrandImageResources resources;
    // Automatic radii match the adaptive icon: 8 at 20 points, 11.2 at 40. A given radius of 3 is
    // kept.
    EXPECT_DOUBLE_EQ(QuotaBrandIcon(claudeStyle(), std::nullopt, 20).cornerRadius, 8);
    EXPECT_NEAR(QuotaBrandIcon(claudeStyle(), std::nullopt, 40).cornerRadius, 11.2, 1e-9);
    EXPECT_DOUBLE_EQ(QuotaBrandIcon(claudeStyle(), std::nullopt, 40, 3).cornerRadius, 3);

    // A picture is clipped 2 points inside the tile's radius, never below 6, and inset by 3.
    const struct {
        double cornerRadius;
        const char* clip;
    } cases[] = {{6, "clipShape(RoundedRectangle(6) continuous)"}, {12, "clipShape(RoundedRectangle(10) continuous)"}};
    for (const auto& testCase : cases) {
        const std::string tree =
            QuotaBrandIcon(claudeStyle(), custom(QuotaCustomIconKind::imageData, pngBase64()), 40, testCase.cornerRadius)
                .body()
                .describe();
        EXPECT_TRUE(contains(tree, testCase.clip)) << tree;
        // A decoded picture is a resizable bitmap image with an empty name.
        EXPECT_TRUE(contains(tree, "Image bitmap \"\" resizable")) << tree;
        EXPECT_TRUE(contains(tree, ".padding(3, 3, 3, 3)")) << tree;
    }

    // Laid out in a 100 × 100 proposal, the tile takes exactly its 30 × 30 size.
    const LayoutResult laidOut = layout(View(QuotaBrandIcon(claudeStyle(), std::nullopt, 30)).id("tile"), {100, 100}, Environment());
    EXPECT_EQ(laidOut.root.find("tile")->frame.width, 30);
    EXPECT_EQ(laidOut.root.find("tile")->frame.height, 30);
}

TEST(QuotaBrandIconTests, ForegroundFollowsTheCustomIconThenTheImageThenTheSymbol) {
    BrandImageResources resources;
    // Writing claude.png lets the image name "claude" resolve to a bitmap for the cases that set
    // it.
    resources.write("claude.png", encodePNG(8, 8, solid({240, 190, 45})));
    // brandFill is the style's background colour; whitePlate is the light plate drawn behind user
    // pictures and behind pictures that fail to decode.
    const std::string brandFill = "fill " + styleText(Color::fromHex("#4A3B16"));
    const std::string whitePlate = "fill " + styleText(Color::white(1, 0.08));
    // An emoji is drawn as text at 0.52 of the side (30 × 0.52 = 15.6). "AB" is drawn as text too,
    // because an emoji icon's value is not checked. An empty emoji, an unknown preset and the
    // automatic kind fall through to the image or symbol on the brand fill. Text that is not
    // Base64 keeps the white plate, with the mapped image or the symbol on it. A known preset's
    // symbol and background win over the style's image. The plain symbol is drawn at 0.42 of the
    // side (12.6).
    const struct {
        const char* what;
        std::optional<QuotaCustomIcon> customIcon;
        std::optional<std::string> assetName;
        std::vector<std::string> expected;
    } cases[] = {
        {"rocket emoji at 0.52 of 30", custom(QuotaCustomIconKind::emoji, "\U0001F680"), std::nullopt,
         {"Text \"\U0001F680\"", "font=system(15.6, regular)", brandFill}},
        {"letters are not tested for emoji", custom(QuotaCustomIconKind::emoji, "AB"), std::nullopt, {"Text \"AB\""}},
        {"an empty emoji falls through to the image", custom(QuotaCustomIconKind::emoji, ""), "claude",
         {"Image bitmap", brandFill}},
        {"a picture", custom(QuotaCustomIconKind::imageData, pngBase64()), "claude", {"Image bitmap", whitePlate}},
        {"not Base64: symbol on the white plate", custom(QuotaCustomIconKind::imageData, "%%%"), std::nullopt,
         {"Image systemName \"brain.head.profile\"", whitePlate}},
        {"not Base64 with an image: the mapped image", custom(QuotaCustomIconKind::imageData, "%%%"), "claude",
         {"Image bitmap", whitePlate}},
        {"a preset wins over the style's image", custom(QuotaCustomIconKind::builtIn, "globe"), "claude",
         {"Image systemName \"globe\"", "fill " + styleText(Color::fromHex("#123742"))}},
        {"an unknown preset is no custom icon", custom(QuotaCustomIconKind::builtIn, "rocket"), std::nullopt,
         {"Image systemName \"brain.head.profile\"", brandFill}},
        {"automatic ignores its value", custom(QuotaCustomIconKind::automatic, "\U0001F680"), std::nullopt,
         {"Image systemName \"brain.head.profile\"", "font system(12.6, semibold)"}},
        {"an image name nothing matches", std::nullopt, "nowhere", {"Image systemName \"brain.head.profile\""}},
        {"a built-in asset", std::nullopt, "BrandMark", {"Image named \"BrandMark\" resizable"}},
    };
    for (const auto& testCase : cases) {
        // Each case gets a fresh style, so only its own asset name can be looked up.
        const std::string tree = QuotaBrandIcon(claudeStyle(testCase.assetName), testCase.customIcon, 30).body().describe();
        for (const std::string& part : testCase.expected) EXPECT_TRUE(contains(tree, part)) << testCase.what << "\n" << tree;
        // The letter mark is never drawn.
        EXPECT_FALSE(contains(tree, "Text \"C\"")) << testCase.what;
    }
    // The symbol is tinted with the preset's colour.
    const std::string globe = QuotaBrandIcon(claudeStyle(), custom(QuotaCustomIconKind::builtIn, "globe"), 30).body().describe();
    EXPECT_TRUE(contains(globe, ".foregroundStyle")) << globe;
}

TEST(QuotaBrandIconTests, TheFlagOffShowsTheSymbolButLookupsStillFindImages) {
    BrandImageResources resources;
    MappedImageFlagGuard restore;
    // The image exists on disk, so only the preference can keep it from being drawn.
    resources.write("claude.png", encodePNG(8, 8, solid({1, 2, 3})));
    QuotaBrandImageCatalog::updatePreference(false);
    EXPECT_FALSE(QuotaBrandImageCatalog::preferMappedImageIcons());
    // With the preference off, the tile shows the symbol even though claude.png is there.
    const std::string tree = QuotaBrandIcon(claudeStyle("claude"), std::nullopt, 30).body().describe();
    EXPECT_TRUE(contains(tree, "Image systemName \"brain.head.profile\"")) << tree;
    // image() follows the preference while platformImage() ignores it, so both agree again only
    // once the preference is back on.
    EXPECT_FALSE(QuotaBrandImageCatalog::image("claude"));
    EXPECT_TRUE(QuotaBrandImageCatalog::platformImage("claude"));
    // A picture of the user's own is not a mapped image: it still shows.
    EXPECT_TRUE(contains(QuotaBrandIcon(claudeStyle(), custom(QuotaCustomIconKind::imageData, pngBase64()), 30).body().describe(),
                         "Image bitmap"));
    // Turned back on explicitly so the next lookup shows the effect; the guard still restores it
    // if an assertion stops the test early.
    QuotaBrandImageCatalog::updatePreference(true);
    EXPECT_TRUE(QuotaBrandImageCatalog::image("claude"));
}

TEST(QuotaBrandIconTests, TitleRowAndIdentityHeader) {
    BrandImageResources resources;
    // Reloading leaves no catalog loaded, so the model styles below come from the built-in table.
    QuotaMetadataCatalog::reload();
    const QuotaProviderTitleRow row{"claude", "Claude", std::nullopt, 40, Font::headline(), Color::red()};
    const std::string rowTree = row.body().describe();
    // At 40 points the title row puts the tile 10 points from the name, uses radius 11.2, and lets
    // the name shrink to fit.
    EXPECT_TRUE(contains(rowTree, "HStack(alignment: center, spacing: 10)")) << rowTree;
    EXPECT_TRUE(contains(rowTree, "RoundedRectangle(11.2) continuous")) << rowTree;
    EXPECT_TRUE(contains(rowTree, "Text \"Claude\"")) << rowTree;
    EXPECT_TRUE(contains(rowTree, ".minimumScaleFactor")) << rowTree;

    // Only the model identifier and name vary; no custom icon is passed and the provider tile is
    // 40 points.
    const auto header = [](std::optional<std::string> modelID, std::optional<std::string> modelName) {
        const ProviderQuota provider("claude", "Claude", std::move(modelID), std::move(modelName), std::nullopt,
                                     std::nullopt, {}, QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
        return QuotaIdentityHeader{provider, std::nullopt, 40, Font::headline(), Font::caption()};
    };
    const auto laidOut = [](const QuotaIdentityHeader& view) { return layout(view.body(), {364, 170}, Environment()); };
    // Each tile is drawn as one Shape node, so counting shapes counts tiles.
    const auto tiles = [](const LayoutResult& result) { return result.root.findAll("Shape"); };

    // No model name, or an empty one: the name line alone.
    for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const LayoutResult result = laidOut(header("claude-sonnet-4", name));
        EXPECT_EQ(tiles(result).size(), 1u) << result.dump();
        EXPECT_EQ(result.root.findAll("Text").size(), 1u) << result.dump();
    }
    // A blank identifier gives no model style: the name without a tile.
    const LayoutResult blank = laidOut(header("  ", "Sonnet 4"));
    EXPECT_EQ(tiles(blank).size(), 1u) << blank.dump();
    ASSERT_NE(blank.root.findText("Sonnet 4"), nullptr) << blank.dump();

    // With a model: a tile of max(40 × 0.46, 14) = 18.4 with radius 5 beside the name.
    const LayoutResult withModel = laidOut(header("claude-sonnet-4", "Sonnet 4"));
    const auto shapes = tiles(withModel);
    ASSERT_EQ(shapes.size(), 2u) << withModel.dump();
    EXPECT_NEAR(shapes[1]->frame.width, 18.4, 1e-9);
    EXPECT_NEAR(shapes[1]->frame.height, 18.4, 1e-9);
    EXPECT_EQ(shapes[0]->frame.width, 40);
    // The model tile has radius 5 and carries the sonnet symbol. The names stack with 2 points
    // between them, and the model row keeps 6 points between tile and name.
    const std::string tree = header("claude-sonnet-4", "Sonnet 4").body().describe();
    EXPECT_TRUE(contains(tree, "RoundedRectangle(5) continuous")) << tree;
    EXPECT_TRUE(contains(tree, "Image systemName \"waveform.path.ecg\"")) << tree;
    EXPECT_TRUE(contains(tree, "VStack(alignment: leading, spacing: 2)")) << tree;
    EXPECT_TRUE(contains(tree, "HStack(alignment: center, spacing: 6)")) << tree;
    // The tile's smallest side is 14.
    const LayoutResult small = layout(QuotaIdentityHeader{header("gpt-5", "GPT-5").provider, std::nullopt, 20,
                                                          Font::headline(), Font::caption()}
                                          .body(),
                                      {364, 170}, Environment());
    ASSERT_EQ(tiles(small).size(), 2u);
    EXPECT_EQ(tiles(small)[1]->frame.width, 14);
}

}  // namespace quota_brand_icon_tests
