/*
 * Each check reads the engine-shadow file once, builds its report, stamps the result back through
 * the store and only then writes an observation, so a stamp that throws leaves no observation
 * behind. The prime takes its counts from the file before any harness exists, builds a harness
 * through the control, counts what the harness's engine lists and takes its final counts from the
 * stamped state. The dry run asks one record provider about each pending save. A missing provider
 * or importer is replaced by a new default on every call.
 */
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "platform/JoinedText.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEnginePullImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {
namespace shadow_diagnostics_file {
namespace {

// Reasons stamped into the engine-shadow file with each check's record.
constexpr const char* primeReason = "cksyncengine.shadow_harness_prime";
constexpr const char* dryRunReason = "cksyncengine.shadow_provider_dry_run";
// The observation lists only the first few missing names; the file keeps them all.
constexpr std::size_t observedMissingNameLimit = 5;

// The text form of the booleans that the observation fields carry.
const char* flagText(bool value) { return value ? "true" : "false"; }

// Maps the prime report onto observation fields and passes the seeded count as the trailing count.
void observePrime(const QuotaSyncConfiguration& configuration, const std::string& caller,
                  const QuotaSameAccountSyncV2CKSyncEngineShadowHarnessPrimeReport& report) {
    QuotaSameAccountSyncV2::recordObservation(
        configuration, "cksyncengine_shadow_harness_prime", caller,
        {{"enabled", flagText(report.isEnabled)},
         {"created", flagText(report.didCreateHarness)},
         {"pending_change_count", std::to_string(report.pendingChangeCount)},
         {"seeded_pending_record_zone_change_count", std::to_string(report.seededPendingRecordZoneChangeCount)},
         {"has_state_serialization", flagText(report.hasStateSerialization)}},
        report.seededPendingRecordZoneChangeCount);
}

void observeDryRun(const QuotaSyncConfiguration& configuration, const std::string& caller,
                   const QuotaSameAccountSyncV2CKSyncEngineShadowDryRunReport& report) {
    // std::map keeps its keys in ascending text order already.
    std::vector<std::string> typeCounts;
    // The map is already in type order, so the joined text is in type order too, such as
    // "A:2,B:1".
    for (const auto& [recordType, count] : report.resolvedRecordCountsByType) {
        typeCounts.push_back(recordType + ":" + std::to_string(count));
    }
    // Caps the listed names, not the count: with 7 missing names, 5 are listed and
    // missing_record_count still says 7; with 3 missing, all 3 are listed.
    const auto shownNames = std::min(report.missingRecordNames.size(), observedMissingNameLimit);
    QuotaSameAccountSyncV2::recordObservation(
        configuration, "cksyncengine_shadow_provider_dry_run", caller,
        {{"pending_save_count", std::to_string(report.pendingSaveCount)},
         {"resolved_record_count", std::to_string(report.resolvedRecordCount)},
         {"missing_record_count", std::to_string(report.missingRecordCount)},
         {"resolved_record_types", platform::joined(typeCounts, ",")},
         {"missing_record_names",
          platform::joined({report.missingRecordNames.begin(),
                            report.missingRecordNames.begin() + static_cast<std::ptrdiff_t>(shownNames)},
                           ",")}},
        report.resolvedRecordCount);
}

// Sizes become the signed 64-bit counts the reports and stamps use.
std::int64_t countOf(std::size_t size) { return static_cast<std::int64_t>(size); }

} // namespace
} // namespace shadow_diagnostics_file

QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService::QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService(
    QuotaSyncConfiguration configuration, QuotaSameAccountSyncV2CKSyncEngineShadowControl control,
    std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore)
    : configuration(configuration), control(std::move(control)),
      engineShadowStore(engineShadowStore ? std::move(*engineShadowStore)
                                          : QuotaSameAccountSyncV2EngineShadowStore(configuration)) {}

QuotaSameAccountSyncV2CKSyncEngineShadowHarnessPrimeReport
QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService::primeHarnessIfEnabled(
    const platform::cloudkit::Database& database,
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter,
    const std::string& caller) {
    // Taken before any harness is built, so a disabled prime reports the file as it stood, and the
    // stamp carries these before-values.
    const auto before = engineShadowStore.load();
    const auto pendingBefore = shadow_diagnostics_file::countOf(before.pendingChanges.size());
    const bool serializationBefore = before.hasCKSyncEngineStateSerialization();

    // With the flag off there is no harness and no stamp, and the seeded count is 0, but the
    // observation is still written.
    if (!control.isEnabled()) {
        const QuotaSameAccountSyncV2CKSyncEngineShadowHarnessPrimeReport report{false, false, pendingBefore, 0,
                                                                                serializationBefore};
        shadow_diagnostics_file::observePrime(configuration, caller, report);
        return report;
    }

    // The control reads the flag again: switched off in between, no harness is built.
    const auto harness = control.makeHarnessIfEnabled(database, engineShadowStore,
                                                      recordProviderOrDefault(std::move(recordProvider)),
                                                      importerOrDefault(std::move(fetchedChangesImporter)));
    // Counts the engine state right after the harness constructor added the whole ledger to the
    // restored state; with no harness this is 0.
    const bool didCreateHarness = harness != nullptr;
    const std::int64_t seeded =
        harness ? shadow_diagnostics_file::countOf(harness->syncEngine().state().pendingRecordZoneChanges().size()) : 0;

    // The returned state is the file after this stamp, which is why the report's pending count and
    // serialization flag come from it rather than from before. If the stamp throws, no observation
    // is written and the harness is released as the exception unwinds.
    const auto written = engineShadowStore.recordHarnessPrime(didCreateHarness, pendingBefore, seeded,
                                                              serializationBefore, caller, shadow_diagnostics_file::primeReason,
                                                              platform::Clock::now());
    // For example, 4 ledger entries and a built harness whose engine lists 4 give {true, true, 4,
    // 4, flag from the written state}.
    const QuotaSameAccountSyncV2CKSyncEngineShadowHarnessPrimeReport report{
        true, didCreateHarness, shadow_diagnostics_file::countOf(written.pendingChanges.size()), seeded,
        written.hasCKSyncEngineStateSerialization()};
    shadow_diagnostics_file::observePrime(configuration, caller, report);
    // The harness goes as the prime returns: it lived only for the count.
    return report;
}

QuotaSameAccountSyncV2CKSyncEngineShadowDryRunReport
QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService::dryRunRecordProvider(
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
    const std::string& caller) {
    // One read. Ledger changes made by others during the loop are not seen.
    const auto state = engineShadowStore.load();
    const auto provider = recordProviderOrDefault(std::move(recordProvider));

    QuotaSameAccountSyncV2CKSyncEngineShadowDryRunReport report;
    for (const auto& pending : state.pendingChanges) {
        // Deletes are skipped entirely, so they count neither as resolved nor as missing.
        if (pending.operation != QuotaSameAccountSyncV2EnginePendingChangeOperation::saveRecord) continue;
        ++report.pendingSaveCount;
        // The ID always uses the shadow's zone, so a provider keyed by another zone or owner
        // reports the record as missing.
        const platform::cloudkit::RecordID recordID(pending.recordName, QuotaSameAccountSyncV2CloudZoneService::zoneID());
        // Any returned record counts as resolved; its contents are not inspected.
        if (provider->record(recordID)) {
            ++report.resolvedRecordCount;
            // Keyed by the ledger entry's type. For example, two resolved saves of type A and one
            // of type B give {A:2, B:1}.
            ++report.resolvedRecordCountsByType[pending.recordType];
        } else {
            report.missingRecordNames.push_back(pending.recordName);
        }
    }
    // Derived from the list, so the pending save count always equals the resolved count plus the
    // missing count.
    report.missingRecordCount = shadow_diagnostics_file::countOf(report.missingRecordNames.size());

    (void)engineShadowStore.recordDryRun(report.pendingSaveCount, report.resolvedRecordCount,
                                         report.missingRecordNames, caller, shadow_diagnostics_file::dryRunReason, platform::Clock::now());
    // Runs only after the stamp returned; the stamp's result itself is not used.
    shadow_diagnostics_file::observeDryRun(configuration, caller, report);
    return report;
}

std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding>
QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService::recordProviderOrDefault(
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider) const {
    // A given provider is used as is. Otherwise a new authority provider over this service's
    // configuration and store is built on each call.
    if (recordProvider) return recordProvider;
    return std::make_shared<QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider>(configuration, engineShadowStore);
}

std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting>
QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService::importerOrDefault(
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter) const {
    // A given importer is used as is. Otherwise a new pull importer of the configuration is built
    // on each call.
    if (fetchedChangesImporter) return fetchedChangesImporter;
    return std::make_shared<QuotaSameAccountSyncV2CKSyncEnginePullImporter>(configuration);
}

} // namespace brinkvault
