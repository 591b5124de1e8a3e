#pragma once
// One quota snapshot as this device received it from one source, with the source's
// identity as known on arrival, the channel it came over and when it was stored.
// A plain value. It also fixes how a list of records is collapsed for display when
// one source arrives more than once: records with equal displayDeduplicationKey are
// duplicates, and shouldReplaceDisplayDuplicate picks the one shown.

#include <optional>
#include <string>

#include "core/QuotaSnapshot.h"
#include "core/QuotaSourceSyncChannel.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSourceSnapshotRecord {
    std::string id; // the source snapshot database keeps at most one record per id
    std::optional<std::string> sourceID;
    std::string sourceName;
    std::optional<std::string> hostName;
    std::optional<std::string> platformLabel; // such as "macOS"
    std::optional<std::string> pairingToken;
    QuotaSourceSyncChannel channel;
    QuotaSnapshot snapshot;
    platform::Date receivedAt; // when stored, or after a merge the later of two receipts

    QuotaSourceSnapshotRecord(std::string id, std::optional<std::string> sourceID, std::string sourceName,
                              std::optional<std::string> hostName, std::optional<std::string> platformLabel,
                              std::optional<std::string> pairingToken, QuotaSourceSyncChannel channel,
                              QuotaSnapshot snapshot, platform::Date receivedAt);

    // A pairing token is present (even empty) or the channel is pairing.
    bool isPairingSource() const;

    // Macs publishing through the key-value store are told apart by host name, then by
    // display name; every other record by its source identity, then its pairing token,
    // then its own id. Parts are trimmed and lower-cased: "kvs-host:…", "kvs-source:…",
    // "source:…", "pairing:…" or "record:…".
    std::string displayDeduplicationKey() const;

    // Whether this record should be shown in place of `other` (same key): the newer
    // snapshot wins; with equal generatedAt the later or equal receivedAt wins, so two
    // records equal in both each replace the other.
    bool shouldReplaceDisplayDuplicate(const QuotaSourceSnapshotRecord& other) const;

    // The identity same-account sync files the record under: sourceID, else the
    // snapshot source's sourceID, else id; trimmed, or id as stored when that is blank.
    std::string sameAccountSyncSourceID() const;

    // The four optional keys are written only when present; a null reads as absent.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSourceSnapshotRecord decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
