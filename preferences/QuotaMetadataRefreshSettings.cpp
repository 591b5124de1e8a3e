/*
 * Holds the remote-refresh choices for the provider and model catalogs: construction, trimming of
 * the two addresses, JSON coding and a hash over all four fields. The constructor clamps the
 * interval to at least one hour. decode starts from the private default constructor and assigns
 * each stored field directly, so it keeps whatever values the document had.
 */
#include "preferences/QuotaMetadataRefreshSettings.h"

#include <algorithm>
#include <utility>

#include "platform/Text.h"

namespace brinkvault {

// Clamping examples: an interval of 0 or -5 becomes 1, and 24 stays 24.
QuotaMetadataRefreshSettings::QuotaMetadataRefreshSettings(bool isEnabled, std::string providerCatalogURL,
                                                           std::string modelCatalogURL,
                                                           std::int64_t refreshIntervalHours)
    : isEnabled(isEnabled),
      providerCatalogURL(std::move(providerCatalogURL)),
      modelCatalogURL(std::move(modelCatalogURL)),
      refreshIntervalHours(std::max<std::int64_t>(refreshIntervalHours, 1)) {}

const QuotaMetadataRefreshSettings& QuotaMetadataRefreshSettings::defaultValue() {
    // A function-local static, built on the first call and then shared by every caller.
    static const QuotaMetadataRefreshSettings settings(false, "", "", 24);
    return settings;
}

std::string QuotaMetadataRefreshSettings::normalizedProviderCatalogURL() const {
    return platform::trimmed(providerCatalogURL);
}

std::string QuotaMetadataRefreshSettings::normalizedModelCatalogURL() const {
    return platform::trimmed(modelCatalogURL);
}

bool QuotaMetadataRefreshSettings::hasRemoteCatalogURLs() const {
    return !normalizedProviderCatalogURL().empty() && !normalizedModelCatalogURL().empty();
}

void QuotaMetadataRefreshSettings::encode(platform::JSONEncodingContainer& container) const {
    container.encode("isEnabled", isEnabled);
    container.encode("providerCatalogURL", providerCatalogURL);
    container.encode("modelCatalogURL", modelCatalogURL);
    container.encode("refreshIntervalHours", refreshIntervalHours);
}

QuotaMetadataRefreshSettings QuotaMetadataRefreshSettings::decode(const platform::JSONDecodingContainer& container) {
    QuotaMetadataRefreshSettings settings;
    settings.isEnabled = container.decode<bool>("isEnabled");
    settings.providerCatalogURL = container.decode<std::string>("providerCatalogURL");
    settings.modelCatalogURL = container.decode<std::string>("modelCatalogURL");
    settings.refreshIntervalHours = container.decode<std::int64_t>("refreshIntervalHours");
    return settings;
}

// Hashes the same four fields that the defaulted == compares, so equal settings hash alike. The
// addresses are hashed untrimmed, just as == compares them untrimmed. Each field is folded into
// the seed in a fixed order, so swapping the two addresses changes the result.
std::size_t hashValue(const QuotaMetadataRefreshSettings& settings) {
    std::size_t seed = std::hash<bool>{}(settings.isEnabled);
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::string>{}(settings.providerCatalogURL));
    combine(std::hash<std::string>{}(settings.modelCatalogURL));
    combine(std::hash<std::int64_t>{}(settings.refreshIntervalHours));
    return seed;
}

} // namespace brinkvault
