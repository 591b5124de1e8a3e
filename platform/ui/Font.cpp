/*
 * Fonts are immutable values. A font is either a text style, whose size and weight come from a
 * fixed table, or a system font of explicit size. Each modifier returns a changed copy. familyList
 * picks the family fallback list the renderer uses for a design and drawn size. describe renders
 * the font for tree dumps. The toString and numericWeight helpers map the enums to names and to
 * the 100...900 weight scale.
 */
#include "platform/ui/Font.h"

#include "platform/ui/Node.h"

namespace brinkvault::platform::ui {
namespace {

struct TextStyleMetrics {
    double size;
    FontWeight weight;
};

// The fixed point sizes and default weights of the text styles. headline is the only bold style
// and caption2 the only medium one. Values outside the enum fall back to 13-point regular.
TextStyleMetrics metricsOf(TextStyle textStyle) {
    switch (textStyle) {
    case TextStyle::largeTitle: return {26, FontWeight::regular};
    case TextStyle::title: return {22, FontWeight::regular};
    case TextStyle::title2: return {17, FontWeight::regular};
    case TextStyle::title3: return {15, FontWeight::regular};
    case TextStyle::headline: return {13, FontWeight::bold};
    case TextStyle::body: return {13, FontWeight::regular};
    case TextStyle::callout: return {12, FontWeight::regular};
    case TextStyle::subheadline: return {11, FontWeight::regular};
    case TextStyle::footnote: return {10, FontWeight::regular};
    case TextStyle::caption: return {10, FontWeight::regular};
    case TextStyle::caption2: return {10, FontWeight::medium};
    }
    return {13, FontWeight::regular};
}

} // namespace

// The default font is the body text style. Its weight counts as not given, so describe prints just
// "body".
Font::Font() : textStyle_(TextStyle::body) {}

// This clears the text style, so describe prints the "system(...)" form. Sizes outside the open
// range 0...10000 become 13: both 0 and NaN fail the test and give 13.
Font Font::system(double size, FontWeight weight, FontDesign design) {
    Font font;
    font.textStyle_.reset();
    font.size_ = size > 0 && size < 10000 ? size : 13;
    font.weight_ = weight;
    font.weightGiven_ = true;
    font.design_ = design;
    return font;
}

// weightGiven_ stays false, so describe leaves out the table weight. Headline prints "headline",
// not "headline.bold".
Font Font::style(TextStyle textStyle) {
    Font font;
    const TextStyleMetrics metrics = metricsOf(textStyle);
    font.textStyle_ = textStyle;
    font.size_ = metrics.size;
    font.weight_ = metrics.weight;
    font.weightGiven_ = false;
    return font;
}

// Marks the weight as given so that describe shows it: body with semibold prints "body.semibold".
Font Font::weight(FontWeight weight) const {
    Font font = *this;
    font.weight_ = weight;
    font.weightGiven_ = true;
    return font;
}

Font Font::italic() const {
    Font font = *this;
    font.italic_ = true;
    return font;
}

Font Font::design(FontDesign design) const {
    Font font = *this;
    font.design_ = design;
    return font;
}

Font Font::monospacedDigit() const {
    Font font = *this;
    font.monospacedDigits_ = true;
    return font;
}

// Monospaced and serif designs get fixed lists at every size. Standard and rounded switch to the
// display cut from 20 drawn points upwards. The size is the drawn size, so a 13-point font drawn
// at scale 2 (26) gets the display list. Every list ends with a CJK family.
std::string Font::familyList(double drawnPointSize) const {
    switch (design_) {
    case FontDesign::monospaced: return "DejaVu Sans Mono, Noto Sans Mono CJK SC, Noto Sans CJK SC";
    case FontDesign::serif: return "DejaVu Serif, Noto Serif CJK SC, Noto Sans CJK SC";
    case FontDesign::standard:
    case FontDesign::rounded: break;
    }
    return drawnPointSize >= 20 ? "Inter Display, Noto Sans CJK SC" : "Inter, Noto Sans CJK SC";
}

// Text styles print as a dotted chain, for example "title3.bold.serif.italic". System fonts print
// as a call, for example "system(12, medium)" or "system(12, medium, rounded)". The standard
// design is never printed.
std::string Font::describe() const {
    std::string text;
    if (textStyle_) {
        text = toString(*textStyle_);
        if (weightGiven_) text += std::string(".") + toString(weight_);
        if (design_ != FontDesign::standard) text += std::string(".") + toString(design_);
    } else {
        text = "system(" + compactNumberText(size_) + ", " + toString(weight_);
        if (design_ != FontDesign::standard) text += std::string(", ") + toString(design_);
        text += ")";
    }
    if (italic_) text += ".italic";
    if (monospacedDigits_) text += ".monospacedDigit";
    return text;
}

// Values outside the enum print as "regular".
const char* toString(FontWeight weight) {
    switch (weight) {
    case FontWeight::ultraLight: return "ultraLight";
    case FontWeight::thin: return "thin";
    case FontWeight::light: return "light";
    case FontWeight::regular: return "regular";
    case FontWeight::medium: return "medium";
    case FontWeight::semibold: return "semibold";
    case FontWeight::bold: return "bold";
    case FontWeight::heavy: return "heavy";
    case FontWeight::black: return "black";
    }
    return "regular";
}

const char* toString(FontDesign design) {
    switch (design) {
    case FontDesign::standard: return "default";
    case FontDesign::rounded: return "rounded";
    case FontDesign::monospaced: return "monospaced";
    case FontDesign::serif: return "serif";
    }
    return "default";
}

const char* toString(TextStyle textStyle) {
    switch (textStyle) {
    case TextStyle::largeTitle: return "largeTitle";
    case TextStyle::title: return "title";
    case TextStyle::title2: return "title2";
    case TextStyle::title3: return "title3";
    case TextStyle::headline: return "headline";
    case TextStyle::body: return "body";
    case TextStyle::callout: return "callout";
    case TextStyle::subheadline: return "subheadline";
    case TextStyle::footnote: return "footnote";
    case TextStyle::caption: return "caption";
    case TextStyle::caption2: return "caption2";
    }
    return "body";
}

// Maps weights onto the 100...900 numeric scale in steps of 100, with regular at 400. Values
// outside the enum give 400.
int numericWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::ultraLight: return 100;
    case FontWeight::thin: return 200;
    case FontWeight::light: return 300;
    case FontWeight::regular: return 400;
    case FontWeight::medium: return 500;
    case FontWeight::semibold: return 600;
    case FontWeight::bold: return 700;
    case FontWeight::heavy: return 800;
    case FontWeight::black: return 900;
    }
    return 400;
}

} // namespace brinkvault::platform::ui
