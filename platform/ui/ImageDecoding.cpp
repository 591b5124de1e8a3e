// JPEG (libjpeg-turbo) and WebP (libwebp) decoding into Bitmap.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <webp/decode.h>

#include "platform/ui/Image.h"

namespace brinkvault::platform::ui {
namespace {

// Alpha is 0xFF, so premultiplied and straight values agree. (255, 128, 0) packs as 0xFFFF8000.
std::uint32_t opaquePixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return 0xFF000000u | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | std::uint32_t(blue);
}

// The product is taken in 64 bits, so sides up to 65535 cannot overflow it. For example, 8000 ×
// 5000 (40,000,000) passes and 8001 × 5000 is refused; a zero side is refused too.
bool withinPixelLimit(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= Bitmap::maximumDecodedPixels;
}

// ---- EXIF orientation ---------------------------------------------------------------

// The Orientation tag (1...8) of IFD0 in an APP1 "Exif" payload; 1 when absent or
// unreadable. Every offset is checked against the payload's own length.
int exifOrientation(const std::uint8_t* payload, std::size_t length) {
    static const std::uint8_t exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    // Fourteen bytes cover the six-byte "Exif" header and the eight-byte TIFF header, so the reads
    // at offsets 0 to 7 below need no further check.
    if (length < 14 || std::memcmp(payload, exifHeader, 6) != 0) return 1;
    const std::uint8_t* tiff = payload + 6;
    const std::size_t size = length - 6;
    bool littleEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        littleEndian = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        littleEndian = false;
    } else {
        return 1;
    }
    const auto read16 = [&](std::size_t offset) -> std::uint32_t {
        return littleEndian ? tiff[offset] | (tiff[offset + 1] << 8) : (tiff[offset] << 8) | tiff[offset + 1];
    };
    const auto read32 = [&](std::size_t offset) -> std::uint64_t {
        return littleEndian ? read16(offset) | (std::uint64_t(read16(offset + 2)) << 16)
                            : (std::uint64_t(read16(offset)) << 16) | read16(offset + 2);
    };
    // The TIFF header holds 42 after its byte-order mark; anything else is not TIFF.
    if (read16(2) != 42) return 1;
    // IFD0's offset counts from the TIFF header. It must leave room for the two-byte entry count.
    const std::uint64_t directory = read32(4);
    if (directory > size || size - directory < 2) return 1;
    const std::uint32_t count = read16(directory);
    for (std::uint32_t index = 0; index < count; ++index) {
        // Each directory entry is 12 bytes: tag, type, count and value field. An entry that does
        // not fit ends the search with 1.
        const std::uint64_t entry = directory + 2 + std::uint64_t(index) * 12;
        if (entry + 12 > size) return 1;
        if (read16(entry) != 0x0112) continue;
        // A SHORT value sits in the first two bytes of the value field.
        const std::uint32_t value = read16(entry + 8);
        // Values outside 1 to 8 count as upright.
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

// The pixels turned upright: orientation 6 turns a quarter clockwise, 8 a quarter
// counter-clockwise, 3 half; 2, 4, 5 and 7 mirror as well.
std::shared_ptr<const Bitmap> applyOrientation(int width, int height, std::vector<std::uint32_t> pixels, int orientation) {
    if (orientation <= 1 || orientation > 8) return std::make_shared<Bitmap>(width, height, std::move(pixels));
    // Orientations 5 to 8 turn by a quarter, so width and height trade places.
    const bool swapsSides = orientation >= 5;
    const int targetWidth = swapsSides ? height : width;
    const int targetHeight = swapsSides ? width : height;
    std::vector<std::uint32_t> turned(pixels.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int targetX = x, targetY = y;
            switch (orientation) {
            case 2: targetX = width - 1 - x; break;
            case 3: targetX = width - 1 - x; targetY = height - 1 - y; break;
            case 4: targetY = height - 1 - y; break;
            case 5: targetX = y; targetY = x; break;
            // A quarter turn clockwise. In a 4 × 2 source, pixel (0, 0) lands at (1, 0), the
            // top-right of the 2 × 4 result.
            case 6: targetX = height - 1 - y; targetY = x; break;
            case 7: targetX = height - 1 - y; targetY = width - 1 - x; break;
            case 8: targetX = y; targetY = width - 1 - x; break;
            default: break;
            }
            // Each source pixel is written once, and each case maps onto a distinct target, so
            // every target pixel is filled.
            turned[std::size_t(targetY) * targetWidth + targetX] = pixels[std::size_t(y) * width + x];
        }
    }
    return std::make_shared<Bitmap>(targetWidth, targetHeight, std::move(turned));
}

// ---- JPEG ---------------------------------------------------------------------------

struct JPEGErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Replaces libjpeg's default handling, which exits the process, with a jump back to the setjmp in
// decodeJPEGInto.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JPEGErrorManager*>(info->err)->jump, 1);
}

// Corrupt input is an ordinary outcome here, not something to print.
void jpegSilentMessage(j_common_ptr) {}

// Everything the decode changes lives here, outside the frame that calls setjmp, so a
// longjmp out of libjpeg leaves nothing indeterminate.
struct JPEGDecodeState {
    const Data* bytes = nullptr;
    int maxPixelSize = 0;
    jpeg_decompress_struct info;
    JPEGErrorManager errors;
    std::vector<std::uint8_t> row;
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    int orientation = 1;
};

// The smallest of libjpeg's eighths whose longer side is not below the target.
unsigned scaleNumerator(std::uint64_t longerSide, int maxPixelSize) {
    // With no target, or a target at least as large as the image, it decodes at full size (8/8).
    // For example, a 4000-pixel longer side and a target of 600: 1/8 gives 500, which is too
    // small, and 2/8 gives 1000, so the numerator is 2.
    if (maxPixelSize <= 0 || longerSide <= std::uint64_t(maxPixelSize)) return 8;
    for (unsigned numerator = 1; numerator < 8; ++numerator) {
        if ((longerSide * numerator + 7) / 8 >= std::uint64_t(maxPixelSize)) return numerator;
    }
    return 8;
}

// Every libjpeg call that can fail; a failure longjmps back to decodeJPEGInto.
bool runJPEGDecode(JPEGDecodeState& state) {
    jpeg_decompress_struct& info = state.info;
    // The error manager must already be installed, as decodeJPEGInto does, before this first call
    // can fail.
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, state.bytes->data(), static_cast<unsigned long>(state.bytes->size()));
    // APP1 payloads are at most 65,533 bytes by the format; nothing larger is kept.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    // Only the header has been read here, so an oversized image is refused before any pixel memory
    // is allocated.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !withinPixelLimit(info.image_width, info.image_height)) {
        return false;
    }
    // Only the first APP1 marker is examined for the orientation.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        state.orientation = exifOrientation(marker->data, marker->data_length);
        break;
    }
    // Asks libjpeg for three-component RGB output; any other component count after start refuses
    // the image.
    info.out_color_space = JCS_RGB;
    info.scale_num = scaleNumerator(std::max(info.image_width, info.image_height), state.maxPixelSize);
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || info.output_width == 0 || info.output_height == 0) return false;
    state.width = int(info.output_width);
    state.height = int(info.output_height);
    state.row.resize(std::size_t(info.output_width) * 3);
    state.pixels.resize(std::size_t(info.output_width) * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rowPointer = state.row.data();
        // Read before jpeg_read_scanlines, which advances output_scanline.
        const std::size_t line = info.output_scanline;
        if (jpeg_read_scanlines(&info, &rowPointer, 1) != 1) return false;
        std::uint32_t* target = state.pixels.data() + line * info.output_width;
        for (std::size_t x = 0; x < info.output_width; ++x) {
            target[x] = opaquePixel(state.row[x * 3], state.row[x * 3 + 1], state.row[x * 3 + 2]);
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool decodeJPEGInto(JPEGDecodeState& state) {
    state.info.err = jpeg_std_error(&state.errors.base);
    state.errors.base.error_exit = jpegErrorExit;
    state.errors.base.output_message = jpegSilentMessage;
    // A longjmp from libjpeg lands here with a non-zero value, and the decompressor is torn down
    // the same way as on the normal path.
    if (setjmp(state.errors.jump)) {
        jpeg_destroy_decompress(&state.info);
        return false;
    }
    const bool decoded = runJPEGDecode(state);
    jpeg_destroy_decompress(&state.info);
    return decoded;
}

} // namespace

std::shared_ptr<const Bitmap> Bitmap::decodeJPEG(const Data& bytes, int maxPixelSize) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return nullptr;
    // Holds the decoder state on the heap, kept apart from the setjmp frame's locals.
    auto state = std::make_unique<JPEGDecodeState>();
    state->bytes = &bytes;
    state->maxPixelSize = maxPixelSize;
    if (!decodeJPEGInto(*state)) return nullptr;
    // Orientation is applied after decoding, so the maxPixelSize target applies to the stored,
    // unturned sides.
    return applyOrientation(state->width, state->height, std::move(state->pixels), state->orientation);
}

std::shared_ptr<const Bitmap> Bitmap::decodeWebP(const Data& bytes, int maxPixelSize) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return nullptr;
    // Reads only the header, so the size check below comes before any decoding.
    if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) return nullptr;
    const int width = config.input.width, height = config.input.height;
    if (width <= 0 || height <= 0 || !withinPixelLimit(std::uint64_t(width), std::uint64_t(height))) return nullptr;
    int targetWidth = width, targetHeight = height;
    const int longer = std::max(width, height);
    // The same rounding as thumbnail(): 4000 × 3000 with a maxPixelSize of 1000 gives 1000 × 750.
    // Smaller images are never enlarged.
    if (maxPixelSize > 0 && longer > maxPixelSize) {
        const double factor = double(maxPixelSize) / longer;
        targetWidth = std::max(1, int(std::lround(width * factor)));
        targetHeight = std::max(1, int(std::lround(height * factor)));
        config.options.use_scaling = 1;
        config.options.scaled_width = targetWidth;
        config.options.scaled_height = targetHeight;
    }
    // Premultiplied, as the drawing code expects.
    config.output.colorspace = MODE_rgbA;
    if (WebPDecode(bytes.data(), bytes.size(), &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        return nullptr;
    }
    const WebPRGBABuffer& buffer = config.output.u.RGBA;
    // The decoder's actual output size is what sizes the pixel vector.
    targetWidth = config.output.width;
    targetHeight = config.output.height;
    std::vector<std::uint32_t> pixels(std::size_t(targetWidth) * targetHeight);
    for (int y = 0; y < targetHeight; ++y) {
        const std::uint8_t* source = buffer.rgba + std::size_t(y) * buffer.stride;
        for (int x = 0; x < targetWidth; ++x) {
            const std::uint8_t* pixel = source + std::size_t(x) * 4;
            // Repacks the premultiplied R, G, B, A bytes into one ARGB word per pixel: (10, 20,
            // 30, 128) becomes 0x800A141E.
            pixels[std::size_t(y) * targetWidth + x] = (std::uint32_t(pixel[3]) << 24) | (std::uint32_t(pixel[0]) << 16) |
                                                       (std::uint32_t(pixel[1]) << 8) | std::uint32_t(pixel[2]);
        }
    }
    // The decoder's buffer is freed on success as well as on failure, once its rows are copied.
    WebPFreeDecBuffer(&config.output);
    return std::make_shared<Bitmap>(targetWidth, targetHeight, std::move(pixels));
}

} // namespace brinkvault::platform::ui
