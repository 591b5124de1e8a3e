#pragma once
// Fonts of the view layer: system fonts of a size, weight and design, and the
// platform's text styles with their macOS sizes. Fonts are plain values.
//
// Text styles (point size, weight): largeTitle 26, title 22, title2 17, title3 15,
// headline 13 bold, body 13, callout 12, subheadline 11, footnote 10, caption 10,
// caption2 10 medium — the macOS table of the platform.
//
// Faces come from the system: the default design draws with "Inter" (close to the
// platform's face in widths, with real weights 100…900 and tabular figures on request),
// and so does the rounded design, for want of a rounded face of the same widths. Like the
// platform's system font, which switches to its display cut at 20 points, both draw with
// "Inter Display" from 20 points up.
// Monospaced draws with "DejaVu Sans Mono", serif with "DejaVu Serif"; Chinese falls
// back to "Noto Sans CJK SC" (or its mono and serif kin). Line heights are the face's.

#include <optional>
#include <string>

namespace brinkvault::platform::ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { standard, rounded, monospaced, serif };
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

class Font {
public:
    // body
    Font();

    static Font system(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::standard);
    static Font style(TextStyle textStyle);

    static Font largeTitle() { return style(TextStyle::largeTitle); }
    static Font title() { return style(TextStyle::title); }
    static Font title2() { return style(TextStyle::title2); }
    static Font title3() { return style(TextStyle::title3); }
    static Font headline() { return style(TextStyle::headline); }
    static Font body() { return style(TextStyle::body); }
    static Font callout() { return style(TextStyle::callout); }
    static Font subheadline() { return style(TextStyle::subheadline); }
    static Font footnote() { return style(TextStyle::footnote); }
    static Font caption() { return style(TextStyle::caption); }
    static Font caption2() { return style(TextStyle::caption2); }

    Font weight(FontWeight weight) const;
    Font bold() const { return weight(FontWeight::bold); }
    Font italic() const;
    Font design(FontDesign design) const;
    // Digits of one width, so figures do not jitter as they change.
    Font monospacedDigit() const;

    double pointSize() const { return size_; }
    FontWeight resolvedWeight() const { return weight_; }
    FontDesign resolvedDesign() const { return design_; }
    bool isItalic() const { return italic_; }
    bool hasMonospacedDigits() const { return monospacedDigits_; }
    std::optional<TextStyle> textStyle() const { return textStyle_; }

    // The face list handed to the text engine for drawing at `drawnPointSize` (the point
    // size times the scale a text shrinks to): "Inter, Noto Sans CJK SC".
    std::string familyList(double drawnPointSize) const;
    // "caption2.semibold", "system(17, bold, rounded)", for tree dumps.
    std::string describe() const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    double size_ = 13;
    FontWeight weight_ = FontWeight::regular;
    FontDesign design_ = FontDesign::standard;
    bool italic_ = false;
    bool monospacedDigits_ = false;
    bool weightGiven_ = false;
    std::optional<TextStyle> textStyle_;
};

const char* toString(FontWeight weight);
const char* toString(FontDesign design);
const char* toString(TextStyle textStyle);
// The CSS-like numeric weight (100…900) of a weight: ultraLight 100, thin 200, light 300, ….
int numericWeight(FontWeight weight);

} // namespace brinkvault::platform::ui
