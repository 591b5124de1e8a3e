#pragma once
// Names the records of a LAN source's manifest that this client lacks, so it can ask for
// them: source records by source identifier, session records by source and session.
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "sync/lan/QuotaLANSyncRecordReference.h"

namespace brinkvault::QuotaLANSyncRecordRepair {

// One session of one source; both texts compared exactly.
struct SessionKey {
    std::string sourceID;
    std::string sessionID;

    bool operator==(const SessionKey&) const = default;
};

struct SessionKeyHash {
    std::size_t operator()(const SessionKey& key) const;
};

using SessionKeys = std::unordered_set<SessionKey, SessionKeyHash>;

// The record names of the missing references, unchanged, in order, duplicates kept.
// "BVSourceDevice" and "BVSnapshotHot" are missing when their trimmed source identifier
// is not blank and not known; "BVSessionDescriptor" and "BVTranscriptBundle" when both
// trimmed identifiers are not blank and their key is not in the matching set; any other
// type (notify events included, and other spellings) never. Set members are compared as
// they stand.
std::vector<std::string> missingRecordNames(const std::vector<QuotaLANSyncRecordReference>& references,
                                            const std::unordered_set<std::string>& knownSourceIDs,
                                            const SessionKeys& knownDescriptors, const SessionKeys& knownTranscripts);

} // namespace brinkvault::QuotaLANSyncRecordRepair
