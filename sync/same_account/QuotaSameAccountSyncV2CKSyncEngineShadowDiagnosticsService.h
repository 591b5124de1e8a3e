#pragma once
// Two checks of the sync-engine shadow, each reported to its caller, stamped into the
// engine-shadow file and written to the observation log: the prime builds a harness
// (while the flag is on), counts what its engine holds and lets it go; the dry run asks
// a record provider for every pending save of the ledger and counts hits and misses.
// A plain value; holds nothing between calls. The shadow lock is taken only for the
// first read and the final stamp, never while a harness is built or a provider works.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "platform/cloudkit/Database.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordProviding.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowControl.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2CKSyncEngineShadowHarnessPrimeReport {
    // The flag at the start of the prime.
    bool isEnabled = false;
    bool didCreateHarness = false;
    // Ledger entries, saves and deletes of every epoch.
    std::int64_t pendingChangeCount = 0;
    // What the engine held right after its build; 0 without a harness.
    std::int64_t seededPendingRecordZoneChangeCount = 0;
    bool hasStateSerialization = false;

    bool operator==(const QuotaSameAccountSyncV2CKSyncEngineShadowHarnessPrimeReport&) const = default;
};

struct QuotaSameAccountSyncV2CKSyncEngineShadowDryRunReport {
    std::int64_t pendingSaveCount = 0;
    std::int64_t resolvedRecordCount = 0;
    std::int64_t missingRecordCount = 0;
    // Counted by the ledger entry's record type, not the built record's.
    std::map<std::string, std::int64_t> resolvedRecordCountsByType;
    // Every unresolved name, in ledger order.
    std::vector<std::string> missingRecordNames;

    bool operator==(const QuotaSameAccountSyncV2CKSyncEngineShadowDryRunReport&) const = default;
};

class QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService {
public:
    // Without a store, the default engine-shadow store of the configuration.
    QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService(
        QuotaSyncConfiguration configuration, QuotaSameAccountSyncV2CKSyncEngineShadowControl control,
        std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore = std::nullopt);

    // Without a provider, the authority provider over this service's store; without an
    // importer, the pull importer of the configuration. Throws the stamp's write error
    // (then no observation is written); with the flag off nothing is written to the file.
    QuotaSameAccountSyncV2CKSyncEngineShadowHarnessPrimeReport primeHarnessIfEnabled(
        const platform::cloudkit::Database& database,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter,
        const std::string& caller);

    // Runs whatever the flag says. Throws the stamp's write error (then no observation).
    QuotaSameAccountSyncV2CKSyncEngineShadowDryRunReport dryRunRecordProvider(
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
        const std::string& caller);

    QuotaSyncConfiguration configuration;
    QuotaSameAccountSyncV2CKSyncEngineShadowControl control;
    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore;

private:
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProviderOrDefault(
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider) const;
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> importerOrDefault(
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter) const;
};

} // namespace brinkvault
