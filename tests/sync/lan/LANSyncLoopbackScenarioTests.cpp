/*
 * Runs one source device and one client in separate processes with separate homes, talking HTTP
 * over loopback. The source is a stand-alone server, started through a fresh-process role. It
 * writes its pairing link on its standard output, keeps its own progress and ack stores, and stops
 * when its stop path is fetched. The test reads the link, registers the hint in the client's
 * status store and steps the peer through its states, fetching changes, repairing records and
 * acknowledging. It then stops the source, restarts it on a second loopback address, and finally
 * reads both homes' files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_set>

#include <httplib.h>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"
#include "sync/lan/QuotaLANSyncAckStore.h"
#include "sync/lan/QuotaLANSyncChangeEnvelope.h"
#include "sync/lan/QuotaLANSyncClientSyncStatus.h"
#include "sync/lan/QuotaLANSyncPairingHint.h"
#include "sync/lan/QuotaLANSyncProgressStore.h"
#include "sync/lan/QuotaLANSyncReachabilityProbe.h"
#include "sync/lan/QuotaLANSyncRecordRepair.h"
#include "sync/lan/QuotaLANSyncRecordsResponse.h"
#include "sync/lan/QuotaLANSyncStatusStore.h"
#include "sync/lan/QuotaLANSyncWire.h"
#include "sync/pairing/QuotaCloudPairingService.h"

namespace lan_sync_loopback_scenario_tests {
using namespace brinkvault;

// The product's programs own the HTTP service and its paths; these play them.
constexpr const char* changesPath = "/lan/changes";
constexpr const char* recordsPath = "/lan/records";
constexpr const char* ackPath = "/lan/ack";
constexpr const char* statusPath = "/lan/status";
constexpr const char* advancePath = "/lan/advance";
constexpr const char* stopPath = "/lan/stop";
// The same token appears in the pairing link and in every request's query, and the source keys its
// stores by it.
constexpr const char* pairingToken = "tok-2f1c9a7e44d0";
constexpr const char* sourceID = "8F2504E0-4F89-11D3-9A0C-0305E82C3301";

// Builds a record name as type, source id and optional session joined by colons, for example
// "BVSessionDescriptor:" + sourceID + ":s1". Without a session there is no trailing part.
QuotaLANSyncRecordReference reference(std::string type, std::optional<std::string> sessionID) {
    std::string name = type + ":" + sourceID + (sessionID ? ":" + *sessionID : "");
    return {std::move(name), std::move(type), sourceID, std::move(sessionID), std::nullopt, std::nullopt};
}

// The source's manifest at one cursor: its device and snapshot records and two sessions.
QuotaLANSyncManifest sourceManifest(const std::string& cursor) {
    // The index holds six references: device, snapshot, and a descriptor and transcript bundle for
    // each of s1 and s2. generatedAt is the current time, so two manifests never compare equal.
    QuotaLANSyncManifest manifest;
    manifest.schemaVersion = QuotaLANSyncManifest::currentSchemaVersion;
    manifest.generatedAt = platform::Clock::now();
    manifest.sourceID = sourceID;
    manifest.sourceName = "Studio Mac";
    manifest.latestCursor = cursor;
    manifest.recordTypes.assign(QuotaLANSyncManifest::currentRecordTypes.begin(),
                                QuotaLANSyncManifest::currentRecordTypes.end());
    manifest.recordIndex = {reference("BVSourceDevice", std::nullopt), reference("BVSnapshotHot", std::nullopt),
                            reference("BVSessionDescriptor", "s1"), reference("BVTranscriptBundle", "s1"),
                            reference("BVSessionDescriptor", "s2"), reference("BVTranscriptBundle", "s2")};
    manifest.buildInfo = {"Brinkvault", "1.4.2", "87", "prod", "app_store", "com.brinkvault.mac"};
    return manifest;
}

// Encodes any wire message with the shared wire encoder. Both sides use it, so the client's
// decoder reads the source's replies.
std::string wireText(const auto& message) {
    return QuotaLANSyncWire::encoder().encodeToString(message);
}

// The source device: serves home `home` on `host` at a port the system picks, and writes
// its pairing link, with the hint, as one line to its standard output. Runs in a fresh
// process (its HTTP server starts threads of its own, which a forked child of this
// multi-threaded program could not under ThreadSanitizer) until asked to stop.
int runSource(const std::filesystem::path& home, const std::string& host) {
    ::setenv("BRINKVAULT_HOME", home.c_str(), 1);
    // Built after BRINKVAULT_HOME is set, so the stores below work in the given home; the test
    // later reads their files under that home.
    const QuotaSyncConfiguration configuration;
    const QuotaLANSyncProgressStore progressStore(configuration);
    const QuotaLANSyncAckStore ackStore(configuration);
    // Handlers capture this by reference. The advance handler changes it, and every later
    // manifest, reply and ack echo uses the new value.
    std::string cursor = "cursor-0001";

    httplib::Server server;
    // Records the manifest in the progress store under the query's token before answering. The
    // status handler needs this record to answer at all.
    server.Get(changesPath, [&](const httplib::Request& request, httplib::Response& response) {
        const auto manifest = sourceManifest(cursor);
        progressStore.recordManifest(request.get_param_value("token"), manifest, platform::Clock::now());
        const QuotaLANSyncChangeEnvelope envelope{1, platform::Clock::now(), QuotaLANSyncChangeMode::records,
                                                  std::nullopt, cursor, manifest, std::nullopt, {}};
        response.set_content(wireText(envelope), "application/json");
    });
    // Answers each asked name from the manifest's index in the order asked. A matching entry gets
    // a record with an empty snapshot.
    server.Post(recordsPath, [&](const httplib::Request& request, httplib::Response& response) {
        const auto names = QuotaLANSyncWire::decoder().decode<std::vector<std::string>>(request.body);
        QuotaLANSyncRecordsResponse records{1, platform::Clock::now(), sourceManifest(cursor), {}, {}};
        for (const auto& name : names) {
            bool found = false;
            for (const auto& entry : records.manifest.recordIndex) {
                if (entry.recordName != name) continue;
                records.records.push_back({entry, cursor, platform::Clock::now(), std::nullopt,
                                           QuotaSnapshot(1, platform::Clock::now(), std::nullopt, {}), std::nullopt,
                                           std::nullopt, std::nullopt});
                found = true;
            }
            // A name that matches no index entry is reported back as missing, not as an error.
            if (!found) records.missingRecordNames.push_back(name);
        }
        response.set_content(wireText(records), "application/json");
    });
    // Stores the ack under the query's token and echoes its cursor with the acceptance time.
    server.Post(ackPath, [&](const httplib::Request& request, httplib::Response& response) {
        const auto ack = QuotaLANSyncWire::decoder().decode<QuotaLANSyncAckRequest>(request.body);
        const auto acceptedAt = platform::Clock::now();
        ackStore.recordAck(request.get_param_value("token"), ack, acceptedAt);
        response.set_content(wireText(QuotaLANSyncAckResponse{200, "accepted", ack.cursor, acceptedAt}),
                             "application/json");
    });
    server.Get(statusPath, [&](const httplib::Request& request, httplib::Response& response) {
        const auto token = request.get_param_value("token");
        const auto progress = progressStore.load().record(token);
        const auto acks = ackStore.load().recordsFor(token);
        // The status is unknown until this token has both a recorded manifest and at least one
        // ack, so 404 is returned.
        if (!progress || acks.empty()) {
            response.status = 404;
            return;
        }
        // Joins the token's progress with the first ack found for it. The state comes out
        // confirmed when the ack's cursor matches the latest cursor, and pending otherwise.
        response.set_content(wireText(QuotaLANSyncClientSyncStatus::joining(*progress, acks.front())),
                             "application/json");
    });
    // Moves the source to a new cursor and records it as progress, without a new ack. The next
    // status therefore turns pending.
    server.Get(advancePath, [&](const httplib::Request& request, httplib::Response& response) {
        cursor = "cursor-0002";
        progressStore.recordManifest(request.get_param_value("token"), sourceManifest(cursor), platform::Clock::now());
        response.set_content(cursor, "text/plain");
    });
    // Stopping the server makes listen_after_bind return, so runSource returns 0.
    server.Get(stopPath, [&](const httplib::Request&, httplib::Response&) { server.stop(); });

    // The system picks the port; httplib returns a non-positive value on failure.
    const int port = server.bind_to_any_port(host);
    // The distinct exit codes 3, 4 and 5 tell apart a failed bind, a missing pairing link and a
    // failed write of the link.
    if (port <= 0) return 3;
    const QuotaLANSyncPairingHint hint(QuotaLANSyncPairingHint::stableServiceName(sourceID, "Studio Mac"), "", host,
                                       port, platform::Clock::now());
    const auto link = QuotaCloudPairingService(configuration).pairingURL(pairingToken);
    if (!link) return 4;
    // endl flushes, so the parent's readLine gets the link before the server starts blocking in
    // listen.
    std::cout << hint.appending(*link).absoluteString() << std::endl;
    if (!std::cout) return 5;
    // Blocks, serving requests, until the stop path is fetched.
    server.listen_after_bind();
    return 0;
}

// Arguments: the source's home and the host it serves on.
const testsupport::FreshProcessRole sourceDevice("LANSyncLoopbackScenarioTests.sourceDevice",
                                                 [](const std::vector<std::string>& arguments) {
                                                     // The role is started by its name in the fresh
                                                     // process. at() throws if fewer than two arguments
                                                     // arrive.
                                                     return runSource(arguments.at(0), arguments.at(1));
                                                 });

// A source running in its own process, as the scanned pairing link shows it; stopped
// within a minute at the latest.
class SourceProcess {
public:
    // process_ is declared before link_, so the process is started before its first line is read.
    // The 60 passed along is the time limit the class promises.
    SourceProcess(const std::filesystem::path& home, const std::string& host)
        : process_(sourceDevice, {home.string(), host}, 60), link_(process_.readLine()) {}

    const std::string& link() const { return link_; }

    // Asks the source to stop serving and waits for it; how it ended.
    testsupport::FreshProcessStatus stop(httplib::Client& client) {
        (void)client.Get(stopPath);
        // The reply to the stop request is not checked; the exit status from wait is what callers
        // test.
        return process_.wait();
    }

private:
    testsupport::FreshProcess process_;
    std::string link_;
};

// value() throws when the peer has no resolved host or port, so this needs a peer that
// markResolvedEndpoint has filled. The timeouts are 5 s to connect and 10 s to read.
httplib::Client clientFor(const QuotaLANSyncPeerStatus& peer) {
    httplib::Client client(peer.currentHost.value(), static_cast<int>(peer.currentPort.value()));
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    return client;
}

// Appends the pairing token as the query that every handler reads.
std::string tokenQuery(const char* path) {
    return std::string(path) + "?token=" + pairingToken;
}

// Two device homes in two processes: the client (this process, home B) pairs with the
// source (a fresh process, home A) through the hint on the link, syncs over loopback, repairs the
// records it lacks, acknowledges, loses the source, and finds it again on a new address.
TEST(LANSyncLoopbackScenarioTests, TwoDeviceHomesOverLoopback) {
    testsupport::TemporaryHome clientHome;
    const auto sourceHome = clientHome.path() / "source-home";
    std::filesystem::create_directories(sourceHome);
    const QuotaSyncConfiguration configuration;
    const QuotaLANSyncStatusStore statusStore(configuration);
    auto now = [] { return platform::Clock::now(); };

    // Held in an optional so the source can be stopped, destroyed and started again with the same
    // home on another address.
    std::optional<SourceProcess> source(std::in_place, sourceHome, "127.0.0.1");
    const auto link = platform::URL::fromString(source->link());
    ASSERT_TRUE(link) << source->link();
    // The token is read back from the printed link, proving the link carries it.
    const auto token = QuotaCloudPairingService(configuration).pairingToken(*link);
    ASSERT_EQ(token, pairingToken);
    const auto hint = QuotaLANSyncPairingHint::fromURL(*link);
    ASSERT_TRUE(hint && hint->fallbackHost && hint->fallbackPort);
    // The expected name matches the first twelve characters of sourceID with the dash removed.
    EXPECT_EQ(hint->serviceName, "Brinkvault-8F2504E04F89");

    // Registering the hint leaves the peer pending discovery until an endpoint is resolved.
    ASSERT_EQ(statusStore.registerPairingHint(*token, hint, "Studio Mac", sourceID, now()), QuotaLANSyncChange::applied);
    EXPECT_EQ(statusStore.load().peer(*token)->state, QuotaLANSyncPeerState::discoveryPending);
    statusStore.markResolving(*token, now());
    // No discovery here: the hint's fallback endpoint is tried directly.
    ASSERT_EQ(QuotaLANSyncReachabilityProbe::probe(*hint->fallbackHost, *hint->fallbackPort, 5000),
              QuotaLANSyncReachabilityProbe::Outcome::reachable);
    // Resolving the first endpoint moves the peer to available and gives it the current host and
    // port that clientFor needs.
    statusStore.markResolvedEndpoint(*token, *hint->fallbackHost, *hint->fallbackPort, now());
    auto peer = statusStore.load().peer(*token).value();
    EXPECT_EQ(peer.state, QuotaLANSyncPeerState::available);

    auto client = clientFor(peer);
    statusStore.markSyncing(*token, now());
    const auto changes = client.Get(tokenQuery(changesPath));
    ASSERT_TRUE(changes && changes->status == 200);
    const auto envelope = QuotaLANSyncWire::decoder().decode<QuotaLANSyncChangeEnvelope>(changes->body);
    EXPECT_EQ(envelope.mode, QuotaLANSyncChangeMode::records);
    // Records the manifest's cursor for the peer; the file check at the end expects cursor-0001
    // from here.
    statusStore.markManifest(*token, envelope.manifest, now());

    // The client holds the source's device record and session s1 already.
    const auto missing = QuotaLANSyncRecordRepair::missingRecordNames(
        envelope.manifest.recordIndex, {sourceID}, {{sourceID, "s1"}}, {{sourceID, "s1"}});
    // Worked example: of the six references, the device, the snapshot and s1's two are not asked
    // for, which leaves only s2's descriptor and transcript bundle.
    EXPECT_EQ(missing, (std::vector<std::string>{std::string("BVSessionDescriptor:") + sourceID + ":s2",
                                                 std::string("BVTranscriptBundle:") + sourceID + ":s2"}));
    const auto recordsReply = client.Post(tokenQuery(recordsPath), wireText(missing), "application/json");
    ASSERT_TRUE(recordsReply && recordsReply->status == 200);
    const auto records = QuotaLANSyncWire::decoder().decode<QuotaLANSyncRecordsResponse>(recordsReply->body);
    ASSERT_EQ(records.records.size(), missing.size());
    EXPECT_TRUE(records.missingRecordNames.empty());
    // The source answers names in the order they were asked, so the second record matches the
    // second name.
    EXPECT_EQ(records.records[1].id(), missing[1]);
    // Counts only the two payload bodies, changes and records, not the ack or status traffic.
    const auto byteCount = static_cast<std::int64_t>(changes->body.size() + recordsReply->body.size());
    statusStore.markSynced(*token, peer.currentHost, peer.currentPort, byteCount, now());

    QuotaLANSyncAckRequest ack;
    // Acks the cursor the envelope moved to, which is the source's current cursor-0001.
    ack.cursor = envelope.toCursor;
    ack.sourceID = sourceID;
    ack.clientID = "phone-b";
    ack.clientName = "Client phone";
    ack.mode = envelope.mode;
    ack.payloadApplied = true;
    ack.appliedAt = now();
    const auto ackReply = client.Post(tokenQuery(ackPath), wireText(ack), "application/json");
    ASSERT_TRUE(ackReply && ackReply->status == 200);
    const auto ackResponse = QuotaLANSyncWire::decoder().decode<QuotaLANSyncAckResponse>(ackReply->body);
    EXPECT_EQ(ackResponse.cursor, "cursor-0001");
    // Stores the echoed cursor as the peer's last acked cursor, which the file check at the end
    // expects.
    statusStore.markAckSucceeded(*token, ackResponse.cursor, now());

    // Gives an empty string for a failed or non-200 reply instead of a body.
    const auto statusText = [&] {
        const auto reply = client.Get(tokenQuery(statusPath));
        return reply && reply->status == 200 ? reply->body : std::string();
    };
    auto sourceStatus = QuotaLANSyncWire::decoder().decode<QuotaLANSyncClientSyncStatus>(statusText());
    // Confirmed, because the stored ack's cursor equals the progress cursor.
    EXPECT_EQ(sourceStatus.state, QuotaLANSyncClientSyncState::confirmed);
    EXPECT_EQ(sourceStatus.clientID, "phone-b");
    ASSERT_TRUE(client.Get(tokenQuery(advancePath)));
    sourceStatus = QuotaLANSyncWire::decoder().decode<QuotaLANSyncClientSyncStatus>(statusText());
    // After the advance, progress is at cursor-0002 while the ack stays at cursor-0001, so the
    // state turns pending.
    EXPECT_EQ(sourceStatus.state, QuotaLANSyncClientSyncState::pending);
    EXPECT_EQ(sourceStatus.latestCursor, "cursor-0002");

    // The source goes away: the endpoint refuses, the client falls back to the cloud.
    EXPECT_EQ(source->stop(client), 0);
    // Destroying the process object after its exit lets a new source be created in the same slot.
    source.reset();
    // Nothing listens on the old port any more, so the probe reports a failed TCP connect.
    EXPECT_EQ(QuotaLANSyncReachabilityProbe::probe(*peer.currentHost, *peer.currentPort, 5000),
              QuotaLANSyncReachabilityProbe::Outcome::unreachableTCPFailed);
    statusStore.markFailed(*token, "LAN endpoint unreachable", QuotaLANSyncPeerState::unreachable, now());
    // The cloud fallback keeps the earlier failure message and raises the fallback count checked
    // at the end.
    statusStore.markCloudFallback(*token, std::nullopt, std::nullopt, std::nullopt, now());
    peer = statusStore.load().peer(*token).value();
    EXPECT_EQ(peer.state, QuotaLANSyncPeerState::cloudFallback);
    EXPECT_EQ(peer.lastErrorMessage, "LAN endpoint unreachable");

    // It comes back on another address.
    source.emplace(sourceHome, "127.0.0.2");
    // The restarted source binds a new port the system picks, so both the host and the port come
    // from the new hint.
    const auto movedHint = QuotaLANSyncPairingHint::fromURL(platform::URL::fromString(source->link()).value());
    ASSERT_TRUE(movedHint && movedHint->fallbackPort);
    statusStore.markResolving(*token, now());
    ASSERT_EQ(QuotaLANSyncReachabilityProbe::probe("127.0.0.2", *movedHint->fallbackPort, 5000),
              QuotaLANSyncReachabilityProbe::Outcome::reachable);
    statusStore.markResolvedEndpoint(*token, "127.0.0.2", *movedHint->fallbackPort, now());
    peer = statusStore.load().peer(*token).value();
    // A resolved host that differs from the last one gives ipChanged instead of available, and the
    // old host is kept as the last known host.
    EXPECT_EQ(peer.state, QuotaLANSyncPeerState::ipChanged);
    EXPECT_EQ(peer.lastKnownHost, "127.0.0.1");
    // Built from the updated peer, so it reaches the new address and can ask the moved source to
    // stop.
    auto movedClient = clientFor(peer);
    EXPECT_EQ(source->stop(movedClient), 0);
    source.reset();

    // Both homes' files.
    const auto clientFile = statusStore.load();
    ASSERT_EQ(clientFile.peers.size(), 1u);
    // Still cursor-0001, because the client never fetched changes after the source advanced.
    EXPECT_EQ(clientFile.peers[0].lastManifestCursor, "cursor-0001");
    EXPECT_EQ(clientFile.peers[0].lastAckCursor, "cursor-0001");
    EXPECT_EQ(clientFile.peers[0].lastPayloadByteCount, byteCount);
    EXPECT_EQ(clientFile.peers[0].cloudFallbackCount, 1);
    // Resolving the new endpoint cleared the failure the lost source left.
    EXPECT_EQ(clientFile.peers[0].lastErrorMessage, std::nullopt);
    EXPECT_EQ(clientFile.peers[0].state, QuotaLANSyncPeerState::ipChanged);
    EXPECT_EQ(clientFile.peers[0].displayName, "Studio Mac");
    // The source's stores are opened from this process by passing its container under the source
    // home explicitly.
    const auto sourceContainer = sourceHome / "GroupContainers" / configuration.appGroupID;
    const auto acks = QuotaLANSyncAckStore(configuration, sourceContainer).load();
    ASSERT_EQ(acks.records.size(), 1u);
    EXPECT_EQ(acks.records[0].pairingToken, pairingToken);
    EXPECT_EQ(acks.records[0].cursor, "cursor-0001");
    EXPECT_EQ(acks.records[0].clientName, "Client phone");
    // One ack was sent, so the count is 1. The restart in the same home kept the file.
    EXPECT_EQ(acks.records[0].ackCount, 1);
    const auto progress = QuotaLANSyncProgressStore(configuration, sourceContainer).load();
    ASSERT_EQ(progress.records.size(), 1u);
    // The advance's manifest is the latest progress, and it survived the source's restart.
    EXPECT_EQ(progress.records[0].latestCursor, "cursor-0002");
    EXPECT_EQ(progress.records[0].sourceID, sourceID);
}

} // namespace lan_sync_loopback_scenario_tests
