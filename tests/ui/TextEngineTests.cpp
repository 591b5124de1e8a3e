/*
 * Checks how the text engine breaks, truncates and picks faces, through two routes. First, layout
 * and sizeThatFits measure views in a small-widget environment. Second, drawnRuns asks TextEngine
 * for the pango layout it would draw and reads each glyph run's resolved family, weight and glyph
 * ids. The truncation test also renders the layout and scans its pixels for ink. Expected
 * families, weights and widths depend on the Inter text and display faces being installed, which
 * is why kMissingFace is appended to those failure messages.
 */
#include <gtest/gtest.h>

#include <hb.h>

#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextEngine.h"

namespace text_engine_tests {

using namespace brinkvault::platform::ui;

// The widths below are Inter's (scripts/install-deps installs fonts-inter, with its text
// and display faces).
constexpr const char* kMissingFace = "are the Inter faces installed? (scripts/install-deps)";

Environment smallWidget() { return Environment::forWidget(WidgetFamily::systemSmall); }

// Wraps the text in one span of the given font. Every other paragraph setting keeps its default,
// so callers set lineLimit or minimumScaleFactor themselves.
TextParagraph paragraphOf(const std::string& text, const Font& font) {
    TextParagraph paragraph;
    TextSpan span;
    span.text = text;
    span.font = font;
    paragraph.spans.push_back(span);
    return paragraph;
}

// The runs of the layout the engine draws for `paragraph` fitted to `proposal`: each run's
// face (as fontconfig resolved it) and glyphs.
struct DrawnRun {
    std::string family;
    // Pango's numeric weight, on the same 100 to 900 scale that numericWeight returns.
    int weight = 0;
    std::vector<PangoGlyph> glyphs;
    std::vector<PangoGlyph> hyphenGlyphs;  // the face's hyphen and hyphen-minus
};

// Fits the paragraph to the proposal first and then builds the layout for that fit, so the runs
// are the ones the engine would draw rather than those of an unconstrained layout. Hyphen code
// points are looked up in each run's own face, so a run drawn with a fallback face is checked
// against that face's hyphen glyphs.
std::vector<DrawnRun> drawnRuns(const TextParagraph& paragraph, ProposedSize proposal) {
    TextEngine& engine = TextEngine::forThisThread();
    const TextFit fit = engine.fit(paragraph, proposal);
    PangoLayout* layout = engine.createLayout(paragraph, fit, false);
    std::vector<DrawnRun> runs;
    // The read-only line list belongs to the layout and is not freed here.
    for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
        for (GSList* element = static_cast<PangoLayoutLine*>(line->data)->runs; element; element = element->next) {
            const auto* run = static_cast<const PangoGlyphItem*>(element->data);
            DrawnRun drawn;
            PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
            // The family string lives inside the description, so it is copied into a std::string
            // before the description is freed below.
            drawn.family = pango_font_description_get_family(description);
            drawn.weight = pango_font_description_get_weight(description);
            pango_font_description_free(description);
            for (int index = 0; index < run->glyphs->num_glyphs; ++index) drawn.glyphs.push_back(run->glyphs->glyphs[index].glyph);
            // The HarfBuzz font is borrowed from the pango font and is not destroyed here.
            hb_font_t* face = pango_font_get_hb_font(run->item->analysis.font);
            for (hb_codepoint_t hyphen : {0x2010u, 0x002Du}) {
                hb_codepoint_t glyph = 0;
                // Only code points the face actually maps are recorded, so a face lacking U+2010
                // contributes just its hyphen-minus.
                if (hb_font_get_nominal_glyph(face, hyphen, &glyph)) drawn.hyphenGlyphs.push_back(glyph);
            }
            runs.push_back(std::move(drawn));
        }
    }
    // The runs hold only copied values, so the layout can be released before they are returned.
    g_object_unref(layout);
    return runs;
}

// Throws instead of asserting so that the failure carries the whole layout dump. More than one
// Text node would make the checked fields ambiguous.
const LayoutNode& onlyText(const LayoutResult& result) {
    const std::vector<const LayoutNode*> texts = result.root.findAll("Text");
    if (texts.size() != 1) throw std::runtime_error("expected one text\n" + result.dump());
    return *texts.front();
}

// Both widths are narrower than the word, so the line count must reach 2 while the drawn glyphs
// remain exactly the word's letters.
TEST(TextEngineTests, AWordBrokenAtANarrowWidthGetsNoHyphen) {
    const Font font = Font::system(13);
    for (const double width : {30.0, 20.0}) {
        const LayoutResult laidOut = layout(Text::verbatim("Provider").font(font).frame(width, std::nullopt), {200, 200}, smallWidget());
        EXPECT_GE(onlyText(laidOut).textLineCount, 2) << width << ": the word should break inside";
        const std::vector<DrawnRun> runs = drawnRuns(paragraphOf("Provider", font), {width, std::nullopt});
        size_t glyphCount = 0;
        for (const DrawnRun& run : runs) {
            // Without a hyphen glyph to compare against, the inequality checks below would pass
            // for any glyphs at all.
            ASSERT_FALSE(run.hyphenGlyphs.empty()) << run.family;
            for (const PangoGlyph glyph : run.glyphs) {
                for (const PangoGlyph hyphen : run.hyphenGlyphs) EXPECT_NE(glyph, hyphen) << width << ": a hyphen was drawn";
            }
            glyphCount += run.glyphs.size();
        }
        // "Provider" has eight letters, so an inserted hyphen or any other added glyph would raise
        // the count.
        EXPECT_EQ(glyphCount, 8u) << width << ": one glyph per letter, nothing added";
    }
}

// Each case names the string pango keeps at a given offer. The truncated text's frame must be
// narrower than the offer and equal, within 0.01, to the natural width of that kept string, such
// as "Cl…" at 30 points.
TEST(TextEngineTests, ATruncatedLineIsAsWideAsWhatItDraws) {
    const Font font = Font::system(14, FontWeight::semibold);
    // What pango keeps of the text at each offer, and that string's own width as the frame.
    const struct {
        const char* text;
        TruncationMode mode;
        double offer;
        const char* drawn;
    } cases[] = {
        {"Claude", TruncationMode::tail, 21, "\u2026"},
        {"Claude", TruncationMode::tail, 25, "C\u2026"},
        {"Claude", TruncationMode::tail, 30, "Cl\u2026"},
        {"Claude", TruncationMode::tail, 40, "Cla\u2026"},
        {"Claude Code", TruncationMode::head, 40, "\u2026ode"},
        {"Claude Code", TruncationMode::middle, 40, "C\u2026de"},
    };
    for (const auto& testCase : cases) {
        const std::string what = std::string(testCase.text) + " at " + std::to_string(testCase.offer);
        const Text text = Text::verbatim(testCase.text).font(font);
        // Leading alignment inside the offered frame puts the text at the frame's leading edge,
        // and lineLimit 1 forces truncation instead of wrapping.
        const LayoutResult laidOut =
            layout(text.lineLimit(1).truncationMode(testCase.mode).frame(testCase.offer, std::nullopt, Alignment::leading()),
                   {200, 40}, smallWidget());
        const LayoutNode& node = onlyText(laidOut);
        EXPECT_TRUE(node.textTruncated) << what;
        EXPECT_LT(node.frame.width, testCase.offer) << what;
        EXPECT_NEAR(node.frame.width, sizeThatFits(Text::verbatim(testCase.drawn).font(font), {}, smallWidget()).width, 0.01)
            << what << ": " << kMissingFace;
        // The ink stays inside the frame and reaches close to its trailing edge.
        const RenderedImage image = render(laidOut, 4);
        // The image is rendered at scale 4, so each pixel column is a quarter point; the value
        // stays -1 only if no pixel is inked.
        int rightmostInk = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // An alpha above 64 ignores the faint antialiasing at glyph edges.
                if (image.pixel(x, y).alpha > 64) rightmostInk = std::max(rightmostInk, x);
            }
        }
        // Dividing by 4 converts the column to points, so column 120 is 30 points. The ink must
        // end inside the frame and within its last 3 points.
        EXPECT_LE(rightmostInk / 4.0, node.frame.maxX()) << what;
        EXPECT_GT(rightmostInk / 4.0, node.frame.maxX() - 3) << what;
    }
}

// With spacing 0, the rectangle must take exactly what remains of the 60 points after the text and
// start where the text ends.
TEST(TextEngineTests, SiblingsGetWhatATruncatedTextLeaves) {
    const View name = Text::verbatim("Claude Code").font(Font::system(14, FontWeight::semibold)).lineLimit(1);
    const LayoutResult laidOut =
        layout(HStack({name.id("name"), Rectangle().fill(Color::black()).id("rest")}, VerticalAlignment::center, 0).frame(60, 20),
               {60, 20}, smallWidget());
    const LayoutNode* text = laidOut.root.find("name");
    const LayoutNode* rest = laidOut.root.find("rest");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(rest, nullptr);
    EXPECT_TRUE(text->textTruncated);
    // The text is offered half the stack and draws "Cl…".
    EXPECT_LT(text->frame.width, 30);
    // A tolerance of 1e-9 leaves no room for rounding between the two frames.
    EXPECT_NEAR(rest->frame.width, 60 - text->frame.width, 1e-9);
    EXPECT_NEAR(rest->frame.x, text->frame.maxX(), 1e-9);
}

// Sizes of 20 points and above draw with Inter Display, and smaller ones with Inter; 19.5 sits
// just below that boundary. With a 0.5 scale factor and a 30-point offer, the 24-point text
// shrinks and so takes the face of its smaller size.
TEST(TextEngineTests, TheDefaultDesignDrawsWithTheDisplayFaceFromTwentyPoints) {
    const struct {
        double size;
        double minimumScaleFactor;
        double offer;
        const char* family;
    } cases[] = {
        {24, 1, 300, "Inter Display"},
        {20, 1, 300, "Inter Display"},
        {19.5, 1, 300, "Inter"},
        {17, 1, 300, "Inter"},
        // Shrunk to fit, a text draws with the face of the size it is drawn at.
        {24, 0.5, 30, "Inter"},
    };
    for (const auto& testCase : cases) {
        TextParagraph paragraph = paragraphOf("67%", Font::system(testCase.size, FontWeight::bold));
        paragraph.lineLimit = 1;
        paragraph.minimumScaleFactor = testCase.minimumScaleFactor;
        const std::vector<DrawnRun> runs = drawnRuns(paragraph, {testCase.offer, std::nullopt});
        // "67%" is expected to draw as a single run, so one face covers all three characters.
        ASSERT_EQ(runs.size(), 1u) << testCase.size;
        EXPECT_EQ(runs.front().family, testCase.family) << testCase.size << " pt: " << kMissingFace;
    }
    // The display cut is the narrower one at large sizes.
    const Font figure = Font::system(35.9, FontWeight::bold);
    EXPECT_NEAR(sizeThatFits(Text::verbatim("67%").font(figure), {}, smallWidget()).width, 70.7, 0.1) << kMissingFace;
    // Monospaced and serif designs keep their own faces.
    const std::vector<DrawnRun> mono = drawnRuns(paragraphOf("67%", Font::system(24, FontWeight::bold, FontDesign::monospaced)), {});
    ASSERT_EQ(mono.size(), 1u);
    EXPECT_EQ(mono.front().family, "DejaVu Sans Mono");
}

// Each case pins a weight to its 100 to 900 value and checks that the values rise in order. It
// also checks that each heavier weight measures more than 0.2 points wider at 13 points, and that
// the drawn face carries that weight.
TEST(TextEngineTests, TheNineWeightsResolveLightestFirst) {
    // The platform's order: ultraLight is the lightest, then thin, light, regular, ….
    const struct {
        FontWeight weight;
        int faceWeight;
    } cases[] = {
        {FontWeight::ultraLight, 100}, {FontWeight::thin, 200},     {FontWeight::light, 300},
        {FontWeight::regular, 400},    {FontWeight::medium, 500},   {FontWeight::semibold, 600},
        {FontWeight::bold, 700},       {FontWeight::heavy, 800},    {FontWeight::black, 900},
    };
    int previous = 0;
    // Starting at 0 means the first weight only needs to be wider than 0.2 points.
    double previousWidth = 0;
    for (const auto& testCase : cases) {
        EXPECT_EQ(numericWeight(testCase.weight), testCase.faceWeight) << toString(testCase.weight);
        EXPECT_GT(numericWeight(testCase.weight), previous) << toString(testCase.weight);
        previous = numericWeight(testCase.weight);
        // Heavier faces draw wider.
        const double width = sizeThatFits(Text::verbatim("Claude").font(Font::system(13, testCase.weight)), {}, smallWidget()).width;
        EXPECT_GT(width, previousWidth + 0.2) << toString(testCase.weight) << " draws like a lighter weight";
        previousWidth = width;
        // Sizes 13 and 24 cover the text face and the display face, since sizes from 20 up switch
        // faces.
        for (const double size : {13.0, 24.0}) {
            const std::vector<DrawnRun> runs = drawnRuns(paragraphOf("Claude", Font::system(size, testCase.weight)), {});
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs.front().weight, testCase.faceWeight) << toString(testCase.weight) << " at " << size << ": " << kMissingFace;
        }
    }
}

}  // namespace text_engine_tests
