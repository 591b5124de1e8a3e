#pragma once
// What one fetch of the sync zone's changes hands to the change import: the new or
// changed records in delivery order, the removed ones, and the zone's change token after
// the fetch (archived; absent when the fetch produced none). A plain value; records have
// no equality, so neither has this.

#include <optional>
#include <vector>

#include "platform/Data.h"
#include "platform/cloudkit/Record.h"
#include "sync/same_account/QuotaSameAccountSyncV2DeletedRecord.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2FetchedZoneChanges {
    std::vector<platform::cloudkit::Record> records;
    std::vector<QuotaSameAccountSyncV2DeletedRecord> deletedRecords;
    std::optional<platform::Data> serverChangeTokenData;
};

} // namespace brinkvault
