#pragma once
// Internal: measures and lays out paragraphs with pango. One engine per thread (pango's
// font maps are not shared between threads); measurements are in points, independent of
// the scale a paragraph is later drawn at (metrics hinting is off and glyph positions
// are not rounded).

#include <optional>
#include <string>
#include <vector>

#include <pango/pangocairo.h>

#include "platform/ui/Environment.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Paint.h"

namespace brinkvault::platform::ui {

struct TextSpan {
    bool isSymbol = false;
    std::string text;  // the string, or the symbol name
    Font font;
    Paint paint;
    double letterSpacing = 0;
    double baselineOffset = 0;
};

struct TextParagraph {
    std::vector<TextSpan> spans;
    std::optional<int> lineLimit;
    double minimumScaleFactor = 1;
    TruncationMode truncationMode = TruncationMode::tail;
    TextAlignment alignment = TextAlignment::leading;
    std::string language;

    // The shown string, symbols as U+FFFC.
    std::string plainText() const;
};

// How a paragraph fits a proposal, and how to lay it out again for drawing.
struct TextFit {
    Size size;
    double firstBaseline = 0;
    double lastBaseline = 0;
    double scale = 1;                 // the font scale chosen (minimum scale factor)
    std::optional<double> wrapWidth;  // none: one line per paragraph, unwrapped
    int maximumLines = 0;             // > 0: ellipsized to that many lines
    int lineCount = 1;
    bool truncated = false;
    int unknownGlyphs = 0;  // characters no installed face could draw
    double originX = 0;  // the layout's logical origin, subtracted when drawing
    double originY = 0;
};

// Measurements of one paragraph, kept by its owner across proposals: many proposals
// differ only in height, which does not change how the text wraps.
struct TextFitCache {
    struct Entry {
        double scale;
        std::optional<double> wrapWidth;
        int maximumLines;
        TextFit fit;
    };
    std::vector<Entry> entries;
};

class TextEngine {
public:
    static TextEngine& forThisThread();

    TextFit fit(const TextParagraph& paragraph, ProposedSize proposal);
    TextFit fit(const TextParagraph& paragraph, ProposedSize proposal, TextFitCache& cache);
    // A layout made as `fit` measured it; with colours for drawing. Caller unrefs.
    PangoLayout* createLayout(const TextParagraph& paragraph, const TextFit& fit, bool withColors);

    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;
    ~TextEngine();

private:
    TextEngine();
    PangoLayout* build(const TextParagraph& paragraph, double scale, std::optional<double> wrapWidth,
                       int maximumLines, bool withColors);
    TextFit measure(PangoLayout* layout) const;

    PangoFontMap* fontMap_;
    PangoContext* context_;
};

} // namespace brinkvault::platform::ui
