#pragma once
// The acknowledgement a LAN client sends once it has applied a change envelope, and the
// source's answer. Plain values; constructors validate, trim and default nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncChangeMode.h"

namespace brinkvault {

struct QuotaLANSyncAckRequest {
    // The current request format.
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    // The cursor the client reached.
    std::string cursor;
    std::optional<std::string> sourceID;
    std::optional<std::string> clientID;
    std::optional<std::string> clientName;
    std::optional<std::string> clientBuildSummary;
    // The mode of the acknowledged envelope.
    QuotaLANSyncChangeMode mode = QuotaLANSyncChangeMode::upToDate;
    bool payloadApplied = false;
    platform::Date appliedAt;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncAckRequest decode(const platform::JSONDecodingContainer& container);
};

struct QuotaLANSyncAckResponse {
    std::int64_t code = 0;
    std::string message;
    std::string cursor;
    platform::Date acceptedAt;

    bool operator==(const QuotaLANSyncAckResponse&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncAckResponse decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
