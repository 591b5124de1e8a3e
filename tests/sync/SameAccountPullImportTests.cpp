/*
 * Tests the import step of the same-account sync v2 pull service. Each test hands a set of fetched
 * zone changes to importFull or importChanges, then checks the returned report, the mirror
 * metadata saved in the mirror store, the logged observations and the writes the test stores
 * record in the shared journal. Free helpers build codec records of each kind under recordEpoch.
 * withField and withoutField turn a good record into a malformed one by changing or dropping a
 * single field. The fixture's seedMirror saves a mirror with non-default values, so a test can see
 * which fields an import overwrites and which it leaves alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/FileSystem.h"
#include "SameAccountPullTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventImporter.h"

namespace brinkvault {
namespace same_account_pull_import_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using Health = QuotaSameAccountSyncV2SchemaHealthStatus;
using PullService = QuotaSameAccountSyncV2PullService;
using testsupport::instant;
using testsupport::recordEpoch;

// Source device record built from the default snapshot record; the tombstoned and epoch arguments
// let tests make tombstones and records of another epoch.
ck::Record deviceRecord(bool tombstoned = false, const std::string& epoch = recordEpoch) {
    return Codec::makeSourceDeviceRecord(testsupport::snapshotRecord(), epoch, std::string("1.0"), "mac", tombstoned);
}
// generatedAt is the date the import compares when picking the newest snapshot. source defaults to
// nullopt, which leaves the import to fill it from the record's device.
ck::Record hotRecord(const std::string& sourceID = "mac-studio", platform::Date generatedAt = instant("2026-03-01T11:59:00Z"),
                     std::optional<QuotaSnapshotSource> source = std::nullopt) {
    QuotaSourceSnapshotRecord snapshot = testsupport::snapshotRecord(sourceID);
    snapshot.snapshot.generatedAt = generatedAt;
    snapshot.snapshot.source = std::move(source);
    return Codec::makeHotSnapshotRecord(snapshot, recordEpoch);
}
// Distinct session IDs give distinct record names, which the ordering test relies on to tell two
// descriptors apart.
ck::Record descriptorRecord(const std::string& sessionID = "session-7", const std::string& sourceID = "mac-studio",
                            bool tombstoned = false, const std::string& epoch = recordEpoch) {
    QuotaSessionDescriptor descriptor = testsupport::recordDescriptor();
    descriptor.id = sessionID;
    descriptor.sourceID = sourceID;
    return Codec::makeSessionDescriptorRecord(descriptor, epoch, tombstoned);
}
// exportedAt is the date compared against an already stored transcript of the same source and id.
QuotaSessionTranscriptBundle bundle(platform::Date exportedAt = instant("2026-02-28T10:31:00Z"),
                                    const std::string& sourceID = "mac-studio", const std::string& id = "session-7") {
    QuotaSessionTranscriptBundle value = testsupport::recordBundle();
    value.exportedAt = exportedAt;
    value.sourceID = sourceID;
    value.id = id;
    return value;
}
ck::Record transcriptRecord(const QuotaSessionTranscriptBundle& value = bundle(), bool tombstoned = false) {
    return Codec::makeTranscriptBundleRecord(value, recordEpoch, tombstoned);
}
ck::Record notifyRecord(bool tombstoned = false) {
    return Codec::makeNotifyEventRecord(testsupport::recordEnvelope(), recordEpoch, tombstoned);
}
// The record without one of its required fields.
ck::Record withoutField(ck::Record record, const std::string& field) {
    record.remove(field);
    return record;
}
// Replaces a field with another value or type, such as an integer epoch or a payload hash that
// does not match.
ck::Record withField(ck::Record record, const std::string& field, ck::FieldValue value) {
    record.set(field, std::move(value));
    return record;
}
// Four bytes whose last byte is the seed; tests only compare these for equality, and one test
// steps the last byte to get a token different from the stored one.
platform::Data token(std::uint8_t seed) { return platform::Data{'t', 'o', 'k', seed}; }

class SameAccountPullImportTests : public testsupport::SameAccountPullTest {
protected:
    // value() throws when nothing is stored, so call this only after seedMirror or an import has
    // saved a mirror.
    QuotaSameAccountSyncV2MirrorMetadata mirror() { return mirrorStore().load().value(); }
    // The mirror an earlier pull left: a token, an error stamp and counts of both kinds.
    void seedMirror() {
        auto seeded = QuotaSameAccountSyncV2MirrorMetadata::empty(instant("2026-03-01T00:00:00Z"));
        seeded.zoneChangeTokenData = token('0');
        seeded.lastPullErrorAt = instant("2026-03-01T00:00:00Z");
        seeded.lastPullErrorMessage = "offline";
        seeded.lastFullPullAt = instant("2026-02-01T00:00:00Z");
        seeded.lastFullCloudRecordCounts = {{"BVSnapshotHot", 9}};
        seeded.lastIncrementalFetchedRecordCounts = {{"BVNotifyEvent", 4}};
        seeded.lastRemoteSourceDeviceTombstoneCount = 5;
        seeded.pendingEpochCleanupStores = std::vector<std::string>{"file_registry"};
        mirrorStore().save(seeded);
    }
    // Returns the first import observation found, so after a second import in the same test this
    // still gives the first one; such tests read observations().back() instead.
    std::optional<testsupport::SameAccountObservation> finalObservation() {
        for (const auto& observation : observations()) {
            if (observation.action == "full_pull_import" || observation.action == "incremental_pull_import") {
                return observation;
            }
        }
        return std::nullopt;
    }
};

// An import of nothing still rewrites the mirror: new token, full-pull date, empty counts, cleared
// error stamps, healthy schema and zeroed per-kind tombstone counts.
TEST_F(SameAccountPullImportTests, EmptyChangeSetWritesOnlyTheMirrorAndTheFinalObservation) {
    seedMirror();
    const auto report = importFull(testsupport::fetchedChanges({}, token('1')), "app.full_fallback");
    EXPECT_TRUE(journal->writes.empty());
    const auto stored = mirror();
    EXPECT_EQ(stored.syncEpoch, recordEpoch);
    EXPECT_EQ(stored.zoneChangeTokenData, token('1'));
    EXPECT_EQ(stored.lastFullPullAt, now);
    EXPECT_EQ(stored.repairStatus, QuotaSameAccountSyncV2RepairStatus::ready);
    EXPECT_TRUE(stored.lastFullCloudRecordCounts.empty());
    EXPECT_TRUE(stored.lastIncrementalFetchedRecordCounts.empty());
    EXPECT_EQ(stored.schemaHealthStatus, Health::healthy);
    EXPECT_EQ(stored.lastSchemaCheckAt, now);
    EXPECT_EQ(stored.lastPullErrorAt, std::nullopt);
    EXPECT_EQ(stored.lastPullErrorMessage, std::nullopt);
    // seedMirror stored 5 here; a full import resets the count even when it sees no source device
    // tombstones at all.
    EXPECT_EQ(stored.lastRemoteSourceDeviceTombstoneCount, 0);
    // Left alone.
    EXPECT_EQ(stored.pendingEpochCleanupStores, std::vector<std::string>{"file_registry"});

    // Only the epoch and the full-pull flag differ from a default report, so every count is zero
    // and no latest source is named.
    QuotaSameAccountSyncV2PullReport expected;
    expected.syncEpoch = recordEpoch;
    expected.isFullPull = true;
    EXPECT_EQ(report, expected);
    const auto observed = finalObservation();
    ASSERT_TRUE(observed);
    EXPECT_EQ(observed->action, "full_pull_import");
    EXPECT_EQ(observed->caller, "app.full_fallback");
    // "-" is what the observation shows when no snapshot supplied a latest source.
    EXPECT_EQ(observed->details.at("latest_snapshot_source"), "-");
    for (const char* count : {"source_device_count", "hot_snapshot_count", "descriptor_count", "transcript_bundle_count",
                              "notify_event_count", "remote_deleted_count", "remote_tombstone_count",
                              "wrong_epoch_count", "unknown_record_count", "failed_record_count"}) {
        EXPECT_EQ(observed->details.at(count), "0") << count;
    }
}

// Expected order by rank: source device, hot snapshot, descriptors, transcript bundle, notify
// event, and fetch order within a rank ("a" before "b"). The manifest raises no schema
// observation, so it is absent from the list.
TEST_F(SameAccountPullImportTests, RecordsAreHandledByTypeRankThenFetchOrder) {
    // Every record lacks a field, so the schema observations show the order of handling.
    const std::vector<ck::Record> fetched = {
        withoutField(notifyRecord(), "payloadHash"),        withoutField(transcriptRecord(), "payloadHash"),
        withoutField(deviceRecord(), "deviceName"),         withoutField(descriptorRecord("a"), "descriptorHash"),
        withoutField(hotRecord(), "payloadHash"),           withoutField(descriptorRecord("b"), "descriptorHash"),
        ck::Record("BVSyncManifest", ck::RecordID("manifest", Codec::zoneID())),
    };
    (void)importFull(testsupport::fetchedChanges(fetched));
    // Only records with missing fields log schema_check_failed, and each observation carries the
    // record name, so this list is the order of handling.
    std::vector<std::string> handled;
    for (const auto& observation : observations()) {
        if (observation.action == "schema_check_failed") handled.push_back(observation.details.at("recordName"));
    }
    EXPECT_EQ(handled, (std::vector<std::string>{fetched[2].recordID().recordName, fetched[4].recordID().recordName,
                                                 fetched[3].recordID().recordName, fetched[5].recordID().recordName,
                                                 fetched[1].recordID().recordName, fetched[0].recordID().recordName}));

    // Live records: writes follow the same order, the descriptor batch after the loop.
    journal->writes.clear();
    (void)importFull(testsupport::fetchedChanges(
        {notifyRecord(), transcriptRecord(), deviceRecord(), descriptorRecord(), hotRecord()}));
    // The device record leaves no journal entry. Descriptors are written as one batch per source
    // after the loop, so they come last even though they rank before transcripts.
    EXPECT_EQ(journal->writes, (std::vector<std::string>{"snapshot", "transcript:session-7", "notify",
                                                         "descriptors:mac-studio"}));
}

// Fate of the 14 fetched records: one import each for device, hot snapshot, descriptor "a" and
// notify; four tombstones (device, "b", transcript, notify); "c" counted only as wrong epoch; the
// manifest with an epoch counted as unknown; and four failures.
TEST_F(SameAccountPullImportTests, CountsEveryFateOfARecord) {
    const auto manifest = withField(ck::Record("BVSyncManifest", ck::RecordID("manifest", Codec::zoneID())), "syncEpoch",
                                    ck::FieldValue(recordEpoch));
    const std::vector<ck::Record> fetched = {
        deviceRecord(),
        deviceRecord(true),
        hotRecord(),
        descriptorRecord("a"),
        descriptorRecord("b", "mac-studio", true),
        // A tombstone of another epoch is only of another epoch.
        descriptorRecord("c", "mac-studio", true, "v2-other"),
        transcriptRecord(bundle(), true),
        notifyRecord(),
        notifyRecord(true),
        manifest,
        // A manifest without a text epoch fails silently.
        ck::Record("BVSyncManifest", ck::RecordID("manifest-2", Codec::zoneID())),
        withField(descriptorRecord("d"), "syncEpoch", ck::FieldValue(std::int64_t{2})),
        withField(hotRecord("mac-mini"), "payloadHash", ck::FieldValue(std::string(64, '0'))),
        withoutField(descriptorRecord("e"), "rowID"),
    };
    // Deletions are counted on their own: "z" is absent from the 5 BVSessionDescriptor records (a
    // to e) in cloudRecordCounts below.
    const auto deleted = std::vector<QuotaSameAccountSyncV2DeletedRecord>{
        {descriptorRecord("z").recordID(), "BVSessionDescriptor"}};
    const auto report = importFull(testsupport::fetchedChanges(fetched, token('1'), deleted));

    EXPECT_EQ(report.fetchedRecordCount, 14);
    EXPECT_EQ(report.deletedRecordCount, 1);
    EXPECT_EQ(report.importedSourceDeviceCount, 1);
    EXPECT_EQ(report.importedHotSnapshotCount, 1);
    EXPECT_EQ(report.importedSessionDescriptorCount, 1);
    EXPECT_EQ(report.importedTranscriptBundleCount, 0);
    EXPECT_EQ(report.importedNotifyEventCount, 1);
    // Four, not five: descriptor "c" is a tombstone but lands in skippedWrongEpochCount instead.
    EXPECT_EQ(report.remoteTombstoneCount, 4);
    EXPECT_EQ(report.skippedWrongEpochCount, 1);
    EXPECT_EQ(report.skippedUnknownRecordCount, 1);
    // No text epoch (2), hash mismatch, missing rowID.
    EXPECT_EQ(report.failedRecordCount, 4);
    // Counts by record type over all 14 fetched records, whatever happened to each; the sum is 14.
    EXPECT_EQ(report.cloudRecordCounts,
              (std::map<std::string, std::int64_t>{{"BVNotifyEvent", 2}, {"BVSessionDescriptor", 5},
                                                   {"BVSnapshotHot", 2}, {"BVSourceDevice", 2},
                                                   {"BVSyncManifest", 2}, {"BVTranscriptBundle", 1}}));
    const auto stored = mirror();
    // The per-kind tombstone counts are 1 each, and together they make up the total of 4.
    EXPECT_EQ(stored.lastRemoteTombstoneCount, 4);
    EXPECT_EQ(stored.lastRemoteSourceDeviceTombstoneCount, 1);
    EXPECT_EQ(stored.lastRemoteDescriptorTombstoneCount, 1);
    EXPECT_EQ(stored.lastRemoteTranscriptBundleTombstoneCount, 1);
    EXPECT_EQ(stored.lastRemoteNotifyEventTombstoneCount, 1);
    EXPECT_EQ(stored.lastRemoteDeletedRecordCount, 1);
    // Deletions and tombstones remove nothing: only the live descriptor was written.
    ASSERT_EQ(catalog->batches.size(), 1u);
    EXPECT_EQ(catalog->batches[0].second.size(), 1u);
    // The notify event went in as pulled from the zone, under its record name.
    ASSERT_EQ(notify->entries.size(), 1u);
    EXPECT_EQ(notify->entries[0].origin, QuotaNotifyArchiveOrigin::iOSSameAccountCloudKit);
    EXPECT_EQ(notify->entries[0].deliveredVia, std::vector<std::string>{"same_account_sync_v2_cloudkit"});
    EXPECT_EQ(notify->entries[0].mailboxRecordName, notifyRecord().recordID().recordName);
    EXPECT_EQ(notify->entries[0].pairingToken, std::nullopt);
    // Two observations for the schema issue and the hash mismatch; the silent ones say nothing.
    const auto actions = observedActions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "schema_check_failed"), 1);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "pull_decode_failed"), 1);
}

// These cases pin the boundaries. Any count with zero issues is healthy. Three issues among 29
// records asks for a reset, but among 30 it only degrades. Two among 10 stays degraded, and three
// with no records also stays degraded.
TEST_F(SameAccountPullImportTests, SchemaHealthThresholds) {
    const struct {
        std::int64_t issues;
        std::int64_t records;
        Health expected;
    } cases[] = {
        {0, 0, Health::healthy},  {0, 10, Health::healthy}, {2, 10, Health::degraded},
        {3, 10, Health::needsDestructiveReset}, {3, 30, Health::degraded}, {3, 29, Health::needsDestructiveReset},
        {3, 0, Health::degraded},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(PullService::schemaHealth(testCase.issues, testCase.records), testCase.expected)
            << testCase.issues << " of " << testCase.records;
    }
}

// Issue text is "type/recordName missing " followed by the missing fields joined with commas, in
// the order missingRequiredFields returns them.
TEST_F(SameAccountPullImportTests, SchemaIssueTextsSummariesAndMessage) {
    const auto record = withoutField(withoutField(descriptorRecord(), "rowID"), "descriptorHash");
    EXPECT_EQ(PullService::schemaIssueText(record, Codec::missingRequiredFields(record)),
              "BVSessionDescriptor/" + record.recordID().recordName + " missing rowID,descriptorHash");
    // The summary is nullopt for no issues, joins at most three issues with " | ", and ends with
    // "+N more" for the rest; with five issues N is 2.
    const struct {
        std::vector<std::string> issues;
        std::optional<std::string> summary;
    } cases[] = {
        {{}, std::nullopt},
        {{"a"}, "a"},
        {{"a", "b", "c"}, "a | b | c"},
        {{"a", "b", "c", "d"}, "a | b | c | +1 more"},
        {{"a", "b", "c", "d", "e"}, "a | b | c | +2 more"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(PullService::schemaIssueSummary(testCase.issues), testCase.summary);
    // The message is a fixed prefix followed by the summary, or by a default sentence when the
    // issue list is empty.
    EXPECT_EQ(PullService::schemaMismatchMessage({"a"}),
              "Same-account sync v2 schema mismatch. Deep reset is recommended in the current test environment. a");
    EXPECT_EQ(PullService::schemaMismatchMessage({}),
              "Same-account sync v2 schema mismatch. Deep reset is recommended in the current test environment. "
              "CloudKit schema is missing required fields.");
}

// Seven good and three bad descriptors: 3 issues among 10 records reaches needsDestructiveReset,
// and the import also stamps the pull error.
TEST_F(SameAccountPullImportTests, SchemaIssuesAmongTenRecordsAskForADestructiveReset) {
    std::vector<ck::Record> fetched;
    for (int index = 0; index < 7; ++index) fetched.push_back(descriptorRecord("ok-" + std::to_string(index)));
    for (int index = 0; index < 3; ++index) {
        fetched.push_back(withoutField(descriptorRecord("bad-" + std::to_string(index)), "descriptorHash"));
    }
    (void)importFull(testsupport::fetchedChanges(fetched));
    const auto stored = mirror();
    EXPECT_EQ(stored.schemaHealthStatus, Health::needsDestructiveReset);
    EXPECT_EQ(stored.lastSchemaIssueCount, 3);
    EXPECT_EQ(stored.lastPullErrorAt, now);
    ASSERT_TRUE(stored.lastSchemaIssueSummary);
    // The error message is built from the same summary the mirror stores, after the fixed prefix.
    EXPECT_EQ(stored.lastPullErrorMessage,
              "Same-account sync v2 schema mismatch. Deep reset is recommended in the current test environment. " +
                  *stored.lastSchemaIssueSummary);
}

// Equal export times do not count as newer: a stored transcript is replaced only when it is
// missing or strictly older.
TEST_F(SameAccountPullImportTests, TranscriptIsWrittenOnlyOverAnOlderStoredOne) {
    const platform::Date exported = instant("2026-02-28T10:31:00Z");
    const struct {
        const char* name;
        std::optional<platform::Date> stored;
        bool written;
    } cases[] = {
        {"nothing stored", std::nullopt, true},
        {"older stored", exported.addingTimeInterval(-1), true},
        {"same time stored", exported, false},
        {"newer stored", exported.addingTimeInterval(1), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        transcripts->stored.clear();
        // The journal is cleared after this direct save, so only the import's own write is
        // counted.
        if (testCase.stored) transcripts->saveTranscript(bundle(*testCase.stored));
        journal->writes.clear();
        const auto report = importFull(testsupport::fetchedChanges({transcriptRecord(bundle(exported))}));
        EXPECT_EQ(report.importedTranscriptBundleCount, testCase.written ? 1 : 0);
        EXPECT_EQ(journal->writes.size(), testCase.written ? 1u : 0u);
        // Saved or not, its date names the newest source.
        EXPECT_EQ(report.latestSnapshotSourceID, "mac-studio");
        EXPECT_EQ(report.latestSnapshotGeneratedAt, exported);
    }
}

// Each identity has a parent or current-directory component, a path separator, a control character
// or an embedded NUL. Every one is a failed record that stores nothing and, unlike a transcript
// that is merely older, offers no date for the latest source.
TEST_F(SameAccountPullImportTests, UnsafeTranscriptIdentitiesAreMalformedAndWriteNothing) {
    const struct {
        const char* name;
        std::string sourceID;
        std::string id;
    } cases[] = {
        {"parent source", "../x", "session-7"},
        {"dot source", ".", "session-7"},
        {"parent session", "mac-studio", ".."},
        {"slash", "mac-studio", "a/b"},
        {"backslash", "mac\\studio", "session-7"},
        {"control", "mac-studio", std::string("a\x01") + "b"},
        {"NUL", std::string("mac\0studio", 10), "session-7"},
    };
    seedMirror();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Token data is read as text, so its last character can be stepped: seeded '0' makes the
        // first case offer '1', and the next case steps from whatever is then stored.
        const std::string tokenBefore = platform::stringFromData(*mirror().zoneChangeTokenData);
        const auto report =
            importFull(testsupport::fetchedChanges({transcriptRecord(bundle(now, testCase.sourceID, testCase.id))},
                                                   token(static_cast<std::uint8_t>(tokenBefore.back() + 1))));
        EXPECT_EQ(report.failedRecordCount, 1);
        EXPECT_TRUE(transcripts->stored.empty());
        EXPECT_EQ(report.latestSnapshotSourceID, std::nullopt);
        // The import still finishes normally, logging its final observation after the rejection.
        EXPECT_EQ(observedActions().back(), "full_pull_import");
        // A malformed record is no reason to fetch it again: the token moves on.
        EXPECT_NE(platform::stringFromData(*mirror().zoneChangeTokenData), tokenBefore);
    }
    const auto logged = observations();
    // Only the first rejection is checked, the one for "../x"; its error quotes the offending
    // sourceID.
    const auto rejected = std::find_if(logged.begin(), logged.end(), [](const auto& observation) {
        return observation.action == "pull_decode_failed";
    });
    ASSERT_NE(rejected, logged.end());
    EXPECT_EQ(rejected->details.at("error"), "unsafeTranscriptIdentity(sourceID: \"../x\")");
}

// A store that throws on a well-formed record fails just that record. Import continues, and the
// mirror records the pull date and counts but keeps the old token, so the next fetch sees the
// record again.
TEST_F(SameAccountPullImportTests, StoreRefusingAWellFormedRecordKeepsTheTokenButRecordsTheRest) {
    const struct {
        const char* name;
        // Pointer to one of the journal's failure flags, so one loop can switch on any of them.
        bool testsupport::PullImportJournal::*failure;
        ck::Record record;
        const char* error;
    } cases[] = {
        {"snapshot store", &testsupport::PullImportJournal::failSnapshots, hotRecord(), "snapshotStoreFull"},
        {"transcript store", &testsupport::PullImportJournal::failTranscriptSaves, transcriptRecord(),
         "transcriptStoreFull"},
        {"notify inbox", &testsupport::PullImportJournal::failNotify, notifyRecord(), "inboxFull"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Reseeding restores the stored token '0', the value the checks below expect to survive.
        seedMirror();
        *journal = {};
        (*journal).*testCase.failure = true;
        // token('9') is offered, but a failed record keeps '0' stored.
        const auto report = importFull(testsupport::fetchedChanges({testCase.record, descriptorRecord()}, token('9')));
        EXPECT_EQ(report.failedRecordCount, 1);
        EXPECT_EQ(report.importedSessionDescriptorCount, 1);
        // A refused snapshot does not become the newest one.
        EXPECT_EQ(report.importedHotSnapshotCount, 0);
        const auto stored = mirror();
        EXPECT_EQ(stored.zoneChangeTokenData, token('0'));
        EXPECT_EQ(stored.lastFullPullAt, now);
        // Two record types were fetched: the case's own record and the descriptor.
        EXPECT_EQ(stored.lastFullCloudRecordCounts.size(), 2u);
        const auto logged = observations();
        const auto rejected = std::find_if(logged.rbegin(), logged.rend(), [](const auto& observation) {
            return observation.action == "pull_decode_failed";
        });
        // Searched from the end, so only this case's rejection is found.
        ASSERT_NE(rejected, logged.rend());
        EXPECT_EQ(rejected->details.at("error"), testCase.error);
        EXPECT_EQ(rejected->details.at("recordType"), testCase.record.recordType());
    }
}

// The snapshot store throws, so the report names no latest source and the observation shows "-".
TEST_F(SameAccountPullImportTests, RefusedSnapshotIsNotTheLatest) {
    journal->failSnapshots = true;
    const auto report = importFull(testsupport::fetchedChanges({hotRecord()}));
    EXPECT_EQ(report.latestSnapshotSourceID, std::nullopt);
    EXPECT_EQ(report.latestSnapshotGeneratedAt, std::nullopt);
    EXPECT_EQ(finalObservation()->details.at("latest_snapshot_source"), "-");
}

// The descriptor batch runs after the loop, so both snapshots are already upserted when it throws.
// The exception escapes importFull before the mirror is saved or the final observation is logged.
TEST_F(SameAccountPullImportTests, FailingDescriptorBatchLeavesTheMirrorUntouched) {
    seedMirror();
    const std::string mirrorBefore = platform::stringFromData(platform::FileSystem::readFile(mirrorStore().metadataURL()));
    journal->failDescriptorBatches = true;
    EXPECT_THROW(importFull(testsupport::fetchedChanges(
                     {hotRecord("mac-a"), hotRecord("mac-b"), descriptorRecord()}, token('1'))),
                 testsupport::TwoTextError);
    EXPECT_EQ(snapshots->upserted.size(), 2u);
    EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(mirrorStore().metadataURL())), mirrorBefore);
    EXPECT_FALSE(finalObservation());
}

// The first snapshot has no source, so the import builds one from the record's device under its
// sourceID "mac-a"; the second names its own source and keeps it.
TEST_F(SameAccountPullImportTests, SnapshotWithoutSourceTakesTheRecordsDevice) {
    const QuotaSnapshotSource own{"own-id", "Own", "own.local", "Linux"};
    (void)importFull(testsupport::fetchedChanges({hotRecord("mac-a"), hotRecord("mac-b", now, own)}));
    ASSERT_EQ(snapshots->upserted.size(), 2u);
    const auto& filled = snapshots->upserted[0];
    ASSERT_TRUE(filled.snapshot.source);
    EXPECT_EQ(filled.snapshot.source->sourceID, "mac-a");
    EXPECT_EQ(filled.snapshot.source->sourceName, "Studio");
    EXPECT_EQ(filled.snapshot.source->hostName, "studio.local");
    EXPECT_EQ(filled.snapshot.source->platformLabel, "macOS");
    // The filled entry carries no pairing token and the kvs channel.
    EXPECT_EQ(filled.pairingToken, std::nullopt);
    EXPECT_EQ(filled.channel, QuotaSourceSyncChannel::kvs);
    // A snapshot that names its source keeps it.
    EXPECT_EQ(snapshots->upserted[1].snapshot.source->sourceID, "own-id");
}

// mac-b and mac-c share the late time; mac-b is handled first and stays, so only a strictly newer
// snapshot replaces the current choice.
TEST_F(SameAccountPullImportTests, LatestSnapshotAndFallbackSources) {
    // The newest snapshot wins; of equal times the first handled stays.
    const platform::Date early = instant("2026-03-01T09:00:00Z");
    const platform::Date late = instant("2026-03-01T10:00:00Z");
    auto report = importFull(testsupport::fetchedChanges({hotRecord("mac-a", early), hotRecord("mac-b", late),
                                                          hotRecord("mac-c", late)}));
    EXPECT_EQ(report.latestSnapshotSourceID, "mac-b");
    EXPECT_EQ(report.latestSnapshotGeneratedAt, late);
    EXPECT_EQ(finalObservation()->details.at("latest_snapshot_source"), "mac-b");

    // Only descriptors: the source of the newest descriptor date, yet "-" in the observation.
    QuotaSessionDescriptor newer = testsupport::recordDescriptor();
    newer.id = "newer";
    newer.sourceID = "mac-z";
    newer.transcriptUpdatedAt = instant("2026-03-01T12:00:00Z");
    report = importFull(testsupport::fetchedChanges(
        {descriptorRecord("older", "mac-a"), Codec::makeSessionDescriptorRecord(newer, recordEpoch, false)}));
    EXPECT_EQ(report.latestSnapshotSourceID, "mac-z");
    EXPECT_EQ(report.latestSnapshotGeneratedAt, instant("2026-03-01T12:00:00Z"));
    const auto logged = observations();
    // back() is used because finalObservation would return the first import's observation.
    EXPECT_EQ(logged.back().details.at("latest_snapshot_source"), "-");

    // A descriptor with an empty source offers no date but is still written, in its own batch.
    catalog->batches.clear();
    QuotaSessionDescriptor dateless = testsupport::recordDescriptor();
    dateless.sourceID = "";
    // The batch is keyed by the empty source. The report still names "" as the source, with the
    // import's now as its date.
    report = importFull(testsupport::fetchedChanges({Codec::makeSessionDescriptorRecord(dateless, recordEpoch, false)}));
    ASSERT_EQ(catalog->batches.size(), 1u);
    EXPECT_EQ(catalog->batches[0].first, "");
    EXPECT_EQ(report.latestSnapshotSourceID, "");
    EXPECT_EQ(report.latestSnapshotGeneratedAt, now);
}

// The first flag false makes this an incremental import and the second sets didCreateZone in the
// report. Only the incremental date and counts change; the full-pull date, full counts and
// per-kind tombstone counts keep their seeded values.
TEST_F(SameAccountPullImportTests, IncrementalAndFullImportsWriteTheirOwnMirrorFields) {
    seedMirror();
    const auto before = mirror();
    auto report = service().importChanges(testsupport::fetchedChanges({deviceRecord(true)}, token('1')), recordEpoch,
                                          false, true, false, true, now, "test");
    EXPECT_FALSE(report.isFullPull);
    EXPECT_TRUE(report.didCreateZone);
    auto stored = mirror();
    EXPECT_EQ(stored.lastIncrementalPullAt, now);
    EXPECT_EQ(stored.lastIncrementalFetchedRecordCounts, (std::map<std::string, std::int64_t>{{"BVSourceDevice", 1}}));
    EXPECT_EQ(stored.lastFullPullAt, before.lastFullPullAt);
    EXPECT_EQ(stored.lastFullCloudRecordCounts, before.lastFullCloudRecordCounts);
    EXPECT_EQ(stored.lastRemoteSourceDeviceTombstoneCount, before.lastRemoteSourceDeviceTombstoneCount);
    // The total tombstone count is written by incremental imports too.
    EXPECT_EQ(stored.lastRemoteTombstoneCount, 1);
    EXPECT_EQ(finalObservation()->action, "incremental_pull_import");

    // Without updateMirrorToken the stored token stays whatever the changes hold.
    (void)service().importChanges(testsupport::fetchedChanges({}, token('2')), recordEpoch, false, false, true, false,
                                  now, "test");
    // token('1') from the import above is still stored, not the '2' these changes carry.
    EXPECT_EQ(mirror().zoneChangeTokenData, token('1'));
    // With it, a fetch without a token removes the stored one.
    (void)importFull(testsupport::fetchedChanges({}));
    stored = mirror();
    // A full import clears the incremental counts left by the first import.
    EXPECT_EQ(stored.zoneChangeTokenData, std::nullopt);
    EXPECT_TRUE(stored.lastIncrementalFetchedRecordCounts.empty());
}

// No repair service and no notify importer are passed. The event is still counted as imported, but
// nothing reaches the journal.
TEST_F(SameAccountPullImportTests, NoopNotifyImporterCountsEventsAndStoresNothing) {
    const QuotaSameAccountSyncV2PullService noopService(configuration, mirrorStore(), nullptr, fetcher, snapshots,
                                                        catalog, transcripts, nullptr);
    const auto report = noopService.importChanges(testsupport::fetchedChanges({notifyRecord()}), recordEpoch, false,
                                                  false, true, true, now, "test");
    EXPECT_EQ(report.importedNotifyEventCount, 1);
    EXPECT_TRUE(journal->writes.empty());
}

} // namespace same_account_pull_import_tests
} // namespace brinkvault
