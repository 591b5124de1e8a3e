/*
 * Picks out the manifest references whose records this client lacks. It compares each reference's
 * trimmed identifiers with the known source identifiers or with the known source and session pairs
 * of one set. The anonymous helpers turn an absent identifier into an empty text, so an absent,
 * empty or all-space identifier never makes a reference missing. SessionKeyHash lets those pairs
 * live in an unordered set.
 */
#include "sync/lan/QuotaLANSyncRecordRepair.h"

#include <functional>
#include <optional>

#include "platform/Text.h"

namespace brinkvault::QuotaLANSyncRecordRepair {
namespace lan_sync_record_repair {
namespace {

std::string trimmedIdentifier(const std::optional<std::string>& identifier) {
    return identifier ? platform::trimmed(*identifier) : std::string();
}

bool isSessionMissing(const QuotaLANSyncRecordReference& reference, const SessionKeys& known) {
    // Only the reference side is trimmed; a known key stored with surrounding spaces never
    // matches, and the reference then counts as missing.
    SessionKey key{trimmedIdentifier(reference.sourceID), trimmedIdentifier(reference.sessionID)};
    return !key.sourceID.empty() && !key.sessionID.empty() && !known.contains(key);
}

} // namespace
} // namespace lan_sync_record_repair

std::size_t SessionKeyHash::operator()(const SessionKey& key) const {
    const std::size_t source = std::hash<std::string>{}(key.sourceID);
    // The session hash is mixed with shifted copies of the source hash, so swapping source and
    // session usually gives a different value.
    return source ^ (std::hash<std::string>{}(key.sessionID) + 0x9e3779b97f4a7c15ull + (source << 6) + (source >> 2));
}

std::vector<std::string> missingRecordNames(const std::vector<QuotaLANSyncRecordReference>& references,
                                            const std::unordered_set<std::string>& knownSourceIDs,
                                            const SessionKeys& knownDescriptors, const SessionKeys& knownTranscripts) {
    std::vector<std::string> missing;
    for (const auto& reference : references) {
        bool isMissing = false;
        if (reference.recordType == "BVSourceDevice" || reference.recordType == "BVSnapshotHot") {
            const auto sourceID = lan_sync_record_repair::trimmedIdentifier(reference.sourceID);
            // Example: sourceID " dev-1 " is trimmed to "dev-1" and is missing only if "dev-1" is
            // not in knownSourceIDs.
            isMissing = !sourceID.empty() && !knownSourceIDs.contains(sourceID);
        } else if (reference.recordType == "BVSessionDescriptor") {
            isMissing = lan_sync_record_repair::isSessionMissing(reference, knownDescriptors);
        } else if (reference.recordType == "BVTranscriptBundle") {
            isMissing = lan_sync_record_repair::isSessionMissing(reference, knownTranscripts);
        }
        // Duplicate references each add their name, so one record can be listed twice.
        if (isMissing) missing.push_back(reference.recordName);
    }
    return missing;
}

} // namespace brinkvault::QuotaLANSyncRecordRepair
