// The shadow diagnostics service: the prime with the flag off and on, the dry run's
// counts, the stamps they leave in the engine-shadow file and their observations.

#include <gtest/gtest.h>

#include <algorithm>

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/UserDefaults.h"
#include "SameAccountRecordTestSupport.h"
#include "SameAccountShadowEngineTestSupport.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService.h"

namespace brinkvault {
namespace same_account_shadow_diagnostics_tests {

using PrimeReport = QuotaSameAccountSyncV2CKSyncEngineShadowHarnessPrimeReport;
using DryRunReport = QuotaSameAccountSyncV2CKSyncEngineShadowDryRunReport;

// Fixture over the shadow test base with its own suite name. Each helper builds a new control and
// service, so the flag read is the one last written to defaults.
class SameAccountShadowDiagnosticsTests : public testsupport::SameAccountShadowTest {
protected:
    SameAccountShadowDiagnosticsTests() : SameAccountShadowTest("group.test.shadowdiagnostics") {}

    // Reads and writes the shadow flag in the same suite the fixture was built with.
    QuotaSameAccountSyncV2CKSyncEngineShadowControl control() {
        return QuotaSameAccountSyncV2CKSyncEngineShadowControl(
            platform::UserDefaults::suite("group.test.shadowdiagnostics"));
    }
    QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService service() {
        // The service shares configuration and store with the base, so the stamps it writes show
        // in store() and fileText().
        return QuotaSameAccountSyncV2CKSyncEngineShadowDiagnosticsService(configuration, control(), store());
    }
    // The fixed callers appear as the observation's caller and as the stamped prime or dry-run
    // caller.
    PrimeReport prime() { return service().primeHarnessIfEnabled(database(), provider, importer, "diagnostics.prime"); }
    DryRunReport dryRun() { return service().dryRunRecordProvider(provider, "diagnostics.dry_run"); }
    // Five different records: three saves and two deletes.
    void seedThreeSavesAndTwoDeletes() {
        // The ledger spans two epochs; the counts below include both, so the epoch plays no part
        // in them.
        seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
        seed("v2-e1", Operation::saveRecord, "BVSourceDevice", "device-1");
        seed("v2-e1", Operation::deleteRecord, "BVSessionDescriptor", "gone-1");
        seed("v2-e2", Operation::saveRecord, "BVTranscriptBundle", "transcript-1");
        seed("v2-e2", Operation::deleteRecord, "BVNotifyEvent", "gone-2");
    }

    std::shared_ptr<testsupport::ScriptedRecordProvider> provider = std::make_shared<testsupport::ScriptedRecordProvider>();
    std::shared_ptr<testsupport::ScriptedFetchedChangesImporter> importer =
        std::make_shared<testsupport::ScriptedFetchedChangesImporter>();
};

TEST_F(SameAccountShadowDiagnosticsTests, PrimeWithTheFlagOffReportsTheLedgerAndWritesNothing) {
    seedThreeSavesAndTwoDeletes();
    auto state = store().load();
    // A serialization is stored so has_state_serialization reads true.
    state.ckSyncEngineStateSerializationData = platform::dataFromString("saved");
    store().save(state);
    // File text before the prime, to show the flag-off path writes nothing.
    const auto before = fileText();

    // Not enabled, nothing created, five pending, none seeded, serialization present.
    EXPECT_EQ(prime(), (PrimeReport{false, false, 5, 0, true}));
    EXPECT_EQ(fileText(), before);
    const auto logged = observations();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].action, "cksyncengine_shadow_harness_prime");
    EXPECT_EQ(logged[0].caller, "diagnostics.prime");
    // Even with the flag off, one prime observation is logged with the ledger counts.
    EXPECT_EQ(logged[0].details, (std::map<std::string, std::string>{{"enabled", "false"},
                                                                     {"created", "false"},
                                                                     {"pending_change_count", "5"},
                                                                     {"seeded_pending_record_zone_change_count", "0"},
                                                                     {"has_state_serialization", "true"}}));
}

TEST_F(SameAccountShadowDiagnosticsTests, PrimeWithTheFlagOnCountsWhatTheEngineWasSeededWith) {
    control().setEnabled(true);
    struct Case {
        const char* name;
        bool seedLedger;
        PrimeReport expected;
    };
    const std::vector<Case> cases{
        {"empty ledger", false, {true, true, 0, 0, false}},
        {"three saves and two deletes", true, {true, true, 5, 5, false}},
    };
    for (const auto& testCase : cases) {
        // Cleared for each case so the second case starts from an empty ledger.
        store().clear();
        if (testCase.seedLedger) seedThreeSavesAndTwoDeletes();
        // Moving the clock on by 60 seconds gives each prime a stamp different from the last one.
        clock.advance(60);
        // With the flag on, the harness is created and every pending change is seeded, deletes
        // included: 5 pending, 5 seeded.
        EXPECT_EQ(prime(), testCase.expected) << testCase.name;

        const auto state = store().load();
        EXPECT_EQ(state.lastEventReason, "cksyncengine.shadow_harness_prime") << testCase.name;
        EXPECT_EQ(state.lastHarnessPrimeAt, clock.now()) << testCase.name;
        EXPECT_EQ(state.lastHarnessPrimeCaller, "diagnostics.prime") << testCase.name;
        EXPECT_EQ(state.lastHarnessPrimeDidCreateHarness, true) << testCase.name;
        EXPECT_EQ(state.lastHarnessPrimePendingChangeCount, testCase.expected.pendingChangeCount) << testCase.name;
        EXPECT_EQ(state.lastHarnessPrimeSeededPendingRecordZoneChangeCount,
                  testCase.expected.seededPendingRecordZoneChangeCount)
            << testCase.name;
        EXPECT_EQ(state.lastHarnessPrimeStateSerializationPresent, false) << testCase.name;
        // Only the last observation belongs to this case's prime.
        const auto details = observations().back().details;
        EXPECT_EQ(details.at("enabled"), "true");
        EXPECT_EQ(details.at("created"), "true");
        EXPECT_EQ(details.at("seeded_pending_record_zone_change_count"),
                  std::to_string(testCase.expected.seededPendingRecordZoneChangeCount));
    }
}

TEST_F(SameAccountShadowDiagnosticsTests, PrimeThatCannotStampThrowsAndObservesNothing) {
    control().setEnabled(true);
    seedThreeSavesAndTwoDeletes();
    // Every atomic write fails, so neither service call can save its stamps.
    fileManager->fail(platform::FileManagerOperation::writeAtomically);
    EXPECT_THROW(prime(), std::exception);
    // The dry run also stamps the file, so it throws the same way even though it sends nothing.
    EXPECT_THROW(dryRun(), std::exception);
    // Observations follow the stamp, so a failed save leaves none.
    EXPECT_TRUE(observations().empty());
}

TEST_F(SameAccountShadowDiagnosticsTests, DryRunCountsHitsByLedgerTypeAndListsEveryMiss) {
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
    seed("v2-e1", Operation::deleteRecord, "BVSnapshotHot", "gone-1");
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-2");
    seed("v2-e1", Operation::saveRecord, "BVSourceDevice", "device-1");
    const std::vector<std::string> missing{"miss-1", "miss-2", "miss-3", "miss-4", "miss-5", "miss-6", "miss-7"};
    // Seven saves have no record provided. With hot-1, hot-2 and device-1 that makes ten saves,
    // and the one delete brings the ledger to eleven entries.
    for (const auto& name : missing) seed("v2-e1", Operation::saveRecord, "BVSessionDescriptor", name);
    // The built record's own type does not matter: the ledger's does.
    provider->provide(syncRecord("SomethingElse", "hot-1", "v2-e1"));
    provider->provide(syncRecord("BVSnapshotHot", "hot-2", "v2-e1"));
    provider->provide(syncRecord("BVSourceDevice", "device-1", "v2-e1"));
    // A record for the delete entry; since deletes are never asked for, it is never used.
    provider->provide(syncRecord("BVSnapshotHot", "gone-1", "v2-e1"));

    // The flag plays no part.
    for (const bool enabled : {false, true}) {
        control().setEnabled(enabled);
        clock.advance(60);
        // 10 saves, 3 resolved, 7 missing. Types are counted by ledger type, so hot-1 counts as
        // BVSnapshotHot despite its built type: two snapshot hits and one device hit.
        const DryRunReport expected{10, 3, 7, {{"BVSnapshotHot", 2}, {"BVSourceDevice", 1}}, missing};
        EXPECT_EQ(dryRun(), expected);

        const auto state = store().load();
        EXPECT_EQ(state.lastEventReason, "cksyncengine.shadow_provider_dry_run");
        EXPECT_EQ(state.lastDryRunAt, clock.now());
        EXPECT_EQ(state.lastDryRunCaller, "diagnostics.dry_run");
        EXPECT_EQ(state.lastDryRunPendingSaveCount, 10);
        EXPECT_EQ(state.lastDryRunResolvedRecordCount, 3);
        EXPECT_EQ(state.lastDryRunMissingRecordCount, 7);
        EXPECT_EQ(state.lastDryRunMissingRecordNames, missing);
        // Eleven entries, ten saves and one delete, all left in the ledger.
        EXPECT_EQ(state.pendingChanges.size(), 11u) << "a dry run sends nothing";

        const auto logged = observations().back();
        EXPECT_EQ(logged.action, "cksyncengine_shadow_provider_dry_run");
        // The log lists at most five missing names, miss-1 to miss-5, while the report and the
        // stamp keep all seven. Resolved types are joined as type:count with commas.
        EXPECT_EQ(logged.details, (std::map<std::string, std::string>{
                                      {"pending_save_count", "10"},
                                      {"resolved_record_count", "3"},
                                      {"missing_record_count", "7"},
                                      {"resolved_record_types", "BVSnapshotHot:2,BVSourceDevice:1"},
                                      {"missing_record_names", "miss-1,miss-2,miss-3,miss-4,miss-5"}}));
    }
    // Deletes are never asked for.
    EXPECT_EQ(provider->questions(), 20);
}

TEST_F(SameAccountShadowDiagnosticsTests, DryRunOverDeletesOnlyFindsNothingToAsk) {
    seed("v2-e1", Operation::deleteRecord, "BVSnapshotHot", "gone-1");
    seed("v2-e1", Operation::deleteRecord, "BVSourceDevice", "gone-2");
    // No saves means zero counts, no types and no names.
    EXPECT_EQ(dryRun(), (DryRunReport{0, 0, 0, {}, {}}));
    const auto details = observations().back().details;
    // Empty lists log as empty strings, not as missing keys.
    EXPECT_EQ(details.at("resolved_record_types"), "");
    EXPECT_EQ(details.at("missing_record_names"), "");
    EXPECT_EQ(store().load().lastDryRunMissingRecordNames, std::vector<std::string>{});
}

// The default provider over the device's real stores: two sources with their hot
// snapshots, one descriptor in the catalog, a notify upsert without its envelope.
TEST_F(SameAccountShadowDiagnosticsTests, DryRunOverRealStoresCountsEveryKindOfMiss) {
    using Codec = QuotaSameAccountSyncV2RecordCodec;
    const auto epoch = testsupport::recordEpoch;
    // Plain source IDs and null host names avoid the padded defaults.
    auto studio = testsupport::snapshotRecord(std::string("mac-studio"), "Studio", std::nullopt);
    auto mini = testsupport::snapshotRecord(std::string("mac-mini"), "Mini", std::nullopt);
    // A second id keeps the two snapshot records distinct in the registry.
    mini.id = "record-2";
    // Two sources in the snapshot registry, so each source's hot snapshot can resolve.
    QuotaSourceSnapshotStore(configuration).save(QuotaSourceSnapshotRegistry{1, {studio, mini}});
    // One descriptor in the catalog: session-7 under mac-studio.
    QuotaSessionCatalogStore(configuration).upsertBatch({testsupport::recordDescriptor()}, "mac-studio");
    auto outbox = QuotaSameAccountSyncV2NotifyOutboxState::empty(clock.now());
    // An upsert for Env-1 with no envelope stored, so its notify record cannot be built.
    QuotaSameAccountSyncV2NotifyOutboxEntry withoutEnvelope;
    withoutEnvelope.syncEpoch = epoch;
    withoutEnvelope.operation = QuotaSameAccountSyncV2NotifyOutboxOperation::upsert;
    withoutEnvelope.envelopeID = "Env-1";
    withoutEnvelope.createdAt = withoutEnvelope.updatedAt = clock.now();
    outbox.pendingEntries.push_back(withoutEnvelope);
    QuotaSameAccountSyncV2NotifyOutboxStore(configuration).save(outbox);

    namespace Type = QuotaSameAccountSyncV2::RecordType;
    // Three records the stores can build: two hot snapshots and the studio's source device.
    const std::vector<std::pair<std::string_view, std::string>> resolvable{
        {Type::snapshotHot, Codec::hotSnapshotRecordID("mac-studio").recordName},
        {Type::snapshotHot, Codec::hotSnapshotRecordID("mac-mini").recordName},
        {Type::sourceDevice, Codec::sourceDeviceRecordID("mac-studio").recordName},
    };
    // Seven that miss: an unknown source twice, an unknown session, a known session under the
    // wrong source, a transcript never stored, an upsert without its envelope, and an unknown
    // envelope.
    const std::vector<std::pair<std::string_view, std::string>> unresolvable{
        {Type::sourceDevice, Codec::sourceDeviceRecordID("mac-gone").recordName},
        {Type::snapshotHot, Codec::hotSnapshotRecordID("mac-gone").recordName},
        {Type::sessionDescriptor, Codec::sessionDescriptorRecordID("mac-studio", "session-unknown").recordName},
        {Type::sessionDescriptor, Codec::sessionDescriptorRecordID("mac-gone", "session-7").recordName},
        {Type::transcriptBundle, Codec::transcriptBundleRecordID("mac-studio", "session-7").recordName},
        {Type::notifyEvent, Codec::notifyEventRecordID("Env-1").recordName},
        {Type::notifyEvent, Codec::notifyEventRecordID("Env-unknown").recordName},
    };
    std::vector<std::string> missing;
    for (const auto& [type, name] : resolvable) seed(epoch, Operation::saveRecord, std::string(type), name);
    for (const auto& [type, name] : unresolvable) {
        seed(epoch, Operation::saveRecord, std::string(type), name);
        missing.push_back(name);
    }
    // Two deletes the provider is never asked for; they bring the ledger to 12 entries.
    seed(epoch, Operation::deleteRecord, std::string(Type::sessionDescriptor), "descriptor-deleted");
    seed(epoch, Operation::deleteRecord, std::string(Type::notifyEvent), "notify-deleted");
    // The ledger keeps its own order: the report lists misses in that order.
    std::vector<std::string> missingInLedgerOrder;
    for (const auto& pending : store().load().pendingChanges) {
        if (std::find(missing.begin(), missing.end(), pending.recordName) != missing.end()) {
            missingInLedgerOrder.push_back(pending.recordName);
        }
    }

    // nullptr makes the service use its default provider over the stores set up above.
    const auto report = service().dryRunRecordProvider(nullptr, "diagnostics.dry_run");

    EXPECT_EQ(report, (DryRunReport{10, 3, 7, {{"BVSnapshotHot", 2}, {"BVSourceDevice", 1}}, missingInLedgerOrder}));
    const auto state = store().load();
    EXPECT_EQ(state.lastDryRunMissingRecordNames, missingInLedgerOrder);
    EXPECT_EQ(state.lastDryRunMissingRecordCount, 7);
    EXPECT_EQ(state.recordProviderMissCount, 7) << "one miss count per miss";
    EXPECT_EQ(state.lastEventReason, "cksyncengine.shadow_provider_dry_run");
    EXPECT_EQ(state.pendingChanges.size(), 12u);

    const auto logged = observations();
    const auto dryRunLine = logged.back();
    EXPECT_EQ(dryRunLine.action, "cksyncengine_shadow_provider_dry_run");
    EXPECT_EQ(dryRunLine.details.at("resolved_record_types"), "BVSnapshotHot:2,BVSourceDevice:1");
    std::string firstFive;
    // Joins the first five names with commas, matching the log's cap of five.
    for (std::size_t index = 0; index < 5; ++index) firstFive += (index ? "," : "") + missingInLedgerOrder[index];
    EXPECT_EQ(dryRunLine.details.at("missing_record_names"), firstFive);
    std::map<std::string, int> misses;
    // Counts the provider's own per-record lines by action.
    for (const auto& line : logged) {
        if (line.action.starts_with("cksyncengine_record_provider_")) ++misses[line.action];
    }
    // Of the seven misses, one is logged as a failure and six as a missing authority record.
    EXPECT_EQ(misses, (std::map<std::string, int>{{"cksyncengine_record_provider_failed", 1},
                                                  {"cksyncengine_record_provider_missing_authority_record", 6}}));
}

} // namespace same_account_shadow_diagnostics_tests
} // namespace brinkvault
