/*
 * Tests the loader that gathers the local data from which the shadow engine's record provider
 * rebuilds records. From the pending changes it narrows source snapshots and catalog descriptors
 * to the changes' non-blank source IDs, whatever their type, operation or epoch. It reads
 * transcripts only for the names of transcript-bundle changes whose descriptor the load kept, and
 * it takes both outboxes whole. Stores that cannot be read add nothing, and stores handed to the
 * loader replace the defaults. The last test runs the default record provider over the same stores
 * and checks that it rebuilds the records the ledger recorded.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "SameAccountRecordTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_shadow_provider_loader_tests {

using namespace testsupport;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using Loader = QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader;
using Authority = QuotaSameAccountSyncV2CKSyncEngineRecordAuthority;
using PendingChange = QuotaSameAccountSyncV2EnginePendingChange;
using Operation = QuotaSameAccountSyncV2EnginePendingChangeOperation;
namespace Type = QuotaSameAccountSyncV2::RecordType;

// The default epoch for change(); the loader ignores epochs, as the "v2-elsewhere" change in the
// cases shows.
const std::string epoch = recordEpoch;

// Builds a ledger entry whose remaining fields are fixed, since the loader reads only the type,
// name, operation and source ID.
PendingChange change(std::string_view type, const std::string& name, std::optional<std::string> sourceID,
                     Operation operation = Operation::saveRecord, const std::string& syncEpoch = epoch) {
    const auto at = instant("2026-03-01T09:00:00Z");
    return PendingChange{syncEpoch, operation, std::string(type), name, std::move(sourceID), "seed", at, at};
}

// The record name that a transcript bundle change carries for this source and session.
std::string transcriptName(const std::string& sourceID, const std::string& sessionID) {
    return Codec::transcriptBundleRecordID(sourceID, sessionID).recordName;
}

// Each source gets its own row ID and receive time; the loader lists sources with the latest
// received first.
QuotaSourceSnapshotRecord sourceRecord(const std::string& sourceID, const char* receivedAt) {
    auto record = snapshotRecord(sourceID, sourceID + " name", std::nullopt);
    record.id = "row-" + sourceID;
    record.receivedAt = instant(receivedAt);
    return record;
}

// Copies the support descriptor under another source and session ID.
QuotaSessionDescriptor descriptor(const std::string& sourceID, const std::string& sessionID) {
    auto made = recordDescriptor();
    made.sourceID = sourceID;
    made.id = sessionID;
    return made;
}

QuotaSessionTranscriptBundle bundle(const std::string& sourceID, const std::string& sessionID) {
    auto made = recordBundle();
    made.sourceID = sourceID;
    made.id = sessionID;
    return made;
}

// The parts of an authority as short texts: sources in order, descriptors and
// transcripts as sorted "source/session" (their order across sources is not fixed).
struct AuthoritySummary {
    // Order matters here, so a vector is used; the other keys go into sets.
    std::vector<std::string> sources;
    std::set<std::string> descriptors;
    std::set<std::string> transcripts;
    std::size_t pushEntries = 0;
    std::size_t notifyEntries = 0;

    // Defaulted equality compares all five fields.
    bool operator==(const AuthoritySummary&) const = default;
    // Printing lets gtest show both summaries when a case fails.
    friend std::ostream& operator<<(std::ostream& stream, const AuthoritySummary& summary) {
        stream << "sources:";
        for (const auto& source : summary.sources) stream << " " << source;
        stream << " descriptors:";
        for (const auto& key : summary.descriptors) stream << " " << key;
        stream << " transcripts:";
        for (const auto& key : summary.transcripts) stream << " " << key;
        return stream << " push " << summary.pushEntries << " notify " << summary.notifyEntries;
    }
};

// Sources are keyed by sameAccountSyncSourceID, and descriptors and transcripts by
// "source/session".
AuthoritySummary summarize(const Authority& authority) {
    AuthoritySummary summary;
    for (const auto& record : authority.sourceRecords) summary.sources.push_back(record.sameAccountSyncSourceID());
    for (const auto& loaded : authority.sessionDescriptors) summary.descriptors.insert(loaded.sourceID + "/" + loaded.id);
    for (const auto& loaded : authority.transcriptBundles) summary.transcripts.insert(loaded.sourceID + "/" + loaded.id);
    summary.pushEntries = authority.pushOutboxEntries.size();
    summary.notifyEntries = authority.notifyOutboxEntries.size();
    return summary;
}

class SameAccountShadowProviderLoaderTests : public SameAccountSyncTest {
protected:
    SameAccountShadowProviderLoaderTests() { configuration.appGroupID = "group.test.shadowloader"; }

    // Three sources (mac-c received last), four descriptors (mac-a and mac-b share the
    // session s1), transcripts of three of them plus one of a session the catalog does
    // not know, and two entries in each outbox under different epochs.
    void seedStores() {
        // Saved out of receive order (a, c, b), so the expected order c, b, a comes from the
        // loader and not from the file.
        QuotaSourceSnapshotStore(configuration)
            .save(QuotaSourceSnapshotRegistry{1, {sourceRecord("mac-a", "2026-03-01T08:00:00Z"),
                                                  sourceRecord("mac-c", "2026-03-01T10:00:00Z"),
                                                  sourceRecord("mac-b", "2026-03-01T09:00:00Z")}});
        QuotaSessionCatalogStore catalog(configuration);
        // Batches are upserted per source, with the second argument naming the source the batch
        // belongs to.
        catalog.upsertBatch({descriptor("mac-a", "s1"), descriptor("mac-a", "s2")}, "mac-a");
        // The same session seen through mac-b, ended later: a catalog-wide load keeps only it.
        auto later = descriptor("mac-b", "s1");
        later.endedAt = instant("2026-02-28T11:30:00Z");
        catalog.upsertBatch({later}, "mac-b");
        catalog.upsertBatch({descriptor("mac-c", "s3")}, "mac-c");
        seedTranscriptsAndOutboxes();
    }

    void seedTranscriptsAndOutboxes() {
        const QuotaSessionStore sessions(configuration);
        // mac-a/s2 gets no transcript file, and mac-d/s9 has a file but no descriptor in the
        // catalog.
        const std::pair<const char*, const char*> stored[] = {{"mac-a", "s1"}, {"mac-b", "s1"}, {"mac-c", "s3"}, {"mac-d", "s9"}};
        for (const auto& [sourceID, sessionID] : stored) sessions.saveTranscript(bundle(sourceID, sessionID));
        auto push = QuotaSameAccountSyncV2PushOutboxState::empty(clock.now());
        // Entries go under two epochs, which shows that the loader does not filter the outboxes by
        // epoch.
        for (const auto* entryEpoch : {"v2-old", "v2-new"}) {
            QuotaSameAccountSyncV2PushOutboxEntry entry;
            entry.syncEpoch = entryEpoch;
            entry.sourceID = "mac-z";
            push.pendingEntries.push_back(entry);
        }
        QuotaSameAccountSyncV2PushOutboxStore(configuration).save(push);
        auto notify = QuotaSameAccountSyncV2NotifyOutboxState::empty(clock.now());
        for (const auto* entryEpoch : {"v2-old", "v2-new"}) {
            QuotaSameAccountSyncV2NotifyOutboxEntry entry;
            entry.syncEpoch = entryEpoch;
            entry.operation = QuotaSameAccountSyncV2NotifyOutboxOperation::tombstone;
            entry.envelopeID = std::string("env-") + entryEpoch;
            notify.pendingEntries.push_back(entry);
        }
        QuotaSameAccountSyncV2NotifyOutboxStore(configuration).save(notify);
    }

    QuotaSyncConfiguration configuration;
    platform::ScopedManualClock clock{instant("2026-03-01T12:00:00Z")};
};

TEST_F(SameAccountShadowProviderLoaderTests, NarrowsBySourceAndTranscriptNamesAndTakesTheOutboxesWhole) {
    seedStores();
    // Latest received first.
    const std::vector<std::string> allSources{"mac-c", "mac-b", "mac-a"};
    // The catalog's de-duplication keys on provider and session: across all sources
    // mac-a's s1 gives way to mac-b's, within one source's list both stay.
    const std::set<std::string> allDescriptors{"mac-a/s2", "mac-b/s1", "mac-c/s3"};
    // Blank source IDs filter nothing, and padded ones are trimmed. Transcripts are read only
    // where the load kept a descriptor and a file exists: mac-a/s2 has no file, mac-d/s9 no
    // descriptor, and mac-a/s1 gave way to mac-b's. A delete names a transcript just as a save
    // does.
    const struct {
        const char* label;
        std::vector<PendingChange> changes;
        AuthoritySummary expected;
    } cases[] = {
        {"no changes", {}, {allSources, allDescriptors, {}, 2, 2}},
        {"only blank source IDs",
         {change(Type::snapshotHot, "hot", std::string(" \n")), change(Type::sourceDevice, "device", std::nullopt)},
         {allSources, allDescriptors, {}, 2, 2}},
        {"two sources, one padded, any type, operation and epoch",
         {change(Type::notifyEvent, "n", std::string(" mac-a ")),
          change(Type::snapshotHot, "hot", std::string("mac-b"), Operation::deleteRecord, "v2-elsewhere"),
          change(Type::snapshotHot, "hot2", std::string("mac-b"))},
         {{"mac-b", "mac-a"}, {"mac-a/s1", "mac-a/s2", "mac-b/s1"}, {}, 2, 2}},
        {"transcripts: stored, file absent, not in the catalog, collapsed away, named by a delete",
         {change(Type::transcriptBundle, transcriptName("mac-b", "s1"), std::nullopt),
          change(Type::transcriptBundle, transcriptName("mac-a", "s2"), std::nullopt),
          change(Type::transcriptBundle, transcriptName("mac-d", "s9"), std::nullopt),
          change(Type::transcriptBundle, transcriptName("mac-a", "s1"), std::nullopt),
          change(Type::transcriptBundle, transcriptName("mac-c", "s3"), std::nullopt, Operation::deleteRecord)},
         {allSources, allDescriptors, {"mac-b/s1", "mac-c/s3"}, 2, 2}},
        {"transcript of a named source",
         {change(Type::transcriptBundle, transcriptName("mac-a", "s1"), std::string("mac-a"))},
         {{"mac-a"}, {"mac-a/s1", "mac-a/s2"}, {"mac-a/s1"}, 2, 2}},
        {"transcript named, but its source is filtered out",
         {change(Type::transcriptBundle, transcriptName("mac-a", "s1"), std::string("mac-b"))},
         {{"mac-b"}, {"mac-b/s1"}, {}, 2, 2}},
        {"a transcript name under another record type reads nothing",
         {change(Type::sessionDescriptor, transcriptName("mac-b", "s1"), std::nullopt)},
         {allSources, allDescriptors, {}, 2, 2}},
    };
    // One loader reads the same seeded stores for every case.
    const Loader loader(configuration);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(summarize(loader.loadAuthority(testCase.changes)), testCase.expected);
    }
}

TEST_F(SameAccountShadowProviderLoaderTests, AnEmptyCatalogReadsNoTranscripts) {
    // Only transcripts and outboxes are seeded, so no source or descriptor loads, and the named
    // transcript is not read.
    seedTranscriptsAndOutboxes();
    const auto authority = Loader(configuration).loadAuthority(
        {change(Type::transcriptBundle, transcriptName("mac-a", "s1"), std::string("mac-a"))});
    // The outboxes are still taken whole.
    EXPECT_EQ(summarize(authority), (AuthoritySummary{{}, {}, {}, 2, 2}));
}

TEST_F(SameAccountShadowProviderLoaderTests, StoresThatCannotBeReadContributeNothing) {
    seedStores();
    const std::vector<PendingChange> changes{change(Type::transcriptBundle, transcriptName("mac-b", "s1"), std::nullopt)};
    // No container for this group: every default store reads empty.
    QuotaSyncConfiguration unknownGroup = configuration;
    unknownGroup.appGroupID = "group/with/slashes";
    // Even the named transcript and both outboxes come back empty.
    EXPECT_EQ(summarize(Loader(unknownGroup).loadAuthority(changes)), AuthoritySummary{});

    // Stores handed in are the ones read: here two outboxes in an empty folder.
    const auto elsewhere = home.path() / "elsewhere";
    // The nullopt arguments leave those stores at their defaults, so sources, catalog and
    // transcripts still read the seeded data.
    const Loader given(configuration, std::nullopt, std::nullopt, std::nullopt,
                       QuotaSameAccountSyncV2PushOutboxStore(configuration, platform::FileManager::defaultManager(), elsewhere),
                       QuotaSameAccountSyncV2NotifyOutboxStore(configuration, platform::FileManager::defaultManager(), elsewhere));
    const auto authority = summarize(given.loadAuthority(changes));
    // The transcript still comes from the default stores.
    EXPECT_EQ(authority.transcripts, (std::set<std::string>{"mac-b/s1"}));
    EXPECT_EQ(authority.pushEntries, 0u);
    EXPECT_EQ(authority.notifyEntries, 0u);
}

TEST_F(SameAccountShadowProviderLoaderTests, TheDefaultProviderRebuildsRecordsFromTheDeviceStores) {
    seedStores();
    // The ledger gets pending saves of these two records, so the provider has pending changes to
    // answer for.
    QuotaSameAccountSyncV2EngineShadowStore ledger(configuration);
    const auto hot = Codec::makeHotSnapshotRecord(sourceRecord("mac-b", "2026-03-01T09:00:00Z"), epoch);
    const auto transcript = Codec::makeTranscriptBundleRecord(bundle("mac-a", "s1"), epoch, false);
    (void)ledger.recordPendingSaves({hot}, epoch, std::string("mac-b"), "push", clock.now());
    (void)ledger.recordPendingSaves({transcript}, epoch, std::string("mac-a"), "push", clock.now());

    // Built from the configuration alone, so it uses the default ledger and the default store
    // loader.
    const QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider provider(configuration);
    const auto rebuiltHot = provider.record(hot.recordID());
    const auto rebuiltTranscript = provider.record(transcript.recordID());

    ASSERT_TRUE(rebuiltHot && rebuiltTranscript);
    // dumpRecord compares whole record contents: each rebuilt record equals the one recorded in
    // the ledger.
    EXPECT_EQ(dumpRecord(*rebuiltHot), dumpRecord(hot));
    EXPECT_EQ(dumpRecord(*rebuiltTranscript), dumpRecord(transcript));
    // No miss was logged for either record.
    EXPECT_TRUE(observations().empty());
}

} // namespace same_account_shadow_provider_loader_tests
} // namespace brinkvault
