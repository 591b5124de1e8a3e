#pragma once
// One AI provider as the metadata catalog knows it: its canonical identifier, the
// names it is found under, and facts for display. A plain value.
// Brand-asset names, domains and addresses are data to show or to key on: nothing
// opens them as paths or fetches them, since downloaded catalogs carry them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaProviderMetadata {
    std::string id;
    std::string displayName;
    std::vector<std::string> aliases;
    std::string category;
    std::optional<std::string> brandAssetName;
    std::optional<std::string> iconDomain;
    std::vector<std::string> domains;
    std::vector<std::string> homepages;
    std::optional<std::string> metadataSourceURL;
    std::optional<std::string> notes;

    bool operator==(const QuotaProviderMetadata&) const = default;

    // All six required keys must be present with the right types (lists may be
    // empty); the four optional ones may be missing or null.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaProviderMetadata decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaProviderMetadata> {
    std::size_t operator()(const brinkvault::QuotaProviderMetadata& metadata) const noexcept;
};
