#pragma once
// What a LAN source remembers of the last manifest it recorded for one pairing token, and
// the document of the progress file. Plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncManifest.h"

namespace brinkvault {

struct QuotaLANSyncProgressRecord {
    std::string pairingToken;
    std::optional<std::string> sourceID;
    std::optional<std::string> sourceName;
    // As the manifest had it, untrimmed.
    std::string latestCursor;
    platform::Date manifestGeneratedAt;
    std::optional<platform::Date> snapshotGeneratedAt;
    std::optional<platform::Date> catalogUpdatedAt;
    std::vector<std::string> recordTypes;
    std::string buildSummary;
    platform::Date updatedAt;

    // The manifest's fields, its build's version summary, the token unchanged.
    static QuotaLANSyncProgressRecord fromManifest(std::string pairingToken, const QuotaLANSyncManifest& manifest,
                                                   platform::Date updatedAt);

    const std::string& id() const { return pairingToken; }
    // The last 10 characters of the latest cursor.
    std::string cursorSuffix() const;

    bool operator==(const QuotaLANSyncProgressRecord&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncProgressRecord decode(const platform::JSONDecodingContainer& container);
};

struct QuotaLANSyncProgressList {
    std::int64_t version = 1;
    std::vector<QuotaLANSyncProgressRecord> records;

    static QuotaLANSyncProgressList empty() { return {}; }

    // The first record stored under the trimmed token (stored tokens are not trimmed).
    std::optional<QuotaLANSyncProgressRecord> record(std::string_view pairingToken) const;

    bool operator==(const QuotaLANSyncProgressList&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncProgressList decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
