#pragma once
// A record provider over a fixed list of records, keyed by owner, zone and record name:
// the same record name in another zone or of another owner is not found.
// A plain value; any thread.

#include <map>
#include <string>
#include <vector>

#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordProviding.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider final
    : public QuotaSameAccountSyncV2CKSyncEngineRecordProviding {
public:
    // A later record under the same key replaces an earlier one.
    explicit QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider(const std::vector<platform::cloudkit::Record>& records);

    std::optional<platform::cloudkit::Record> record(const platform::cloudkit::RecordID& recordID) const override;

    // owner + "|" + zone + "|" + record name.
    static std::string recordKey(const platform::cloudkit::RecordID& recordID);

    const std::map<std::string, platform::cloudkit::Record>& recordsByKey() const { return recordsByKey_; }

private:
    std::map<std::string, platform::cloudkit::Record> recordsByKey_;
};

} // namespace brinkvault
