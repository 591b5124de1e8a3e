// Feeds arbitrary bytes to the picture paths of the brand tiles: lenient Base64 text,
// and PNG, JPEG and WebP decoding with and without a thumbnail size. Nothing may crash,
// hang or read out of bounds; a decoded picture must respect the size asked for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/JSON.h"
#include "platform/ui/Image.h"
#include "widget/QuotaBrandImageCatalog.h"

using namespace brinkvault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the thumbnail size; the rest is the picture.
    const int maxPixelSize = 1 + data[0];
    const platform::Data bytes(data + 1, data + size);

    if (const auto thumbnail = thumbnailImage(bytes, maxPixelSize)) {
        if (thumbnail->width() > maxPixelSize || thumbnail->height() > maxPixelSize) std::abort();
        if (thumbnail->pixels().size() != std::size_t(thumbnail->width()) * std::size_t(thumbnail->height())) std::abort();
    }
    (void)platform::ui::Bitmap::decodeJPEG(bytes);
    (void)platform::ui::Bitmap::decodeWebP(bytes);

    // The same bytes as Base64 text, both ways, and as a custom picture.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto strict = platform::base64Decode(text);
    const auto lenient = platform::base64Decode(text, platform::Base64Decoding::ignoreUnknownCharacters);
    // Whatever strict decoding accepts, lenient decoding reads the same way.
    if (strict && (!lenient || *lenient != *strict)) std::abort();
    if (lenient && platform::base64Decode(platform::base64Encode(*lenient)) != lenient) std::abort();
    (void)customIconImage(text);
    return 0;
}
