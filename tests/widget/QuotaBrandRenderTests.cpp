/*
 * Renders one scene of brand tiles, custom icons, notification badges and an identity header to
 * PNG in three widget appearances, writes each picture to disk for people to look at, and checks
 * only that each one decodes at the expected pixel size. brandScene builds a fresh view tree for
 * each appearance, and outputDirectory picks the folder for the files. BrandImageResources keeps a
 * fresh resources folder alive around all the renders.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/JSON.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Stacks.h"
#include "support/ImageFixtures.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaBrandIcon.h"
#include "widget/QuotaNotificationIdentityBadge.h"

namespace quota_brand_render_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::testsupport;

// Where reviewers find the pictures: BV_RENDER_OUTPUT_DIR, else a temporary folder.
std::filesystem::path outputDirectory() {
    // An unset variable and an empty one both fall through to the temporary folder; a set value is
    // returned exactly as given.
    if (const char* configured = std::getenv("BV_RENDER_OUTPUT_DIR"); configured && *configured) return configured;
    return std::filesystem::temp_directory_path() / "bv-brand-render";
}

// A provider quota with its model identifier and model display name filled and the remaining
// fields empty or unknown, so the identity header has both a provider and a model to draw.
ProviderQuota claudeWithModel() {
    return ProviderQuota("claude", "Claude", "claude-sonnet-4", "Sonnet 4", std::nullopt, std::nullopt, {},
                         QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
}

View brandScene() {
    // One 36-point tile per provider identifier, each given the same display name, so the row
    // differs only by what the catalog returns for each identifier.
    std::vector<View> providerTiles;
    for (const char* provider : {"claude", "codex", "cursor", "gemini", "openrouter", "kimi", "warp", "acme"}) {
        providerTiles.push_back(QuotaBrandIcon(QuotaBrandCatalog::providerStyle(provider, "Acme Labs"), std::nullopt, 36));
    }
    // A 240 by 160 JPEG gradient: red follows x and green follows y, and both stay under 256, so
    // the byte casts never wrap. The bytes are base64-encoded because that is the form an
    // image-data custom icon is given.
    const std::string picture = platform::base64Encode(
        encodeJPEG(240, 160, [](int x, int y) { return RGB{std::uint8_t(x), std::uint8_t(y), 160}; }));
    const QuotaBrandStyle claude = QuotaBrandCatalog::providerStyle("claude", "Claude");
    // Custom icons over one provider style: an emoji, a built-in symbol, valid image data and text
    // that is not base64, so the undecodable case is drawn beside the working ones. The last two
    // tiles are model styles at 20 points, and the optional is dereferenced on the expectation
    // that both identifiers have a style.
    std::vector<View> customTiles{
        QuotaBrandIcon(claude, QuotaCustomIcon{QuotaCustomIconKind::emoji, "\U0001F680"}, 36),
        QuotaBrandIcon(claude, QuotaCustomIcon{QuotaCustomIconKind::builtIn, "globe"}, 36),
        QuotaBrandIcon(claude, QuotaCustomIcon{QuotaCustomIconKind::imageData, picture}, 36),
        QuotaBrandIcon(claude, QuotaCustomIcon{QuotaCustomIconKind::imageData, "not base64"}, 36),
        QuotaBrandIcon(*QuotaBrandCatalog::modelStyle(std::string("claude-sonnet-4"), std::nullopt), std::nullopt, 20, 5),
        QuotaBrandIcon(*QuotaBrandCatalog::modelStyle(std::string("gpt-5"), std::nullopt), std::nullopt, 20, 5),
    };
    std::vector<View> badges;
    // The same style and letter in each of the three badge modes, at 56 points, with brandmark
    // size 0.36 and offset 0.08 of the badge.
    for (const auto mode : {QuotaNotificationIdentityBadgeMode::stacked, QuotaNotificationIdentityBadgeMode::primaryOnly,
                            QuotaNotificationIdentityBadgeMode::brandmarkOnly}) {
        badges.push_back(QuotaNotificationIdentityBadge(claude, "C", mode, 56, std::nullopt, 0.36, 0.08));
    }
    // A stacked badge whose display name and badge text begin with an emoji, set beside the letter
    // badges.
    badges.push_back(QuotaNotificationIdentityBadge(QuotaBrandCatalog::providerStyle("acme", "\U0001F916 Bots"),
                                                    "\U0001F916", QuotaNotificationIdentityBadgeMode::stacked, 56,
                                                    std::nullopt, 0.36, 0.08));
    // The three rows sit 6, 6 and 18 points apart inside, with 10 points between rows and 12
    // points of padding, all on the first background style.
    return VStack({HStack(std::move(providerTiles), VerticalAlignment::center, 6),
                   HStack(std::move(customTiles), VerticalAlignment::center, 6),
                   HStack(std::move(badges), VerticalAlignment::center, 18),
                   QuotaIdentityHeader{claudeWithModel(), std::nullopt, 36, Font::headline(), Font::caption()}},
                  HorizontalAlignment::leading, 10)
        .padding(12)
        .containerBackground(ShapeStyle::background(0));
}

TEST(QuotaBrandRenderTests, TilesAndBadgesInEachAppearance) {
    // Keeps its resources folder for the whole loop, so every appearance renders with the same
    // resources and no brand image files written.
    BrandImageResources resources;
    const std::filesystem::path directory = outputDirectory();
    std::filesystem::create_directories(directory);
    // Light and dark in full colour, plus accented on dark.
    const struct {
        const char* name;
        ColorScheme scheme;
        WidgetRenderingMode mode;
    } appearances[] = {
        {"light", ColorScheme::light, WidgetRenderingMode::fullColor},
        {"dark", ColorScheme::dark, WidgetRenderingMode::fullColor},
        {"accented", ColorScheme::dark, WidgetRenderingMode::accented},
    };
    const Size canvas{364, 300};
    for (const auto& appearance : appearances) {
        const Environment environment = Environment::forWidget(WidgetFamily::systemLarge, appearance.scheme, appearance.mode);
        // Scale 2 doubles the 364 by 300 canvas to the 728 by 600 pixels that the checks below
        // expect.
        const platform::Data png = renderPNG(brandScene(), canvas, environment, 2);
        const auto file = directory / (std::string("brand-tiles-") + appearance.name + "@2x.png");
        // The file is written before the checks, so a picture is left behind even when decoding
        // fails.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        const auto decoded = Bitmap::decodePNG(png);
        ASSERT_NE(decoded, nullptr) << appearance.name;
        EXPECT_EQ(decoded->width(), 728);
        EXPECT_EQ(decoded->height(), 600);
    }
}

}  // namespace quota_brand_render_tests
