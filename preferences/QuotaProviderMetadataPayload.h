#pragma once
// The provider catalog document: a version and the providers in file order (later
// entries win when two claim one lookup key). `version` and `generatedAt` are carried
// as read and never interpreted.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSON.h"
#include "preferences/QuotaProviderMetadata.h"

namespace brinkvault {

struct QuotaProviderMetadataPayload {
    std::int64_t version = 0;
    std::optional<std::string> generatedAt;
    std::vector<QuotaProviderMetadata> providers;

    bool operator==(const QuotaProviderMetadataPayload&) const = default;

    // Read as a whole or not at all: one bad entry fails the document.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaProviderMetadataPayload decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
