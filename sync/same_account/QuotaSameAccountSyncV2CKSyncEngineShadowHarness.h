#pragma once
// A sync engine over the private database, with the shadow delegate, seeded with the
// whole engine-shadow ledger. Built with automatic sync off: it sends or fetches only
// when its holder asks syncEngine(). Owns its delegate and engine; releasing the harness
// releases both. Never fails to build.

#include <memory>

#include "platform/cloudkit/Database.h"
#include "platform/cloudkit/SyncEngine.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowDelegate.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineShadowHarness {
public:
    // Reads the saved engine state (one that does not decode gives a fresh state and stays
    // in the file), builds the engine, adds every ledger entry of every epoch and, when
    // there was one, stamps the seeding; a failure of that stamp is dropped.
    QuotaSameAccountSyncV2CKSyncEngineShadowHarness(
        platform::cloudkit::Database database, QuotaSameAccountSyncV2EngineShadowStore engineShadowStore,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter);
    QuotaSameAccountSyncV2CKSyncEngineShadowHarness(const QuotaSameAccountSyncV2CKSyncEngineShadowHarness&) = delete;
    QuotaSameAccountSyncV2CKSyncEngineShadowHarness& operator=(const QuotaSameAccountSyncV2CKSyncEngineShadowHarness&) =
        delete;

    QuotaSameAccountSyncV2CKSyncEngineShadowDelegate& delegate() const { return *delegate_; }
    platform::cloudkit::SyncEngine& syncEngine() const { return *syncEngine_; }

private:
    std::shared_ptr<QuotaSameAccountSyncV2CKSyncEngineShadowDelegate> delegate_;
    std::unique_ptr<platform::cloudkit::SyncEngine> syncEngine_;
};

} // namespace brinkvault
