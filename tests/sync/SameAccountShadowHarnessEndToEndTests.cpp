// The shadow harness end to end on two device homes sharing one cloud home: device A's
// ledger, primed into a harness, is sent through the authority provider and taken off
// the ledger by the delegate; device B's engine fetches it and the pull importer brings
// it into B's own stores.

#include <gtest/gtest.h>

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/UserDefaults.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "SameAccountRecordTestSupport.h"
#include "SameAccountShadowEngineTestSupport.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineNoopRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEnginePullImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowControl.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_shadow_harness_end_to_end_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
namespace Type = QuotaSameAccountSyncV2::RecordType;

// The same epoch as the test records, so ledger entries and saved records agree.
const std::string epoch = testsupport::recordEpoch;

// Real stores and the cloud home stand behind the harness here; device B is a second temporary
// home that points at A's cloud home.
class SameAccountShadowHarnessEndToEndTests : public testsupport::SameAccountShadowTest {
protected:
    SameAccountShadowHarnessEndToEndTests() : SameAccountShadowTest("group.test.shadowe2e") {}

    // A new control over the same suite on each call, so it reads whatever that suite holds at
    // that moment.
    QuotaSameAccountSyncV2CKSyncEngineShadowControl control() {
        return QuotaSameAccountSyncV2CKSyncEngineShadowControl(platform::UserDefaults::suite("group.test.shadowe2e"));
    }
    // A source with its hot snapshot and one session, and the ledger entries the push
    // side writes for them.
    void seedDeviceA() {
        // A one-entry registry holding the hot snapshot of "mac-studio"; the authority provider
        // can build records from this store.
        QuotaSourceSnapshotStore(configuration)
            .save(QuotaSourceSnapshotRegistry{1, {testsupport::snapshotRecord(std::string("mac-studio"))}});
        // The session that becomes the sessionDescriptor record.
        QuotaSessionCatalogStore(configuration).upsertBatch({testsupport::recordDescriptor()}, "mac-studio");
        (void)QuotaSameAccountSyncV2CloudZoneService(configuration).ensureZone("test");
        // One saveRecord ledger entry for each record in sentRecords.
        for (const auto& [type, name] : sentRecords) {
            seed(epoch, Operation::saveRecord, std::string(type), name);
        }
    }

    // Record types and names come from the codec, so the seeded entries, the cloud checks and the
    // engine's record IDs all use the same names.
    const std::vector<std::pair<std::string_view, std::string>> sentRecords{
        {Type::sourceDevice, Codec::sourceDeviceRecordID("mac-studio").recordName},
        {Type::snapshotHot, Codec::hotSnapshotRecordID("mac-studio").recordName},
        {Type::sessionDescriptor, Codec::sessionDescriptorRecordID("mac-studio", "session-7").recordName},
    };
};

// Device A alone: the ledger primes the engine, a send saves all three records, and the delegate
// empties the ledger.
TEST_F(SameAccountShadowHarnessEndToEndTests, SendThroughTheAuthorityProviderSavesTheRecordsAndEmptiesTheLedger) {
    seedDeviceA();
    // makeHarnessIfEnabled returns a harness only while the control is enabled.
    control().setEnabled(true);
    // The authority provider builds outgoing records from A's stores; nothing is fetched, so a
    // no-op importer is enough.
    const auto harness = control().makeHarnessIfEnabled(
        database(), store(), std::make_shared<QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider>(configuration, store()),
        std::make_shared<QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter>());
    ASSERT_NE(harness, nullptr);
    // The three ledger entries are handed to the engine as pending changes before anything is
    // sent.
    ASSERT_EQ(harness->syncEngine().state().pendingRecordZoneChanges().size(), 3u);

    // The engine asks the delegate for a batch and then reports the send back to it.
    harness->syncEngine().sendChanges();

    EXPECT_TRUE(harness->syncEngine().state().pendingRecordZoneChanges().empty());
    const auto state = store().load();
    EXPECT_TRUE(state.pendingChanges.empty()) << "the delegate took every sent record off the ledger";
    EXPECT_EQ(state.lastErrorMessage, std::nullopt);
    // Stays unset because the provider found every record.
    EXPECT_EQ(state.recordProviderMissCount, std::nullopt);
    // Reads back from the same private database the engine saved into.
    const ck::BlockingDatabase cloud(database());
    for (const auto& [type, name] : sentRecords) {
        const auto saved = cloud.fetch(syncRecordID(name));
        EXPECT_EQ(saved.recordType(), type);
        // ASSERT stops the test before the field is dereferenced when it is missing.
        ASSERT_NE(saved.get("syncEpoch"), nullptr) << name;
        EXPECT_EQ(*saved.get("syncEpoch")->asText(), epoch);
    }
}

// A's records reach the cloud through a send, then a second home's engine fetches them, and the
// pull importer writes them into that home's stores.
TEST_F(SameAccountShadowHarnessEndToEndTests, DeviceBFetchesWhatDeviceASentIntoItsOwnStores) {
    seedDeviceA();
    control().setEnabled(true);
    {
        // This harness lives only inside this block, so it is destroyed before device B's harness
        // is made.
        const auto harness = control().makeHarnessIfEnabled(
            database(), store(),
            std::make_shared<QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider>(configuration, store()),
            std::make_shared<QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter>());
        harness->syncEngine().sendChanges();
    }
    ASSERT_TRUE(store().load().pendingChanges.empty());

    // Device B: its own home, the same cloud home and account, already in A's epoch.
    const auto sharedCloud = home.cloudPath();
    // sharedCloud is read from A's home before deviceB exists, and the environment variable set
    // next points B's cloud home back to it.
    testsupport::TemporaryHome deviceB;
    ::setenv("BRINKVAULT_CLOUD_HOME", sharedCloud.c_str(), 1);
    // B's own snapshot store starts empty, so any source found later came from the fetch.
    ASSERT_TRUE(QuotaSourceSnapshotStore(configuration).load().entries.empty());
    const auto defaults = platform::UserDefaults::suite(configuration.appGroupID);
    // Gives B a local sync epoch equal to A's epoch, together with a reset time.
    defaults->set(platform::PropertyListValue(epoch), QuotaSameAccountSyncV2::Key::localSyncEpoch);
    defaults->set(platform::PropertyListValue("2026-03-01T00:00:00Z"), QuotaSameAccountSyncV2::Key::localResetAt);
    // Enabled again before B's harness is requested.
    control().setEnabled(true);
    // B sends nothing, so a no-op provider is enough; the pull importer writes fetched records
    // into the stores of B's configuration.
    const auto harness = control().makeHarnessIfEnabled(
        database(), store(), std::make_shared<QuotaSameAccountSyncV2CKSyncEngineNoopRecordProvider>(),
        std::make_shared<QuotaSameAccountSyncV2CKSyncEnginePullImporter>(configuration));
    ASSERT_NE(harness, nullptr);

    // Fetched zone changes go through the delegate to the pull importer.
    harness->syncEngine().fetchChanges();

    const auto sources = QuotaSourceSnapshotStore(configuration).load().entries;
    ASSERT_EQ(sources.size(), 1u);
    // The source ID A used when it built the hot snapshot.
    EXPECT_EQ(sources[0].sameAccountSyncSourceID(), "mac-studio");
    const auto descriptors = QuotaSessionCatalogStore(configuration).loadAllDescriptors(std::nullopt);
    ASSERT_EQ(descriptors.size(), 1u);
    // The session seeded on A arrives as the only descriptor in B's catalog.
    EXPECT_EQ(descriptors[0].id, "session-7");
    const auto state = store().load();
    EXPECT_EQ(state.lastErrorMessage, std::nullopt);
    EXPECT_EQ(state.mode, QuotaSameAccountSyncV2EngineMode::ckSyncEngineShadow);
    EXPECT_TRUE(store().loadStateSerialization().has_value()) << "the fetch's change token is kept for the next launch";
}

} // namespace same_account_shadow_harness_end_to_end_tests
} // namespace brinkvault
