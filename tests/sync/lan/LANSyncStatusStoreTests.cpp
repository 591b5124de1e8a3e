/*
 * Checks the store of per-peer LAN sync status. Each operation takes a pairing token and a time,
 * updates or creates that token's peer, stamps its update time, and leaves the list sorted newest
 * first. Table rows seed a file from an encoded list, run one operation through the fixture's
 * checkOperation, and compare the reported change and the resulting list. Expected peers come from
 * peerWith, which starts from a fresh peer, so a row names only the fields it touched. Two more
 * tests follow the acknowledgement counters and a full walk from discovery to cloud fallback.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "sync/lan/LANSyncStoreTestSupport.h"
#include "sync/lan/QuotaLANSyncStatusStore.h"

namespace lan_sync_status_store_tests {
using namespace brinkvault;
using testsupport::instant;

class LANSyncStatusStoreTests : public testsupport::LANSyncStoreTest<QuotaLANSyncStatusStore> {};

using State = QuotaLANSyncPeerState;
using Peer = QuotaLANSyncPeerStatus;

// Three instants a minute apart, t0 earliest, used both for stamps and for ordering.
const platform::Date t0 = instant("2026-03-04T10:00:00Z");
const platform::Date t1 = instant("2026-03-04T10:01:00Z");
const platform::Date t2 = instant("2026-03-04T10:02:00Z");

// A peer as it stands after an operation at `now` on a peer built by `build` (fresh when
// none), for rows that name only the fields the operation touched.
Peer peerWith(const std::string& token, platform::Date now, const std::function<void(Peer&)>& build) {
    // Fresh peer first, then the touched fields, then updatedAt last, so a build that copies a
    // stored peer still ends with the operation's time.
    auto peer = Peer::fresh(token, now);
    build(peer);
    peer.updatedAt = now;
    return peer;
}

std::string fileOf(const QuotaLANSyncStatusList& list) {
    return QuotaLANSyncStoreFile::encoder().encodeToString(list);
}

TEST_F(LANSyncStatusStoreTests, OperationsOnTheFile) {
    using Operation = std::function<QuotaLANSyncChange(const QuotaLANSyncStatusStore&)>;
    const auto applied = QuotaLANSyncChange::applied;
    const auto ignored = QuotaLANSyncChange::ignored;
    // Counters start at the int64 maximum to show that increments stop there instead of wrapping.
    const auto maximum = std::numeric_limits<std::int64_t>::max();
    const QuotaLANSyncPairingHint hint("Brinkvault-Mac", "_x._tcp", "10.0.0.9", 7420, t0);
    // A peer that resolved once and then failed, used to show which operations shift the endpoint
    // and clear the error.
    const auto resolved = peerWith("tok", t0, [](Peer& peer) {
        peer.currentHost = "10.0.0.2";
        peer.currentPort = 7420;
        peer.lastResolvedAt = instant("2026-03-04T09:00:00Z");
        peer.lastErrorAt = instant("2026-03-04T09:30:00Z");
        peer.lastErrorMessage = "boom";
        peer.state = State::unreachable;
    });
    // An empty current host is a present value, distinct from no host at all.
    const auto emptyHost = peerWith("tok", t0, [](Peer& peer) { peer.currentHost = ""; });
    const auto counters = peerWith("tok", t0, [&](Peer& peer) {
        peer.cloudFallbackCount = maximum;
        peer.ackFailureCount = maximum;
    });
    // The cursor keeps its blanks to show that markManifest stores it untrimmed.
    QuotaLANSyncManifest manifest;
    manifest.schemaVersion = 2;
    manifest.latestCursor = " c9 ";
    manifest.recordTypes = {"BVSnapshotHot", "BVOther"};

    struct Row {
        const char* label;
        std::optional<QuotaLANSyncStatusList> before;
        Operation operation;
        QuotaLANSyncChange outcome;
        std::optional<QuotaLANSyncStatusList> after;
    };
    // Ignored rows expect no list afterwards: a blank token, no hint, a blank ack cursor, or a
    // manual endpoint with port 0 or a blank host adds no peer.
    const Row rows[] = {
        {"blank token", std::nullopt, [&](auto& store) { return store.markSyncing(" \n ", t1); }, ignored,
         std::nullopt},
        {"no hint", std::nullopt,
         [&](auto& store) { return store.registerPairingHint("tok", std::nullopt, "Mac", std::nullopt, t1); }, ignored,
         std::nullopt},
        {"hint on a new peer", std::nullopt,
         [&](auto& store) { return store.registerPairingHint(" tok ", hint, " Studio ", " src ", t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [](Peer& peer) {
                                    // Name and source are trimmed, the hint's service, type, host
                                    // and port fill the service and last-known fields, and the
                                    // peer waits in discoveryPending.
                                    peer.displayName = "Studio";
                                    peer.sourceID = "src";
                                    peer.serviceName = "Brinkvault-Mac";
                                    peer.serviceType = "_x._tcp";
                                    peer.lastKnownHost = "10.0.0.9";
                                    peer.lastKnownPort = 7420;
                                    peer.state = State::discoveryPending;
                                })}}},
        {"hint keeps a name over a blank one and clears the error", QuotaLANSyncStatusList{7, {resolved}},
         [&](auto& store) {
             // An empty hint with a blank name changes no stored name or endpoint; it only clears
             // the error and resets the state, and the list keeps its leading 7.
             return store.registerPairingHint("tok", QuotaLANSyncPairingHint(), "  ", std::nullopt, t1);
         },
         applied, QuotaLANSyncStatusList{7, {peerWith("tok", t1, [&](Peer& peer) {
                                             peer = resolved;
                                             peer.lastErrorAt.reset();
                                             peer.lastErrorMessage.reset();
                                             peer.state = State::discoveryPending;
                                         })}}},
        {"no current host → available, last known kept", std::nullopt,
         [&](auto& store) { return store.markResolvedEndpoint("tok", " 10.0.0.3 ", 1, t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // With no current host before, the host is stored as given,
                                    // blanks included, nothing moves to last-known, and the state
                                    // becomes available.
                                    peer.currentHost = " 10.0.0.3 ";
                                    peer.currentPort = 1;
                                    peer.lastResolvedAt = t1;
                                    peer.state = State::available;
                                })}}},
        {"other host → ipChanged", QuotaLANSyncStatusList{1, {resolved}},
         [&](auto& store) { return store.markResolvedEndpoint("tok", "10.0.0.3", 7420, t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // A different host moves the old current host and port into
                                    // last-known, updates lastResolvedAt, clears the error and
                                    // marks ipChanged.
                                    peer = resolved;
                                    peer.lastKnownHost = "10.0.0.2";
                                    peer.lastKnownPort = 7420;
                                    peer.currentHost = "10.0.0.3";
                                    peer.lastResolvedAt = t1;
                                    peer.lastErrorAt.reset();
                                    peer.lastErrorMessage.reset();
                                    peer.state = State::ipChanged;
                                })}}},
        {"same host, new port → available, the old port moves", QuotaLANSyncStatusList{1, {resolved}},
         [&](auto& store) { return store.markResolvedEndpoint("tok", "10.0.0.2", 9000, t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // The same host with a new port still shifts the old endpoint
                                    // into last-known, but counts as available rather than
                                    // ipChanged.
                                    peer = resolved;
                                    peer.lastKnownHost = "10.0.0.2";
                                    peer.lastKnownPort = 7420;
                                    peer.currentPort = 9000;
                                    peer.lastResolvedAt = t1;
                                    peer.lastErrorAt.reset();
                                    peer.lastErrorMessage.reset();
                                    peer.state = State::available;
                                })}}},
        {"empty current host → available, shifted", QuotaLANSyncStatusList{1, {emptyHost}},
         [&](auto& store) { return store.markResolvedEndpoint("tok", "h", 5, t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // The empty current host is shifted into last-known as it
                                    // stands, yet the new host is treated as a first one, giving
                                    // available.
                                    peer.lastKnownHost = "";
                                    peer.currentHost = "h";
                                    peer.currentPort = 5;
                                    peer.lastResolvedAt = t1;
                                    peer.state = State::available;
                                })}}},
        {"synced without an endpoint keeps it", QuotaLANSyncStatusList{1, {resolved}},
         [&](auto& store) { return store.markSynced("tok", "  ", 7420, 512, t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // A blank host leaves the endpoint and lastConnectedAt alone,
                                    // while the byte count, sync time and state change and the
                                    // error clears.
                                    peer = resolved;
                                    peer.lastPayloadByteCount = 512;
                                    peer.lastSyncAt = t1;
                                    peer.lastErrorAt.reset();
                                    peer.lastErrorMessage.reset();
                                    peer.state = State::synced;
                                })}}},
        {"synced with an endpoint keeps lastResolvedAt", QuotaLANSyncStatusList{1, {resolved}},
         [&](auto& store) { return store.markSynced("tok", " 10.0.0.4 ", 1, std::nullopt, t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // A given host is trimmed and the old endpoint shifts.
                                    // lastConnectedAt is set but lastResolvedAt keeps the earlier
                                    // resolution, and no byte count is stored when none is given.
                                    peer = resolved;
                                    peer.lastKnownHost = "10.0.0.2";
                                    peer.lastKnownPort = 7420;
                                    peer.currentHost = "10.0.0.4";
                                    peer.currentPort = 1;
                                    peer.lastConnectedAt = t1;
                                    peer.lastSyncAt = t1;
                                    peer.lastErrorAt.reset();
                                    peer.lastErrorMessage.reset();
                                    peer.state = State::synced;
                                })}}},
        {"cloud fallback keeps the error, counts at the largest value", QuotaLANSyncStatusList{1, {counters}},
         [&](auto& store) { return store.markCloudFallback("tok", std::nullopt, std::nullopt, " host ", t1); },
         applied, QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                             // The count stays at the maximum, the trimmed host
                                             // goes to last-known, and the error fields are not
                                             // cleared.
                                             peer = counters;
                                             peer.lastKnownHost = "host";
                                             peer.lastCloudFallbackAt = t1;
                                             peer.state = State::cloudFallback;
                                         })}}},
        {"failed with state synced, blank message present", std::nullopt,
         [&](auto& store) { return store.markFailed("tok", "  ", State::synced, t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // A blank message is stored as an empty string rather than
                                    // dropped, and the given state is taken as is, even synced.
                                    peer.lastErrorAt = t1;
                                    peer.lastErrorMessage = "";
                                    peer.state = State::synced;
                                })}}},
        {"manifest on a new peer", std::nullopt, [&](auto& store) { return store.markManifest("tok", manifest, t1); },
         applied, QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                             // lastManifestAt takes the call's time, and the
                                             // version, untrimmed cursor and record types are
                                             // copied, while the state stays as a fresh peer has
                                             // it.
                                             peer.lastManifestAt = t1;
                                             peer.lastManifestSchemaVersion = 2;
                                             peer.lastManifestCursor = " c9 ";
                                             peer.lastManifestRecordTypes = {"BVSnapshotHot", "BVOther"};
                                         })}}},
        {"manual endpoint port 0", std::nullopt,
         [&](auto& store) { return store.markManualEndpoint("tok", "h", 0, t1); }, ignored, std::nullopt},
        {"manual endpoint blank host", std::nullopt,
         [&](auto& store) { return store.markManualEndpoint("tok", " ", 80, t1); }, ignored, std::nullopt},
        {"manual endpoint trimmed", std::nullopt,
         [&](auto& store) { return store.markManualEndpoint("tok", " 192.168.1.5 ", 80, t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // The host is trimmed before it is stored; the port 0 and
                                    // blank-host rows above show the inputs that are refused.
                                    peer.manualHost = "192.168.1.5";
                                    peer.manualPort = 80;
                                })}}},
        {"clear manual endpoint creates the peer", std::nullopt,
         [&](auto& store) { return store.clearManualEndpoint("tok", t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [](Peer&) {})}}},
        {"ack failed counts at the largest value", QuotaLANSyncStatusList{1, {counters}},
         [&](auto& store) { return store.markAckFailed("tok", " c1 ", " ", t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("tok", t1, [&](Peer& peer) {
                                    // The failure count stays at the maximum, the cursor is
                                    // trimmed, and a blank error message is stored as an empty
                                    // string.
                                    peer = counters;
                                    peer.lastAckAttemptAt = t1;
                                    peer.lastAckFailedAt = t1;
                                    peer.lastAckCursor = "c1";
                                    peer.lastAckErrorMessage = "";
                                })}}},
        {"ack with a blank cursor", std::nullopt, [&](auto& store) { return store.markAckSucceeded("tok", " ", t1); },
         ignored, std::nullopt},
        {"newest first; equal times keep their order; only the first of a token changes",
         QuotaLANSyncStatusList{1, {peerWith("a", t0, [](Peer&) {}), peerWith("b", t1, [](Peer&) {}),
                                    peerWith("a", t2, [](Peer& peer) { peer.displayName = "second"; })}},
         [&](auto& store) { return store.markSyncing("a", t1); }, applied,
         QuotaLANSyncStatusList{1, {peerWith("a", t2, [](Peer& peer) { peer.displayName = "second"; }),
                                    peerWith("a", t1, [](Peer& peer) { peer.state = State::syncing; }),
                                    peerWith("b", t1, [](Peer&) {})}}},
    };
    // In the last row the first a, at t0, is the one changed. Stamped t1 and syncing, it sorts
    // after the untouched a at t2 and, by a stable sort, stays before b, also at t1.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Rows hold the starting list as a value; it is encoded here into file text, or left
        // absent for no file.
        const auto before = row.before ? std::optional<std::string>(fileOf(*row.before)) : std::nullopt;
        checkOperation(before, row.operation, row.outcome, row.after);
    }
}

TEST_F(LANSyncStatusStoreTests, AckSuccessResetsFailuresAndKeepsTheState) {
    const auto s = store();
    // markResolving gives the peer the resolving state, which the ack calls that follow must leave
    // alone.
    ASSERT_EQ(s.markResolving("tok", t0), QuotaLANSyncChange::applied);
    s.markAckFailed("tok", "c1", "timeout", t0);
    s.markAckFailed("tok", "c1", "timeout", t1);
    // Each failure adds one to the count.
    EXPECT_EQ(s.load().peer("tok")->ackFailureCount, 2);
    // Success zeroes the count, clears the failure time and message, and records its own time and
    // cursor.
    s.markAckSucceeded("tok", "c2", t2);
    const auto peer = s.load().peer("tok").value();
    EXPECT_EQ(peer.ackFailureCount, 0);
    EXPECT_EQ(peer.lastAckFailedAt, std::nullopt);
    EXPECT_EQ(peer.lastAckErrorMessage, std::nullopt);
    EXPECT_EQ(peer.lastAckSucceededAt, t2);
    EXPECT_EQ(peer.lastAckCursor, "c2");
    // Neither ack call changed the state set by markResolving.
    EXPECT_EQ(peer.state, State::resolving);
    // The lookup does not trim its argument.
    EXPECT_EQ(s.load().peer("tok "), std::nullopt);
}

// A client follows one source through discovery, a sync, an address change and a
// fallback to the cloud, on a real file.
TEST_F(LANSyncStatusStoreTests, PeerWalk) {
    // store() is taken once and each step reloads the list from it, so every expectation reads
    // what was written.
    const auto s = store();
    // Minute offsets from t0, so each step is stamped one minute after the last.
    auto at = [](int minute) { return t0.addingTimeInterval(60.0 * minute); };
    // The service name comes from source mac-1, whose hyphen is dropped, giving the mac1 ending
    // checked at each step.
    const QuotaLANSyncPairingHint hint(QuotaLANSyncPairingHint::stableServiceName("mac-1", std::nullopt), "",
                                       "127.0.0.1", 7420, t0);
    struct Step {
        const char* label;
        std::function<QuotaLANSyncChange()> operation;
        State state;
        std::optional<std::string> currentHost;
        std::optional<std::string> lastKnownHost;
    };
    // Registering fills last-known host from the hint, and resolving keeps it. Resolving to that
    // same host gives available. The move to another host shifts the first one into last-known,
    // where it then stays. Cloud fallback with no host and the final failure leave both hosts
    // unchanged.
    const Step steps[] = {
        {"register", [&] { return s.registerPairingHint("tok", hint, "Studio", "mac-1", at(1)); },
         State::discoveryPending, std::nullopt, "127.0.0.1"},
        {"resolving", [&] { return s.markResolving("tok", at(2)); }, State::resolving, std::nullopt, "127.0.0.1"},
        {"resolved", [&] { return s.markResolvedEndpoint("tok", "127.0.0.1", 7420, at(3)); }, State::available,
         "127.0.0.1", "127.0.0.1"},
        {"syncing", [&] { return s.markSyncing("tok", at(4)); }, State::syncing, "127.0.0.1", "127.0.0.1"},
        {"synced", [&] { return s.markSynced("tok", "127.0.0.1", 7420, 2048, at(5)); }, State::synced, "127.0.0.1",
         "127.0.0.1"},
        {"resolved elsewhere", [&] { return s.markResolvedEndpoint("tok", "127.0.0.2", 7420, at(6)); },
         State::ipChanged, "127.0.0.2", "127.0.0.1"},
        {"cloud fallback", [&] { return s.markCloudFallback("tok", std::nullopt, std::nullopt, std::nullopt, at(7)); },
         State::cloudFallback, "127.0.0.2", "127.0.0.1"},
        {"unreachable", [&] { return s.markFailed("tok", " connection refused ", State::unreachable, at(8)); },
         State::unreachable, "127.0.0.2", "127.0.0.1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        ASSERT_EQ(step.operation(), QuotaLANSyncChange::applied);
        const auto list = s.load();
        ASSERT_EQ(list.peers.size(), 1u);
        const auto& peer = list.peers[0];
        EXPECT_EQ(peer.state, step.state);
        EXPECT_EQ(peer.currentHost, step.currentHost);
        EXPECT_EQ(peer.lastKnownHost, step.lastKnownHost);
        EXPECT_EQ(peer.displayName, "Studio");
        // The display name and service name set at registration survive every later step.
        EXPECT_EQ(peer.serviceName, "Brinkvault-mac1");
    }
    // Final fields: the byte count from the sync, lastResolvedAt from the last resolution rather
    // than the sync, one fallback, the failure message trimmed, and updatedAt from the last step.
    const auto peer = s.load().peers.at(0);
    EXPECT_EQ(peer.lastPayloadByteCount, 2048);
    EXPECT_EQ(peer.lastSyncAt, at(5));
    EXPECT_EQ(peer.lastResolvedAt, at(6));
    EXPECT_EQ(peer.cloudFallbackCount, 1);
    EXPECT_EQ(peer.lastErrorMessage, "connection refused");
    EXPECT_EQ(peer.lastErrorAt, at(8));
    EXPECT_EQ(peer.updatedAt, at(8));
}

} // namespace lan_sync_status_store_tests
