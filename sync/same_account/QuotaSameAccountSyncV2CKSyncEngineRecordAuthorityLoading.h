#pragma once
// Where the authority record provider finds the local data (source snapshots,
// descriptors, transcripts, outbox entries) behind the pending changes of the ledger.

#include <vector>

#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordAuthority.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowState.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading {
public:
    virtual ~QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading() = default;

    // The local data from which those changes' records can be rebuilt; never throws (a
    // store that cannot be read gives its part empty).
    virtual QuotaSameAccountSyncV2CKSyncEngineRecordAuthority loadAuthority(
        const std::vector<QuotaSameAccountSyncV2EnginePendingChange>& pendingChanges) const = 0;

protected:
    QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading() = default;
    QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading(const QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading&) = default;
    QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading& operator=(const QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading&) = default;
};

} // namespace brinkvault
