/*
 * Turns encoded image bytes into Bitmap values and builds the Image views that show them. PNG
 * decoding checks the header size before handing the stream to cairo, repaints the result onto an
 * ARGB32 surface, and copies its rows into a Bitmap. thumbnail and encodePNG do the reverse: they
 * wrap Bitmap pixels in a cairo surface to scale or write them. Each Image factory fills a fresh
 * ImageNode, and each modifier sets one field on a node taken from copyNode before wrapping it in
 * a new Image.
 */
#include "platform/ui/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/Node.h"

namespace brinkvault::platform::ui {
namespace {

// Larger images are refused rather than decoded (a widget never needs them).
constexpr int kMaximumSide = 8192;

// Read position into the caller's bytes, advanced by each callback call of a PNG decode.
struct ReadCursor {
    const Data* bytes;
    size_t position;
};

// Called by cairo repeatedly for `length` bytes each time. A request past the end reports a read
// error, which ends the decode with a failed surface status instead of reading out of bounds.
cairo_status_t readFromData(void* closure, unsigned char* target, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->position + length > cursor->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(target, cursor->bytes->data() + cursor->position, length);
    cursor->position += length;
    return CAIRO_STATUS_SUCCESS;
}

// Called by cairo with each chunk of the encoded PNG; chunks are appended in order, so the
// finished vector is the whole file.
cairo_status_t appendToData(void* closure, const unsigned char* source, unsigned int length) {
    auto* bytes = static_cast<Data*>(closure);
    bytes->insert(bytes->end(), source, source + length);
    return CAIRO_STATUS_SUCCESS;
}

// Flushes first so pending drawing is in the surface's memory. Rows are copied one by one because
// cairo's stride may exceed width × 4, and the Bitmap keeps rows packed. Gives nullptr for no data
// or an empty surface.
std::shared_ptr<const Bitmap> bitmapFromSurface(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0) return nullptr;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        std::memcpy(pixels.data() + static_cast<size_t>(row) * width, data + static_cast<size_t>(row) * stride,
                    static_cast<size_t>(width) * 4);
    }
    return std::make_shared<Bitmap>(width, height, std::move(pixels));
}


} // namespace

Bitmap::Bitmap(int width, int height, std::vector<std::uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

std::shared_ptr<const Bitmap> Bitmap::decodePNG(const Data& bytes) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Needs at least 24 bytes: the 8-byte signature, then the IHDR chunk's length and type, then
    // its width at offset 16 and height at offset 20.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), signature, 8) != 0) return nullptr;
    // The header's width and height, checked before cairo allocates anything.
    const auto readBigEndian = [&](size_t offset) {
        return (static_cast<std::uint32_t>(bytes[offset]) << 24) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 16) |
               (static_cast<std::uint32_t>(bytes[offset + 2]) << 8) | static_cast<std::uint32_t>(bytes[offset + 3]);
    };
    const std::uint32_t width = readBigEndian(16), height = readBigEndian(20);
    // With both sides at most 8192, the largest surface cairo is then asked to allocate is 8192 ×
    // 8192 pixels.
    if (width == 0 || height == 0 || width > kMaximumSide || height > kMaximumSide) return nullptr;
    ReadCursor cursor{&bytes, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromData, &cursor);
    std::shared_ptr<const Bitmap> result;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // cairo may decode into a format other than ARGB32. Painting with the SOURCE operator onto
        // a new ARGB32 surface replaces its pixels rather than blending, so the Bitmap always gets
        // the layout it declares.
        cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                                                cairo_image_surface_get_height(surface));
        cairo_t* context = cairo_create(converted);
        cairo_set_source_surface(context, surface, 0, 0);
        cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
        cairo_paint(context);
        cairo_destroy(context);
        if (cairo_surface_status(converted) == CAIRO_STATUS_SUCCESS) result = bitmapFromSurface(converted);
        cairo_surface_destroy(converted);
    }
    cairo_surface_destroy(surface);
    return result;
}

std::shared_ptr<const Bitmap> Bitmap::thumbnail(int maxPixelSize) const {
    if (maxPixelSize < 1) return nullptr;
    const int longest = std::max(width_, height_);
    // Already small enough: a copy of this bitmap, unscaled.
    if (longest <= maxPixelSize) return std::make_shared<Bitmap>(*this);
    // Both sides scale by the same factor, rounded and kept at least 1. For example, 3000 × 2000
    // with a maxPixelSize of 300 gives a factor of 0.1 and 300 × 200.
    const double factor = static_cast<double>(maxPixelSize) / longest;
    const int newWidth = std::max(1, static_cast<int>(std::lround(width_ * factor)));
    const int newHeight = std::max(1, static_cast<int>(std::lround(height_ * factor)));
    // Wraps this bitmap's own pixel buffer. The const_cast only satisfies cairo's signature, since
    // the buffer serves as a paint source and is only read.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels_.data())), CAIRO_FORMAT_ARGB32, width_,
        height_, width_ * 4);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, newWidth, newHeight);
    cairo_t* context = cairo_create(target);
    // Separate factors per axis make the source fill the target exactly even after rounding
    // changed the aspect ratio slightly.
    cairo_scale(context, static_cast<double>(newWidth) / width_, static_cast<double>(newHeight) / height_);
    cairo_set_source_surface(context, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_BEST);
    cairo_paint(context);
    cairo_destroy(context);
    auto result = bitmapFromSurface(target);
    cairo_surface_destroy(target);
    // Destroyed only after the paint, while pixels_ is still alive beneath it.
    cairo_surface_destroy(source);
    return result;
}

// The stride is width × 4, so `pixels` must hold at least width × height values packed row after
// row.
Data encodePNG(std::span<const std::uint32_t> pixels, int width, int height) {
    Data bytes;
    // cairo only reads the pixels while encoding.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels.data())), CAIRO_FORMAT_ARGB32, width,
        height, width * 4);
    cairo_surface_write_to_png_stream(surface, appendToData, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

Data Bitmap::encodePNG() const { return ui::encodePNG(pixels_, width_, height_); }

Image Image::systemName(std::string name) {
    auto node = std::make_shared<ImageNode>();
    node->source = ImageNode::Source::symbol;
    node->name = std::move(name);
    return Image(node);
}

Image Image::named(std::string name) {
    auto node = std::make_shared<ImageNode>();
    node->source = ImageNode::Source::asset;
    node->name = std::move(name);
    return Image(node);
}

Image Image::bitmap(std::shared_ptr<const Bitmap> bitmap, double scale) {
    auto node = std::make_shared<ImageNode>();
    node->source = ImageNode::Source::bitmap;
    node->bitmap = std::move(bitmap);
    // A non-positive, NaN or infinite scale falls back to 1. With scale 2, a 200-pixel-wide bitmap
    // is 100 points wide.
    node->scale = scale > 0 && std::isfinite(scale) ? scale : 1;
    return Image(node);
}

// A failed decode passes nullptr on, which draws the placeholder.
Image Image::png(const Data& bytes, double scale) { return bitmap(Bitmap::decodePNG(bytes), scale); }

Image Image::resizable() const {
    auto node = copyNode<ImageNode>(*node_);
    node->resizable = true;
    return Image(node);
}

Image Image::renderingMode(ImageRenderingMode mode) const {
    auto node = copyNode<ImageNode>(*node_);
    node->renderingMode = mode;
    return Image(node);
}

Image Image::widgetAccentedRenderingMode(std::optional<WidgetAccentedRenderingMode> mode) const {
    auto node = copyNode<ImageNode>(*node_);
    node->accentedRenderingMode = mode;
    return Image(node);
}

Image Image::interpolation(ImageInterpolation quality) const {
    auto node = copyNode<ImageNode>(*node_);
    node->interpolation = quality;
    return Image(node);
}

bool Image::isSymbol() const { return nodeAs<ImageNode>(*node_).source == ImageNode::Source::symbol; }
const std::string& Image::name() const { return nodeAs<ImageNode>(*node_).name; }

} // namespace brinkvault::platform::ui
