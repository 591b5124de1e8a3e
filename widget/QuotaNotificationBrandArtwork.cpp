#include "widget/QuotaNotificationBrandArtwork.h"

#include <system_error>

#include "platform/FileSystem.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/ui/Renderer.h"
#include "widget/QuotaBrandCatalog.h"

namespace brinkvault::QuotaNotificationBrandArtwork {
namespace {

namespace fs = std::filesystem;

constexpr double badgeSize = 160;
constexpr double renderScale = 3;

platform::Data renderBadge(const QuotaNotificationIdentityBadge& badge) {
    // A notification picture is drawn in full colour and the light appearance.
    return platform::ui::renderPNG(badge.body(), {badgeSize, badgeSize}, platform::ui::Environment{}, renderScale);
}

} // namespace

std::optional<platform::Data> imageData(std::string_view providerID, std::string_view displayName,
                                        QuotaNotificationIdentityBadgeMode mode, const QuotaSyncConfiguration&) {
    QuotaBrandStyle style = QuotaBrandCatalog::providerStyle(providerID, displayName);
    std::string monogram = style.monogram;
    const QuotaNotificationIdentityBadge badge(std::move(style), std::move(monogram), mode, badgeSize, 44, 0.36, 0.08);
    platform::Data png;
    try {
        png = platform::MainQueue::sync([&badge] { return renderBadge(badge); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (png.empty()) return std::nullopt;
    return png;
}

std::optional<fs::path> attachmentFileURL(std::string_view providerID, std::string_view displayName,
                                          bool showsStackedBranding, const QuotaSyncConfiguration& configuration) {
    const auto mode =
        showsStackedBranding ? QuotaNotificationIdentityBadgeMode::stacked : QuotaNotificationIdentityBadgeMode::primaryOnly;
    const std::optional<platform::Data> png = imageData(providerID, displayName, mode, configuration);
    if (!png) return std::nullopt;

    try {
        const std::optional<fs::path> container = platform::FileSystem::appGroupContainer(configuration.appGroupID);
        const fs::path folder = (container ? *container : platform::FileSystem::temporaryDirectory()) / artworkFolderName;
        try {
            platform::FileSystem::createDirectory(folder, true);
        } catch (const std::exception&) {
            // Not reported: the write below fails and says so by returning nothing.
        }
        // Another program could have left a link here; the picture is never written
        // through one.
        std::error_code error;
        if (fs::symlink_status(folder, error).type() != fs::file_type::directory) return std::nullopt;
        const fs::path file = folder / (artworkFileStem(providerID) + (showsStackedBranding ? "-stacked.png" : "-primary.png"));
        platform::FileSystem::writeAtomically(file, *png);
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string artworkFileStem(std::string_view providerID) {
    const std::string lowered = platform::lowercased(providerID);
    std::string stem;
    bool inRun = false;
    // Byte-wise is exact here: every byte of a non-ASCII character is outside the set,
    // so a run of such characters becomes one "-" just as it would per character.
    for (const char character : lowered) {
        const bool kept = (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') || character == '-';
        if (kept) {
            stem.push_back(character);
            inRun = false;
        } else if (!inRun) {
            stem.push_back('-');
            inRun = true;
        }
    }
    const std::size_t first = stem.find_first_not_of('-');
    if (first == std::string::npos) return "brinkvault";
    return stem.substr(first, stem.find_last_not_of('-') - first + 1);
}

} // namespace brinkvault::QuotaNotificationBrandArtwork
