/*
 * Checks that the stores behind the pull side of same-account sync serve both their importing and
 * their diagnostics interfaces, and that they behave as the holders of those interfaces expect.
 * Compile-time checks pin which store derives from which interface, that the interfaces are
 * abstract and that the no-op implementations can be copied. Each runtime test builds one store
 * from the fixture's configuration under a manual clock. It reaches that store through two
 * base-class shared_ptr views of the same object, writes through the importer view and reads back
 * through the diagnostics view. A derived fixture passes a blank app group, so reads must fall
 * back to empty answers and writes must throw.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "notify/QuotaNotifyInboxStore.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "SameAccountSyncTestSupport.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineNoopRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading.h"
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventDiagnosticsProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2ZoneChangeFetching.h"

namespace brinkvault {
namespace same_account_sync_store_tests {

using testsupport::instant;

// The implementations table: each store serves the interfaces the pull side and its
// diagnostics hold, and the interfaces are abstract, so a holder needs an implementation.
static_assert(std::is_base_of_v<QuotaSameAccountSyncV2SourceSnapshotImporting, QuotaSourceSnapshotStore>);
static_assert(std::is_base_of_v<QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding, QuotaSourceSnapshotStore>);
static_assert(std::is_base_of_v<QuotaSameAccountSyncV2SessionCatalogImporting, QuotaSessionCatalogStore>);
static_assert(std::is_base_of_v<QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding, QuotaSessionCatalogStore>);
static_assert(std::is_base_of_v<QuotaSameAccountSyncV2SessionTranscriptImporting, QuotaSessionStore>);
static_assert(std::is_base_of_v<QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding, QuotaSessionStore>);
static_assert(std::is_base_of_v<QuotaSameAccountSyncV2NotifyEventImporting, QuotaNotifyInboxStore>);
static_assert(std::is_base_of_v<QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding, QuotaNotifyInboxStore>);
// Abstract interfaces: whatever the pull side holds for zone fetching and the sync-engine roles
// must be a concrete class that implements every pure member.
static_assert(std::is_abstract_v<QuotaSameAccountSyncV2ZoneChangeFetching>);
static_assert(std::is_abstract_v<QuotaSameAccountSyncV2CKSyncEngineRecordProviding>);
static_assert(std::is_abstract_v<QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting>);
static_assert(std::is_abstract_v<QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading>);
// Implementations are plain values that their holders copy.
static_assert(std::is_copy_constructible_v<QuotaSameAccountSyncV2NoopNotifyEventImporter>);
static_assert(std::is_copy_constructible_v<QuotaSameAccountSyncV2CKSyncEngineNoopRecordProvider>);

// Every date argument is endedAt, and the other fields are fixed, so two descriptors built here
// differ only in id, source and that one instant.
QuotaSessionDescriptor descriptor(const std::string& id, const std::string& sourceID, platform::Date endedAt) {
    return QuotaSessionDescriptor(id, sourceID, "Mac", {"claude", "Claude"}, std::nullopt, "Title", endedAt, endedAt, 3,
                                  1, {10, 20, 0, 0, 0.5}, {}, QuotaSessionSyncMode::lite, endedAt);
}

// Builds a full-transcript bundle with a single user prompt; only id, source and exportedAt vary,
// so two bundles for the same session compare unequal only through exportedAt, which the
// replacement check below relies on.
QuotaSessionTranscriptBundle transcript(const std::string& id, const std::string& sourceID, platform::Date exportedAt) {
    QuotaSessionMessage prompt;
    prompt.id = "m1";
    prompt.role = QuotaSessionRole::user;
    prompt.text = "hello";
    return QuotaSessionTranscriptBundle(id, sourceID, "Mac", {"claude", "Claude"}, "Title", std::nullopt,
                                        QuotaSessionSyncMode::fullTranscript, exportedAt, {prompt});
}

// The three stores a pull service and its diagnostics build by default, held as their
// holders hold them.
class SameAccountSyncStoreTests : public testsupport::SameAccountSyncTest {
protected:
    // The app group names the container that each store opens; the unopenable fixture passes a
    // blank one through this parameter instead.
    explicit SameAccountSyncStoreTests(const char* appGroupID = "group.test.syncstores") {
        configuration.appGroupID = appGroupID;
    }

    QuotaSyncConfiguration configuration;
    // The manual clock holds now at one instant for the whole test, so a receivedAt stamp can be
    // compared exactly with clock.now().
    platform::ScopedManualClock clock{instant("2025-03-01T12:00:00Z")};
};

TEST_F(SameAccountSyncStoreTests, CatalogBatchesAreCountedAndAnEmptyReplacementRemovesTheSource) {
    const auto catalog = std::make_shared<const QuotaSessionCatalogStore>(configuration);
    // Converting the shared_ptr to a base type shares ownership of the same catalog, so writes
    // made through this view are what the diagnostics view reads.
    const std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogImporting> importer = catalog;
    const std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding> diagnostics = catalog;

    // Before any import there is no latest update, even when asked for the whole catalog.
    EXPECT_EQ(diagnostics->latestDescriptorUpdatedAt(std::nullopt), std::nullopt); // empty catalog
    importer->upsertBatch({descriptor("s1", "mac", instant("2025-03-01T09:00:00Z")),
                           descriptor("s2", "mac", instant("2025-03-01T10:00:00Z"))},
                          "mac");
    // This batch is tagged with a different source, so it adds to the catalog instead of touching
    // mac's two descriptors: counts become mac 2 and ipad 1.
    importer->upsertBatch({descriptor("s3", "ipad", instant("2025-03-01T11:00:00Z"))}, "ipad");
    EXPECT_EQ(diagnostics->descriptorCountsBySourceID(), (std::map<std::string, std::int64_t>{{"ipad", 1}, {"mac", 2}}));
    // No source: the whole catalog answers.
    EXPECT_TRUE(diagnostics->latestDescriptorUpdatedAt(std::nullopt));
    EXPECT_TRUE(diagnostics->latestDescriptorUpdatedAt(std::string("mac")));
    // A source with no descriptors answers nullopt rather than falling back to the catalog-wide
    // latest.
    EXPECT_EQ(diagnostics->latestDescriptorUpdatedAt(std::string("watch")), std::nullopt);

    // An empty replacement removes the source's key from the counts entirely rather than leaving
    // it at zero.
    importer->replaceDescriptorsForSource("mac", {});
    EXPECT_EQ(diagnostics->descriptorCountsBySourceID(), (std::map<std::string, std::int64_t>{{"ipad", 1}}));
    EXPECT_EQ(diagnostics->latestDescriptorUpdatedAt(std::string("mac")), std::nullopt);
}

TEST_F(SameAccountSyncStoreTests, TranscriptsSavedThroughTheImporterLoadBackAndAreCounted) {
    const auto sessions = std::make_shared<const QuotaSessionStore>(configuration);
    const std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptImporting> importer = sessions;
    const std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding> diagnostics = sessions;

    // A session that was never saved loads as nullopt, not as an error.
    EXPECT_EQ(importer->loadTranscript("mac", "s1"), std::nullopt);
    const auto bundle = transcript("s1", "mac", instant("2025-03-01T09:00:00Z"));
    importer->saveTranscript(bundle);
    EXPECT_EQ(importer->loadTranscript("mac", "s1"), bundle);
    EXPECT_EQ(diagnostics->transcriptCountsBySourceID(), (std::map<std::string, std::int64_t>{{"mac", 1}}));
    // Saving again replaces the stored copy.
    const auto newer = transcript("s1", "mac", instant("2025-03-01T10:00:00Z"));
    importer->saveTranscript(newer);
    EXPECT_EQ(importer->loadTranscript("mac", "s1"), newer);
    // The count stays at one after the second save of s1, so a save keyed by the same source and
    // id replaces the copy instead of adding one.
    EXPECT_EQ(diagnostics->transcriptCountsBySourceID(), (std::map<std::string, std::int64_t>{{"mac", 1}}));
}

TEST_F(SameAccountSyncStoreTests, SnapshotsImportedOverTheCloudAreSameAccountRecords) {
    const auto snapshots = std::make_shared<const QuotaSourceSnapshotStore>(configuration);
    const std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotImporting> importer = snapshots;
    const std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding> diagnostics = snapshots;

    EXPECT_TRUE(diagnostics->load().entries.empty());
    const QuotaSnapshot snapshot(1, instant("2025-03-01T11:00:00Z"),
                                 QuotaSnapshotSource{"mac-1", "Studio", "studio.local", "macOS 14.5"}, {});
    // Imported with no pairing token over the kvs channel; the entry read back must keep both
    // exactly.
    importer->upsert(snapshot, std::nullopt, QuotaSourceSyncChannel::kvs);
    const auto registry = diagnostics->load();
    ASSERT_EQ(registry.entries.size(), 1u);
    EXPECT_EQ(registry.entries[0].channel, QuotaSourceSyncChannel::kvs);
    EXPECT_EQ(registry.entries[0].pairingToken, std::nullopt);
    // The same-account source id is taken from the snapshot source's first field, "mac-1".
    EXPECT_EQ(registry.entries[0].sameAccountSyncSourceID(), "mac-1");
    // The clock does not move during the test, so equality proves the store stamps receivedAt from
    // the clock at upsert time rather than copying the snapshot's own time.
    EXPECT_EQ(registry.entries[0].receivedAt, clock.now()); // stamped at the call
}

// Reuses the store fixture with a blank app group; the stores still construct, so every failure
// shows up on the first read or write.
class SameAccountUnopenableSyncStoreTests : public SameAccountSyncStoreTests {
protected:
    // No container exists for a blank app group, so no store can open its file.
    SameAccountUnopenableSyncStoreTests() : SameAccountSyncStoreTests(" ") {}
};

TEST_F(SameAccountUnopenableSyncStoreTests, ReadsDegradeToEmptyAnswersAndWritesFail) {
    const QuotaSourceSnapshotStore snapshots(configuration);
    const QuotaSessionCatalogStore catalog(configuration);
    const QuotaSessionStore sessions(configuration);
    // The notify side here is the no-op diagnostics provider, not a store, so its zero count does
    // not depend on the container.
    const QuotaSameAccountSyncV2NoopNotifyEventDiagnosticsProvider notify;
    // Each read is paired with a label so that a failing expectation names the read that did not
    // degrade to an empty answer.
    const std::pair<const char*, std::function<bool()>> reads[] = {
        {"registry", [&] { return snapshots.load().entries.empty(); }},
        {"descriptor counts", [&] { return catalog.descriptorCountsBySourceID().empty(); }},
        {"latest descriptor", [&] { return !catalog.latestDescriptorUpdatedAt(std::nullopt); }},
        {"transcript counts", [&] { return sessions.transcriptCountsBySourceID().empty(); }},
        {"transcript", [&] { return !sessions.loadTranscript("mac", "s1"); }},
        {"notify count", [&] { return notify.notifyEventCount() == 0; }},
    };
    for (const auto& [label, isEmpty] : reads) EXPECT_TRUE(isEmpty()) << label;

    const QuotaSnapshot snapshot(1, clock.now(), QuotaSnapshotSource{"mac-1", "Studio", "studio.local", "macOS"}, {});
    // Snapshot and catalog writes must throw Error; the transcript save below is checked only
    // against the broader std::exception.
    EXPECT_THROW(snapshots.upsert(snapshot, std::nullopt, QuotaSourceSyncChannel::kvs), Error);
    EXPECT_THROW(catalog.upsertBatch({descriptor("s1", "mac", clock.now())}, "mac"), Error);
    EXPECT_THROW(sessions.saveTranscript(transcript("s1", "mac", clock.now())), std::exception);
}

} // namespace same_account_sync_store_tests
} // namespace brinkvault
