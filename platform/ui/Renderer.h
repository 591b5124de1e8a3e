#pragma once
// Draws laid-out views with cairo and pango and writes PNG. The host's rendering mode
// comes from the layout's environment. In the accented mode the container background is
// removed and each view is drawn by its alpha in one colour: accentable content in the
// accent colour, the rest in the appearance's default colour (white when dark, black when
// light); images follow their accented rendering mode. In the vibrant mode everything is
// desaturated. Drawing may run on any thread.
//
//   const LayoutResult laidOut = layout(view, familySize(family), environment);
//   platform::Data png = renderPNG(laidOut, 2);   // 2× pixels

#include <cstdint>
#include <vector>

#include "platform/Data.h"
#include "platform/ui/Layout.h"

namespace brinkvault::platform::ui {

// Pixels of a drawing: premultiplied ARGB32 words, row by row.
class RenderedImage {
public:
    RenderedImage(int width, int height, std::vector<std::uint32_t> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    // The colour at a pixel, not premultiplied, components 0…255.
    struct Pixel {
        int red, green, blue, alpha;
    };
    Pixel pixel(int x, int y) const;
    Data encodePNG() const;

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

// Draws at `scale` pixels per point (1, 2 or 3); the canvas becomes ceil(size × scale) pixels.
RenderedImage render(const LayoutResult& laidOut, double scale);
Data renderPNG(const LayoutResult& laidOut, double scale);
// Lays the view out on a canvas and draws it.
Data renderPNG(const View& view, Size canvasSize, const Environment& environment, double scale);

} // namespace brinkvault::platform::ui
