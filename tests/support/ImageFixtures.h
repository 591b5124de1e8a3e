#pragma once
// Small encoded pictures made on the fly, so decoding tests need no binary fixtures:
// solid-colour blocks as PNG, JPEG (optionally with an EXIF Orientation) and WebP.

#include <cstdint>
#include <functional>

#include "platform/Data.h"

namespace brinkvault::testsupport {

struct RGB {
    std::uint8_t red, green, blue;
};
using PixelColour = std::function<RGB(int x, int y)>;

platform::Data encodePNG(int width, int height, const PixelColour& colour);
// `orientation` 1 writes no EXIF block; 2…8 write one with that Orientation tag.
platform::Data encodeJPEG(int width, int height, const PixelColour& colour, int orientation = 1, int quality = 92);
platform::Data encodeWebP(int width, int height, const PixelColour& colour);

// The JPEG with the frame header's width and height replaced (the pixels stay small).
platform::Data withJPEGFrameSize(platform::Data jpeg, int width, int height);

// One colour everywhere.
PixelColour solid(RGB colour);

} // namespace brinkvault::testsupport
