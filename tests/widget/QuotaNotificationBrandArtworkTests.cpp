/*
 * Checks the notification identity badge and the artwork files made from it: the badge's view tree
 * and layout in each mode and size, how provider IDs become file names, where the PNG files land,
 * and what happens when the folder is blocked or the call comes from another thread. badge() fixes
 * one brand style and the 0.36 and 0.08 brandmark fractions, so each case varies only mode, size,
 * text and corner radius. The artwork tests take the app-group container from the shared sync
 * defaults and decode each written file to confirm a 480 by 480 PNG.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/QuotaSyncDefaults.h"
#include "platform/FileSystem.h"
#include "platform/MainQueue.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layout.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaNotificationBrandArtwork.h"
#include "widget/QuotaNotificationIdentityBadge.h"

namespace quota_notification_brand_artwork_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::testsupport;
using Mode = QuotaNotificationIdentityBadgeMode;

QuotaBrandStyle claudeStyle() { return QuotaBrandStyle{std::nullopt, "brain.head.profile", "C", "#F0BE2D", "#4A3B16"}; }

// Brandmark size 0.36 and offset 0.08 are fractions of size; at 160 they give the 57.6-point tile
// and the 12.8-point offset that the cases look for.
QuotaNotificationIdentityBadge badge(Mode mode, double size, std::optional<std::string> badgeText = std::nullopt,
                                     std::optional<double> cornerRadius = std::nullopt) {
    return QuotaNotificationIdentityBadge(claudeStyle(), std::move(badgeText), mode, size, cornerRadius, 0.36, 0.08);
}

// Reads the file back from disk, so the check covers what was actually written, not just the
// returned path.
void expectPNGOf480(const std::filesystem::path& file) {
    const auto bitmap = Bitmap::decodePNG(platform::FileSystem::readFile(file));
    ASSERT_NE(bitmap, nullptr) << file;
    EXPECT_EQ(bitmap->width(), 480);
    EXPECT_EQ(bitmap->height(), 480);
}

TEST(QuotaNotificationIdentityBadgeTests, ModesAndBrandmarkSizes) {
    BrandImageResources resources;
    // With no corner radius given, 160 points gets 44.8, which is 0.28 of the size, while 20
    // points gets 8 rather than 5.6, so a floor applies at small sizes.
    EXPECT_DOUBLE_EQ(badge(Mode::stacked, 20).cornerRadius, 8);
    EXPECT_NEAR(badge(Mode::stacked, 160).cornerRadius, 44.8, 1e-9);

    // The dark fill of the brandmark tile, spelled exactly as the tree description prints a solid
    // fill.
    const std::string darkTile = "fill " + styleText(Color::fromHex("#111827"));
    // The stacked case at 160 expects a 57.6-point brandmark (0.36 × 160) moved 12.8 points (0.08
    // × 160) to the trailing bottom corner. At 20 the brandmark floors at 12 points instead of
    // 7.2, while its offset stays at 1.6. Brandmark-only draws the tile at full size with a
    // zero-width clear stroke and no offset. An emoji badge text replaces the symbol; a letter
    // does not.
    const struct {
        const char* what;
        QuotaNotificationIdentityBadge view;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"stacked at 160", badge(Mode::stacked, 160, std::nullopt, 44),
         {"RoundedRectangle(44) continuous", "Image systemName \"brain.head.profile\"",
          ".frame(width: 57.6, height: 57.6", "RoundedRectangle(16) continuous stroke rgba(0, 0, 0, 0.88) width 8",
          ".offset(12.8, 12.8)", "ZStack(alignment: trailing/bottom", darkTile, "Image named \"BrandMark\" resizable"},
         {}},
        {"stacked at 20: the floors", badge(Mode::stacked, 20),
         {".frame(width: 12, height: 12", "RoundedRectangle(4) continuous stroke rgba(0, 0, 0, 0.88) width 1.5",
          ".offset(1.6, 1.6)"},
         {}},
        {"primary only", badge(Mode::primaryOnly, 160), {"Image systemName \"brain.head.profile\""}, {darkTile, "BrandMark"}},
        {"brandmark only: full size, no visible border", badge(Mode::brandmarkOnly, 160, std::nullopt, 44),
         {darkTile, "RoundedRectangle(44) continuous stroke rgba(0, 0, 0, 0) width 0", "Image named \"BrandMark\""},
         {"brain.head.profile", ".offset"}},
        {"an emoji badge text replaces the symbol", badge(Mode::primaryOnly, 160, "\U0001F916"),
         {"Text \"\U0001F916\"", "font=system(83.2, regular)"}, {"brain.head.profile"}},
        {"a letter badge text changes nothing", badge(Mode::primaryOnly, 160, "C"), {"brain.head.profile"}, {"Text \"C\""}},
    };
    for (const auto& testCase : cases) {
        // Matches substrings of the described tree, so each expected part must appear exactly as
        // the description formats it, numbers included. Failure messages print the whole tree.
        const std::string tree = testCase.view.body().describe();
        for (const std::string& part : testCase.present) EXPECT_TRUE(contains(tree, part)) << testCase.what << ": " << part << "\n" << tree;
        for (const std::string& part : testCase.absent) EXPECT_FALSE(contains(tree, part)) << testCase.what << ": " << part << "\n" << tree;
    }

    // Laid out, the brandmark tile hangs 12.8 points past the badge's corner.
    const LayoutResult laidOut = layout(badge(Mode::stacked, 160, std::nullopt, 44).body(), {160, 160}, Environment());
    // The only Offset node is the brandmark's, and its child carries the frame after the move.
    // Traced: trailing-bottom alignment puts the 57.6-point tile at 102.4, and the offset moves it
    // to 115.2, so its far edges land at 172.8.
    const std::vector<const LayoutNode*> offsets = laidOut.root.findAll("Offset");
    ASSERT_EQ(offsets.size(), 1u) << laidOut.dump();
    ASSERT_EQ(offsets[0]->children.size(), 1u);
    const Rect moved = offsets[0]->children[0].frame;
    EXPECT_NEAR(moved.maxX(), 160 + 12.8, 1e-9) << laidOut.dump();
    EXPECT_NEAR(moved.maxY(), 160 + 12.8, 1e-9) << laidOut.dump();
    EXPECT_NEAR(moved.width, 57.6, 1e-9);
}

// The cases show the rules. Letters are lowercased, and any run of other characters becomes one
// hyphen. Hyphens are trimmed from both ends, and non-ASCII letters are dropped. An empty result
// falls back to one fixed stem. A path with dot-dot parts flattens to hyphenated words with no
// separators left in it.
TEST(QuotaNotificationBrandArtworkTests, FileStems) {
    const struct {
        const char* providerID;
        const char* stem;
    } cases[] = {
        {"Claude", "claude"},       {"Claude Code!", "claude-code"}, {"--x--", "x"},
        {"\u00DCber", "ber"},       {"", "brinkvault"},              {"!!!", "brinkvault"},
        {"a__b  c", "a-b-c"},       {"z.ai", "z-ai"},                {"../../etc/passwd", "etc-passwd"},
        {"\u4E2D\u6587", "brinkvault"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaNotificationBrandArtwork::artworkFileStem(testCase.providerID), testCase.stem) << testCase.providerID;
    }
}

TEST(QuotaNotificationBrandArtworkTests, WritesIntoTheContainerOrThePrivateTemporaryFolder) {
    BrandImageResources resources;
    QuotaSyncConfiguration configuration = QuotaSyncDefaults::shared();
    // Dereferenced on the expectation that the shared defaults name an app group that has a
    // container here.
    const std::filesystem::path container = *platform::FileSystem::appGroupContainer(configuration.appGroupID);

    // The boolean picks stacked or primary artwork and with it the file suffix; the stem comes
    // from the first argument, the provider ID.
    const auto stacked = QuotaNotificationBrandArtwork::attachmentFileURL("Claude Code!", "Claude Code", true, configuration);
    ASSERT_TRUE(stacked);
    EXPECT_EQ(*stacked, container / "notification-brand-artwork" / "claude-code-stacked.png");
    expectPNGOf480(*stacked);
    const auto primary = QuotaNotificationBrandArtwork::attachmentFileURL("--x--", "X", false, configuration);
    ASSERT_TRUE(primary);
    EXPECT_EQ(*primary, container / "notification-brand-artwork" / "x-primary.png");
    expectPNGOf480(*primary);

    // No container: the device home's private temporary folder, never the shared one.
    configuration.appGroupID = "";
    // With an empty app-group ID there is no container, so the same stem and suffix go under the
    // private temporary directory instead.
    const auto fallback = QuotaNotificationBrandArtwork::attachmentFileURL("Claude Code!", "Claude Code", true, configuration);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(*fallback, platform::FileSystem::temporaryDirectory() / "notification-brand-artwork" / "claude-code-stacked.png");
    expectPNGOf480(*fallback);
    const auto fallbackPrimary = QuotaNotificationBrandArtwork::attachmentFileURL("--x--", "X", false, configuration);
    ASSERT_TRUE(fallbackPrimary);
    expectPNGOf480(*fallbackPrimary);

    // Raw PNG bytes for the brandmark-only mode still come back when the configuration has no app
    // group.
    const auto data = QuotaNotificationBrandArtwork::imageData("claude", "Claude", Mode::brandmarkOnly, configuration);
    ASSERT_TRUE(data);
    EXPECT_NE(Bitmap::decodePNG(*data), nullptr);
}

TEST(QuotaNotificationBrandArtworkTests, AFolderThatCannotHoldTheFileGivesNothing) {
    BrandImageResources resources;
    const QuotaSyncConfiguration configuration = QuotaSyncDefaults::shared();
    const std::filesystem::path container = *platform::FileSystem::appGroupContainer(configuration.appGroupID);
    // A plain file where the folder belongs: creation fails silently, then the write.
    writeText(container / "notification-brand-artwork", "not a folder");
    // A plain file where the artwork folder belongs makes the call return nothing instead of
    // throwing.
    EXPECT_FALSE(QuotaNotificationBrandArtwork::attachmentFileURL("claude", "Claude", true, configuration));
    // A link planted in its place is not written through.
    std::filesystem::remove(container / "notification-brand-artwork");
    std::filesystem::create_directories(resources.resources() / "elsewhere");
    // The artwork folder is replaced by a directory link into the resources folder; the call must
    // refuse it, and the link's target must stay empty afterwards.
    std::filesystem::create_directory_symlink(resources.resources() / "elsewhere", container / "notification-brand-artwork");
    EXPECT_FALSE(QuotaNotificationBrandArtwork::attachmentFileURL("claude", "Claude", true, configuration));
    EXPECT_TRUE(std::filesystem::is_empty(resources.resources() / "elsewhere"));
}

TEST(QuotaNotificationBrandArtworkTests, OtherThreadsWaitForTheMainQueue) {
    BrandImageResources resources;
    // Starts from a fresh main queue before the worker hands it any work.
    platform::MainQueue::reset();
    std::optional<platform::Data> data;
    std::atomic<bool> done{false};
    // imageData is called off the test's own thread; such calls wait for the main queue, so the
    // loop below must keep draining the queue or the worker never finishes.
    std::thread worker([&data, &done] {
        data = QuotaNotificationBrandArtwork::imageData("codex", "Codex", Mode::stacked, QuotaSyncDefaults::shared());
        done = true;
    });
    // Drains the main queue until the worker sets done. The atomic flag makes the change visible
    // across threads, and join orders the worker's write of data before the reads below.
    while (!done) {
        platform::MainQueue::runUntilIdle();
        std::this_thread::yield();
    }
    worker.join();
    ASSERT_TRUE(data);
    const auto bitmap = Bitmap::decodePNG(*data);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), 480);
}

}  // namespace quota_notification_brand_artwork_tests
