#include "platform/ui/TextEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/ui/Symbols.h"

namespace brinkvault::platform::ui {
namespace {

constexpr const char* kObjectReplacement = "\xEF\xBF\xBC";

double toPoints(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }

int toPango(double points) {
    const double units = points * PANGO_SCALE;
    if (!std::isfinite(units)) return 0;
    return static_cast<int>(std::clamp(std::round(units), -1.0e9, 1.0e9));
}

guint16 channel16(double value) {
    return static_cast<guint16>(std::lround(std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0) * 65535.0));
}

PangoWeight pangoWeight(FontWeight weight) { return static_cast<PangoWeight>(numericWeight(weight)); }

void drawShape(cairo_t* context, PangoAttrShape* attribute, gboolean doPath, gpointer) {
    if (doPath || !attribute->data) return;
    // pango leaves the current point on the baseline at the run's start.
    double x = 0, y = 0;
    cairo_get_current_point(context, &x, &y);
    const Rect box{x + toPoints(attribute->logical_rect.x), y + toPoints(attribute->logical_rect.y),
                   toPoints(attribute->logical_rect.width), toPoints(attribute->logical_rect.height)};
    drawSymbol(context, static_cast<const char*>(attribute->data), box);
}

gpointer copySymbolName(gconstpointer data) { return g_strdup(static_cast<const char*>(data)); }

void insertAttribute(PangoAttrList* list, PangoAttribute* attribute, guint start, guint end) {
    attribute->start_index = start;
    attribute->end_index = end;
    pango_attr_list_insert(list, attribute);
}

// pango widens the ellipsis of a truncated line until the line fills the width the layout
// was given; the line draws only up to the ellipsis glyphs' own advance. The padding of
// a line, in pango units: its ellipsis run (the horizontal, midline or three-dot ellipsis
// pango shapes in place of the cut text) less that run shaped afresh.
int ellipsisPadding(const char* text, PangoLayoutLine* line) {
    static constexpr const char* kEllipses[] = {"\xE2\x80\xA6", "\xE2\x8B\xAF", "..."};
    for (GSList* element = line->runs; element; element = element->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(element->data);
        if (!run->item->analysis.font) continue;
        for (const char* ellipsis : kEllipses) {
            const int length = static_cast<int>(std::strlen(ellipsis));
            // The text's own ellipsis characters are drawn as they are.
            if (run->item->length == length && std::memcmp(text + run->item->offset, ellipsis, length) == 0) continue;
            PangoGlyphString* shaped = pango_glyph_string_new();
            pango_shape_with_flags(ellipsis, length, ellipsis, length, &run->item->analysis, shaped, PANGO_SHAPE_NONE);
            bool same = shaped->num_glyphs == run->glyphs->num_glyphs;
            for (int index = 0; same && index < shaped->num_glyphs; ++index) {
                same = shaped->glyphs[index].glyph == run->glyphs->glyphs[index].glyph;
            }
            const int padding = same ? pango_glyph_string_get_width(run->glyphs) - pango_glyph_string_get_width(shaped) : 0;
            pango_glyph_string_free(shaped);
            if (padding > 0) return padding;
        }
    }
    return 0;
}

} // namespace

std::string TextParagraph::plainText() const {
    std::string text;
    for (const TextSpan& span : spans) text += span.isSymbol ? std::string(kObjectReplacement) : span.text;
    return text;
}

TextEngine& TextEngine::forThisThread() {
    thread_local TextEngine engine;
    return engine;
}

TextEngine::TextEngine() {
    fontMap_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(fontMap_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context_, 72.0);
    pango_context_set_round_glyph_positions(context_, FALSE);
    pango_cairo_context_set_shape_renderer(context_, drawShape, nullptr, nullptr);
}

TextEngine::~TextEngine() {
    g_object_unref(context_);
    g_object_unref(fontMap_);
}

PangoLayout* TextEngine::build(const TextParagraph& paragraph, double scale, std::optional<double> wrapWidth,
                               int maximumLines, bool withColors) {
    // Keeps pango from picking another script's forms for Han characters.
    std::string languageTag = paragraph.language.empty() ? std::string("en") : paragraph.language;
    std::replace(languageTag.begin(), languageTag.end(), '_', '-');
    pango_context_set_language(context_, pango_language_from_string(languageTag.c_str()));
    PangoLayout* layout = pango_layout_new(context_);
    std::string text;
    PangoAttrList* attributes = pango_attr_list_new();
    for (const TextSpan& span : paragraph.spans) {
        const guint start = static_cast<guint>(text.size());
        text += span.isSymbol ? std::string(kObjectReplacement) : span.text;
        const guint end = static_cast<guint>(text.size());
        if (end == start) continue;
        const double size = span.font.pointSize() * scale;
        PangoFontDescription* description = pango_font_description_new();
        const std::string families = span.font.familyList(size);
        pango_font_description_set_family(description, families.c_str());
        pango_font_description_set_weight(description, pangoWeight(span.font.resolvedWeight()));
        pango_font_description_set_style(description, span.font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
        insertAttribute(attributes, pango_attr_font_desc_new(description), start, end);
        pango_font_description_free(description);
        if (span.font.hasMonospacedDigits()) insertAttribute(attributes, pango_attr_font_features_new("tnum 1"), start, end);
        if (span.letterSpacing != 0) {
            insertAttribute(attributes, pango_attr_letter_spacing_new(toPango(span.letterSpacing * scale)), start, end);
        }
        if (span.baselineOffset != 0) {
            insertAttribute(attributes, pango_attr_rise_new(toPango(span.baselineOffset * scale)), start, end);
        }
        if (withColors) {
            const RGBA color = span.paint.averageColor();
            insertAttribute(attributes,
                            pango_attr_foreground_new(channel16(color.red), channel16(color.green), channel16(color.blue)),
                            start, end);
            insertAttribute(attributes, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(color.alpha))),
                            start, end);
        }
        if (span.isSymbol) {
            const SymbolMetrics metrics = symbolMetrics(span.text, size);
            PangoRectangle rectangle{0, toPango(-metrics.baseline), toPango(metrics.width), toPango(metrics.height)};
            insertAttribute(attributes,
                            pango_attr_shape_new_with_data(&rectangle, &rectangle, g_strdup(span.text.c_str()),
                                                           copySymbolName, g_free),
                            start, end);
        }
    }
    // A word broken across lines gets no hyphen, as on the platform.
    insertAttribute(attributes, pango_attr_insert_hyphens_new(FALSE), 0, PANGO_ATTR_INDEX_TO_TEXT_END);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    switch (paragraph.alignment) {
    case TextAlignment::leading: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    case TextAlignment::center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::trailing: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    }
    if (wrapWidth) pango_layout_set_width(layout, std::max(0, toPango(*wrapWidth)));
    if (maximumLines > 0) {
        switch (paragraph.truncationMode) {
        case TruncationMode::head: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START); break;
        case TruncationMode::middle: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE); break;
        case TruncationMode::tail: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END); break;
        }
        pango_layout_set_height(layout, -maximumLines);
    }
    return layout;
}

TextFit TextEngine::measure(PangoLayout* layout) const {
    TextFit fit;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    fit.size = {toPoints(logical.width), toPoints(logical.height)};
    fit.originX = toPoints(logical.x);
    fit.originY = toPoints(logical.y);
    fit.lineCount = pango_layout_get_line_count(layout);
    fit.firstBaseline = toPoints(pango_layout_get_baseline(layout)) - fit.originY;
    fit.truncated = pango_layout_is_ellipsized(layout);
    // A truncated text is as wide as what its lines draw, not as the width it was offered.
    const char* text = pango_layout_get_text(layout);
    int left = INT_MAX, right = INT_MIN;
    PangoLayoutIter* iterator = pango_layout_get_iter(layout);
    int lastBaseline = 0;
    do {
        lastBaseline = pango_layout_iter_get_baseline(iterator);
        if (!fit.truncated) continue;
        PangoRectangle line;
        pango_layout_iter_get_line_extents(iterator, nullptr, &line);
        left = std::min(left, line.x);
        right = std::max(right, line.x + line.width - ellipsisPadding(text, pango_layout_iter_get_line_readonly(iterator)));
    } while (pango_layout_iter_next_line(iterator));
    pango_layout_iter_free(iterator);
    fit.lastBaseline = toPoints(lastBaseline) - fit.originY;
    if (fit.truncated && left <= right) {
        fit.originX = toPoints(left);
        fit.size.width = toPoints(right - left);
    }
    fit.unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout);
    return fit;
}

TextFit TextEngine::fit(const TextParagraph& paragraph, ProposedSize proposal) {
    TextFitCache cache;
    return fit(paragraph, proposal, cache);
}

TextFit TextEngine::fit(const TextParagraph& paragraph, ProposedSize proposal, TextFitCache& cache) {
    const auto measureWith = [&](double scale, std::optional<double> wrapWidth, int maximumLines) {
        for (const TextFitCache::Entry& entry : cache.entries) {
            if (entry.scale == scale && entry.wrapWidth == wrapWidth && entry.maximumLines == maximumLines) return entry.fit;
        }
        PangoLayout* layout = build(paragraph, scale, wrapWidth, maximumLines, false);
        TextFit result = measure(layout);
        g_object_unref(layout);
        result.wrapWidth = wrapWidth;
        // pango pads a truncated line after its ellipsis: harmless at the tail, a gap inside
        // the line for head and middle truncation. At the line's own width pango cuts the
        // same characters and pads nothing, so the line is drawn at that width.
        if (result.truncated && result.lineCount == 1 && wrapWidth && result.size.width < *wrapWidth &&
            paragraph.truncationMode != TruncationMode::tail) {
            const double drawnWidth = result.size.width;
            layout = build(paragraph, scale, drawnWidth, maximumLines, false);
            result = measure(layout);
            g_object_unref(layout);
            result.wrapWidth = drawnWidth;
        }
        result.scale = scale;
        result.maximumLines = maximumLines;
        if (cache.entries.size() >= 24) cache.entries.erase(cache.entries.begin() + 1);
        cache.entries.push_back({scale, wrapWidth, maximumLines, result});
        return result;
    };
    const int lineLimit = paragraph.lineLimit && *paragraph.lineLimit > 0 ? *paragraph.lineLimit : INT_MAX;
    // The ideal size: each paragraph on one line, up to the line limit.
    TextFit ideal = measureWith(1, std::nullopt, 0);
    if (ideal.lineCount > lineLimit && ideal.maximumLines == 0) ideal = measureWith(1, std::nullopt, lineLimit);
    const std::optional<double> width =
        proposal.width && std::isfinite(*proposal.width) ? std::optional<double>(std::max(0.0, *proposal.width)) : std::nullopt;
    if (!width) return ideal;
    // Lines allowed by the line limit and by the proposed height (always at least one).
    const double lineHeight = ideal.lineCount > 0 ? ideal.size.height / ideal.lineCount : ideal.size.height;
    const auto allowedLines = [&](double scale) {
        int allowed = lineLimit;
        if (proposal.height && std::isfinite(*proposal.height) && lineHeight > 0) {
            const double byHeight = std::floor((*proposal.height + 0.001) / (lineHeight * scale));
            allowed = std::min(allowed, static_cast<int>(std::clamp(byHeight, 1.0, 1.0e6)));
        }
        return allowed;
    };
    // Most texts fit on their natural lines: no wrapping needed.
    if (ideal.maximumLines == 0 && ideal.size.width <= *width && ideal.lineCount <= allowedLines(1)) return ideal;
    const auto fitsAt = [&](double scale, TextFit& result) {
        result = measureWith(scale, width, 0);
        result.size.width = std::min(result.size.width, *width);
        return result.lineCount <= allowedLines(scale);
    };
    TextFit result;
    if (fitsAt(1, result)) return result;
    const double minimumScale = std::clamp(paragraph.minimumScaleFactor, 0.01, 1.0);
    if (minimumScale < 1) {
        TextFit candidate;
        // Unhinted text narrows in proportion to its size, so a line that is too wide
        // fits at about the ratio of the widths; a few small steps settle rounding.
        if (ideal.lineCount == 1 && allowedLines(minimumScale) == 1 && ideal.size.width > 0) {
            double scale = std::clamp(*width / ideal.size.width, minimumScale, 1.0);
            for (int attempt = 0; attempt < 4 && scale >= minimumScale; ++attempt, scale *= 0.995) {
                if (fitsAt(scale, candidate)) return candidate;
            }
        }
        if (fitsAt(minimumScale, candidate)) {
            // The largest scale that still fits, found by bisection.
            double low = minimumScale, high = 1;
            TextFit best = candidate;
            for (int step = 0; step < 8; ++step) {
                const double middle = (low + high) / 2;
                if (fitsAt(middle, candidate)) {
                    low = middle;
                    best = candidate;
                } else {
                    high = middle;
                }
            }
            return best;
        }
    }
    const int allowed = allowedLines(minimumScale);
    result = measureWith(minimumScale, width, allowed == INT_MAX ? 0 : allowed);
    result.size.width = std::min(result.size.width, *width);
    return result;
}

PangoLayout* TextEngine::createLayout(const TextParagraph& paragraph, const TextFit& fit, bool withColors) {
    return build(paragraph, fit.scale, fit.wrapWidth, fit.maximumLines, withColors);
}

} // namespace brinkvault::platform::ui

// fontconfig loads its configuration once (pango does it on a helper thread) and keeps it
// for the life of the process; sanitizer builds' leak checker is told so. This is the
// process's only definition of the hook: add further third-party entries here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:FcInitLoadConfigAndFonts\n"; }
