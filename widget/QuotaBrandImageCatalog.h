#pragma once
// Finds the bitmap brand images that brand styles name, and turns a user's picture
// (Base64 text from the preferences) into a small cached bitmap.
// Lookups and decoding may run on any thread; the picture cache takes its own lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Data.h"
#include "platform/ui/Image.h"

namespace brinkvault {

// A brand image found by name: a built-in asset of the view layer (drawn by name) or
// the decoded pixels of a file.
struct QuotaBrandImage {
    std::optional<std::string> assetName{};
    std::shared_ptr<const platform::ui::Bitmap> bitmap{};

    platform::ui::Image image() const;
};

namespace QuotaBrandImageCatalog {

// Whether mapped brand images are drawn at all; on when the process starts.
bool preferMappedImageIcons();
void updatePreference(bool preferMappedImageIcons);

// The image for a brand style's image name, or none when the flag is off or nothing is
// found.
std::optional<platform::ui::Image> image(std::string_view name);

// Looks the name up whatever the flag says: the view layer's built-in assets first,
// then the files "<name>.png", ".webp", ".jpg", ".jpeg" in "ProviderIcons" under the
// resources folder, whichever first decodes. Names come from the downloaded catalog,
// so only 1 to 128 characters of A–Z, a–z, 0–9, ".", "_" and "-" (not starting with
// a punctuation mark) are looked up, and a file must resolve inside that folder.
std::optional<QuotaBrandImage> platformImage(std::string_view name);

// Brand image files larger than this are not read.
inline constexpr std::uint64_t maximumBrandImageFileBytes = 8 * 1024 * 1024;

} // namespace QuotaBrandImageCatalog

// The user's picture, decoded once per distinct text and shrunk to at most 192 pixels
// on its longer side; none for an empty, oversized, non-Base64 or undecodable text.
std::shared_ptr<const platform::ui::Bitmap> customIconImage(std::string_view base64);

// Texts and decoded bytes above these sizes are refused without decoding.
inline constexpr std::size_t maximumCustomIconTextBytes = 2'500'000;
inline constexpr std::size_t maximumCustomIconDataBytes = 1'500'000;
inline constexpr int customIconMaxPixelSize = 192;

// A bitmap of PNG, JPEG or WebP bytes (told apart by their signatures) with its longer
// side at most `maxPixelSize` and any EXIF orientation applied; none for other formats
// (HEIC, GIF, ...) or bytes that do not decode.
std::shared_ptr<const platform::ui::Bitmap> thumbnailImage(const platform::Data& data, int maxPixelSize);

// The whole bitmap of PNG, JPEG or WebP bytes, or none.
std::shared_ptr<const platform::ui::Bitmap> decodedImage(const platform::Data& data);

} // namespace brinkvault
