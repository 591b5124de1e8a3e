#pragma once
// A record provider with nothing to send: the shadow harness sends no record on its own.

#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordProviding.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineNoopRecordProvider final
    : public QuotaSameAccountSyncV2CKSyncEngineRecordProviding {
public:
    std::optional<platform::cloudkit::Record> record(const platform::cloudkit::RecordID&) const override {
        return std::nullopt;
    }
};

} // namespace brinkvault
