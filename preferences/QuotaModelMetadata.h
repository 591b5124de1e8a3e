#pragma once
// One model as the metadata catalog knows it: names, provider, family, brand facts
// and prices in US dollars per 1,000,000 tokens. A plain value.
// Each price may be absent on its own; absent means unknown, never zero.
// Brand-asset names and logo addresses are keys for display, never opened or fetched.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaModelMetadata {
    std::string id;
    std::string displayName;
    std::vector<std::string> aliases;
    std::string providerID;
    std::string family;
    std::optional<std::string> organizationName;
    std::optional<std::string> brandAssetName;
    std::optional<std::string> logoURL;
    std::optional<double> inputCostPerMillionUSD;
    std::optional<double> outputCostPerMillionUSD;
    std::optional<double> cacheReadCostPerMillionUSD;
    std::optional<double> cacheWriteCostPerMillionUSD;
    std::optional<std::string> pricingSourceURL;
    std::optional<std::string> brandingSourceURL;
    std::vector<std::string> sourceURLs;
    std::optional<std::string> notes;

    bool operator==(const QuotaModelMetadata&) const = default;

    // True when at least one of the four prices is present.
    bool hasAnyPrice() const {
        return inputCostPerMillionUSD || outputCostPerMillionUSD || cacheReadCostPerMillionUSD ||
               cacheWriteCostPerMillionUSD;
    }

    // "id", "displayName", "providerID" and "family" are required; missing or null
    // "aliases" and "sourceURLs" read as empty lists and are always written.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaModelMetadata decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaModelMetadata> {
    std::size_t operator()(const brinkvault::QuotaModelMetadata& metadata) const noexcept;
};
