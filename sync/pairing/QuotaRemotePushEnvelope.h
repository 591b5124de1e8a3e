#pragma once
// One remote push: an event with the quota snapshot it is about and the user's
// preferences document. A plain value; lists are kept exactly as given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "preferences/QuotaUserPreferences.h"
#include "sync/pairing/QuotaRemotePushEventKind.h"

namespace brinkvault {

struct QuotaRemotePushEnvelope {
    std::string eventID;
    QuotaRemotePushEventKind eventKind;
    platform::Date createdAt;
    std::optional<std::string> sourceID;
    QuotaSnapshot snapshot;
    QuotaUserPreferences preferences;
    std::vector<std::int64_t> thresholdEvents;

    QuotaRemotePushEnvelope(std::string eventID, QuotaRemotePushEventKind eventKind, platform::Date createdAt,
                            std::optional<std::string> sourceID, QuotaSnapshot snapshot,
                            QuotaUserPreferences preferences, std::vector<std::int64_t> thresholdEvents);

    // "sourceID" is left out when absent and reads as absent when missing or null; every
    // other key is required. "thresholdEvents" holds integers only: a fraction fails.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaRemotePushEnvelope decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
