// The shadow control's flag and the harness it builds: automatic sync off, the saved
// engine state restored when it decodes, and the whole ledger seeded.

#include <gtest/gtest.h>

#include "platform/UserDefaults.h"
#include "SameAccountShadowEngineTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowControl.h"

namespace brinkvault {
namespace same_account_shadow_harness_tests {

namespace ck = platform::cloudkit;
using Change = ck::PendingRecordZoneChange;

// The base fixture is given the same app group suite that control() reads, so a flag written
// through one control object is seen by the next.
class SameAccountShadowHarnessTests : public testsupport::SameAccountShadowTest {
protected:
    SameAccountShadowHarnessTests() : SameAccountShadowTest("group.test.shadowharness") {}

    // Each call makes a new control over the suite, so the tests show that the flag lives in user
    // defaults and not in a control object.
    QuotaSameAccountSyncV2CKSyncEngineShadowControl control() {
        return QuotaSameAccountSyncV2CKSyncEngineShadowControl(platform::UserDefaults::suite("group.test.shadowharness"));
    }
    // Returns null while the flag is off; otherwise it returns a harness wired to the fixture's
    // database, store, provider and importer.
    std::unique_ptr<QuotaSameAccountSyncV2CKSyncEngineShadowHarness> build() {
        return control().makeHarnessIfEnabled(database(), store(), provider, importer);
    }
    // Reads the pending record zone changes in the harness's engine state, in the engine's order.
    std::vector<Change> engineChanges(const QuotaSameAccountSyncV2CKSyncEngineShadowHarness& harness) {
        return harness.syncEngine().state().pendingRecordZoneChanges();
    }

    // These are shared pointers so the delegate's provider and importer can be compared by
    // identity with the ones handed in.
    std::shared_ptr<testsupport::ScriptedRecordProvider> provider = std::make_shared<testsupport::ScriptedRecordProvider>();
    std::shared_ptr<testsupport::ScriptedFetchedChangesImporter> importer =
        std::make_shared<testsupport::ScriptedFetchedChangesImporter>();
};

TEST_F(SameAccountShadowHarnessTests, FlagIsOffUntilSetAndKeepsItsValue) {
    EXPECT_STREQ(QuotaSameAccountSyncV2CKSyncEngineShadowControl::defaultsKey,
                 "quota.same_account_sync_v2.cksyncengine.shadow_harness_enabled");
    // The ledger already holds an entry, so the null build below comes from the flag alone and not
    // from an empty ledger.
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
    EXPECT_FALSE(control().isEnabled());
    EXPECT_EQ(build(), nullptr);

    control().setEnabled(true);
    EXPECT_TRUE(control().isEnabled()) << "a new control over the same suite reads the stored flag";
    const auto harness = build();
    ASSERT_NE(harness, nullptr);
    // The harness's engine is built with automatic sync off.
    EXPECT_FALSE(harness->syncEngine().automaticallySync());
    EXPECT_EQ(harness->delegate().recordProvider(), provider);
    EXPECT_EQ(harness->delegate().fetchedChangesImporter(), importer);

    control().setEnabled(false);
    EXPECT_EQ(build(), nullptr);
}

// Flag on, but nothing in the ledger and no saved engine state.
TEST_F(SameAccountShadowHarnessTests, EmptyLedgerAndNoSavedStateGiveAFreshEngineAndNoWrite) {
    control().setEnabled(true);
    const auto harness = build();
    ASSERT_NE(harness, nullptr);
    EXPECT_TRUE(engineChanges(*harness).empty());
    // With nothing to seed there is no seed stamp, so the store's file is never created.
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
}

TEST_F(SameAccountShadowHarnessTests, EveryEpochOfTheLedgerIsSeededInLedgerOrderAndStamped) {
    control().setEnabled(true);
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
    seed("v2-e1", Operation::deleteRecord, "BVSessionDescriptor", "gone-1");
    seed("v2-e2", Operation::saveRecord, "BVSourceDevice", "device-1");
    // The clock moves after seeding, so the stamp shows the time of the build rather than the time
    // of the seeding.
    clock.advance(5);

    const auto harness = build();
    ASSERT_NE(harness, nullptr);
    // The order follows the ledger across epochs: v2-e1's save and delete, then v2-e2's save, with
    // the ledger's delete becoming a deleteRecord change.
    EXPECT_EQ(engineChanges(*harness),
              (std::vector<Change>{Change::save(syncRecordID("hot-1")), Change::deleteRecord(syncRecordID("gone-1")),
                                   Change::save(syncRecordID("device-1"))}));
    const auto state = store().load();
    EXPECT_EQ(state.lastEventReason, "cksyncengine.seed_pending_record_zone_changes");
    EXPECT_EQ(state.lastEventAt, clock.now());
    // The stamp is added while all three ledger entries stay in the store.
    EXPECT_EQ(state.pendingChanges.size(), 3u);
}

TEST_F(SameAccountShadowHarnessTests, SavedStateIsRestoredAndTheLedgerAddedToIt) {
    control().setEnabled(true);
    // An earlier harness's engine saved its state with one change not in the ledger.
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
    {
        // The earlier harness lives only in this block, so it is gone before the second build.
        const auto earlier = build();
        earlier->syncEngine().state().add({Change::save(syncRecordID("restored-1"))});
        earlier->syncEngine().fetchChanges();
    }
    // The earlier engine's run left a state serialization in the store, which the second build
    // must restore.
    ASSERT_TRUE(store().loadStateSerialization().has_value());

    const auto harness = build();
    // The restored state already held hot-1 and restored-1, and seeding hot-1 from the ledger
    // again adds no duplicate.
    EXPECT_EQ(engineChanges(*harness),
              (std::vector<Change>{Change::save(syncRecordID("hot-1")), Change::save(syncRecordID("restored-1"))}));
}

TEST_F(SameAccountShadowHarnessTests, UndecodableSavedStateGivesAFreshEngineAndStaysInTheFile) {
    control().setEnabled(true);
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
    // Three unusable forms: text that is not JSON, a payload that is not base64, and a base64
    // payload that still does not restore.
    for (const std::string bytes : {"not json at all", R"({"payload":"@@not base64"})", R"({"payload":"e30="})"}) {
        auto state = store().load();
        state.ckSyncEngineStateSerializationData = platform::dataFromString(bytes);
        store().save(state);

        const auto harness = build();
        ASSERT_NE(harness, nullptr);
        // Each case falls back to a fresh engine seeded only from the ledger.
        EXPECT_EQ(engineChanges(*harness), std::vector<Change>{Change::save(syncRecordID("hot-1"))}) << bytes;
        // The unusable bytes stay in the file as written; the fresh engine does not overwrite
        // them.
        EXPECT_EQ(store().loadStateSerializationData(), platform::dataFromString(bytes));
    }
}

TEST_F(SameAccountShadowHarnessTests, UnwritableSeedStampStillSeedsTheEngine) {
    control().setEnabled(true);
    seed("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot-1");
    const auto before = fileText();
    // From here on atomic writes fail, so the seed stamp cannot be saved.
    fileManager->fail(platform::FileManagerOperation::writeAtomically);
    const auto harness = build();
    ASSERT_NE(harness, nullptr);
    EXPECT_EQ(engineChanges(*harness).size(), 1u);
    // The file is unchanged, yet the engine holds the seeded change: a failed stamp does not stop
    // the build.
    EXPECT_EQ(fileText(), before);
}

} // namespace same_account_shadow_harness_tests
} // namespace brinkvault
