#pragma once
// The device that produced a snapshot. A plain value; stored as given, never trimmed.

#include <string>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSnapshotSource {
    std::string sourceID;
    std::string sourceName;
    std::string hostName;
    std::string platformLabel;

    // All four keys are required when the object is present.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSnapshotSource decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
