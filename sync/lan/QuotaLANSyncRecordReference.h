#pragma once
// Names one record that a LAN source can deliver: its record name and type and the
// identifiers that locate it. A plain value; identity is the record name, equality all
// six fields.

#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaLANSyncRecordReference {
    std::string recordName;
    // A same-account record type name; not checked.
    std::string recordType;
    std::optional<std::string> sourceID;
    std::optional<std::string> sessionID;
    std::optional<std::string> envelopeID;
    std::optional<platform::Date> exportedAt;

    const std::string& id() const { return recordName; }

    bool operator==(const QuotaLANSyncRecordReference&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncRecordReference decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
