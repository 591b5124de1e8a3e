/*
 * Answers lookups from a map built once from the given records, keyed by owner, zone and record
 * name, and returns a copy of the stored record.
 */
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider.h"

namespace brinkvault {

QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider::QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider(
    const std::vector<platform::cloudkit::Record>& records) {
    // If two records share owner, zone and name, the later one in the list is kept.
    for (const auto& record : records) recordsByKey_.insert_or_assign(recordKey(record.recordID()), record);
}

std::optional<platform::cloudkit::Record> QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider::record(
    const platform::cloudkit::RecordID& recordID) const {
    const auto found = recordsByKey_.find(recordKey(recordID));
    // An unknown key yields no record.
    if (found == recordsByKey_.end()) return std::nullopt;
    return found->second;
}

std::string QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider::recordKey(const platform::cloudkit::RecordID& recordID) {
    // For example, owner "o", zone "z" and record "r" give the key "o|z|r".
    return recordID.zoneID.ownerName + "|" + recordID.zoneID.zoneName + "|" + recordID.recordName;
}

} // namespace brinkvault
