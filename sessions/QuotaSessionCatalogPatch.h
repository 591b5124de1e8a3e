#pragma once
// A change to a session catalog: descriptors to add or replace and identifiers of
// descriptors to remove, stored as given. A value without equality.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionDescriptor.h"

namespace brinkvault {

struct QuotaSessionCatalogPatch {
    std::uint64_t patchVersion = 0;
    std::vector<QuotaSessionDescriptor> upsertedDescriptors;
    std::vector<std::string> removedDescriptorIDs;
    platform::Date patchedAt;

    // True when there is nothing to upsert and nothing to remove, whatever the version.
    bool isEmpty() const { return upsertedDescriptors.empty() && removedDescriptorIDs.empty(); }

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionCatalogPatch decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
