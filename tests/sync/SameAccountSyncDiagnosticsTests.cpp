/*
 * Tests the same-account sync V2 diagnostics provider and the figures its diagnostics value
 * derives on read. Fixture tests hand the provider fake source, catalog, transcript and notify
 * sources, a held clock and a named app group, then compare the fields of one snapshot. Mirror and
 * engine shadow state are first saved through their own stores under that configuration, so the
 * provider reads them back from the group container. Figure tests fill a Diagnostics value by hand
 * to check coverage arithmetic and checklist statuses. Tests that build the provider from the
 * configuration alone read the default stores instead of the fakes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/Clock.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2DiagnosticsProvider.h"

namespace brinkvault {
namespace same_account_sync_diagnostics_tests {

using testsupport::instant;
using Counts = std::map<std::string, std::int64_t>;
using Diagnostics = QuotaSameAccountSyncV2Diagnostics;
using Item = QuotaSameAccountSyncV2RepairChecklistItem;
using Status = QuotaSameAccountSyncV2RepairChecklistStatus;
using Mirror = QuotaSameAccountSyncV2MirrorMetadata;

// Returns a copy of registry on every load, so a test fills entries before calling snapshot.
struct FakeSources final : QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding {
    QuotaSourceSnapshotRegistry load() const override { return registry; }
    QuotaSourceSnapshotRegistry registry;
};

struct FakeCatalog final : QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding {
    Counts descriptorCountsBySourceID() const override { return counts; }
    // Records each requested ID in order, including nullopt, then does an exact-key lookup where
    // nullopt maps to "*"; an absent key answers nullopt.
    std::optional<platform::Date> latestDescriptorUpdatedAt(const std::optional<std::string>& sourceID) const override {
        askedFor.push_back(sourceID);
        const auto found = latest.find(sourceID.value_or("*"));
        return found == latest.end() ? std::nullopt : std::optional(found->second);
    }
    Counts counts;
    // By source ID; "*" answers for the whole catalog.
    std::map<std::string, platform::Date> latest;
    // Mutable because the lookup that appends to it is const.
    mutable std::vector<std::optional<std::string>> askedFor;
};

struct FakeTranscripts final : QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding {
    Counts transcriptCountsBySourceID() const override { return counts; }
    Counts counts;
};

struct FakeNotify final : QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding {
    std::int64_t notifyEventCount() const override { return count; }
    std::int64_t count = 0;
};

// Defaults give a kvs-channel record with no pairing token; generatedAt goes into the record's
// QuotaSnapshot, which drives latestLocalSnapshotGeneratedAt, while the final timestamp is fixed
// at 09:00.
QuotaSourceSnapshotRecord sourceRecord(std::string id, std::optional<std::string> sourceID,
                                       std::optional<std::string> pairingToken = std::nullopt,
                                       QuotaSourceSyncChannel channel = QuotaSourceSyncChannel::kvs,
                                       platform::Date generatedAt = instant("2026-03-01T08:00:00Z")) {
    return QuotaSourceSnapshotRecord(id, std::move(sourceID), id, std::nullopt, std::nullopt, std::move(pairingToken),
                                     channel, QuotaSnapshot(1, generatedAt, std::nullopt, {}),
                                     instant("2026-03-01T09:00:00Z"));
}

class SameAccountSyncDiagnosticsTests : public testsupport::SameAccountSyncTest {
protected:
    // The app group names the container folder that the stores use and that tests inspect directly
    // under home.
    SameAccountSyncDiagnosticsTests() { configuration.appGroupID = "group.test.diagnostics"; }

    // Builds a new provider on each call, so fake edits made between snapshots, such as the erase
    // in the source-filter test, are seen.
    QuotaSameAccountSyncV2DiagnosticsProvider provider() {
        return QuotaSameAccountSyncV2DiagnosticsProvider(configuration, std::nullopt, std::nullopt, sources, catalog,
                                                         transcripts, notify);
    }
    // Saves through the fixture's configuration, so the provider built from the same configuration
    // finds the mirror.
    void storeMirror(const Mirror& mirror) { QuotaSameAccountSyncV2MirrorStore(configuration).save(mirror); }

    // Holds time at a fixed instant so no snapshot field depends on the wall clock.
    platform::ScopedManualClock clock{instant("2026-03-01T12:00:00Z")};
    QuotaSyncConfiguration configuration;
    // Shared pointers let the test keep editing a fake after the provider receives it.
    std::shared_ptr<FakeSources> sources = std::make_shared<FakeSources>();
    std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
    std::shared_ptr<FakeTranscripts> transcripts = std::make_shared<FakeTranscripts>();
    std::shared_ptr<FakeNotify> notify = std::make_shared<FakeNotify>();
};

// The default-store provider must equal a default Diagnostics, whose checklist is always the four
// items in source, descriptor, transcript, notify order.
TEST_F(SameAccountSyncDiagnosticsTests, FreshDeviceWithTheDefaultStoresShowsNothingAndFourMissingItems) {
    const auto diagnostics = QuotaSameAccountSyncV2DiagnosticsProvider(configuration).snapshot();

    EXPECT_EQ(diagnostics, Diagnostics{});
    EXPECT_EQ(diagnostics.schemaVersion, 2);
    EXPECT_EQ(diagnostics.zoneName, "BrinkvaultSameAccountV2");
    EXPECT_EQ(diagnostics.repairStatus, QuotaSameAccountSyncV2RepairStatus::idle);
    EXPECT_EQ(diagnostics.schemaHealthStatus, QuotaSameAccountSyncV2SchemaHealthStatus::unknown);
    EXPECT_EQ(diagnostics.engineMode, QuotaSameAccountSyncV2EngineMode::manual);
    EXPECT_EQ(diagnostics.updatedAt, std::nullopt);
    EXPECT_EQ(diagnostics.repairChecklistItems(),
              (std::vector<Item>{{"source", Status::missing, 0, 0},
                                 {"descriptor", Status::missing, 0, 0},
                                 {"transcript", Status::missing, 0, 0},
                                 {"notify", Status::missing, 0, 0}}));
    EXPECT_EQ(diagnostics.readyChecklistItemCount(), 0);
    // Reading writes nothing.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "GroupContainers" / "group.test.diagnostics" /
                                         QuotaSameAccountSyncV2MirrorStore::defaultFilename));
}

TEST_F(SameAccountSyncDiagnosticsTests, MirrorFieldsAreCopiedAndMissingCountsReadZero) {
    // resetForEpoch supplies the epoch, the resetForEpoch repair status and the 10:00 stamp, which
    // the snapshot reports as both lastRepairAt and updatedAt.
    auto mirror = Mirror::resetForEpoch("v2-1-e", instant("2026-03-01T10:00:00Z"));
    mirror.lastPullErrorMessage = "boom";
    mirror.lastSchemaIssueCount = 4;
    mirror.lastFullCloudRecordCounts = {{"BVSessionDescriptor", 7}};
    mirror.lastRemoteTombstoneCount = 9;
    mirror.lastRemoteDescriptorTombstoneCount = std::nullopt;
    struct Case {
        std::optional<std::string> token;
        bool present;
    };
    // Each pass overwrites the stored mirror; an absent token and empty token data both read as
    // not present, and only non-empty data counts.
    for (const auto& [token, present] : {Case{std::nullopt, false}, Case{"", false}, Case{"t", true}}) {
        mirror.zoneChangeTokenData =
            token ? std::optional(platform::dataFromString(*token)) : std::optional<platform::Data>();
        storeMirror(mirror);

        const auto diagnostics = provider().snapshot();

        EXPECT_EQ(diagnostics.zoneChangeTokenPresent, present) << token.value_or("none");
        EXPECT_EQ(diagnostics.syncEpoch, "v2-1-e");
        EXPECT_EQ(diagnostics.repairStatus, QuotaSameAccountSyncV2RepairStatus::resetForEpoch);
        EXPECT_EQ(diagnostics.lastRepairAt, instant("2026-03-01T10:00:00Z"));
        EXPECT_EQ(diagnostics.lastPullErrorMessage, "boom");
        EXPECT_EQ(diagnostics.lastSchemaIssueCount, 4);
        EXPECT_EQ(diagnostics.lastRemoteTombstoneCount, 9);
        // The mirror's nullopt descriptor tombstone count reads as 0, so the effective cloud count
        // stays at the full 7.
        EXPECT_EQ(diagnostics.lastRemoteDescriptorTombstoneCount, 0);
        EXPECT_EQ(diagnostics.effectiveCloudDescriptorCount(), 7);
        EXPECT_EQ(diagnostics.updatedAt, instant("2026-03-01T10:00:00Z"));
    }
}

TEST_F(SameAccountSyncDiagnosticsTests, ShadowStampsAreCopiedFromTheLedger) {
    QuotaSameAccountSyncV2EngineShadowStore store(configuration);
    auto state = QuotaSameAccountSyncV2EngineShadowState::empty(instant("2026-03-01T07:00:00Z"));
    state.mode = QuotaSameAccountSyncV2EngineMode::ckSyncEngineShadow;
    // Three default entries plus one delete still count as three pending changes; the operation
    // doesn't change the figure.
    state.pendingChanges.resize(3);
    state.pendingChanges[2].operation = QuotaSameAccountSyncV2EnginePendingChangeOperation::deleteRecord;
    state.ckSyncEngineStateSerializationData = platform::dataFromString("{}");
    state.lastErrorMessage = "engine said no";
    state.lastDryRunMissingRecordNames = std::vector<std::string>{"a", "b"};
    state.recordProviderMissCount = 5;
    state.lastHarnessPrimeDidCreateHarness = false;
    store.save(state);

    const auto diagnostics = provider().snapshot();

    EXPECT_EQ(diagnostics.engineMode, QuotaSameAccountSyncV2EngineMode::ckSyncEngineShadow);
    EXPECT_EQ(diagnostics.enginePendingChangeCount, 3);
    EXPECT_TRUE(diagnostics.engineStateSerializationPresent);
    EXPECT_EQ(diagnostics.lastEngineErrorMessage, "engine said no");
    EXPECT_EQ(diagnostics.lastEngineDryRunMissingRecordNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(diagnostics.engineRecordProviderMissCount, 5);
    EXPECT_EQ(diagnostics.lastEngineHarnessPrimeDidCreateHarness, false);
    // No caller was saved, so it stays nullopt.
    EXPECT_EQ(diagnostics.lastEngineHarnessPrimeCaller, std::nullopt);
}

TEST(SameAccountSyncDiagnosticsFigureTests, CoverageFiguresAndChecklistStatuses) {
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        Counts fullCounts;
        std::int64_t descriptorTombstones;
        std::int64_t localDescriptors;
        std::int64_t effective;
        std::int64_t gap;
        Status status;
    };
    // Effective is full count minus tombstones, floored at 0, and gap is effective minus local.
    // Ready needs a zero gap with a nonzero effective count, a negative gap is extraLocal, a
    // positive gap is behind, and zero on both sides is missing. For example, 10 minus 12
    // tombstones floors to 0, and with 0 local that is missing. The last row expects max minus -5
    // to saturate at the maximum rather than overflow.
    const std::vector<Case> cases{
        {"tombstones cover the difference", {{"BVSessionDescriptor", 10}}, 4, 6, 6, 0, Status::ready},
        {"more on the device", {{"BVSessionDescriptor", 10}}, 4, 8, 6, -2, Status::extraLocal},
        {"all tombstoned, nothing local", {{"BVSessionDescriptor", 10}}, 12, 0, 0, 0, Status::missing},
        {"all tombstoned, one local", {{"BVSessionDescriptor", 10}}, 12, 1, 0, -1, Status::extraLocal},
        {"behind", {{"BVSessionDescriptor", 10}}, 0, 3, 10, 7, Status::behind},
        {"no full pull yet", {}, 0, 2, 0, -2, Status::extraLocal},
        {"counts at the ends of the range", {{"BVSessionDescriptor", maximum}}, -5, -5, maximum, maximum,
         Status::behind},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Diagnostics diagnostics;
        diagnostics.lastFullCloudRecordCounts = testCase.fullCounts;
        diagnostics.lastRemoteDescriptorTombstoneCount = testCase.descriptorTombstones;
        diagnostics.localDescriptorCount = testCase.localDescriptors;
        EXPECT_EQ(diagnostics.effectiveCloudDescriptorCount(), testCase.effective);
        EXPECT_EQ(diagnostics.descriptorCoverageGap(), testCase.gap);
        EXPECT_EQ(diagnostics.repairChecklistItems()[1],
                  (Item{"descriptor", testCase.status, testCase.effective, testCase.localDescriptors}));
    }

    // Here cloudSourceCount reports 3, the BVSnapshotHot count, not the BVSourceDevice count of 2,
    // so the source gap is 3 minus 3 local, giving 0.
    Diagnostics diagnostics;
    diagnostics.lastFullCloudRecordCounts = {{"BVSourceDevice", 2},
                                             {"BVSnapshotHot", 3},
                                             {"BVTranscriptBundle", 4},
                                             {"BVNotifyEvent", 5}};
    diagnostics.localSourceCount = 3;
    // Transcript tombstones do count: 4 cloud minus 1 is 3, matching 3 local for a zero gap, and
    // the checklist shows 3 while cloudTranscriptBundleCount stays at the raw 4.
    diagnostics.lastRemoteTranscriptBundleTombstoneCount = 1;
    diagnostics.localTranscriptBundleCount = 3;
    // Neither incremental counts nor the other tombstone counts enter any figure.
    diagnostics.lastIncrementalFetchedRecordCounts = {{"BVSnapshotHot", 40}, {"BVNotifyEvent", 40}};
    diagnostics.lastRemoteSourceDeviceTombstoneCount = 2;
    diagnostics.lastRemoteTombstoneCount = 9;
    diagnostics.lastRemoteDeletedRecordCount = 9;
    EXPECT_EQ(diagnostics.cloudSnapshotHotCount(), 3);
    EXPECT_EQ(diagnostics.cloudSourceCount(), 3);
    EXPECT_EQ(diagnostics.sourceCoverageGap(), 0);
    EXPECT_EQ(diagnostics.cloudTranscriptBundleCount(), 4);
    EXPECT_EQ(diagnostics.transcriptBundleCoverageGap(), 0);
    EXPECT_EQ(diagnostics.cloudNotifyEventCount(), 5);
    // Notify has no tombstone subtraction: 5 cloud against 0 local gives a gap of 5 and a behind
    // status.
    EXPECT_EQ(diagnostics.notifyEventCoverageGap(), 5);
    EXPECT_EQ(diagnostics.repairChecklistItems(),
              (std::vector<Item>{{"source", Status::ready, 3, 3},
                                 {"descriptor", Status::missing, 0, 0},
                                 {"transcript", Status::ready, 3, 3},
                                 {"notify", Status::behind, 5, 0}}));
    // Only source and transcript are ready; descriptor is missing because there is no
    // BVSessionDescriptor count and no local descriptors.
    EXPECT_EQ(diagnostics.readyChecklistItemCount(), 2);
    // Derived on read: an edited field moves the figures.
    diagnostics.localNotifyEventCount = 5;
    EXPECT_EQ(diagnostics.readyChecklistItemCount(), 3);
}

TEST(SameAccountSyncDiagnosticsFigureTests, ChecklistStatusTextsAreExact) {
    // Parsing is exact and case-sensitive, and empty text parses to nothing; every accepted text
    // round-trips through toString.
    for (const auto& [text, status] : std::vector<std::pair<const char*, std::optional<Status>>>{
             {"ready", Status::ready},
             {"missing", Status::missing},
             {"behind", Status::behind},
             {"extraLocal", Status::extraLocal},
             {"ExtraLocal", std::nullopt},
             {"READY", std::nullopt},
             {"", std::nullopt}}) {
        EXPECT_EQ(repairChecklistStatusFromString(text), status) << text;
        if (status) {
            EXPECT_EQ(toString(*status), text);
        }
    }
    // A status hashes the same as its text.
    EXPECT_EQ(std::hash<Status>()(Status::behind), std::hash<std::string_view>()("behind"));
    EXPECT_EQ((Item{"notify", Status::ready, 1, 1}).id(), "notify");
}

TEST_F(SameAccountSyncDiagnosticsTests, OnlySameAccountSourcesCountAndRestrictTheMaps) {
    // Leading and trailing whitespace in a source ID is trimmed. Only the kvs records without a
    // pairing token count, so b's 09:30 snapshot is the latest even though p and t hold 11:00.
    sources->registry.entries = {
        sourceRecord("a", " mac-a\n", std::nullopt, QuotaSourceSyncChannel::kvs, instant("2026-03-01T08:00:00Z")),
        sourceRecord("b", "mac-b", std::nullopt, QuotaSourceSyncChannel::kvs, instant("2026-03-01T09:30:00Z")),
        // Paired devices take no part, even with an empty token or a newer snapshot.
        sourceRecord("p", "phone", std::nullopt, QuotaSourceSyncChannel::pairing, instant("2026-03-01T11:00:00Z")),
        sourceRecord("t", "tablet", "", QuotaSourceSyncChannel::kvs, instant("2026-03-01T11:00:00Z")),
    };
    // Matching against same-account IDs is exact: "MAC-A", "phone" and "tablet" are dropped, while
    // mac-b stays with 0.
    catalog->counts = {{"mac-a", 4}, {"MAC-A", 50}, {"mac-b", 0}, {"phone", 7}, {"tablet", 8}};
    catalog->latest = {{"mac-a", instant("2026-02-01T00:00:00Z")}, {"phone", instant("2026-02-20T00:00:00Z")},
                       {"*", instant("2026-02-25T00:00:00Z")}};
    transcripts->counts = {{"mac-b", 2}, {"phone", 3}};
    // The notify count passes through with no per-source filtering.
    notify->count = 6;

    const auto diagnostics = provider().snapshot();

    EXPECT_EQ(diagnostics.localSourceCount, 2);
    EXPECT_EQ(diagnostics.localDescriptorCountsBySourceID, (Counts{{"mac-a", 4}, {"mac-b", 0}}));
    EXPECT_EQ(diagnostics.localDescriptorCount, 4);
    EXPECT_EQ(diagnostics.localTranscriptBundleCountsBySourceID, (Counts{{"mac-b", 2}}));
    EXPECT_EQ(diagnostics.localTranscriptBundleCount, 2);
    EXPECT_EQ(diagnostics.localNotifyEventCount, 6);
    EXPECT_EQ(diagnostics.latestLocalSnapshotGeneratedAt, instant("2026-03-01T09:30:00Z"));
    // Once per trimmed source ID; only mac-a has descriptors.
    EXPECT_EQ(catalog->askedFor, (std::vector<std::optional<std::string>>{"mac-a", "mac-b"}));
    EXPECT_EQ(diagnostics.latestLocalDescriptorUpdatedAt, instant("2026-02-01T00:00:00Z"));

    // With no per-ID date left, the answer is nullopt; the "*" entry isn't used as a fallback
    // while same-account IDs exist.
    catalog->latest.erase("mac-a");
    EXPECT_EQ(provider().snapshot().latestLocalDescriptorUpdatedAt, std::nullopt);
}

TEST_F(SameAccountSyncDiagnosticsTests, SourcesWithoutIDsCountButLeaveTheMapsWhole) {
    // A missing ID and a whitespace-only ID both count as sources, but neither can restrict the
    // maps.
    sources->registry.entries = {sourceRecord("x", std::nullopt), sourceRecord("y", "  ")};
    catalog->counts = {{"mac-a", 4}, {"", 1}};
    catalog->latest = {{"*", instant("2026-02-25T00:00:00Z")}};
    transcripts->counts = {{"mac-b", 2}};

    const auto diagnostics = provider().snapshot();

    EXPECT_EQ(diagnostics.localSourceCount, 2);
    // The unrestricted map keeps even the "" key, so descriptors sum to 4 plus 1, 5.
    EXPECT_EQ(diagnostics.localDescriptorCountsBySourceID, catalog->counts);
    EXPECT_EQ(diagnostics.localDescriptorCount, 5);
    EXPECT_EQ(diagnostics.localTranscriptBundleCount, 2);
    // With no usable ID, the catalog is asked once with nullopt and answers with the "*" date.
    EXPECT_EQ(catalog->askedFor, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(diagnostics.latestLocalDescriptorUpdatedAt, instant("2026-02-25T00:00:00Z"));
}

TEST_F(SameAccountSyncDiagnosticsTests, UnreadableMirrorAndStoresGiveTheEmptyAnswers) {
    const auto container = home.path() / "GroupContainers" / "group.test.diagnostics";
    std::filesystem::create_directories(container);
    // The mirror file holds only a capitalized repairStatus text, which the expected default
    // snapshot shows is not taken up.
    std::ofstream(container / QuotaSameAccountSyncV2MirrorStore::defaultFilename) << "{\"repairStatus\":\"Ready\"}";
    // Folders where the databases should be: nothing opens.
    std::filesystem::create_directories(container / "quota-source-snapshots.sqlite");
    std::filesystem::create_directories(container / "quota-session-catalog.sqlite");

    // The one-argument constructor reads the default stores at these paths; none of the failures
    // surfaces, and every field keeps its default.
    const auto diagnostics = QuotaSameAccountSyncV2DiagnosticsProvider(configuration).snapshot();

    EXPECT_EQ(diagnostics, Diagnostics{});
}

} // namespace same_account_sync_diagnostics_tests
} // namespace brinkvault
