#include "preferences/QuotaMetadataRefreshSettings.h"

#include <algorithm>
#include <functional>

#include "platform/Text.h"

namespace brinkvault {

QuotaMetadataRefreshSettings::QuotaMetadataRefreshSettings(bool isEnabled, std::string providerCatalogURL,
                                                           std::string modelCatalogURL,
                                                           std::int64_t refreshIntervalHours)
    : isEnabled(isEnabled),
      providerCatalogURL(std::move(providerCatalogURL)),
      modelCatalogURL(std::move(modelCatalogURL)),
      refreshIntervalHours(std::max<std::int64_t>(refreshIntervalHours, 1)) {}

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

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaMetadataRefreshSettings>::operator()(
    const brinkvault::QuotaMetadataRefreshSettings& settings) const noexcept {
    std::size_t seed = std::hash<bool>{}(settings.isEnabled);
    for (const std::size_t value : {std::hash<std::string>{}(settings.providerCatalogURL),
                                    std::hash<std::string>{}(settings.modelCatalogURL),
                                    std::hash<std::int64_t>{}(settings.refreshIntervalHours)}) {
        seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    }
    return seed;
}
