#pragma once
// Whether and how often the provider and model catalogs are refreshed from remote
// addresses (document field "metadataRefresh"). A plain value; the addresses are
// texts, never parsed or checked here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaMetadataRefreshSettings {
    bool isEnabled = false;
    std::string providerCatalogURL; // stored untrimmed
    std::string modelCatalogURL;    // stored untrimmed
    // Only the constructor raises this to at least 1; decoding keeps a stored 0.
    std::int64_t refreshIntervalHours = 24;

    QuotaMetadataRefreshSettings(bool isEnabled, std::string providerCatalogURL, std::string modelCatalogURL,
                                 std::int64_t refreshIntervalHours);

    // Disabled, no addresses, every 24 hours.
    static const QuotaMetadataRefreshSettings& defaultValue();

    std::string normalizedProviderCatalogURL() const;
    std::string normalizedModelCatalogURL() const;
    // Both trimmed addresses are non-empty; isEnabled plays no part.
    bool hasRemoteCatalogURLs() const;

    bool operator==(const QuotaMetadataRefreshSettings&) const = default;

    // All four keys are required; stored values are taken untrimmed and unclamped.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaMetadataRefreshSettings decode(const platform::JSONDecodingContainer& container);

private:
    QuotaMetadataRefreshSettings() = default;
};

std::size_t hashValue(const QuotaMetadataRefreshSettings& settings);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaMetadataRefreshSettings> {
    std::size_t operator()(const brinkvault::QuotaMetadataRefreshSettings& settings) const noexcept {
        return brinkvault::hashValue(settings);
    }
};
