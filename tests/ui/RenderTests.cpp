/*
 * Tests for the widget UI toolkit: scenes go through `layout` to a `LayoutResult`, then through
 * `render` or `renderPNG`, and the tests check frames, node fields and sampled pixels. The cases
 * cover ring trimming and rotation, the full-colour, accented and vibrant rendering modes, image
 * accented modes, CJK font fallback, the symbol catalogue, PNG decoding, hex colour parsing and
 * inline symbols in text. Several tests use the small helpers `isRed`, `accentedDark`, `over` and
 * `expectNear`. They compare rendered pixels against a plate colour measured from the same
 * environment rather than a fixed value.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "tests/ui/SampleScene.h"

namespace render_tests {

using namespace brinkvault::platform;
using namespace brinkvault::platform::ui;

TEST(RenderTests, SampleSceneWritesPNGsInBothAppearancesAndScales) {
    // The PNGs are written to a fixed folder under the system temporary directory so they can be
    // inspected by hand; the assertions below check only the in-memory data.
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "bv-ui-render-test";
    std::filesystem::create_directories(directory);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const Environment environment = Environment::forWidget(WidgetFamily::systemMedium, scheme);
        const LayoutResult laidOut = layout(ui::testing::sampleScene(), familySize(WidgetFamily::systemMedium), environment);
        for (double scale : {1.0, 2.0}) {
            // The same layout is rendered at each scale, so only the pixel density changes and the
            // point geometry stays the same.
            const Data png = renderPNG(laidOut, scale);
            const auto file = directory / (std::string("sample-") + toString(scheme) + "@" + std::to_string(int(scale)) + "x.png");
            // The unnamed ofstream is a temporary, so the file is flushed and closed at the end of
            // this statement.
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            const auto decoded = Bitmap::decodePNG(png);
            ASSERT_NE(decoded, nullptr);
            // The decoded size is the point size the test expects for the medium family (364 by
            // 170) multiplied by the scale, for example 728 by 340 at 2x.
            EXPECT_EQ(decoded->width(), int(364 * scale));
            EXPECT_EQ(decoded->height(), int(170 * scale));
        }
    }
}

// The loose thresholds accept antialiased but clearly red pixels and reject the background and
// dark edges.
bool isRed(const RenderedImage::Pixel& pixel) { return pixel.alpha > 200 && pixel.red > 200 && pixel.green < 90 && pixel.blue < 90; }

TEST(RenderTests, RingDrawnWithTrimAndAQuarterTurnStartsAtTwelveAndRunsClockwise) {
    StrokeStyle stroke;
    stroke.lineWidth = 10;
    // The trim draws the first quarter of the circle's outline, and the rotation turns it back by
    // a quarter. The sample points below show that, together, they cover the arc from 12 to 3
    // o'clock.
    const View ring = Circle()
                          .trim(0, 0.25)
                          .stroke(Color::rgb(1, 0, 0), stroke)
                          .rotationEffect(Angle::degrees(-90))
                          .frame(100, 100)
                          .id("ring");
    const LayoutResult laidOut = layout(ring, {100, 100}, Environment::forWidget(WidgetFamily::systemSmall));
    const LayoutNode* frame = laidOut.root.find("ring");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frame, (Rect{0, 0, 100, 100}));
    ASSERT_EQ(frame->children.size(), 1u);
    // The rotation sits as the frame's single child and fills the same 100 by 100 rectangle, so
    // rotating does not change the layout.
    EXPECT_EQ(frame->children[0].kind, "Rotation");
    EXPECT_EQ(frame->children[0].frame, (Rect{0, 0, 100, 100}));
    for (double scale : {1.0, 2.0}) {
        const RenderedImage image = render(laidOut, scale);
        // Point coordinates are multiplied by the scale and truncated to pixels; for example,
        // (85.36, 14.64) at 2x reads pixel (170, 29).
        const auto at = [&](double x, double y) { return image.pixel(int(x * scale), int(y * scale)); };
        const struct {
            double x, y;
            bool red;
            const char* where;
        } points[] = {
            {53, 2, true, "just after 12 o'clock"},
            {50 + 50 * 0.7071, 50 - 50 * 0.7071, true, "half past one"},
            {97, 47, true, "just before 3 o'clock"},
            {97, 56, false, "just after 3 o'clock"},
            {50, 97, false, "6 o'clock"},
            {3, 50, false, "9 o'clock"},
            {47, 2, false, "just before 12 o'clock"},
            {50, 50, false, "centre"},
        };
        for (const auto& point : points) EXPECT_EQ(isRed(at(point.x, point.y)), point.red) << point.where << " at " << scale << "x";
    }
}

TEST(RenderTests, AccentedModeDrawsEachGroupInItsColourAndDropsTheContainerBackground) {
    // The first two children are the same red and differ only in `widgetAccentable`, which
    // isolates the accent group. The clear third child shows whatever is drawn behind the stack.
    const View view = HStack({View(Color::rgb(1, 0, 0)).widgetAccentable(), View(Color::rgb(1, 0, 0)), Color::clear()},
                             VerticalAlignment::center, 0)
                          .containerBackground(Color::rgb(0, 1, 0));
    Environment environment = Environment::forWidget(WidgetFamily::systemSmall, ColorScheme::dark);
    environment.accentColor = Color::rgb(0, 0, 1);
    const struct {
        WidgetRenderingMode mode;
        RenderedImage::Pixel accentable, plain, background;
    } cases[] = {
        {WidgetRenderingMode::fullColor, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}},
        // The default group in white, the accent group in the accent colour, on the host's tinted plate.
        {WidgetRenderingMode::accented, {0, 0, 255, 255}, {255, 255, 255, 255}, {24, 24, 77, 255}},
        // Vibrant: every view in a grey of its own luminance, over its container background.
        {WidgetRenderingMode::vibrant, {54, 54, 54, 255}, {54, 54, 54, 255}, {182, 182, 182, 255}},
    };
    for (const auto& testCase : cases) {
        environment.widgetRenderingMode = testCase.mode;
        // x = 5, 15 and 25 sample the three children, which the test expects to share the 30-point
        // width equally.
        const RenderedImage image = render(layout(view, {30, 10}, environment), 1);
        const auto expectPixel = [&](int x, const RenderedImage::Pixel& expected, const char* what) {
            const RenderedImage::Pixel actual = image.pixel(x, 5);
            EXPECT_NEAR(actual.red, expected.red, 2) << what << " " << toString(testCase.mode);
            EXPECT_NEAR(actual.green, expected.green, 2) << what << " " << toString(testCase.mode);
            EXPECT_NEAR(actual.blue, expected.blue, 2) << what << " " << toString(testCase.mode);
            // Colour channels allow a difference of 2 for rounding, while alpha must match
            // exactly.
            EXPECT_EQ(actual.alpha, expected.alpha) << what << " " << toString(testCase.mode);
        };
        expectPixel(5, testCase.accentable, "accentable");
        expectPixel(15, testCase.plain, "plain");
        expectPixel(25, testCase.background, "background");
    }
}

// The accented rendering on a dark appearance with a blue accent: the host's plate behind
// everything, and what a colour at an alpha over it becomes.
Environment accentedDark() {
    // Tests that call this get the same environment each time, so plates they measure from it are
    // comparable.
    Environment environment = Environment::forWidget(WidgetFamily::systemSmall, ColorScheme::dark, WidgetRenderingMode::accented);
    environment.accentColor = Color::rgb(0, 0, 1);
    return environment;
}

// Blends a 0 to 1 colour at the given alpha over an opaque 0 to 255 plate pixel and rounds each
// channel to the nearest integer. For example, white at 0.6 over a plate red of 20 gives 153 + 8 =
// 161. The result is opaque.
RenderedImage::Pixel over(RGBA color, double alpha, const RenderedImage::Pixel& plate) {
    const auto mix = [&](double component, int below) { return int(std::lround(component * 255 * alpha + below * (1 - alpha))); };
    return {mix(color.red, plate.red), mix(color.green, plate.green), mix(color.blue, plate.blue), 255};
}

// Checks each channel within 2 and alpha exactly. `what` labels every failure message.
void expectNear(const RenderedImage::Pixel& actual, const RenderedImage::Pixel& expected, const std::string& what) {
    EXPECT_NEAR(actual.red, expected.red, 2) << what;
    EXPECT_NEAR(actual.green, expected.green, 2) << what;
    EXPECT_NEAR(actual.blue, expected.blue, 2) << what;
    EXPECT_EQ(actual.alpha, expected.alpha) << what;
}

TEST(RenderTests, AccentedModeDrawsViewsByTheirAlphaNotTheirColour) {
    const RGBA white{1, 1, 1, 1}, blue{0, 0, 1, 1};
    const View view = HStack({View(Color::rgb(1, 0, 0, 0.6)), View(Color::rgb(0.1, 0.8, 0.3, 0.6)),
                              View(Color::rgb(1, 0.5, 0, 0.6)).widgetAccentable(), Color::clear()},
                             VerticalAlignment::center, 0);
    // The plate is read from the clear fourth child at x = 35, so the expectations below follow
    // the host plate rather than a fixed value.
    const RenderedImage image = render(layout(view, {40, 10}, accentedDark()), 1);
    const RenderedImage::Pixel plate = image.pixel(35, 5);
    // Two views of the default group with different colours and one alpha: the same pixels.
    EXPECT_EQ(image.pixel(5, 5).red, image.pixel(15, 5).red);
    EXPECT_EQ(image.pixel(5, 5).green, image.pixel(15, 5).green);
    EXPECT_EQ(image.pixel(5, 5).blue, image.pixel(15, 5).blue);
    expectNear(image.pixel(5, 5), over(white, 0.6, plate), "red at 0.6");
    expectNear(image.pixel(15, 5), over(white, 0.6, plate), "green at 0.6");
    // The accentable one: the accent colour at its alpha.
    expectNear(image.pixel(25, 5), over(blue, 0.6, plate), "orange at 0.6, accentable");
}

TEST(RenderTests, AccentedModeDrawsATextAtHalfOpacityInTheDefaultColourAtHalfAlpha) {
    // Returns the pixel with the largest channel sum, keeping the first one found on ties. It
    // starts from all zeros, so an image with no brighter pixel returns {0, 0, 0, 0}.
    const auto brightest = [](const RenderedImage& image) {
        RenderedImage::Pixel best{0, 0, 0, 0};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const RenderedImage::Pixel pixel = image.pixel(x, y);
                if (pixel.red + pixel.green + pixel.blue > best.red + best.green + best.blue) best = pixel;
            }
        }
        return best;
    };
    // A heavy 40-point "I" has solid interior pixels, so the brightest pixel is full coverage
    // rather than an antialiased edge.
    const Text text = Text::verbatim("I").font(Font::system(40, FontWeight::black)).foregroundStyle(Color::rgb(0.8, 0.1, 0.1));
    const LayoutResult plain = layout(text, {40, 50}, accentedDark());
    // The plate is measured from an empty layout of the same size and environment, so it contains
    // no text ink.
    const RenderedImage::Pixel plate = render(layout(Color::clear(), {40, 50}, accentedDark()), 1).pixel(1, 1);
    expectNear(brightest(render(plain, 2)), over({1, 1, 1, 1}, 1, plate), "text");
    // Halving the opacity should halve the alpha of the default white over the plate, whatever the
    // text's own red colour.
    expectNear(brightest(render(layout(text.opacity(0.5), {40, 50}, accentedDark()), 2)), over({1, 1, 1, 1}, 0.5, plate),
               "text at opacity 0.5");
}

TEST(RenderTests, ImagesFollowTheirAccentedRenderingMode) {
    // Four columns: opaque red, opaque white, opaque black, green at half alpha.
    const auto bitmap = std::make_shared<Bitmap>(4, 1, std::vector<std::uint32_t>{0xFFFF0000u, 0xFFFFFFFFu, 0xFF000000u, 0x80008000u});
    const RGBA white{1, 1, 1, 1}, blue{0, 0, 1, 1};
    // These weights are the Rec. 709 luminance coefficients. The green column's expected alpha is
    // the green weight scaled by 128/255.
    const double red = 0.2126, green = 0.7152 * (128.0 / 255);
    const struct {
        const char* name;
        std::optional<WidgetAccentedRenderingMode> mode;
        bool accentable;
        // Colour and alpha over the plate, per column; a negative alpha means the column's own colour.
        std::array<std::pair<RGBA, double>, 4> columns;
    } cases[] = {
        {"unset", std::nullopt, false, {{{white, 1}, {white, 1}, {white, 1}, {white, 128.0 / 255}}}},
        {"unset, accentable", std::nullopt, true, {{{blue, 1}, {blue, 1}, {blue, 1}, {blue, 128.0 / 255}}}},
        {"accented", WidgetAccentedRenderingMode::accented, false, {{{blue, 1}, {blue, 1}, {blue, 1}, {blue, 128.0 / 255}}}},
        {"desaturated", WidgetAccentedRenderingMode::desaturated, false, {{{white, red}, {white, 1}, {white, 0}, {white, green}}}},
        {"desaturated, accentable", WidgetAccentedRenderingMode::desaturated, true,
         {{{white, red}, {white, 1}, {white, 0}, {white, green}}}},
        {"accentedDesaturated", WidgetAccentedRenderingMode::accentedDesaturated, false,
         {{{blue, red}, {blue, 1}, {blue, 0}, {blue, green}}}},
        {"fullColor", WidgetAccentedRenderingMode::fullColor, true,
         {{{{1, 0, 0, 1}, 1}, {white, 1}, {{0, 0, 0, 1}, 1}, {{0, 1, 0, 1}, 128.0 / 255}}}},
    };
    for (const auto& testCase : cases) {
        // Nearest-neighbour scaling stretches the 4 by 1 bitmap to 40 by 10 without blending, so
        // each source pixel fills one solid 10-point column, sampled at its centre.
        const Image image = Image::bitmap(bitmap).resizable().interpolation(ImageInterpolation::none);
        View view = (testCase.mode ? image.widgetAccentedRenderingMode(*testCase.mode) : image).frame(40, 10);
        if (testCase.accentable) view = view.widgetAccentable();
        // The clear view after the 40-point image leaves x = 45 showing only the plate.
        const RenderedImage drawn = render(layout(HStack({view, Color::clear()}, VerticalAlignment::center, 0), {50, 10}, accentedDark()), 1);
        const RenderedImage::Pixel plate = drawn.pixel(45, 5);
        for (size_t column = 0; column < 4; ++column) {
            const auto& [color, alpha] = testCase.columns[column];
            expectNear(drawn.pixel(int(column) * 10 + 5, 5), over(color, alpha, plate),
                       std::string(testCase.name) + ", column " + std::to_string(column));
        }
    }
    // Outside the accented mode the rendering mode of an image changes nothing.
    Environment vibrant = accentedDark();
    vibrant.widgetRenderingMode = WidgetRenderingMode::vibrant;
    const Image image = Image::bitmap(bitmap).resizable().interpolation(ImageInterpolation::none);
    // Both renders use the same vibrant environment and differ only in the image's accented mode.
    const RenderedImage unset = render(layout(image.frame(40, 10), {40, 10}, vibrant), 1);
    const RenderedImage fullColor =
        render(layout(image.widgetAccentedRenderingMode(WidgetAccentedRenderingMode::fullColor).frame(40, 10), {40, 10}, vibrant), 1);
    for (int column = 0; column < 4; ++column) {
        expectNear(fullColor.pixel(column * 10 + 5, 5), unset.pixel(column * 10 + 5, 5), "vibrant, column " + std::to_string(column));
    }
    // Equal red and blue at the red column show the vibrant mode turned the bitmap grey instead of
    // keeping its colour.
    EXPECT_EQ(unset.pixel(5, 5).red, unset.pixel(5, 5).blue) << "vibrant greys a bitmap";
}

TEST(RenderTests, ChineseTextHasAFontForEveryCharacter) {
    const View text = VStack({Text::verbatim("按量计费 · 长周期 42% · 暂无数据 · 续费 15号").id("zh"),
                              Text::verbatim("等待同步").font(Font::system(9, FontWeight::semibold, FontDesign::monospaced)).id("mono")});
    Environment environment = Environment::forWidget(WidgetFamily::systemMedium);
    environment.locale = "zh_Hans";
    // With a zh_Hans locale, the text should resolve to fonts that cover every character. This
    // includes the monospaced design, whose font must also cover the CJK characters.
    const LayoutResult laidOut = layout(text, familySize(WidgetFamily::systemMedium), environment);
    for (const char* identity : {"zh", "mono"}) {
        ASSERT_NE(laidOut.root.find(identity), nullptr);
        EXPECT_EQ(laidOut.root.find(identity)->textMissingGlyphs, 0) << identity;
        // A width over 20 points shows the text was actually measured and not collapsed to an
        // empty run.
        EXPECT_GT(laidOut.root.find(identity)->frame.width, 20) << identity;
    }
    EXPECT_FALSE(render(laidOut, 2).encodePNG().empty());
}

TEST(RenderTests, EverySymbolTheWidgetsNameIsDrawnAndUnknownNamesGetAPlaceholder) {
    const char* names[] = {
        "gauge.with.dots.needle.bottom.50percent", "chevron.left", "chevron.right", "bell.badge.fill", "bolt.fill",
        "bolt.horizontal.circle", "hourglass", "app.fill", "brain.head.profile", "circle.hexagongrid.fill",
        "cursorarrow.motionlines", "sparkles", "atom", "point.topleft.down.curvedto.point.bottomright.up", "pawprint.fill",
        "shippingbox.fill", "sparkles.rectangle.stack", "bubble.left.and.text.bubble.right.fill",
        "chevron.left.forwardslash.chevron.right", "sparkles.square.filled.on.square", "water.waves", "scribble.variable",
        "square.split.2x2", "terminal.fill", "hand.draw.fill", "heart.fill", "magnifyingglass.circle.fill",
        "book.closed.fill", "sparkles.tv.fill", "waveform", "square.stack.3d.up.fill", "waveform.path.ecg",
        "hifispeaker.fill", "cpu.fill", "sparkle.magnifyingglass", "cube.fill", "newspaper.fill", "wand.and.stars.inverse",
        "globe", "briefcase.fill", "book.fill", "message.fill",
    };
    // Counts pixels over half alpha in a 30 by 30 render at 1x, as a rough measure of how much of
    // the symbol was drawn.
    const auto inkOf = [](const std::string& name) {
        const View symbol = Image::systemName(name).font(Font::system(20)).foregroundStyle(Color::black());
        const RenderedImage image = render(layout(symbol, {30, 30}, Environment()), 1);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y).alpha > 128;
        }
        return ink;
    };
    for (const char* name : names) {
        EXPECT_TRUE(isKnownSymbol(name)) << name;
        EXPECT_GT(inkOf(name), 20) << name;
    }
    EXPECT_FALSE(isKnownSymbol("no.such.symbol"));
    // The placeholder for an unknown name needs less ink than a real symbol but must still be
    // visible.
    EXPECT_GT(inkOf("no.such.symbol"), 10);
    // Matching the count means a symbol added to the known set without being listed here makes
    // this test fail.
    EXPECT_EQ(knownSymbolNames().size(), std::size(names));
}

TEST(RenderTests, ImagesFromPNGDataDecodeScaleAndRefuseCorruptBytes) {
    const Data sample = renderPNG(View(Color::rgb(0, 0, 1)), {40, 20}, Environment(), 1);
    const auto bitmap = Bitmap::decodePNG(sample);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), 40);
    EXPECT_EQ(bitmap->height(), 20);
    // The thumbnail's width is 10 and its height 5, half the width, keeping the source's 2:1
    // shape.
    EXPECT_EQ(bitmap->thumbnail(10)->width(), 10);
    EXPECT_EQ(bitmap->thumbnail(10)->height(), 5);
    Data truncated(sample.begin(), sample.begin() + sample.size() / 2);
    Data notPNG = dataFromString("GIF89a not a png at all, really");
    // Half of a valid file, text that is not a PNG, and empty data are all rejected with null.
    for (const Data& bad : {truncated, notPNG, Data{}}) EXPECT_EQ(Bitmap::decodePNG(bad), nullptr);
    // A 2× bitmap is half its pixel size in points, and a placeholder stands in for bad data.
    const LayoutResult laidOut = layout(HStack({Image::bitmap(bitmap, 2).id("bitmap"), Image::png(notPNG).id("broken")}),
                                        {100, 40}, Environment());
    // A 40 by 20 pixel bitmap at scale 2 takes 20 by 10 points.
    EXPECT_EQ(laidOut.root.find("bitmap")->frame.width, 20);
    EXPECT_EQ(laidOut.root.find("bitmap")->frame.height, 10);
    // The undecodable PNG still gets a frame: the 24-point width the test expects for the
    // placeholder.
    EXPECT_EQ(laidOut.root.find("broken")->frame.width, 24);
}

TEST(ColorTests, HexTextBecomesAnOpaqueColour) {
    const struct {
        const char* text;
        int red, green, blue;
    } cases[] = {
        {"#FF8000", 255, 128, 0}, {"ff8000", 255, 128, 0}, {"#80FF8000", 255, 128, 0}, {"", 0, 0, 0},
        {"#zz", 0, 0, 0},         {"FFF", 0, 15, 255},      {" 0x2E7CFF", 46, 124, 255}, {"#12#34#56", 18, 52, 86},
        {"FFFFFFFFFFFFFFFFFFFF", 255, 255, 255},
    };
    for (const auto& testCase : cases) {
        // Light or dark makes no difference to a hex colour, so only light is resolved here.
        const RGBA color = Color::fromHex(testCase.text).resolve(ColorScheme::light);
        EXPECT_EQ(std::lround(color.red * 255), testCase.red) << testCase.text;
        EXPECT_EQ(std::lround(color.green * 255), testCase.green) << testCase.text;
        EXPECT_EQ(std::lround(color.blue * 255), testCase.blue) << testCase.text;
        // The alpha is 1 for every case. The 8-digit `#80FF8000` case shows a leading alpha byte
        // is dropped, not applied.
        EXPECT_EQ(color.alpha, 1.0) << testCase.text;
    }
}

TEST(RenderTests, InlineSymbolsSitOnTheTextLine) {
    const View line = (Text(Image::systemName("app.fill")) + Text::verbatim(" Brinkvault")).font(Font::body()).foregroundStyle(Color::black());
    const LayoutResult laidOut = layout(line, {120, 40}, Environment());
    const Rect text = laidOut.root.frame;
    // The combined text becomes a single root node that records both the inline symbol's name and
    // the remaining string.
    EXPECT_EQ(laidOut.root.imageName, "app.fill");
    EXPECT_EQ(laidOut.root.text, " Brinkvault");
    const RenderedImage image = render(laidOut, 2);
    // The symbol's ink: the columns of its box, every row that has any.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // The scan covers the first 13 points of the line, where the symbol sits, converted to 2x
        // pixels.
        for (int x = int(text.x * 2); x < int((text.x + 13) * 2); ++x) {
            if (image.pixel(x, y).alpha > 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(bottom, 0);
    EXPECT_GE(top / 2.0, text.y - 0.5);
    EXPECT_LE(bottom / 2.0, laidOut.root.textBaseline + 3);
    // Together, these bounds keep the symbol inside the line box. Its top must be at least 8
    // points above the baseline and its bottom no more than 3 points below it, so it sits on the
    // line instead of hanging under it.
    EXPECT_LE(top / 2.0, laidOut.root.textBaseline - 8);
}

}  // namespace render_tests
