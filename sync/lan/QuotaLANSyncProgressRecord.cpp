/*
 * Builds progress records from a LAN manifest, serializes them and finds them by token.
 * `fromManifest` copies the manifest's fields and adds its build's version summary. `encode` and
 * `decode` map each field to a same-named key, with the manifest's generation time stored as
 * `manifestGeneratedAt`. The list looks records up by a trimmed token.
 */
#include "sync/lan/QuotaLANSyncProgressRecord.h"

#include <algorithm>

#include "platform/Text.h"

namespace brinkvault {

QuotaLANSyncProgressRecord QuotaLANSyncProgressRecord::fromManifest(std::string pairingToken,
                                                                    const QuotaLANSyncManifest& manifest,
                                                                    platform::Date updatedAt) {
    // Aggregate initialization follows the struct's member order: token, source ID, source name,
    // cursor, generation time, snapshot time, catalog time, record types, build summary, then
    // `updatedAt`. If that order changes, neighbouring members of the same type would swap without
    // any compile error, for example the source ID and source name.
    return {std::move(pairingToken),
            manifest.sourceID,
            manifest.sourceName,
            manifest.latestCursor,
            manifest.generatedAt,
            manifest.snapshotGeneratedAt,
            manifest.catalogUpdatedAt,
            manifest.recordTypes,
            manifest.buildInfo.versionSummary(),
            updatedAt};
}

std::string QuotaLANSyncProgressRecord::cursorSuffix() const {
    // Cuts by grapheme through the platform text helper, with a count of 10.
    return platform::graphemeSuffix(latestCursor, 10);
}

// The token, cursor, generation time, record types, build summary and `updatedAt` are always
// written. The source ID, source name and the snapshot and catalog dates are written only when
// set.
void QuotaLANSyncProgressRecord::encode(platform::JSONEncodingContainer& container) const {
    container.encode("pairingToken", pairingToken);
    container.encodeIfPresent("sourceID", sourceID);
    container.encodeIfPresent("sourceName", sourceName);
    container.encode("latestCursor", latestCursor);
    container.encode("manifestGeneratedAt", manifestGeneratedAt);
    container.encodeIfPresent("snapshotGeneratedAt", snapshotGeneratedAt);
    container.encodeIfPresent("catalogUpdatedAt", catalogUpdatedAt);
    container.encode("recordTypes", recordTypes);
    container.encode("buildSummary", buildSummary);
    container.encode("updatedAt", updatedAt);
}

QuotaLANSyncProgressRecord QuotaLANSyncProgressRecord::decode(const platform::JSONDecodingContainer& container) {
    // The positions must match the member order, exactly as in `fromManifest`.
    return {container.decode<std::string>("pairingToken"),
            container.decodeIfPresent<std::string>("sourceID"),
            container.decodeIfPresent<std::string>("sourceName"),
            container.decode<std::string>("latestCursor"),
            container.decode<platform::Date>("manifestGeneratedAt"),
            container.decodeIfPresent<platform::Date>("snapshotGeneratedAt"),
            container.decodeIfPresent<platform::Date>("catalogUpdatedAt"),
            container.decode<std::vector<std::string>>("recordTypes"),
            container.decode<std::string>("buildSummary"),
            container.decode<platform::Date>("updatedAt")};
}

std::optional<QuotaLANSyncProgressRecord> QuotaLANSyncProgressList::record(std::string_view pairingToken) const {
    // Only the argument is trimmed. A record saved under " abc" can never be found: the argument "
    // abc" trims to "abc", and "abc" does not equal " abc".
    const auto token = platform::trimmed(pairingToken);
    const auto found = std::find_if(records.begin(), records.end(), [&](const QuotaLANSyncProgressRecord& entry) {
        return entry.pairingToken == token;
    });
    if (found == records.end()) return std::nullopt;
    // Returns a copy of the first match; edits to it do not reach the list.
    return *found;
}

void QuotaLANSyncProgressList::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("records", records);
}

// Both keys come from the file; the default version of 1 is not used here.
QuotaLANSyncProgressList QuotaLANSyncProgressList::decode(const platform::JSONDecodingContainer& container) {
    return {container.decode<std::int64_t>("version"),
            container.decode<std::vector<QuotaLANSyncProgressRecord>>("records")};
}

} // namespace brinkvault
