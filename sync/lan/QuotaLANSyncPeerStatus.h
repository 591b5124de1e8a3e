#pragma once
// A LAN client's record of the path to one paired source, and the document of the peer
// status file. Plain values; the record checks nothing (any combination is valid).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncPeerState.h"

namespace brinkvault {

struct QuotaLANSyncPeerStatus {
    std::string pairingToken;
    std::optional<std::string> sourceID;
    std::string displayName;
    std::optional<std::string> serviceName;
    std::string serviceType;
    std::optional<std::string> manualHost;
    std::optional<std::int64_t> manualPort;
    // The endpoint held before the current one (or the host named at a cloud fallback).
    std::optional<std::string> lastKnownHost;
    std::optional<std::int64_t> lastKnownPort;
    std::optional<std::string> currentHost;
    std::optional<std::int64_t> currentPort;
    std::optional<platform::Date> lastResolvedAt;
    std::optional<platform::Date> lastConnectedAt;
    std::optional<platform::Date> lastSyncAt;
    std::optional<platform::Date> lastCloudFallbackAt;
    std::int64_t cloudFallbackCount = 0;
    std::optional<std::int64_t> lastPayloadByteCount;
    std::optional<platform::Date> lastManifestAt;
    std::optional<std::int64_t> lastManifestSchemaVersion;
    std::optional<std::string> lastManifestCursor;
    std::vector<std::string> lastManifestRecordTypes;
    std::optional<platform::Date> lastErrorAt;
    std::optional<std::string> lastErrorMessage;
    std::optional<platform::Date> lastAckAttemptAt;
    std::optional<platform::Date> lastAckSucceededAt;
    std::optional<platform::Date> lastAckFailedAt;
    std::optional<std::string> lastAckCursor;
    std::optional<std::string> lastAckErrorMessage;
    // Failed acknowledgements since the last success.
    std::int64_t ackFailureCount = 0;
    QuotaLANSyncPeerState state = QuotaLANSyncPeerState::notConfigured;
    platform::Date updatedAt;

    // The record the store creates for a token it does not hold yet: "Shared Mac", the
    // default service type, counters 0, `notConfigured`.
    static QuotaLANSyncPeerStatus fresh(std::string pairingToken, platform::Date now);

    const std::string& id() const { return pairingToken; }

    bool operator==(const QuotaLANSyncPeerStatus&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncPeerStatus decode(const platform::JSONDecodingContainer& container);
};

struct QuotaLANSyncStatusList {
    std::int64_t version = 1;
    std::vector<QuotaLANSyncPeerStatus> peers;

    static QuotaLANSyncStatusList empty() { return {}; }

    // The first peer stored under exactly this token (the argument is not trimmed).
    std::optional<QuotaLANSyncPeerStatus> peer(std::string_view pairingToken) const;

    bool operator==(const QuotaLANSyncStatusList&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncStatusList decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
