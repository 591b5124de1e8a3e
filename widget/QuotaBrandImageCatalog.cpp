/*
 * Finds brand images by name and decodes users' Base64 pictures. A name is first vetted by its
 * characters, then answered from the view layer's assets. Failing that, it is answered from files
 * in "ProviderIcons", which are canonicalised, checked to lie inside that folder, and decoded
 * whole. A picture's text is hashed into a key for a bounded, locked cache, and decoded and shrunk
 * only on a miss. formatOf sniffs file signatures for both decoders. A process-wide atomic flag
 * gates image() but not platformImage().
 */
#include "widget/QuotaBrandImageCatalog.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/Resources.h"
#include "platform/ui/Symbols.h"

namespace brinkvault {
namespace {

namespace fs = std::filesystem;
using platform::ui::Bitmap;

// The flag is atomic because updatePreference and the renders that read it may run on different
// threads.
std::atomic<bool>& mappedImagesFlag() {
    static std::atomic<bool> flag{true};
    return flag;
}

// The allowed characters exclude "/" and "\", so a name can only ever name a file directly inside
// the icon folder. For example, "claude.v2" passes, while ".hidden" and "a/b" fail.
bool isAcceptableImageName(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    const auto isAlphanumeric = [](char character) {
        return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
               (character >= '0' && character <= '9');
    };
    if (!isAlphanumeric(name.front())) return false;
    for (const char character : name) {
        if (!isAlphanumeric(character) && character != '.' && character != '_' && character != '-') return false;
    }
    return true;
}

// True when `path` (already canonical) lies below `folder` (canonical).
bool isInside(const fs::path& path, const fs::path& folder) {
    // Paths are compared component by component, not as strings, so "/r/ProviderIconsX/a.png" is
    // not inside "/r/ProviderIcons".
    auto folderPart = folder.begin();
    auto pathPart = path.begin();
    for (; folderPart != folder.end(); ++folderPart, ++pathPart) {
        if (pathPart == path.end() || *pathPart != *folderPart) return false;
    }
    // The folder itself, with no further component, does not count as inside.
    return pathPart != path.end();
}

// The file's pixels, when it is a regular file inside the icon folder, within the size
// cap, and decodes.
std::shared_ptr<const Bitmap> bitmapFromIconFile(const fs::path& candidate, const fs::path& iconFolder) {
    std::error_code error;
    // canonical resolves symbolic links, so a link that points outside the folder fails the
    // containment test.
    const fs::path resolved = fs::canonical(candidate, error);
    if (error || !isInside(resolved, iconFolder)) return nullptr;
    // Only regular files: a FIFO or a device would block or never end.
    if (!fs::is_regular_file(fs::status(resolved, error)) || error) return nullptr;
    // readFile's failures, including a file over the size cap, end as no image.
    try {
        return decodedImage(platform::FileSystem::readFile(resolved, QuotaBrandImageCatalog::maximumBrandImageFileBytes));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// ---- the picture cache ----------------------------------------------------------------

// Keyed by the SHA-256 of the whole text: two pictures often share a long prefix (JPEG
// headers do), so a prefix key would show one user's picture for another. The platform
// cache it stands in for drops entries under memory pressure; here the oldest go past
// a fixed count, which keeps the process's memory bounded the same way.
class CustomIconImageCache {
public:
    static constexpr std::size_t capacity = 64;

    // A hit does not refresh an entry's age, so eviction follows first storage, not recent use.
    std::shared_ptr<const Bitmap> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto found = images_.find(key);
        return found == images_.end() ? nullptr : found->second;
    }

    void store(const std::string& key, std::shared_ptr<const Bitmap> image) {
        std::lock_guard lock(mutex_);
        // insert_or_assign reports a new key only once, so replacing an existing image leaves
        // `order_` holding exactly one entry per key.
        if (images_.insert_or_assign(key, std::move(image)).second) order_.push_back(key);
        // Storing a 65th distinct key evicts the earliest stored one.
        while (order_.size() > capacity) {
            images_.erase(order_.front());
            order_.pop_front();
        }
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Bitmap>> images_;
    std::deque<std::string> order_;
};

CustomIconImageCache& customIconImageCache() {
    static CustomIconImageCache cache;
    return cache;
}

enum class ImageFormat { png, jpeg, webp, unknown };

// The length checks come before each comparison, so short data is never read past its end. The
// checks cover the PNG signature, the JPEG start-of-image marker, and the RIFF container carrying
// "WEBP" at offset 8.
ImageFormat formatOf(const platform::Data& data) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() >= 8 && std::memcmp(data.data(), png, 8) == 0) return ImageFormat::png;
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::jpeg;
    if (data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "WEBP", 4) == 0) {
        return ImageFormat::webp;
    }
    return ImageFormat::unknown;
}

} // namespace

platform::ui::Image QuotaBrandImage::image() const {
    // An asset name takes precedence over any bitmap.
    if (assetName) return platform::ui::Image::named(*assetName);
    return platform::ui::Image::bitmap(bitmap);
}

namespace QuotaBrandImageCatalog {

bool preferMappedImageIcons() { return mappedImagesFlag().load(); }

void updatePreference(bool preferMappedImageIcons) { mappedImagesFlag().store(preferMappedImageIcons); }

std::optional<platform::ui::Image> image(std::string_view name) {
    if (!preferMappedImageIcons()) return std::nullopt;
    const std::optional<QuotaBrandImage> found = platformImage(name);
    if (!found) return std::nullopt;
    return found->image();
}

std::optional<QuotaBrandImage> platformImage(std::string_view name) {
    if (!isAcceptableImageName(name)) return std::nullopt;
    // A built-in asset settles the lookup before any file is touched.
    if (platform::ui::hasAsset(name)) return QuotaBrandImage{std::string(name), nullptr};

    std::error_code error;
    // The folder must be canonical because isInside compares canonical paths. A missing folder
    // ends the lookup.
    const fs::path iconFolder = fs::canonical(platform::resourcesDirectory() / "ProviderIcons", error);
    if (error) return std::nullopt;
    // The extensions are tried in this order. A file that exists but fails to decode lets the next
    // extension be tried.
    for (const char* extension : {"png", "webp", "jpg", "jpeg"}) {
        const fs::path candidate = iconFolder / (std::string(name) + "." + extension);
        if (!fs::exists(candidate, error)) continue;
        if (auto bitmap = bitmapFromIconFile(candidate, iconFolder)) return QuotaBrandImage{std::nullopt, std::move(bitmap)};
    }
    return std::nullopt;
}

} // namespace QuotaBrandImageCatalog

std::shared_ptr<const Bitmap> customIconImage(std::string_view base64) {
    // The size check runs before hashing, so oversized text costs nothing more.
    if (base64.empty() || base64.size() > maximumCustomIconTextBytes) return nullptr;
    // The key hashes the text, not the decoded bytes, so the same picture encoded with different
    // line breaks is cached twice.
    const std::string key = platform::sha256Hex(base64);
    if (auto cached = customIconImageCache().find(key)) return cached;

    // Unknown characters such as line breaks are skipped instead of failing the decode.
    const std::optional<platform::Data> bytes = platform::base64Decode(base64, platform::Base64Decoding::ignoreUnknownCharacters);
    if (!bytes || bytes->empty() || bytes->size() > maximumCustomIconDataBytes) return nullptr;
    auto thumbnail = thumbnailImage(*bytes, customIconMaxPixelSize);
    // Failures are not remembered: the next render tries again.
    if (thumbnail) customIconImageCache().store(key, thumbnail);
    return thumbnail;
}

std::shared_ptr<const Bitmap> thumbnailImage(const platform::Data& data, int maxPixelSize) {
    // A limit below 1 pixel can produce no image.
    if (maxPixelSize < 1) return nullptr;
    std::shared_ptr<const Bitmap> decoded;
    switch (formatOf(data)) {
    // PNG is decoded at full size and shrunk afterwards, while the JPEG and WebP decoders receive
    // the limit directly.
    case ImageFormat::png: decoded = Bitmap::decodePNG(data); break;
    case ImageFormat::jpeg: decoded = Bitmap::decodeJPEG(data, maxPixelSize); break;
    case ImageFormat::webp: decoded = Bitmap::decodeWebP(data, maxPixelSize); break;
    case ImageFormat::unknown: return nullptr;
    }
    return decoded ? decoded->thumbnail(maxPixelSize) : nullptr;
}

std::shared_ptr<const Bitmap> decodedImage(const platform::Data& data) {
    switch (formatOf(data)) {
    case ImageFormat::png: return Bitmap::decodePNG(data);
    case ImageFormat::jpeg: return Bitmap::decodeJPEG(data);
    case ImageFormat::webp: return Bitmap::decodeWebP(data);
    case ImageFormat::unknown: return nullptr;
    }
    // This point is reached only for a value outside the enumeration.
    return nullptr;
}

} // namespace brinkvault
