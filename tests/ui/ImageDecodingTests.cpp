#include <gtest/gtest.h>

#include "platform/ui/Image.h"
#include "support/ImageFixtures.h"

namespace image_decoding_tests {

using namespace brinkvault;
using brinkvault::platform::Data;
using namespace brinkvault::platform::ui;
using namespace brinkvault::testsupport;

// The colour at a pixel, from premultiplied ARGB (the fixtures are opaque).
RGB colourAt(const Bitmap& bitmap, int x, int y) {
    const std::uint32_t pixel = bitmap.pixels()[std::size_t(y) * bitmap.width() + x];
    return {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)};
}

bool isRed(RGB colour) { return colour.red > 200 && colour.green < 60 && colour.blue < 60; }
bool isBlue(RGB colour) { return colour.blue > 200 && colour.red < 60 && colour.green < 60; }

// Left half red, right half blue.
const PixelColour redThenBlue = [](int x, int) { return x < 32 ? RGB{255, 0, 0} : RGB{0, 0, 255}; };

TEST(ImageDecodingTests, JPEGOrientationTurnsThePixelsUpright) {
    // A 64 × 32 picture: red on the left, blue on the right, as the camera stored it.
    const struct {
        int orientation;
        int width, height;
        // Where the red half ends up: the pixel tested red and the one tested blue.
        int redX, redY, blueX, blueY;
    } cases[] = {
        {1, 64, 32, 4, 16, 60, 16},
        {3, 64, 32, 60, 16, 4, 16},   // half a turn: red on the right
        {6, 32, 64, 16, 4, 16, 60},   // a quarter clockwise: red on top
        {8, 32, 64, 16, 60, 16, 4},   // a quarter counter-clockwise: red at the bottom
        {2, 64, 32, 60, 16, 4, 16},   // mirrored left to right
        {5, 32, 64, 16, 4, 16, 60},   // transposed
    };
    for (const auto& testCase : cases) {
        const auto bitmap = Bitmap::decodeJPEG(encodeJPEG(64, 32, redThenBlue, testCase.orientation));
        ASSERT_NE(bitmap, nullptr) << testCase.orientation;
        EXPECT_EQ(bitmap->width(), testCase.width) << testCase.orientation;
        EXPECT_EQ(bitmap->height(), testCase.height) << testCase.orientation;
        EXPECT_TRUE(isRed(colourAt(*bitmap, testCase.redX, testCase.redY))) << testCase.orientation;
        EXPECT_TRUE(isBlue(colourAt(*bitmap, testCase.blueX, testCase.blueY))) << testCase.orientation;
    }
}

TEST(ImageDecodingTests, JPEGScalesInTheDecoderButNeverBelowTheTargetOrUp) {
    const Data jpeg = encodeJPEG(800, 400, solid({10, 200, 30}));
    const struct {
        int maxPixelSize;
        int width, height;
    } cases[] = {
        {0, 800, 400},     // no target: full size
        {192, 200, 100},   // the smallest eighth not below 192 is 2/8
        {100, 100, 50},    // exactly 1/8
        {50, 100, 50},     // the decoder stops at 1/8; thumbnail() does the rest
        {799, 800, 400},   // 8/8: nothing smaller reaches 799
        {2000, 800, 400},  // never enlarged
    };
    for (const auto& testCase : cases) {
        const auto bitmap = Bitmap::decodeJPEG(jpeg, testCase.maxPixelSize);
        ASSERT_NE(bitmap, nullptr) << testCase.maxPixelSize;
        EXPECT_EQ(bitmap->width(), testCase.width) << testCase.maxPixelSize;
        EXPECT_EQ(bitmap->height(), testCase.height) << testCase.maxPixelSize;
    }
}

TEST(ImageDecodingTests, OversizedOrBrokenPicturesAreRefused) {
    const Data jpeg = encodeJPEG(16, 16, solid({0, 0, 0}));
    // The header claims 10,000 × 5,000 = 50 megapixels: refused before any pixel is decoded.
    EXPECT_EQ(Bitmap::decodeJPEG(withJPEGFrameSize(jpeg, 10000, 5000)), nullptr);
    // 7,000 × 7,000 is within the format's side limits but over 40 megapixels.
    EXPECT_EQ(Bitmap::decodeJPEG(withJPEGFrameSize(jpeg, 7000, 7000)), nullptr);

    Data truncated = jpeg;
    truncated.resize(truncated.size() / 3);
    const auto partial = Bitmap::decodeJPEG(truncated);  // libjpeg pads a cut-off scan; it must not crash
    if (partial) {
        EXPECT_EQ(partial->width(), 16);
    }
    EXPECT_EQ(Bitmap::decodeJPEG(Data{0xFF, 0xD8, 0xFF, 0xE0, 0x00}), nullptr);
    EXPECT_EQ(Bitmap::decodeJPEG(Data{}), nullptr);
    EXPECT_EQ(Bitmap::decodeJPEG(encodePNG(4, 4, solid({1, 2, 3}))), nullptr);

    Data webp = encodeWebP(16, 16, solid({0, 0, 0}));
    EXPECT_NE(Bitmap::decodeWebP(webp), nullptr);
    webp.resize(webp.size() - 8);
    EXPECT_EQ(Bitmap::decodeWebP(webp), nullptr);
    EXPECT_EQ(Bitmap::decodeWebP(Data{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}), nullptr);
    EXPECT_EQ(Bitmap::decodeWebP(jpeg), nullptr);
}

TEST(ImageDecodingTests, WebPDecodesAndScalesToTheTarget) {
    const Data webp = encodeWebP(64, 32, redThenBlue);
    const auto full = Bitmap::decodeWebP(webp);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->width(), 64);
    EXPECT_EQ(full->height(), 32);
    EXPECT_TRUE(isRed(colourAt(*full, 2, 2)));
    EXPECT_TRUE(isBlue(colourAt(*full, 62, 30)));
    const auto scaled = Bitmap::decodeWebP(webp, 16);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width(), 16);
    EXPECT_EQ(scaled->height(), 8);
}

}  // namespace image_decoding_tests
