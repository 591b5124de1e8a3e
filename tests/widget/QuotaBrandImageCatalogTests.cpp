/*
 * Checks how QuotaBrandImageCatalog finds brand images by name in the resource icon folder, and
 * how it decodes, caches and shrinks user pictures sent as Base64. The file fixtures have
 * different pixel widths, so the width found tells which file won. platformImage returns a
 * built-in asset first, then files tried by extension and decoded by content. customIconImage and
 * thumbnailImage return a bitmap, or null when the input cannot be shown.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/JSON.h"
#include "support/ImageFixtures.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/QuotaBrandImageCatalog.h"

namespace quota_brand_image_catalog_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;

// The pixel width tells the fixture files apart.
std::optional<int> foundWidth(std::string_view name) {
    const std::optional<QuotaBrandImage> image = QuotaBrandImageCatalog::platformImage(name);
    // Null both when nothing is found and when the match is a built-in asset that has no bitmap.
    if (!image || !image->bitmap) return std::nullopt;
    return image->bitmap->width();
}

RGB centreColour(const platform::ui::Bitmap& bitmap) {
    // Reads the pixel at row height/2 and column width/2 (96, 96 for a 192-square thumbnail). Red,
    // green and blue come from bits 16–23, 8–15 and 0–7, and the top byte is dropped.
    const std::uint32_t pixel = bitmap.pixels()[std::size_t(bitmap.height() / 2) * bitmap.width() + bitmap.width() / 2];
    return {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)};
}

TEST(QuotaBrandImageCatalogTests, LookupOrderAssetsThenPNGWebPJPEG) {
    BrandImageResources resources;
    resources.write("claude.webp", encodeWebP(6, 6, solid({1, 1, 1})));
    resources.write("gemini.webp", encodeWebP(6, 6, solid({1, 1, 1})));
    resources.write("claude.png", encodePNG(4, 4, solid({1, 1, 1})));
    resources.write("codex.jpeg", encodeJPEG(10, 10, solid({1, 1, 1})));
    resources.write("codex.jpg", encodeJPEG(12, 12, solid({1, 1, 1})));
    // A file that does not decode gives way to the next extension.
    resources.write("cursor.png", platform::Data{'n', 'o', 't'});
    resources.write("cursor.webp", encodeWebP(7, 7, solid({1, 1, 1})));
    // A file named like the built-in asset never shadows it.
    resources.write("BrandMark.png", encodePNG(3, 3, solid({1, 1, 1})));
    // Content decides, not the extension.
    resources.write("kimi.png", encodeJPEG(9, 9, solid({1, 1, 1})));
    resources.write("heic.png", platform::Data{0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});

    // claude.png (4) beats claude.webp (6), and codex.jpg (12) beats codex.jpeg (10). The
    // undecodable cursor.png yields cursor.webp (7), and kimi.png decodes as the JPEG it holds
    // (9). The bytes in heic.png match no accepted format, so nothing is found.
    EXPECT_EQ(foundWidth("claude"), 4);
    EXPECT_EQ(foundWidth("gemini"), 6);
    EXPECT_EQ(foundWidth("codex"), 12);
    EXPECT_EQ(foundWidth("cursor"), 7);
    EXPECT_EQ(foundWidth("kimi"), 9);
    EXPECT_EQ(foundWidth("heic"), std::nullopt);
    EXPECT_EQ(foundWidth("missing"), std::nullopt);
    const auto brandMark = QuotaBrandImageCatalog::platformImage("BrandMark");
    ASSERT_TRUE(brandMark);
    EXPECT_EQ(brandMark->assetName, "BrandMark");
    // The built-in asset is returned by name with no bitmap; BrandMark.png on disk is not used.
    EXPECT_EQ(brandMark->bitmap, nullptr);
}

TEST(QuotaBrandImageCatalogTests, HostileNamesAndFilesAreNotFound) {
    BrandImageResources resources;
    const platform::Data png = encodePNG(5, 5, solid({1, 1, 1}));
    resources.write("../x.png", png);
    resources.write("a/b.png", png);
    resources.write("../outside.png", png);
    // A symlink, a FIFO and a directory are each given a valid-looking .png name, so only their
    // file type can exclude them.
    std::filesystem::create_symlink(resources.resources() / "outside.png", resources.iconFolder() / "link.png");
    // mkfifo returns 0 on success; ASSERT stops the test if the FIFO cannot be created.
    ASSERT_EQ(::mkfifo((resources.iconFolder() / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directories(resources.iconFolder() / "folder.png");
    resources.write(std::string(128, 'a') + ".png", png);
    resources.write(std::string(129, 'a') + ".png", png);

    // Rejected names include separators, parent references, absolute paths, the empty name, a
    // leading dot or dash, a space, a newline and 129 characters. The symlink, FIFO and directory
    // are rejected as well.
    for (const std::string& name : {std::string("../x"), std::string("a/b"), (resources.resources() / "x").string(),
                                    std::string("/etc/passwd"), std::string(""), std::string(".hidden"),
                                    std::string("-dash"), std::string("link"), std::string("fifo"), std::string("folder"),
                                    std::string("a b"), std::string("x\n"), std::string(129, 'a')}) {
        EXPECT_FALSE(QuotaBrandImageCatalog::platformImage(name)) << name;
    }
    // 128 characters is still accepted, so the name limit lies between 128 and 129.
    EXPECT_EQ(foundWidth(std::string(128, 'a')), 5);
}

TEST(QuotaBrandImageCatalogTests, MissingIconFolderFindsNothing) {
    BrandImageResources resources;
    // With nothing written, no file lookup succeeds, but the built-in asset is still found.
    EXPECT_FALSE(QuotaBrandImageCatalog::platformImage("claude"));
    EXPECT_TRUE(QuotaBrandImageCatalog::platformImage("BrandMark"));
}

TEST(QuotaBrandImageCatalogTests, CustomPicturesAreKeyedByTheirWholeText) {
    // Two JPEGs of one size and quality share their headers, and so the first 256
    // characters of their Base64 texts.
    const std::string red = platform::base64Encode(encodeJPEG(300, 300, solid({230, 20, 20})));
    const std::string blue = platform::base64Encode(encodeJPEG(300, 300, solid({20, 20, 230})));
    // If these prefixes differed, the test could not tell a prefix-keyed cache from one keyed by
    // the whole text.
    ASSERT_EQ(red.substr(0, 256), blue.substr(0, 256));

    const auto first = customIconImage(red);
    const auto second = customIconImage(blue);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(centreColour(*first).red, 200);
    EXPECT_GT(centreColour(*second).blue, 200);
    // The 300-point square is shrunk to the 192-point limit.
    EXPECT_EQ(first->width(), 192);
    // The same pointer comes back, so the second call hit the cache instead of decoding again.
    EXPECT_EQ(customIconImage(red), first);  // decoded once, then cached

    // Line breaks and other characters outside the alphabet are skipped.
    std::string wrapped;
    // Wraps the text every 76 characters with CRLF. The new text is a different cache key, and it
    // decodes to the same blue image.
    for (std::size_t index = 0; index < blue.size(); index += 76) wrapped += blue.substr(index, 76) + "\r\n";
    const auto unwrapped = customIconImage(wrapped);
    ASSERT_NE(unwrapped, nullptr);
    EXPECT_GT(centreColour(*unwrapped).blue, 200);
}

TEST(QuotaBrandImageCatalogTests, CustomPicturesThatCannotBeShown) {
    // Three bytes over the decoded-size limit.
    const platform::Data tooLarge(maximumCustomIconDataBytes + 3, 0);
    // Each case is rejected at a different stage: empty text, characters outside the alphabet,
    // decoded bytes that are not an image, decoded data over its limit, and text over its limit
    // even though every character is valid. A GIF is not an accepted format.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not Base64", "%%%%"},
        {"Base64 of text", platform::base64Encode(platform::Data{'h', 'e', 'l', 'l', 'o'})},
        {"decoded data above 1.5 MB", platform::base64Encode(tooLarge)},
        {"text above 2.5 MB", std::string(maximumCustomIconTextBytes + 4, 'A')},
        {"a GIF", platform::base64Encode(platform::Data{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0})},
    };
    for (const auto& testCase : cases) EXPECT_EQ(customIconImage(testCase.text), nullptr) << testCase.what;
}

TEST(QuotaBrandImageCatalogTests, ThumbnailsOfEachFormat) {
    const struct {
        const char* what;
        platform::Data bytes;
        int width, height;
    } cases[] = {
        {"PNG", encodePNG(400, 200, solid({1, 2, 3})), 192, 96},
        {"JPEG", encodeJPEG(400, 200, solid({1, 2, 3})), 192, 96},
        {"WebP", encodeWebP(400, 200, solid({1, 2, 3})), 192, 96},
        {"small PNG is not enlarged", encodePNG(40, 20, solid({1, 2, 3})), 40, 20},
        {"turned JPEG", encodeJPEG(400, 200, solid({1, 2, 3}), 6), 96, 192},
    };
    for (const auto& testCase : cases) {
        // The longer side is scaled down to 192, so 400 × 200 becomes 192 × 96. A 40 × 20 image is
        // kept at its size. The orientation passed for the turned JPEG swaps the result to 96 ×
        // 192.
        const auto thumbnail = thumbnailImage(testCase.bytes, 192);
        ASSERT_NE(thumbnail, nullptr) << testCase.what;
        EXPECT_EQ(thumbnail->width(), testCase.width) << testCase.what;
        EXPECT_EQ(thumbnail->height(), testCase.height) << testCase.what;
    }
    // A maximum side of 0 and empty data both give null rather than an empty bitmap.
    EXPECT_EQ(thumbnailImage(encodePNG(4, 4, solid({1, 2, 3})), 0), nullptr);
    EXPECT_EQ(thumbnailImage(platform::Data{}, 192), nullptr);
}

}  // namespace quota_brand_image_catalog_tests
