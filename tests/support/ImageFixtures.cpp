/*
 * Builds small encoded test images in memory from a per-pixel colour function, in three formats.
 * For PNG the pixels are packed into 32-bit words and the Bitmap encodes them. For JPEG the pixels
 * go through libjpeg, with an optional EXIF block. For WebP, libwebp's lossless encoder is used.
 * withJPEGFrameSize rewrites the declared size of an encoded JPEG without touching its pixels, and
 * solid supplies a one-colour function.
 */
#include "support/ImageFixtures.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <webp/encode.h>

#include "platform/ui/Image.h"

namespace brinkvault::testsupport {

platform::Data encodePNG(int width, int height, const PixelColour& colour) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGB pixel = colour(x, y);
            // Packs opaque alpha into the top byte, then red, green and blue; for example, red
            // 255, green 128, blue 0 gives 0xFFFF8000.
            pixels.push_back(0xFF000000u | (std::uint32_t(pixel.red) << 16) | (std::uint32_t(pixel.green) << 8) | pixel.blue);
        }
    }
    return platform::ui::Bitmap(width, height, std::move(pixels)).encodePNG();
}

platform::Data encodeJPEG(int width, int height, const PixelColour& colour, int orientation, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and grows `size` as it writes; the buffer is released
    // with std::free after its bytes are copied out.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // The TRUE limits quantisation values to baseline range, so the default quality of 92 stays a
    // baseline JPEG.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (orientation != 1) {
        // "Exif\0\0", a big-endian TIFF header, IFD0 with the one Orientation entry.
        const std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                     0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, std::uint8_t(orientation), 0, 0, 0, 0, 0, 0};
        // libjpeg accepts markers only after jpeg_start_compress and before the first scanline,
        // which is why this sits between the two.
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    // One interleaved RGB row is reused for every scanline; pixel x occupies bytes 3x to 3x+2, so
    // x = 2 fills bytes 6, 7 and 8.
    std::vector<unsigned char> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const RGB pixel = colour(x, y);
            row[std::size_t(x) * 3] = pixel.red;
            row[std::size_t(x) * 3 + 1] = pixel.green;
            row[std::size_t(x) * 3 + 2] = pixel.blue;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied before jpeg_destroy_compress, and the buffer is freed only afterwards.
    platform::Data bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

platform::Data encodeWebP(int width, int height, const PixelColour& colour) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGB pixel = colour(x, y);
            rgb.insert(rgb.end(), {pixel.red, pixel.green, pixel.blue});
        }
    }
    std::uint8_t* output = nullptr;
    // The row stride is width * 3 because the pixels are packed RGB with no padding; a returned
    // size of 0 signals that encoding failed.
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output);
    if (size == 0) throw std::runtime_error("WebP encoding failed");
    platform::Data bytes(output, output + size);
    WebPFree(output);
    return bytes;
}

platform::Data withJPEGFrameSize(platform::Data jpeg, int width, int height) {
    // The scan starts past the two-byte start-of-image marker, and index + 9 < size keeps index +
    // 8 in range. Only the first frame header, 0xFF followed by 0xC0 or 0xC2, is changed.
    for (std::size_t index = 2; index + 9 < jpeg.size(); ++index) {
        if (jpeg[index] != 0xFF || (jpeg[index + 1] != 0xC0 && jpeg[index + 1] != 0xC2)) continue;
        // After the marker come a two-byte length and a precision byte, so the height is at +5 and
        // the width at +7, each big-endian. Values above 65535 are truncated.
        jpeg[index + 5] = std::uint8_t(height >> 8);
        jpeg[index + 6] = std::uint8_t(height);
        jpeg[index + 7] = std::uint8_t(width >> 8);
        jpeg[index + 8] = std::uint8_t(width);
        return jpeg;
    }
    throw std::runtime_error("no JPEG frame header");
}

PixelColour solid(RGB colour) {
    return [colour](int, int) { return colour; };
}

} // namespace brinkvault::testsupport
