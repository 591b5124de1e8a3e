#pragma once
// A fetched-changes importer that imports nothing, records nothing and never fails.

#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter final
    : public QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting {
public:
    std::optional<QuotaSameAccountSyncV2PullReport> importFetchedZoneChanges(
        const QuotaSameAccountSyncV2FetchedZoneChanges&, const std::string&) const override {
        return std::nullopt;
    }
};

} // namespace brinkvault
