#pragma once
// Reads and writes the user-defaults flag that switches the sync-engine shadow on
// (absent reads as off) and builds a harness only while it is on.

#include <memory>

#include "platform/UserDefaults.h"
#include "platform/cloudkit/Database.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowHarness.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineShadowControl {
public:
    static constexpr const char* defaultsKey = "quota.same_account_sync_v2.cksyncengine.shadow_harness_enabled";

    // Precondition: `defaults` is given.
    explicit QuotaSameAccountSyncV2CKSyncEngineShadowControl(std::shared_ptr<platform::UserDefaults> defaults)
        : defaults(std::move(defaults)) {}

    bool isEnabled() const { return defaults->boolValue(defaultsKey); }
    void setEnabled(bool enabled) const { defaults->set(platform::PropertyListValue(enabled), defaultsKey); }

    // None, without reading the shadow file, while the flag is off.
    std::unique_ptr<QuotaSameAccountSyncV2CKSyncEngineShadowHarness> makeHarnessIfEnabled(
        platform::cloudkit::Database database, QuotaSameAccountSyncV2EngineShadowStore engineShadowStore,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter) const {
        if (!isEnabled()) return nullptr;
        return std::make_unique<QuotaSameAccountSyncV2CKSyncEngineShadowHarness>(
            std::move(database), std::move(engineShadowStore), std::move(recordProvider),
            std::move(fetchedChangesImporter));
    }

    std::shared_ptr<platform::UserDefaults> defaults;
};

} // namespace brinkvault
