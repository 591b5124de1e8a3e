#include <gtest/gtest.h>

#include "platform/ui/Layout.h"
#include "platform/ui/Text.h"

namespace font_tests {

using namespace brinkvault::platform::ui;

Size naturalSize(const Text& text) {
    return sizeThatFits(text, {}, Environment::forWidget(WidgetFamily::systemSmall));
}

// The widths below are Inter's (scripts/install-deps installs fonts-inter). When the face
// is missing, fontconfig falls back to another sans face and every width here moves by
// several points: DejaVu Sans, for one, draws "Anthropic Claude Max" 142.8 points wide
// and has no medium or semibold.
constexpr const char* kMissingFace = "is the Inter face installed? (scripts/install-deps)";

TEST(FontTests, TheSystemFaceHasADistinctWidthForEachWeight) {
    const struct {
        FontWeight weight;
        double width;
    } cases[] = {
        {FontWeight::regular, 135.87}, {FontWeight::medium, 137.70}, {FontWeight::semibold, 139.52},
        {FontWeight::bold, 141.36},    {FontWeight::black, 145.01},
    };
    double previous = 0;
    for (const auto& testCase : cases) {
        const double width = naturalSize(Text::verbatim("Anthropic Claude Max").font(Font::system(13, testCase.weight))).width;
        EXPECT_NEAR(width, testCase.width, 0.05) << toString(testCase.weight) << ": " << kMissingFace;
        EXPECT_GT(width, previous + 1) << toString(testCase.weight) << " draws like a lighter weight";
        previous = width;
    }
}

TEST(FontTests, SampleTextsAndLineHeightAtThirteenPoints) {
    const struct {
        const char* text;
        double width;
    } cases[] = {{"Anthropic Claude Max", 135.87}, {"January 2026", 84.79}, {"72%", 25.85}};
    for (const auto& testCase : cases) {
        const Size size = naturalSize(Text::verbatim(testCase.text).font(Font::system(13)));
        EXPECT_NEAR(size.width, testCase.width, 0.05) << testCase.text << ": " << kMissingFace;
        // The face's own line height: ascender and descender, about 1.21 em.
        EXPECT_NEAR(size.height, 15.73, 0.05) << testCase.text;
    }
    // Text styles draw with the same face.
    EXPECT_NEAR(naturalSize(Text::verbatim("72%").font(Font::body())).width, 25.85, 0.05);
}

TEST(FontTests, MonospacedDigitsAreTabularAndOtherwiseProportional) {
    const Font font = Font::system(13);
    const double narrowTabular = naturalSize(Text::verbatim("1111").font(font.monospacedDigit())).width;
    const double wideTabular = naturalSize(Text::verbatim("8888").font(font.monospacedDigit())).width;
    EXPECT_NEAR(narrowTabular, wideTabular, 1e-6);
    // Through the environment as well as on the font.
    EXPECT_NEAR(sizeThatFits(Text::verbatim("1111").monospacedDigit(), {}, Environment::forWidget(WidgetFamily::systemSmall)).width,
                wideTabular, 1e-6);
    const double narrow = naturalSize(Text::verbatim("1111").font(font)).width;
    const double wide = naturalSize(Text::verbatim("8888").font(font)).width;
    EXPECT_LT(narrow, wide - 4) << kMissingFace;
}

TEST(FontTests, TheRoundedDesignDrawsWithTheDefaultFace) {
    // No packaged rounded face has the system face's widths; the default face stands in.
    const Text percent = Text::verbatim("72%");
    EXPECT_DOUBLE_EQ(naturalSize(percent.font(Font::system(15, FontWeight::semibold, FontDesign::rounded))).width,
                     naturalSize(percent.font(Font::system(15, FontWeight::semibold))).width);
}

}  // namespace font_tests
