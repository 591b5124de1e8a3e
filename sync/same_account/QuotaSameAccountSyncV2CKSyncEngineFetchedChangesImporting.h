#pragma once
// What the sync-engine shadow does with the zone changes the engine fetched.

#include <optional>
#include <string>

#include "sync/same_account/QuotaSameAccountSyncV2FetchedZoneChanges.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullReport.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting {
public:
    virtual ~QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting() = default;

    // The report of the import, or none when nothing was imported; throws the import's error.
    virtual std::optional<QuotaSameAccountSyncV2PullReport> importFetchedZoneChanges(
        const QuotaSameAccountSyncV2FetchedZoneChanges& changes, const std::string& caller) const = 0;

protected:
    QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting() = default;
    QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting(const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting&) = default;
    QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting& operator=(const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting&) = default;
};

} // namespace brinkvault
