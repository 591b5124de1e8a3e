#pragma once
// Renders the notification badge of a provider to PNG (160 points at 3×, 480 × 480
// pixels) and writes it where a notification request can attach it. Rendering runs on
// the main queue: called elsewhere, the caller waits until the main thread pumps, so it
// must not hold anything the main thread waits for. Writing runs on the caller's thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Data.h"
#include "widget/QuotaNotificationIdentityBadge.h"

namespace brinkvault::QuotaNotificationBrandArtwork {

// The badge as PNG bytes, or none when rendering fails. The configuration is not read.
std::optional<platform::Data> imageData(std::string_view providerID, std::string_view displayName,
                                        QuotaNotificationIdentityBadgeMode mode,
                                        const QuotaSyncConfiguration& configuration);

// Writes the stacked or primary-only badge to
// "notification-brand-artwork/<stem>-stacked.png" (or "-primary.png") in the app-group
// container, or in the private temporary folder without one, replacing the file
// atomically; none when rendering or writing fails.
std::optional<std::filesystem::path> attachmentFileURL(std::string_view providerID, std::string_view displayName,
                                                       bool showsStackedBranding,
                                                       const QuotaSyncConfiguration& configuration);

// The file stem of a provider identifier: lower-cased, each run of characters other
// than a–z, 0–9 and "-" made one "-", "-" trimmed from both ends; "brinkvault" when
// nothing is left.
std::string artworkFileStem(std::string_view providerID);

inline constexpr const char* artworkFolderName = "notification-brand-artwork";

} // namespace brinkvault::QuotaNotificationBrandArtwork
