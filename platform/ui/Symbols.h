#pragma once
// The built-in symbol set and bundled artwork. The platform's symbol font does not
// exist here, so every symbol name the widgets use is drawn by a small vector drawing of
// our own; an unknown name draws a neutral placeholder (a dashed rounded square).
// Symbols are drawn with the cairo context's current source as their colour.

#include <string_view>

#include <cairo.h>

#include "platform/ui/Geometry.h"

namespace brinkvault::platform::ui {

// The box a symbol takes at a font size, and its baseline from the box's top.
struct SymbolMetrics {
    double width;
    double height;
    double baseline;
};
SymbolMetrics symbolMetrics(std::string_view name, double pointSize);

// Draws the symbol fitted into `box` with the current source.
void drawSymbol(cairo_t* context, std::string_view name, Rect box);

// Bundled images by name ("BrandMark"); false when there is none of that name.
bool hasAsset(std::string_view name);
Size assetNaturalSize(std::string_view name);
void drawAsset(cairo_t* context, std::string_view name, Rect box);
// The grey placeholder drawn for a missing image.
void drawMissingImage(cairo_t* context, Rect box);

} // namespace brinkvault::platform::ui
