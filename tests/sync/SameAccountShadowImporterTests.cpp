/*
 * Tests the importers that take fetched zone changes from the shadow sync engine into the local
 * stores. The no-op importer returns nothing and logs nothing. The pull importer reads the current
 * epoch from the app group's user defaults on every call. When there is no epoch, it logs one skip
 * and writes nothing. Otherwise it imports under that epoch as an incremental pull that keeps the
 * mirror's stored change token, and counts records of an older epoch as skipped. An error thrown
 * by the catalog reaches the caller unchanged and leaves no mirror metadata behind.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "SameAccountRecordTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEnginePullImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_shadow_importer_tests {

using namespace testsupport;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using Importer = QuotaSameAccountSyncV2CKSyncEnginePullImporter;

// The caller name passed to imports; the incremental test checks that every observation carries
// it.
const std::string delegateCaller = "cksyncengine.fetched_record_zone_changes";

class SameAccountShadowImporterTests : public SameAccountSyncTest {
protected:
    // Using its own app group keeps these stores and defaults apart from other tests.
    SameAccountShadowImporterTests() { configuration.appGroupID = "group.test.shadowimporter"; }

    // A new epoch in the app group's user defaults, as a destructive reset leaves it.
    std::string startEpoch(const char* uuid) {
        // Only the epoch of the reset's result is returned; different uuids are used where a test
        // needs two epochs.
        return QuotaSameAccountSyncV2::markDestructiveReset(platform::UserDefaults::suite(configuration.appGroupID).get(),
                                                            nullptr, clock.now(), uuid)
            .epoch;
    }

    // One fetched hot snapshot of mac-studio, written under `recordEpoch`.
    static QuotaSameAccountSyncV2FetchedZoneChanges fetchedHotSnapshot(const std::string& recordEpoch) {
        // One hot snapshot record, an empty second list and a three-byte change token.
        return {{Codec::makeHotSnapshotRecord(snapshotRecord(), recordEpoch)}, {}, platform::Data{1, 2, 3}};
    }

    // Counts the snapshot registry's entries, which only a successful import fills here.
    std::size_t storedSnapshots() { return QuotaSourceSnapshotStore(configuration).load().entries.size(); }

    QuotaSyncConfiguration configuration;
    // The manual clock lets stamps such as lastIncrementalPullAt be compared with clock.now().
    platform::ScopedManualClock clock{instant("2026-03-01T12:00:00Z")};
};

TEST_F(SameAccountShadowImporterTests, TheNoopImporterImportsAndRecordsNothing) {
    const QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter noop;
    startEpoch("11111111-2222-3333-4444-555555555555");
    // The no-op returns nullopt even though an epoch exists in the suite.
    EXPECT_EQ(noop.importFetchedZoneChanges(fetchedHotSnapshot(recordEpoch), delegateCaller), std::nullopt);
    EXPECT_TRUE(observations().empty());
    EXPECT_EQ(storedSnapshots(), 0u);
}

TEST_F(SameAccountShadowImporterTests, WithoutAnEpochNothingIsImportedAndOneSkipIsRecorded) {
    const Importer importer(configuration);
    const struct {
        const char* label;
        bool refuseSuite;
    } cases[] = {{"no epoch in the suite", false}, {"suite cannot be opened", true}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // The refusal is set on each pass, so the first case runs with the suite allowed.
        platform::UserDefaults::refuseSuiteForTesting(configuration.appGroupID, testCase.refuseSuite);
        const auto before = observations().size();
        EXPECT_EQ(importer.importFetchedZoneChanges(fetchedHotSnapshot(recordEpoch), "shadow.caller"), std::nullopt);
        const auto logged = observations();
        // Exactly one observation per skipped call, carrying the given caller and no details.
        ASSERT_EQ(logged.size(), before + 1);
        EXPECT_EQ(logged.back().component, "same_account_sync_v2");
        EXPECT_EQ(logged.back().action, "cksyncengine_import_skip_missing_epoch");
        EXPECT_EQ(logged.back().caller, "shadow.caller");
        EXPECT_TRUE(logged.back().details.empty());
    }
    EXPECT_EQ(storedSnapshots(), 0u);
    // A skip writes neither the snapshot store nor the mirror metadata.
    EXPECT_EQ(QuotaSameAccountSyncV2MirrorStore(configuration).load(), std::nullopt);
}

TEST_F(SameAccountShadowImporterTests, ImportsUnderTheCurrentEpochAsAnIncrementalImportKeepingTheToken) {
    const std::string epoch = startEpoch("11111111-2222-3333-4444-555555555555");
    // Mirror metadata under the current epoch with a stored token, so the import counts as
    // incremental and does not reset the mirror.
    auto mirror = QuotaSameAccountSyncV2MirrorMetadata::empty(clock.now());
    mirror.syncEpoch = epoch;
    mirror.zoneChangeTokenData = platform::Data{9, 9};
    QuotaSameAccountSyncV2MirrorStore(configuration).save(mirror);

    const auto report = Importer(configuration).importFetchedZoneChanges(fetchedHotSnapshot(epoch), delegateCaller);

    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->syncEpoch, epoch);
    EXPECT_FALSE(report->didResetMirror);
    EXPECT_FALSE(report->didCreateZone);
    EXPECT_FALSE(report->isFullPull);
    EXPECT_EQ(report->importedHotSnapshotCount, 1);
    EXPECT_EQ(storedSnapshots(), 1u);
    const auto stamped = QuotaSameAccountSyncV2MirrorStore(configuration).load().value();
    // The fetched batch's token bytes {1, 2, 3} are not saved; the mirror keeps the {9, 9} written
    // before.
    EXPECT_EQ(stamped.zoneChangeTokenData, (platform::Data{9, 9}));
    EXPECT_EQ(stamped.lastIncrementalPullAt, clock.now());
    // Counts are kept per record type of the fetched records: one BVSnapshotHot.
    EXPECT_EQ(stamped.lastIncrementalFetchedRecordCounts, (std::map<std::string, std::int64_t>{{"BVSnapshotHot", 1}}));
    EXPECT_EQ(stamped.lastFullPullAt, std::nullopt);
    for (const auto& observation : observations()) EXPECT_EQ(observation.caller, delegateCaller) << observation.action;
}

TEST_F(SameAccountShadowImporterTests, ReadsTheEpochAtEveryCall) {
    const Importer importer(configuration);
    const auto changes = fetchedHotSnapshot(recordEpoch);
    // Before any reset the suite has no epoch, so this call imports nothing.
    EXPECT_EQ(importer.importFetchedZoneChanges(changes, delegateCaller), std::nullopt);

    const std::string first = startEpoch("11111111-2222-3333-4444-555555555555");
    const auto underFirst = importer.importFetchedZoneChanges(fetchedHotSnapshot(first), delegateCaller);
    clock.advance(60);
    const std::string second = startEpoch("66666666-7777-8888-9999-000000000000");
    // The same records now belong to an older generation.
    const auto underSecond = importer.importFetchedZoneChanges(fetchedHotSnapshot(first), delegateCaller);
    // An empty change set still yields a report, under the newest epoch.
    const auto empty = importer.importFetchedZoneChanges({}, delegateCaller);

    ASSERT_TRUE(underFirst && underSecond && empty);
    EXPECT_EQ(underFirst->syncEpoch, first);
    EXPECT_EQ(underFirst->importedHotSnapshotCount, 1);
    EXPECT_EQ(underSecond->syncEpoch, second);
    EXPECT_EQ(underSecond->importedHotSnapshotCount, 0);
    // The record is counted as skipped for its wrong epoch rather than imported.
    EXPECT_EQ(underSecond->skippedWrongEpochCount, 1);
    EXPECT_EQ(empty->syncEpoch, second);
}

// A catalog whose batch write always fails, as a full disk would make it.
class RefusingCatalog : public QuotaSameAccountSyncV2SessionCatalogImporting {
public:
    // Both catalog writes throw, so any import that reaches the catalog fails.
    void upsertBatch(const std::vector<QuotaSessionDescriptor>&, const std::string&) const override {
        throw TwoTextError("The catalog is full.", "catalogFull");
    }
    void replaceDescriptorsForSource(const std::string&, const std::vector<QuotaSessionDescriptor>&) const override {
        throw TwoTextError("The catalog is full.", "catalogFull");
    }
};

TEST_F(SameAccountShadowImporterTests, TheImportErrorPassesOutUnchanged) {
    const std::string epoch = startEpoch("11111111-2222-3333-4444-555555555555");
    // The pull service gets the refusing catalog; its other dependencies are left empty.
    const Importer importer(configuration, QuotaSameAccountSyncV2PullService(configuration, std::nullopt, nullptr, nullptr,
                                                                             nullptr, std::make_shared<RefusingCatalog>()));
    const QuotaSameAccountSyncV2FetchedZoneChanges changes{
        {Codec::makeSessionDescriptorRecord(recordDescriptor(), epoch, false)}, {}, std::nullopt};
    try {
        (void)importer.importFetchedZoneChanges(changes, delegateCaller);
        FAIL() << "the import's error was swallowed";
    } catch (const TwoTextError& error) {
        // The caught error keeps the catalog's own textual description.
        EXPECT_EQ(error.textualDescription(), "catalogFull");
    }
    // The failed import leaves no mirror metadata.
    EXPECT_EQ(QuotaSameAccountSyncV2MirrorStore(configuration).load(), std::nullopt);
}

} // namespace same_account_shadow_importer_tests
} // namespace brinkvault
