/*
 * Drives the same-account push service end to end against an in-memory key-value store and a
 * fault-injecting CloudKit layer. Each test builds a service through the fixture, pushes or
 * tombstones, then inspects the save requests logged by the injector, the outbox and engine-shadow
 * ledgers reloaded from disk, and the observations the service emitted. Together they pin skipping
 * of unchanged records by stored signature and 200-record chunking. They also pin what stays
 * pending after each kind of failure, how later pushes and retries clear it, and that failed
 * ledger writes never alter the returned result.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/KeyValueStore.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/FaultInjector.h"
#include "SameAccountPushTestSupport.h"
#include "SameAccountRecordTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_push_service_tests {

namespace ck = platform::cloudkit;
using namespace testsupport;
using Push = QuotaSameAccountSyncV2PushService;

// A fixed epoch passed straight to push and tombstoneSource; the IfReady paths read or make their
// own through currentEpoch.
const std::string epoch = "v2-1772366400000-push";

class SameAccountPushServiceTests : public SameAccountSyncTest {
protected:
    // Only the app group and container are named; the ledger stores and the cloud database used by
    // storedRecord are opened from these IDs.
    SameAccountPushServiceTests() {
        configuration.appGroupID = "group.org.brinkvault.pushtests";
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.pushtests";
    }

    // Builds a fresh service over shared state: the same cloud store and, unless a failing file
    // manager is passed, the on-disk ledgers, so a second service sees what the first recorded.
    // The ID generator always returns "uuid-1", which makes new epochs predictable.
    Push service(std::shared_ptr<platform::FileManager> files = platform::FileManager::defaultManager()) {
        return Push(configuration, cloudStore, nullptr,
                    std::make_shared<QuotaSameAccountSyncV2CloudRecordSaver>(
                        QuotaCloudKitSaveExecutor{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt}),
                    QuotaSameAccountSyncV2PushOutboxStore(configuration, files),
                    QuotaSameAccountSyncV2EngineShadowStore(configuration, files), [] { return std::string("uuid-1"); });
    }

    // Reloads the ledgers with the default file manager, so the checks see only what was
    // persisted.
    QuotaSameAccountSyncV2PushOutboxState outbox() { return QuotaSameAccountSyncV2PushOutboxStore(configuration).load(); }
    QuotaSameAccountSyncV2EngineShadowState shadow() {
        return QuotaSameAccountSyncV2EngineShadowStore(configuration).load();
    }

    std::vector<SameAccountObservation> pushObservations() { return pushSideObservations(observations()); }
    std::vector<std::size_t> saveSizes() const { return saveRequestSizes(); }
    // Keeps only zone fetches and saves from the injector's log, to tell whether a failure came
    // before or after the zone step.
    std::vector<ck::OperationKind> zoneRequests() const {
        std::vector<ck::OperationKind> kinds;
        for (const auto& operation : faults->operationLog()) {
            if (operation.kind == ck::OperationKind::fetchZone || operation.kind == ck::OperationKind::saveZone) {
                kinds.push_back(operation.kind);
            }
        }
        return kinds;
    }

    // The epoch the IfReady operations find (made here when there is none).
    std::string currentEpoch() {
        // Bootstraps through the same user defaults and cloud store the service reads, with the
        // fixed time and "uuid-1", so later IfReady calls find this epoch.
        return QuotaSameAccountSyncV2::ensureBootstrapped(platform::UserDefaults::suite(configuration.appGroupID).get(),
                                                          cloudStore.get(), now, "uuid-1")
            .epoch;
    }

    // Copies of the shared descriptor that differ only in ID, session-0 upward, so each maps to
    // its own record.
    static std::vector<QuotaSessionDescriptor> descriptors(std::size_t count) {
        std::vector<QuotaSessionDescriptor> result;
        for (std::size_t index = 0; index < count; ++index) {
            QuotaSessionDescriptor descriptor = recordDescriptor();
            descriptor.id = "session-" + std::to_string(index);
            result.push_back(descriptor);
        }
        return result;
    }

    // Pushes the snapshot with descriptors and one transcript bundle included, under the fixed
    // epoch and caller "test".
    QuotaSameAccountSyncV2PushReport pushAll(Push& pusher, const std::vector<QuotaSessionDescriptor>& sessions,
                                             const std::vector<std::string>& tombstones = {}) {
        return pusher.push(snapshotRecord(), sessions, tombstones, {recordBundle()}, epoch, true, true, now, "test");
    }

    // Declared before now so the manual clock is installed first; both start at the same instant,
    // and advancing the clock leaves now unchanged.
    platform::ScopedManualClock manualClock{instant("2026-03-05T10:00:00Z")};
    const platform::Date now = instant("2026-03-05T10:00:00Z");
    // Logs every cloud operation and applies the failure rules set in each test for the fixture's
    // lifetime.
    ck::ScopedFaultInjection faults;
    QuotaSyncConfiguration configuration;
    std::shared_ptr<platform::InMemoryKeyValueStore> cloudStore = std::make_shared<platform::InMemoryKeyValueStore>();
};

// Six candidates go out in one request on the first push, and each signature is stored. After the
// clock moves a second, an identical push saves three and skips the three whose signatures still
// match.
TEST_F(SameAccountPushServiceTests, SecondIdenticalPushSendsOnlyWhatMustGoAgain) {
    Push pusher = service();
    const QuotaSameAccountSyncV2PushReport first = pushAll(pusher, descriptors(2), {"mac-studio|gone"});
    // device, hot snapshot, two descriptors, one tombstone, one bundle
    QuotaSameAccountSyncV2PushReport expected{epoch, "mac-studio", true, 6, 1, 1, 2, 1, 1, 0, 0};
    EXPECT_EQ(first, expected);
    // One stored signature per candidate, each that candidate's own.
    std::map<std::string, std::string> expectedSignatures;
    // The map is keyed by record name; six distinct names show no two candidates collide.
    for (const ck::Record& record :
         Push::makeRecords(snapshotRecord(), descriptors(2), {"mac-studio|gone"}, {recordBundle()}, epoch)) {
        expectedSignatures[record.recordID().recordName] = Push::recordSignature(record);
    }
    EXPECT_EQ(expectedSignatures.size(), 6u);
    EXPECT_EQ(outbox().lastPushedRecordSignatures, std::optional(expectedSignatures));
    // A fully saved push leaves nothing pending in the engine shadow.
    EXPECT_TRUE(shadow().pendingChanges.empty());

    manualClock.advance(1); // the tombstone is dated afresh, so it is sent again
    const QuotaSameAccountSyncV2PushReport second = pushAll(pusher, descriptors(2), {"mac-studio|gone"});
    EXPECT_EQ(second.savedRecordCount, 3);
    EXPECT_EQ(second.savedDescriptorTombstoneCount, 1);
    EXPECT_EQ(second.skippedUnchangedRecordCount, 3);
    EXPECT_FALSE(second.didCreateZone);
    // The log spans both pushes: six records in the first request, three in the second.
    EXPECT_EQ(saveSizes(), (std::vector<std::size_t>{6, 3}));

    const auto seen = pushObservations();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].action, "push");
    EXPECT_EQ(seen[1].caller, "test");
    // The second observation reports per-kind counts, the skipped and total candidate counts, and
    // zone_created false because the zone already exists.
    EXPECT_EQ(seen[1].details, (std::map<std::string, std::string>{{"sourceID", "mac-studio"},
                                                                   {"sync_epoch", epoch},
                                                                   {"private_zone", "BrinkvaultSameAccountV2"},
                                                                   {"zone_created", "false"},
                                                                   {"source_device_count", "1"},
                                                                   {"hot_snapshot_count", "1"},
                                                                   {"descriptor_count", "2"},
                                                                   {"descriptor_tombstone_count", "1"},
                                                                   {"transcript_bundle_count", "1"},
                                                                   {"includes_session_descriptors", "true"},
                                                                   {"includes_transcript_bundles", "true"},
                                                                   {"pending_outbox_count", "0"},
                                                                   {"skipped_unchanged_count", "3"},
                                                                   {"total_candidate_count", "6"}}));
}

TEST_F(SameAccountPushServiceTests, ChangedRecordsGoInChunksAndAFailedChunkStopsThePush) {
    Push pusher = service();
    // 398 descriptors + device + hot snapshot + bundle = 401 records: chunks of 200, 200, 1.
    const std::vector<QuotaSessionDescriptor> sessions = descriptors(398);
    // An older version of every session went out before: its signatures must outlive the failure.
    std::vector<QuotaSessionDescriptor> older = sessions;
    for (QuotaSessionDescriptor& descriptor : older) descriptor.title = "An older title";
    QuotaSessionTranscriptBundle olderBundle = recordBundle();
    olderBundle.sessionTitle = "An older title";
    // This push stores 401 signatures built from the old titles, so every record of the next push
    // differs and none is skipped.
    pusher.push(snapshotRecord(), older, {}, {olderBundle}, epoch, true, true, now, "test");
    const std::optional<std::map<std::string, std::string>> signaturesBefore = outbox().lastPushedRecordSignatures;
    ASSERT_TRUE(signaturesBefore.has_value());
    ASSERT_EQ(signaturesBefore->size(), 401u);
    // Clearing the log makes saveSizes show only the failing push.
    faults->clearOperationLog();

    const std::vector<ck::Record> built = Push::makeRecords(snapshotRecord(), sessions, {}, {recordBundle()}, epoch);
    // Index 250 falls in the second chunk (records 200 to 399), so the first chunk saves, the
    // second fails, and the third is never sent.
    faults->failRecord(built[250].recordID().recordName, ck::CloudKitError(ck::ErrorCode::serverRejectedRequest));
    try {
        pushAll(pusher, sessions);
        ADD_FAILURE() << "no error";
    } catch (const ck::CloudKitError& error) {
        // The saver's own error: the atomic chunk fails whole, naming the record that broke it.
        EXPECT_EQ(error.code(), ck::ErrorCode::partialFailure);
        const ck::CloudKitError* recordError = error.partialError(built[250].recordID());
        ASSERT_NE(recordError, nullptr);
        EXPECT_EQ(recordError->code(), ck::ErrorCode::serverRejectedRequest);
    }
    EXPECT_EQ(saveSizes(), (std::vector<std::size_t>{200, 200}));
    // All 401 records stay pending in the shadow and the old signatures are kept, even for the
    // chunk that saved, so the next push resends every changed record.
    EXPECT_EQ(shadow().pendingChanges.size(), 401u);
    EXPECT_TRUE(shadow().lastErrorMessage.has_value());
    const QuotaSameAccountSyncV2PushOutboxState failedState = outbox();
    EXPECT_EQ(failedState.lastPushedRecordSignatures, signaturesBefore);
    // The outbox entry records that a snapshot push is owed, along with its descriptor count.
    ASSERT_EQ(failedState.pendingEntries.size(), 1u);
    EXPECT_TRUE(failedState.pendingEntries[0].pendingSnapshot);
    EXPECT_EQ(failedState.pendingEntries[0].descriptorCount, 398);
    const auto seen = pushObservations();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].action, "push_failed");
    // saved_chunks reads saved over total: one of three.
    EXPECT_EQ(seen[1].details.at("saved_chunks"), "1/3");
    EXPECT_EQ(seen[1].details.at("pending_outbox_count"), "1");
    EXPECT_EQ(seen[1].details.size(), 11u);

    // Nothing failing now: every changed record goes again, in candidate order.
    faults->clearOperationLog();
    const QuotaSameAccountSyncV2PushReport report = pushAll(pusher, sessions);
    EXPECT_EQ(saveSizes(), (std::vector<std::size_t>{200, 200, 1}));
    std::vector<std::string> sent;
    for (const auto& operation : faults->operationLog()) {
        for (const auto& id : operation.recordIDs) {
            if (operation.kind == ck::OperationKind::modifyRecords) sent.push_back(id.recordName);
        }
    }
    std::vector<std::string> expected;
    for (const ck::Record& record : built) expected.push_back(record.recordID().recordName);
    // Record names across all save requests must follow makeRecords' order exactly.
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(report.pendingOutboxCount, 0);
    EXPECT_TRUE(shadow().pendingChanges.empty());
    // The successful push replaces the stored signatures with those of the new titles.
    EXPECT_NE(outbox().lastPushedRecordSignatures, signaturesBefore);
}

// Each case fails before any save. A bad cost stops record building (0/0 chunks, no zone request).
// A fetch failure happens at the zone step (0/3 owed). A container ID without the iCloud prefix is
// refused before any request (0/3).
TEST_F(SameAccountPushServiceTests, FailuresBeforeTheSavesCountTheirChunks) {
    struct Case {
        const char* what;
        bool breakBuild;
        const char* containerID;
        bool zoneRequested;
        const char* savedChunks;
    };
    const std::vector<Case> cases{
        {"record build fails: no zone request", true, "iCloud.org.brinkvault.pushtests", false, "0/0"},
        {"zone fetch fails: every chunk owed", false, "iCloud.org.brinkvault.pushtests", true, "0/3"},
        {"container refused before any request", false, "org.brinkvault.pushtests", false, "0/3"},
    };
    for (const Case& testCase : cases) {
        // Reset drops earlier rules and log entries; the service is rebuilt after the container ID
        // changes so each case uses its own configuration.
        faults->reset();
        std::vector<QuotaSessionDescriptor> sessions = descriptors(398);
        configuration.cloudKitContainerID = testCase.containerID;
        if (testCase.breakBuild) {
            // An infinite cost makes the codec throw for one descriptor, which stops the whole
            // build.
            sessions[5].tokenUsage.exactCostUSD = std::numeric_limits<double>::infinity();
        } else if (testCase.zoneRequested) {
            ck::OperationMatch match;
            match.kind = ck::OperationKind::fetchZone;
            faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure), match);
        }
        // Observations accumulate across cases, so only those after this count belong to the
        // current one.
        const std::size_t before = pushObservations().size();
        Push pusher = service();
        EXPECT_ANY_THROW(pushAll(pusher, sessions)) << testCase.what;
        EXPECT_TRUE(saveSizes().empty()) << testCase.what;
        EXPECT_EQ(!zoneRequests().empty(), testCase.zoneRequested) << testCase.what;
        const auto seen = pushObservations();
        ASSERT_GT(seen.size(), before) << testCase.what;
        EXPECT_EQ(seen.back().action, "push_failed") << testCase.what;
        EXPECT_EQ(seen.back().details.at("saved_chunks"), testCase.savedChunks) << testCase.what;
        // Every early failure still leaves one pending outbox entry marking the snapshot as owed.
        ASSERT_EQ(outbox().pendingEntries.size(), 1u) << testCase.what;
        EXPECT_TRUE(outbox().pendingEntries[0].pendingSnapshot) << testCase.what;
    }
}

// Neither a file that cannot be written nor a missing container changes what a push or a
// tombstone returns or throws; each failed ledger write is recorded, the outbox's too.
TEST_F(SameAccountPushServiceTests, UnwritableLedgersDoNotChangeTheOutcome) {
    using Failures = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        bool tombstone;
        bool noContainer;
        bool saveFails;
        Failures failures;
        const char* lastAction;
    };
    // Each successful path makes two shadow writes and one outbox write, all best effort. A failed
    // save replaces the second shadow write with record_error and the outbox write with
    // outbox_failure.
    const Failures pushSaved{{"engine_shadow", "push.pending_saves"},
                             {"engine_shadow", "push.save_success"},
                             {"push_outbox", "push.outbox_success"}};
    const Failures tombstoneSaved{{"engine_shadow", "source_tombstone.pending_saves"},
                                  {"engine_shadow", "source_tombstone.save_success"},
                                  {"push_outbox", "source_tombstone.outbox_success"}};
    const std::vector<Case> cases{
        {"push, writes fail, saved", false, false, false, pushSaved, "push"},
        {"push, writes fail, save fails",
         false,
         false,
         true,
         {{"engine_shadow", "push.pending_saves"},
          {"engine_shadow", "push.record_error"},
          {"push_outbox", "push.outbox_failure"}},
         "push_failed"},
        {"push, no app-group container, saved", false, true, false, pushSaved, "push"},
        {"tombstone, writes fail, saved", true, false, false, tombstoneSaved, "source_tombstone"},
        {"tombstone, writes fail, save fails",
         true,
         false,
         true,
         {{"engine_shadow", "source_tombstone.pending_saves"},
          {"engine_shadow", "source_tombstone.record_error"},
          {"push_outbox", "source_tombstone.outbox_failure"}},
         "source_tombstone_failed"},
        {"tombstone, no app-group container, saved", true, true, false, tombstoneSaved, "source_tombstone"},
    };
    for (const Case& testCase : cases) {
        faults->reset();
        // Either every atomic write fails, or no app-group container exists at all.
        auto files = std::make_shared<platform::FailingFileManager>();
        if (testCase.noContainer) {
            files->setHasNoContainer();
        } else {
            files->fail(platform::FileManagerOperation::writeAtomically);
        }
        if (testCase.saveFails) {
            ck::OperationMatch saves;
            saves.kind = ck::OperationKind::modifyRecords;
            faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure), saves);
        }
        Push pusher = service(files);
        const std::size_t before = pushObservations().size();
        // Success is expected only when no save failure was injected. A tombstone saves one record
        // and a push four: device, snapshot, one descriptor and the bundle.
        try {
            const QuotaSameAccountSyncV2PushReport report =
                testCase.tombstone ? pusher.tombstoneSource("abc", std::nullopt, epoch, now, "t")
                                   : pushAll(pusher, descriptors(1));
            EXPECT_FALSE(testCase.saveFails) << testCase.what;
            EXPECT_EQ(report.savedRecordCount, testCase.tombstone ? 1 : 4) << testCase.what;
            EXPECT_EQ(report.pendingOutboxCount, 0) << testCase.what;
        } catch (const ck::CloudKitError& error) {
            EXPECT_TRUE(testCase.saveFails) << testCase.what;
            EXPECT_EQ(error.code(), ck::ErrorCode::networkFailure) << testCase.what;
        }
        const auto seen = pushObservations();
        // The failed writes seen since this case began must match the expected ledger and step
        // pairs, in order.
        EXPECT_EQ(bestEffortFailures(seen, before), testCase.failures) << testCase.what;
        EXPECT_EQ(seen.back().action, testCase.lastAction) << testCase.what;
        // Nothing could be written, so nothing is pending.
        EXPECT_EQ(seen.back().details.at("pending_outbox_count"), "0") << testCase.what;
        // No outbox state file exists afterwards in any case.
        EXPECT_FALSE(std::filesystem::exists(QuotaSameAccountSyncV2PushOutboxStore(configuration).stateURL()))
            << testCase.what;
    }
}

// A tombstone that fails at the zone step or at the container check is never sent. Yet the outbox
// keeps a pending source removal with one attempt, and the shadow holds that source's device
// record.
TEST_F(SameAccountPushServiceTests, ATombstoneWhoseZoneFailsIsNeverSaved) {
    struct Case {
        const char* what;
        const char* sourceID;
        const char* containerID;
        bool zoneFetchFails;
    };
    const std::vector<Case> cases{
        {"zone fetch fails", "zone-fails", "iCloud.org.brinkvault.pushtests", true},
        {"container without the iCloud prefix", "bad-container", "org.brinkvault.pushtests", false},
    };
    for (const Case& testCase : cases) {
        faults->reset();
        configuration.cloudKitContainerID = testCase.containerID;
        if (testCase.zoneFetchFails) {
            ck::OperationMatch match;
            match.kind = ck::OperationKind::fetchZone;
            faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure), match);
        }
        Push pusher = service();
        EXPECT_ANY_THROW(pusher.tombstoneSource(testCase.sourceID, std::nullopt, epoch, now, "test")) << testCase.what;
        EXPECT_TRUE(saveSizes().empty()) << testCase.what;
        EXPECT_EQ(!zoneRequests().empty(), testCase.zoneFetchFails) << testCase.what;

        std::optional<QuotaSameAccountSyncV2PushOutboxEntry> pending;
        for (const auto& entry : outbox().pendingEntries) {
            if (entry.sourceID == testCase.sourceID) pending = entry;
        }
        ASSERT_TRUE(pending.has_value()) << testCase.what;
        EXPECT_TRUE(pending->pendingSourceRemoval) << testCase.what;
        EXPECT_EQ(pending->attemptCount, 1) << testCase.what;
        // Looks for the source device record ID the codec derives from the source, which is the
        // record a tombstone saves.
        bool shadowPending = false;
        for (const auto& change : shadow().pendingChanges) {
            shadowPending = shadowPending ||
                            change.recordName == QuotaSameAccountSyncV2RecordCodec::sourceDeviceRecordID(
                                                     testCase.sourceID).recordName;
        }
        EXPECT_TRUE(shadowPending) << testCase.what;
        const auto seen = pushObservations();
        ASSERT_FALSE(seen.empty()) << testCase.what;
        EXPECT_EQ(seen.back().action, "source_tombstone_failed") << testCase.what;
        EXPECT_EQ(seen.back().details.at("sourceID"), testCase.sourceID) << testCase.what;
    }
}

// With the app-group suite refused, no epoch can be read. All three IfReady calls return nothing
// without any request or ledger file, each logging a skip observation, and the blank source " \n"
// is reported as "unknown".
TEST_F(SameAccountPushServiceTests, WithoutAnAppGroupNothingIsTouched) {
    platform::UserDefaults::refuseSuiteForTesting(configuration.appGroupID);
    Push pusher = service();
    EXPECT_FALSE(pusher.pushIfReady(snapshotRecord(), descriptors(1), {}, {}, true, false, now, "test").has_value());
    EXPECT_FALSE(pusher.tombstoneSourceIfReady(" \n", std::nullopt, now, "test").has_value());
    EXPECT_FALSE(pusher.retryPendingSourceRemovalsIfReady(now, "test").has_value());
    EXPECT_TRUE(faults->operationLog().empty());
    EXPECT_FALSE(std::filesystem::exists(QuotaSameAccountSyncV2PushOutboxStore(configuration).stateURL()));
    EXPECT_FALSE(std::filesystem::exists(QuotaSameAccountSyncV2EngineShadowStore(configuration).stateURL()));
    const auto seen = pushObservations();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].action, "push_skip_missing_epoch");
    EXPECT_EQ(seen[0].details, (std::map<std::string, std::string>{{"sourceID", "mac-studio"}}));
    EXPECT_EQ(seen[1].action, "source_tombstone_skip_missing_epoch");
    EXPECT_EQ(seen[1].details, (std::map<std::string, std::string>{{"sourceID", "unknown"}}));
    EXPECT_EQ(seen[2].action, "source_tombstone_retry_skip_missing_epoch");
    EXPECT_TRUE(seen[2].details.empty());
}

// No epoch exists yet, so pushIfReady bootstraps one from the fixed time and "uuid-1". With
// descriptors and bundles excluded and none given, only the device and snapshot records are saved.
TEST_F(SameAccountPushServiceTests, PushIfReadyMakesTheEpochAndPushesUnderIt) {
    Push pusher = service();
    const auto report = pusher.pushIfReady(snapshotRecord(), {}, {}, {}, false, false, now, "test");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->syncEpoch, QuotaSameAccountSyncV2::makeEpoch(now, "uuid-1"));
    EXPECT_EQ(report->savedRecordCount, 2);
}

// The failed push leaves an entry owing the snapshot and tombstone a. A push carrying only b
// clears the snapshot but keeps a pending, and a later push carrying a clears the entry.
TEST_F(SameAccountPushServiceTests, ASuccessfulPushClearsOnlyTheTombstonesItCarried) {
    Push pusher = service();
    ck::OperationMatch saves;
    saves.kind = ck::OperationKind::modifyRecords;
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure), saves);
    EXPECT_ANY_THROW(pushAll(pusher, {}, {"mac-studio|a"}));
    ASSERT_EQ(outbox().pendingEntries.size(), 1u);

    const QuotaSameAccountSyncV2PushReport report = pushAll(pusher, {}, {"mac-studio|b"});
    ASSERT_EQ(outbox().pendingEntries.size(), 1u);
    EXPECT_EQ(outbox().pendingEntries[0].pendingDescriptorTombstoneIDs, std::vector<std::string>{"mac-studio|a"});
    EXPECT_FALSE(outbox().pendingEntries[0].pendingSnapshot);
    EXPECT_EQ(report.pendingOutboxCount, 1);

    pushAll(pusher, {}, {"mac-studio|a"});
    EXPECT_TRUE(outbox().pendingEntries.empty());
}

// Reads back what the service saved, straight from the private database of the configured
// container.
ck::Record storedRecord(const QuotaSyncConfiguration& configuration, const ck::RecordID& id) {
    return ck::BlockingDatabase(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase()).fetch(id);
}

// Source IDs and names are trimmed; a blank source becomes "unknown" and a blank name falls back
// to the trimmed ID. Each stored tombstone has seven fields.
TEST_F(SameAccountPushServiceTests, TombstoneNormalisesTheSourceAndItsName) {
    struct Case {
        const char* sourceID;
        std::optional<std::string> sourceName;
        const char* expectedID;
        const char* expectedName;
    };
    const std::vector<Case> cases{
        {" abc ", std::nullopt, "abc", "abc"},
        {" \n ", std::string(" Studio "), "unknown", "Studio"},
        {"abc", std::string("   "), "abc", "abc"},
    };
    Push pusher = service();
    for (const Case& testCase : cases) {
        const QuotaSameAccountSyncV2PushReport report =
            pusher.tombstoneSource(testCase.sourceID, testCase.sourceName, epoch, now, "test");
        QuotaSameAccountSyncV2PushReport expected;
        expected.syncEpoch = epoch;
        expected.sourceID = testCase.expectedID;
        // Only the first call creates the zone, so this field is copied from the report rather
        // than fixed.
        expected.didCreateZone = report.didCreateZone;
        expected.savedRecordCount = 1;
        expected.savedSourceDeviceCount = 1;
        EXPECT_EQ(report, expected) << testCase.sourceID;
        const ck::Record stored =
            storedRecord(configuration, QuotaSameAccountSyncV2RecordCodec::sourceDeviceRecordID(testCase.expectedID));
        EXPECT_EQ(*stored.get("sourceID")->asText(), testCase.expectedID);
        EXPECT_EQ(*stored.get("deviceName")->asText(), testCase.expectedName);
        EXPECT_EQ(*stored.get("isTombstoned")->asInt64(), 1);
        EXPECT_EQ(stored.allKeys().size(), 7u);
    }
    // One observation per case; only the first reports zone_created true.
    const auto seen = pushObservations();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].action, "source_tombstone");
    EXPECT_EQ(seen[0].details, (std::map<std::string, std::string>{{"sourceID", "abc"},
                                                                   {"sync_epoch", epoch},
                                                                   {"zone_created", "true"},
                                                                   {"pending_outbox_count", "0"}}));
    EXPECT_EQ(seen[1].details.at("zone_created"), "false");
    EXPECT_TRUE(shadow().pendingChanges.empty());
}

// The first two saves fail. The single outbox entry keeps the name untrimmed, counts both
// attempts, and the shadow holds one pending change. A retry then saves it under the caller with a
// suffix, and a second retry with nothing pending does nothing.
TEST_F(SameAccountPushServiceTests, FailedTombstonesStayPendingUntilARetrySavesThem) {
    Push pusher = service();
    const std::string current = currentEpoch();
    ck::OperationMatch saves;
    saves.kind = ck::OperationKind::modifyRecords;
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure), saves, 2);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            pusher.tombstoneSource(" abc ", std::string(" Studio "), current, now, "test");
            ADD_FAILURE() << "no error";
        } catch (const ck::CloudKitError& error) {
            EXPECT_EQ(error.code(), ck::ErrorCode::networkFailure);
        }
    }
    ASSERT_EQ(outbox().pendingEntries.size(), 1u);
    const QuotaSameAccountSyncV2PushOutboxEntry entry = outbox().pendingEntries[0];
    EXPECT_EQ(entry.sourceID, "abc");
    EXPECT_EQ(entry.sourceName, std::optional<std::string>(" Studio "));
    EXPECT_TRUE(entry.pendingSourceRemoval);
    EXPECT_EQ(entry.attemptCount, 2);
    EXPECT_EQ(shadow().pendingChanges.size(), 1u);
    const auto failed = pushObservations();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1].action, "source_tombstone_failed");
    EXPECT_EQ(failed[1].details.at("pending_outbox_count"), "1");
    EXPECT_FALSE(failed[1].details.at("error").empty());

    const auto report = pusher.retryPendingSourceRemovalsIfReady(now, "refresh");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->sourceID, "abc");
    EXPECT_TRUE(outbox().pendingEntries.empty());
    EXPECT_TRUE(shadow().pendingChanges.empty());
    EXPECT_EQ(pushObservations().back().caller, "refresh.source_removal_retry");

    // Nothing left to re-send: no report, no request, no observation.
    faults->clearOperationLog();
    const std::size_t before = pushObservations().size();
    EXPECT_FALSE(pusher.retryPendingSourceRemovalsIfReady(now, "refresh").has_value());
    EXPECT_TRUE(faults->operationLog().empty());
    EXPECT_EQ(pushObservations().size(), before);
}

// After three failed tombstones, the retry walks entries sorted by source. a-one saves, b-two is
// rejected and throws, and c-three is never tried, so only b-two's attempt count rises.
TEST_F(SameAccountPushServiceTests, RetryStopsAtTheFirstFailedRemoval) {
    Push pusher = service();
    const std::string current = currentEpoch();
    ck::OperationMatch saves;
    saves.kind = ck::OperationKind::modifyRecords;
    // The rule is limited to three save operations, one per tombstone below, so later saves reach
    // the per-record rule instead.
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure), saves, 3);
    for (const char* source : {"a-one", "b-two", "c-three"}) {
        EXPECT_ANY_THROW(pusher.tombstoneSource(source, std::nullopt, current, now, "test"));
    }
    ASSERT_EQ(outbox().pendingEntries.size(), 3u);
    faults->clearOperationLog();
    faults->failRecord(QuotaSameAccountSyncV2RecordCodec::sourceDeviceRecordID("b-two").recordName,
                       ck::CloudKitError(ck::ErrorCode::serverRejectedRequest));
    // Outbox order is by source: the second fails and the third is never tried.
    EXPECT_THROW(pusher.retryPendingSourceRemovalsIfReady(now, "refresh"), ck::CloudKitError);
    std::map<std::string, std::int64_t> attempts;
    for (const auto& entry : outbox().pendingEntries) attempts[entry.sourceID] = entry.attemptCount;
    EXPECT_EQ(attempts, (std::map<std::string, std::int64_t>{{"b-two", 2}, {"c-three", 1}}));
    // Two single-record requests: a-one's successful save and b-two's rejected one.
    EXPECT_EQ(saveSizes(), (std::vector<std::size_t>{1, 1}));

    // The next run re-sends the two left, and its report is that of the last one.
    faults->clearOperationLog();
    // The next run resends b-two and c-three, one request each, and returns c-three's report.
    const auto report = pusher.retryPendingSourceRemovalsIfReady(now, "refresh");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->sourceID, "c-three");
    EXPECT_EQ(report->pendingOutboxCount, 0);
    EXPECT_TRUE(outbox().pendingEntries.empty());
    EXPECT_EQ(saveSizes(), (std::vector<std::size_t>{1, 1}));
}

} // namespace same_account_push_service_tests
} // namespace brinkvault
