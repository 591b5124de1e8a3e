// Two devices signed into one account: device A pushes its sessions and later removes
// itself; device B, a device home of its own on the same cloud home, reads the zone's
// changes and decodes them as the pull side would.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloudkit/CloudKitTestSupport.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/FaultInjector.h"
#include "SameAccountPushTestSupport.h"
#include "SameAccountRecordTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_push_two_device_tests {

namespace ck = platform::cloudkit;
namespace V2 = QuotaSameAccountSyncV2;
using namespace testsupport;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using Push = QuotaSameAccountSyncV2PushService;

// What device B learns from one fetch of the zone's changes.
struct FetchedChanges {
    // Each page's records are moved in here in fetch order, and the token kept below is the one
    // from the last page, which a later fetch can pass back as `since` so that it sees only newer
    // changes.
    std::vector<ck::Record> changedRecords;
    // Deletions from every page are summed; the two-device test checks that the first fetch sees
    // none.
    std::size_t deletedCount = 0;
    std::optional<ck::ServerChangeToken> token;
};

// Members are built in declaration order before the constructor body runs, so the clock, the fault
// injection and a default configuration exist first, and the constructor then fills in the IDs.
class SameAccountPushTwoDeviceTests : public SameAccountSyncTest {
protected:
    // With 1000 sessions a full push holds 2 + 2 × 1000 = 2002 records: one source device record,
    // one hot snapshot, and a descriptor and a transcript bundle per session.
    static constexpr std::size_t sessionCount = 1000;

    // The IDs are set here so that every service and store this test builds later reads the same
    // app group and container.
    SameAccountPushTwoDeviceTests() {
        configuration.appGroupID = "group.org.brinkvault.twodevices";
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.twodevices";
    }

    // Device A is this test's own home; its service talks to the account's key-value store.
    Push serviceOfA() {
        // The UUID source always yields "uuid-of-a", so the epoch this service creates can be
        // predicted as makeEpoch(now, "uuid-of-a") and compared exactly.
        return Push(configuration, std::make_shared<platform::AccountKeyValueStore>(), nullptr,
                    std::make_shared<QuotaSameAccountSyncV2CloudRecordSaver>(
                        QuotaCloudKitSaveExecutor{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt}),
                    std::nullopt, std::nullopt, [] { return std::string("uuid-of-a"); });
    }

    // Runs `body` with device B's home as the device home; the cloud home and the account
    // stay those of device A.
    template <typename Body>
    auto onDeviceB(Body body) {
        // The guard is a local of this call, so the device home override covers only `body`, and
        // code outside onDeviceB runs with device A's home.
        cloudkittest::ScopedEnvironmentVariable deviceHome("BRINKVAULT_HOME", deviceBHome().string());
        return body();
    }
    // Device B's home is a subdirectory of the test's home, so B gets its own app-group container
    // while the cloud home is shared.
    std::filesystem::path deviceBHome() const { return home.path() / "device-b"; }

    // Every change after `since`, page after page, as device B fetches them.
    FetchedChanges fetchOnDeviceB(const std::optional<ck::ServerChangeToken>& since) {
        // The database is opened inside onDeviceB, so the fetch runs with B's device home.
        return onDeviceB([&] {
            const ck::BlockingDatabase database(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase());
            FetchedChanges fetched;
            std::optional<ck::ServerChangeToken> token = since;
            while (true) {
                // The first call starts from `since`, and a null token reads the zone from its
                // beginning; each later call starts from the previous page's token.
                ck::BlockingDatabase::ZoneChanges page = database.fetchZoneChanges(Codec::zoneID(), token);
                for (ck::Record& record : page.changedRecords) fetched.changedRecords.push_back(std::move(record));
                fetched.deletedCount += page.deletedRecords.size();
                token = page.serverChangeToken;
                // Stops after the first page that reports nothing more, and that page's token
                // becomes the result's token.
                if (!page.moreComing) break;
            }
            fetched.token = token;
            return fetched;
        });
    }

    std::vector<std::size_t> saveSizes() const { return saveRequestSizes(); }
    std::vector<SameAccountObservation> pushObservations() { return pushSideObservations(observations()); }

    // The manual clock starts at the same instant as `now`, so the service's clock and the times
    // passed to it agree until the test advances both by 60 seconds.
    platform::ScopedManualClock manualClock{instant("2026-03-05T10:00:00Z")};
    const platform::Date now = instant("2026-03-05T10:00:00Z");
    // The fault injection owns the operation log that saveRequestSizes reads, which lets the test
    // count records per save request.
    ck::ScopedFaultInjection faults;
    QuotaSyncConfiguration configuration;
};

TEST_F(SameAccountPushTwoDeviceTests, SecondDeviceReadsThePushAndTheRemovalUnderTheSameEpoch) {
    std::vector<QuotaSessionDescriptor> descriptors;
    std::vector<QuotaSessionTranscriptBundle> bundles;
    // Descriptors and bundles share the IDs "session-0" to "session-999", so the bundle IDs can
    // later be checked to match the descriptor IDs.
    for (std::size_t index = 0; index < sessionCount; ++index) {
        QuotaSessionDescriptor descriptor = recordDescriptor();
        descriptor.id = "session-" + std::to_string(index);
        descriptors.push_back(descriptor);
        QuotaSessionTranscriptBundle bundle = recordBundle();
        bundle.id = descriptor.id;
        bundles.push_back(bundle);
    }

    // A: the first push of the account makes the epoch and sends every record.
    Push pusherOfA = serviceOfA();
    // The first push finds no epoch for the account, so it mints one from `now` and the UUID
    // source, and no record has been pushed before.
    const std::optional<QuotaSameAccountSyncV2PushReport> pushed =
        pusherOfA.pushIfReady(snapshotRecord(), descriptors, {}, bundles, true, true, now, "device-a");
    ASSERT_TRUE(pushed.has_value());
    const std::string epochOfA = V2::makeEpoch(now, "uuid-of-a");
    EXPECT_EQ(pushed->syncEpoch, epochOfA);
    // 2 + 2 × 1000 = 2002 saved records; none are skipped as unchanged because no signatures were
    // stored before.
    EXPECT_EQ(pushed->savedRecordCount, static_cast<std::int64_t>(2 + 2 * sessionCount));
    EXPECT_EQ(pushed->skippedUnchangedRecordCount, 0);
    EXPECT_EQ(pushed->pendingOutboxCount, 0);
    // 2002 records go out as ten save requests of 200 and a last one of 2 (10 × 200 + 2).
    std::vector<std::size_t> expectedSaves(10, 200);
    expectedSaves.push_back(2);
    EXPECT_EQ(saveSizes(), expectedSaves);
    // The outbox stores one signature per saved record, 2002 in all, which a later push can use to
    // skip unchanged records.
    EXPECT_EQ(pusherOfA.loadOutboxState().lastPushedRecordSignatures.value_or(std::map<std::string, std::string>{}).size(),
              2 + 2 * sessionCount);
    EXPECT_TRUE(pusherOfA.engineShadowStore.load().pendingChanges.empty());
    const auto pushedObservations = pushObservations();
    // Exactly one push-side observation means no best-effort store write failed during the push.
    ASSERT_EQ(pushedObservations.size(), 1u);
    EXPECT_EQ(pushedObservations[0].action, "push");
    EXPECT_EQ(pushedObservations[0].details.at("sync_epoch"), epochOfA);
    EXPECT_EQ(pushedObservations[0].details.at("total_candidate_count"), std::to_string(2 + 2 * sessionCount));

    // B: a device home of its own adopts the account's epoch from the key-value store.
    const std::string epochOfB = onDeviceB([&] {
        platform::AccountKeyValueStore cloudStore;
        // B bootstraps 30 seconds later with a different UUID, so if B had minted its own epoch it
        // would differ; equality shows B adopted the epoch already in the account's key-value
        // store.
        return V2::ensureBootstrapped(platform::UserDefaults::suite(configuration.appGroupID).get(), &cloudStore,
                                      now.addingTimeInterval(30), "uuid-of-b")
            .epoch;
    });
    EXPECT_EQ(epochOfB, epochOfA);

    const FetchedChanges first = fetchOnDeviceB(std::nullopt);
    EXPECT_EQ(first.deletedCount, 0u);
    // The first fetch from the start of the zone sees all 2002 records that A saved.
    ASSERT_EQ(first.changedRecords.size(), 2 + 2 * sessionCount);
    std::map<std::string, std::size_t> countsByType;
    std::set<std::string> descriptorIDs;
    std::set<std::string> bundleIDs;
    for (const ck::Record& record : first.changedRecords) {
        const std::string& type = record.recordType();
        ++countsByType[type];
        // Every decoded record, whatever its type, must carry the epoch B adopted, which is A's
        // epoch.
        if (type == V2::RecordType::sourceDevice) {
            const QuotaSameAccountSyncV2SourceDevice device = Codec::decodeSourceDevice(record);
            EXPECT_EQ(device.syncEpoch, epochOfB);
            EXPECT_EQ(device.sourceID, "mac-studio");
            EXPECT_EQ(device.deviceName, "Studio");
            EXPECT_FALSE(device.isTombstoned);
        } else if (type == V2::RecordType::snapshotHot) {
            const QuotaSameAccountSyncV2DecodedHotSnapshot hot = Codec::decodeHotSnapshot(record);
            EXPECT_EQ(hot.syncEpoch, epochOfB);
            EXPECT_EQ(hot.record.snapshot.providers.size(), 2u);
        } else if (type == V2::RecordType::sessionDescriptor) {
            const QuotaSameAccountSyncV2DecodedSessionDescriptor decoded = Codec::decodeSessionDescriptor(record);
            EXPECT_EQ(decoded.syncEpoch, epochOfB) << record.recordID().recordName;
            EXPECT_EQ(decoded.descriptor.sourceID, "mac-studio");
            descriptorIDs.insert(decoded.descriptor.id);
        } else if (type == V2::RecordType::transcriptBundle) {
            const QuotaSameAccountSyncV2DecodedTranscriptBundle decoded = Codec::decodeTranscriptBundle(record);
            EXPECT_EQ(decoded.syncEpoch, epochOfB) << record.recordID().recordName;
            EXPECT_EQ(decoded.bundle.messages.size(), 5u);
            bundleIDs.insert(decoded.bundle.id);
        }
    }
    // The counts use the stored record type names: one device, one hot snapshot, and 1000 each of
    // descriptors and bundles.
    EXPECT_EQ(countsByType, (std::map<std::string, std::size_t>{{"BVSourceDevice", 1},
                                                                {"BVSnapshotHot", 1},
                                                                {"BVSessionDescriptor", sessionCount},
                                                                {"BVTranscriptBundle", sessionCount}}));
    EXPECT_EQ(descriptorIDs.size(), sessionCount);
    EXPECT_EQ(bundleIDs, descriptorIDs);

    // A removes itself under the epoch it finds; B's next fetch holds only the tombstone.
    faults->clearOperationLog();
    // The clock moves by the same 60 seconds as the time passed to the tombstone, so the record's
    // lastSeenAt can be checked exactly.
    manualClock.advance(60);
    // The source ID is passed with spaces around it, yet the record ID checked below is for
    // "mac-studio", so the tombstone path trims it.
    const std::optional<QuotaSameAccountSyncV2PushReport> removed =
        pusherOfA.tombstoneSourceIfReady(" mac-studio ", std::string("Studio"), now.addingTimeInterval(60), "device-a");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->syncEpoch, epochOfA);
    // Only the source device record is rewritten, in a single save request of one record.
    EXPECT_EQ(removed->savedRecordCount, 1);
    EXPECT_EQ(saveSizes(), std::vector<std::size_t>{1});
    EXPECT_TRUE(pusherOfA.pendingOutboxEntries().empty());
    EXPECT_TRUE(pusherOfA.engineShadowStore.load().pendingChanges.empty());
    const auto allObservations = pushObservations();
    ASSERT_EQ(allObservations.size(), 2u);
    EXPECT_EQ(allObservations[1].action, "source_tombstone");
    // "false" means the tombstone found the zone already made by the first push.
    EXPECT_EQ(allObservations[1].details.at("zone_created"), "false");

    // Fetching from the first fetch's token returns only what changed after it, which is the
    // single tombstone.
    const FetchedChanges second = fetchOnDeviceB(first.token);
    ASSERT_EQ(second.changedRecords.size(), 1u);
    const ck::Record& tombstone = second.changedRecords[0];
    EXPECT_EQ(tombstone.recordID(), Codec::sourceDeviceRecordID("mac-studio"));
    // The stored flag is the integer 1, which the decoder reads as tombstoned.
    EXPECT_EQ(*tombstone.get("isTombstoned")->asInt64(), 1);
    const QuotaSameAccountSyncV2SourceDevice device = Codec::decodeSourceDevice(tombstone);
    EXPECT_TRUE(device.isTombstoned);
    EXPECT_EQ(device.syncEpoch, epochOfB);
    // lastSeenAt is the tombstone's time, 60 seconds after the push.
    EXPECT_EQ(device.lastSeenAt, now.addingTimeInterval(60));

    // B only read: its own app-group container holds neither ledger.
    onDeviceB([&] {
        // B only bootstrapped and fetched, so neither the push outbox nor the engine shadow state
        // file may exist under B's device home.
        EXPECT_FALSE(std::filesystem::exists(QuotaSameAccountSyncV2PushOutboxStore(configuration).stateURL()));
        EXPECT_FALSE(std::filesystem::exists(QuotaSameAccountSyncV2EngineShadowStore(configuration).stateURL()));
        return 0;
    });
}

} // namespace same_account_push_two_device_tests
} // namespace brinkvault
