#pragma once
// Whether and how often the provider and model catalogs are refreshed from remote
// addresses. A plain value; the addresses are texts as the user typed them, never
// parsed here. (Only this record of the preferences is here so far; the preferences
// document carries it as `metadataRefresh`.)

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaMetadataRefreshSettings {
    bool isEnabled = false;
    std::string providerCatalogURL;
    std::string modelCatalogURL;
    std::int64_t refreshIntervalHours = 24;

    QuotaMetadataRefreshSettings() = default;
    // Raises an interval below 1 to 1; the addresses are stored untrimmed.
    QuotaMetadataRefreshSettings(bool isEnabled, std::string providerCatalogURL, std::string modelCatalogURL,
                                 std::int64_t refreshIntervalHours);

    // Disabled, both addresses empty, every 24 hours. (`default` is a C++ keyword.)
    static QuotaMetadataRefreshSettings defaultSettings() { return {}; }

    // The stored addresses trimmed of white space and line breaks.
    std::string normalizedProviderCatalogURL() const;
    std::string normalizedModelCatalogURL() const;
    // Both trimmed addresses are non-empty; `isEnabled` plays no part.
    bool hasRemoteCatalogURLs() const;

    bool operator==(const QuotaMetadataRefreshSettings&) const = default;

    // All four keys are required and always written; decoding keeps the values as
    // stored (no trimming, no raising of the interval).
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaMetadataRefreshSettings decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaMetadataRefreshSettings> {
    std::size_t operator()(const brinkvault::QuotaMetadataRefreshSettings& settings) const noexcept;
};
