#pragma once
// The model catalog document: a version and the models in file order (later entries
// win when two claim one lookup key). `version` and `generatedAt` are carried as read
// and never interpreted.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSON.h"
#include "preferences/QuotaModelMetadata.h"

namespace brinkvault {

struct QuotaModelMetadataPayload {
    std::int64_t version = 0;
    std::optional<std::string> generatedAt;
    std::vector<QuotaModelMetadata> models;

    bool operator==(const QuotaModelMetadataPayload&) const = default;

    // Read as a whole or not at all: one bad entry fails the document.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaModelMetadataPayload decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
