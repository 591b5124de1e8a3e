#pragma once
// Images: symbols of the built-in symbol set (drawn in the foreground style), the
// bundled "BrandMark" artwork, and bitmaps decoded from PNG, JPEG or WebP.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "platform/Data.h"
#include "platform/ui/View.h"

namespace brinkvault::platform::ui {

// Decoded pixels, premultiplied ARGB32 in native byte order (cairo's layout).
class Bitmap {
public:
    Bitmap(int width, int height, std::vector<std::uint32_t> pixels);

    // Decodes PNG bytes; corrupt or non-PNG data gives nullptr.
    static std::shared_ptr<const Bitmap> decodePNG(const Data& bytes);
    // Decodes JPEG bytes with the EXIF orientation applied. A `maxPixelSize` above 0
    // lets the decoder scale down to the smallest size whose longer side is not below
    // it (the result may still be larger; thumbnail() finishes); nothing is enlarged.
    // The header is read first: above maximumDecodedPixels, or corrupt, gives nullptr.
    static std::shared_ptr<const Bitmap> decodeJPEG(const Data& bytes, int maxPixelSize = 0);
    // Decodes a still WebP image; a `maxPixelSize` above 0 makes the decoder scale its
    // longer side down to exactly that. Limits and failures as decodeJPEG.
    static std::shared_ptr<const Bitmap> decodeWebP(const Data& bytes, int maxPixelSize = 0);
    // Images whose header claims more pixels than this are refused undecoded.
    static constexpr std::uint64_t maximumDecodedPixels = 40'000'000;
    // A copy whose longer side is at most `maxPixelSize` pixels (the same bitmap when
    // it is already that small); nullptr for a size below 1.
    std::shared_ptr<const Bitmap> thumbnail(int maxPixelSize) const;
    Data encodePNG() const;

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

// Premultiplied ARGB32 pixels, `width` to a row, as PNG bytes.
Data encodePNG(std::span<const std::uint32_t> pixels, int width, int height);

enum class ImageRenderingMode { original, templateMode };
enum class ImageInterpolation { none, low, medium, high };

class Image : public View {
public:
    explicit Image(std::shared_ptr<const Node> node) : View(std::move(node)) {}

    // A symbol by name; an unknown name draws a neutral placeholder.
    static Image systemName(std::string name);
    // A bundled image by name ("BrandMark"); an unknown name draws a placeholder.
    static Image named(std::string name);
    // A bitmap whose point size is its pixel size divided by `scale`; nullptr draws a
    // placeholder.
    static Image bitmap(std::shared_ptr<const Bitmap> bitmap, double scale = 1);
    // Decodes PNG bytes (a placeholder when they do not decode).
    static Image png(const Data& bytes, double scale = 1);

    // Stretches to the size it is offered instead of keeping its own.
    Image resizable() const;
    Image renderingMode(ImageRenderingMode mode) const;
    // How the image is drawn in the accented rendering mode (none: by its alpha, in the
    // colour of its group).
    Image widgetAccentedRenderingMode(std::optional<WidgetAccentedRenderingMode> mode) const;
    Image interpolation(ImageInterpolation quality) const;

    bool isSymbol() const;
    const std::string& name() const;

private:
};

// True when the built-in set draws this symbol name.
bool isKnownSymbol(std::string_view name);
// Every symbol name of the built-in set.
const std::vector<std::string>& knownSymbolNames();

} // namespace brinkvault::platform::ui
