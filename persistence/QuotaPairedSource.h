#pragma once
// One source this device follows by a pairing token: the token (a bearer secret, never
// logged), the source's names and labels, its latest registered snapshot, whether it is
// followed, and when it was added. A plain value identified by its token.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaPairedSource {
    std::string pairingToken;
    std::string sourceName = "Shared Mac";
    std::optional<std::string> sourceID;
    std::optional<std::string> hostName;
    std::optional<std::string> platformLabel;
    std::optional<platform::Date> lastSnapshotAt;
    std::optional<std::int64_t> lastProviderCount;
    bool isEnabled = true;
    platform::Date addedAt;
    std::optional<platform::Date> lastCatalogSyncedAt;

    const std::string& id() const { return pairingToken; }

    // sourceName trimmed when not blank; else hostName as stored; else "Shared Mac".
    std::string displayName() const;

    bool operator==(const QuotaPairedSource&) const = default;

    // Absent optionals are left out. Decoding requires "pairingToken"; a missing
    // "sourceName" is "Shared Mac", "isEnabled" true, and "addedAt" the time of decoding.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaPairedSource decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
