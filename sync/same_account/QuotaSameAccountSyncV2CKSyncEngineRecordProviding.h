#pragma once
// Where the sync-engine shadow gets the record to send for a record ID it was asked about.

#include <optional>

#include "platform/cloudkit/Record.h"
#include "platform/cloudkit/RecordID.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineRecordProviding {
public:
    virtual ~QuotaSameAccountSyncV2CKSyncEngineRecordProviding() = default;

    // The record to send, or none when there is nothing to send. Never throws.
    virtual std::optional<platform::cloudkit::Record> record(const platform::cloudkit::RecordID& recordID) const = 0;

protected:
    QuotaSameAccountSyncV2CKSyncEngineRecordProviding() = default;
    QuotaSameAccountSyncV2CKSyncEngineRecordProviding(const QuotaSameAccountSyncV2CKSyncEngineRecordProviding&) = default;
    QuotaSameAccountSyncV2CKSyncEngineRecordProviding& operator=(const QuotaSameAccountSyncV2CKSyncEngineRecordProviding&) = default;
};

} // namespace brinkvault
