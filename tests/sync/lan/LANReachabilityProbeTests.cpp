/*
 * Tests the LAN reachability probe: its outcome tags, the screening of host and port, how
 * connection state reports and a queued deadline together decide the outcome, and its address
 * helpers (IPv4 parsing, subnet comparison, choosing a local interface address and the subnet
 * mismatch hint). The scripted tests use a connection factory that the test drives, under a manual
 * clock, so the deadline fires only when the test moves the clock. The probe runs on another
 * thread, and the test waits until its deadline is queued before it reports connection states. The
 * loopback tests use real TCP through the probe's default connections and queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/ConcurrentQueue.h"
#include "support/LoopbackListener.h"
#include "sync/lan/QuotaLANSyncReachabilityProbe.h"
#include "sync/lan/ScriptedConnection.h"

namespace brinkvault {
namespace lan_reachability_probe_tests {

using Probe = QuotaLANSyncReachabilityProbe;
using Outcome = Probe::Outcome;
namespace network = platform::network;
using lantest::ScriptedConnectionFactory;
using network::ConnectionError;
using network::ConnectionState;
using network::InterfaceAddress;

// Waits for work on other threads; gives up (and fails) only after a generous bound, so a
// fault shows as a failure rather than a hung test.
void waitUntil(const std::function<bool()>& condition) {
    // 60000 attempts of about a millisecond each bound the wait at roughly a minute.
    for (int attempt = 0; attempt < 60000; ++attempt) {
        if (condition()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "condition never held";
}

ConnectionError refused() { return {ConnectionError::Code::refused, "Connection refused"}; }

// Indeterminate is the one outcome that is neither reachable nor unreachable; every unreachable
// case has its own tag.
TEST(LANReachabilityOutcomeTests, TagsAndReachabilityFollowTheCase) {
    struct Row {
        Outcome outcome;
        const char* tag;
        bool reachable;
        bool unreachable;
    };
    const Row rows[] = {
        {Outcome::reachable, "reachable", true, false},
        {Outcome::unreachableWrongSubnet, "unreachable_wrong_subnet", false, true},
        {Outcome::unreachableTCPFailed, "unreachable_tcp_failed", false, true},
        {Outcome::unreachableTimeout, "unreachable_timeout", false, true},
        {Outcome::indeterminate, "indeterminate", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(Probe::observationTag(row.outcome), row.tag);
        EXPECT_EQ(Probe::isReachable(row.outcome), row.reachable);
        EXPECT_EQ(Probe::isUnreachable(row.outcome), row.unreachable);
    }
}

// Probes over scripted connections under a ManualClock: the deadline fires only when the
// test moves the clock.
class ScriptedProbeTests : public ::testing::Test {
protected:
    // The probe blocks until it has an outcome, so it runs asynchronously; waiting for one delayed
    // item lets the caller report states or move the clock with the deadline already queued.
    std::future<Outcome> startProbe(ScriptedConnectionFactory& factory, std::int64_t timeoutMillis,
                                    std::stop_token stopToken = {}) {
        auto outcome = std::async(std::launch::async, [this, &factory, timeoutMillis, stopToken] {
            return Probe::probe("192.168.1.20", 8080, timeoutMillis, stopToken, factory, queue);
        });
        waitUntil([this] { return queue.delayedCount() == 1; });
        return outcome;
    }

    // Sets the clock to an absolute number of seconds from Date(0), the fixture's start, so a
    // deadline of N milliseconds fires at N/1000.
    void moveClockTo(double seconds) { clock.set(platform::Date(seconds)); }

    platform::ScopedManualClock clock{platform::Date(0)};
    platform::ConcurrentQueue queue{"probe-tests", 2};
};

TEST_F(ScriptedProbeTests, HostIsTrimmedAndLosesItsZoneButIsNotTrimmedAgain) {
    struct Row {
        const char* host;
        const char* probed;
    };
    const Row rows[] = {
        {"  192.168.1.20\n", "192.168.1.20"},
        {"fe80::1%en0", "fe80::1"},
        {"10.0.0.5 %eth0", "10.0.0.5 "},
        {"\tbrinkvault-mac.local ", "brinkvault-mac.local"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        ScriptedConnectionFactory factory({ConnectionState::ready()});
        EXPECT_EQ(Probe::probe(row.host, 8080, 1000, {}, factory, queue), Outcome::reachable);
        ASSERT_EQ(factory.requests().size(), 1u);
        EXPECT_EQ(factory.requests()[0].host, row.probed);
        EXPECT_EQ(factory.requests()[0].port, 8080);
    }
}

TEST_F(ScriptedProbeTests, EmptyHostOrUnusablePortConnectsNothing) {
    struct Row {
        const char* host;
        std::int64_t port;
    };
    // The first four hosts are empty once trimmed and stripped of their zone; the ports fall
    // outside 1 to 65535, including zero, negatives and the lowest int64.
    const Row rows[] = {
        {"", 8080},           {" \n\t", 8080},      {"%en0", 8080},
        {"  %en0", 8080},     {"10.0.0.5", 70000},  {"10.0.0.5", 65536},
        {"10.0.0.5", -1},     {"10.0.0.5", 0},      {"10.0.0.5", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.host) + " port " + std::to_string(row.port));
        ScriptedConnectionFactory factory({ConnectionState::ready()});
        EXPECT_EQ(Probe::probe(row.host, row.port, 1000, {}, factory, queue), Outcome::indeterminate);
        EXPECT_TRUE(factory.requests().empty());
    }
    // Nothing was scheduled either, so screening happens before any deadline is queued.
    EXPECT_EQ(queue.delayedCount(), 0u);
}

TEST_F(ScriptedProbeTests, ReadyIsReachableAndTheConnectionIsCancelled) {
    ScriptedConnectionFactory factory({ConnectionState::ready()});
    // 65535 is accepted as the upper end of the port range.
    EXPECT_EQ(Probe::probe("192.168.1.20", 65535, 1000, {}, factory, queue), Outcome::reachable);
    factory.lastConnection()->waitForCancelCount(1);
    // Ready answers before the deadline, which stays queued until the clock reaches it.
    EXPECT_EQ(queue.delayedCount(), 1u); // the deadline is still to come
}

// A waiting state with an error counts as a TCP failure at once and cancels the connection while
// the 5000 ms deadline is still queued.
TEST_F(ScriptedProbeTests, WaitingFailsAtOnceAndCancelsBeforeTheDeadline) {
    ScriptedConnectionFactory factory;
    auto outcome = startProbe(factory, 5000);
    factory.lastConnection()->report(ConnectionState::waiting(refused()));
    EXPECT_EQ(outcome.get(), Outcome::unreachableTCPFailed);
    factory.lastConnection()->waitForCancelCount(1);
    EXPECT_EQ(queue.delayedCount(), 1u);
}

// A failed state also answers at once, but the connection is cancelled only when the deadline
// fires: moving the clock to 3.0 seconds meets the 3000 ms timeout.
TEST_F(ScriptedProbeTests, FailedIsNotCancelledUntilTheDeadline) {
    ScriptedConnectionFactory factory;
    auto outcome = startProbe(factory, 3000);
    const auto connection = factory.lastConnection();
    connection->report(ConnectionState::failed({ConnectionError::Code::other, "reset"}));
    EXPECT_EQ(outcome.get(), Outcome::unreachableTCPFailed);
    EXPECT_EQ(connection->cancelCount(), 0);

    moveClockTo(3.0);
    connection->waitForCancelCount(1);
    EXPECT_EQ(connection->cancelCount(), 1);
}

// At the 2000 ms deadline the outcome is a timeout and the connection is cancelled; a ready state
// reported afterwards cancels again (count 2) but leaves the returned outcome as it was.
TEST_F(ScriptedProbeTests, ReadyAfterTheDeadlineLeavesTheTimeout) {
    ScriptedConnectionFactory factory;
    auto outcome = startProbe(factory, 2000);
    const auto connection = factory.lastConnection();
    moveClockTo(2.0);
    EXPECT_EQ(outcome.get(), Outcome::unreachableTimeout);
    connection->waitForCancelCount(1);
    connection->report(ConnectionState::ready());
    connection->waitForCancelCount(2); // the late handler still runs, and changes nothing
}

// A stop request ends the probe as a TCP failure with a single cancel, without waiting for the 10
// s deadline.
TEST_F(ScriptedProbeTests, StopRequestCancelsTheConnection) {
    ScriptedConnectionFactory factory;
    std::stop_source stop;
    auto outcome = startProbe(factory, 10000, stop.get_token());
    stop.request_stop();
    EXPECT_EQ(outcome.get(), Outcome::unreachableTCPFailed);
    EXPECT_EQ(factory.lastConnection()->cancelCount(), 1);
}

// A token that was stopped before the call still ends the probe, rather than letting it wait for a
// state or the deadline.
TEST_F(ScriptedProbeTests, StopRequestedBeforeTheProbeStillEndsIt) {
    ScriptedConnectionFactory factory;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(Probe::probe("192.168.1.20", 8080, 10000, stop.get_token(), factory, queue),
              Outcome::unreachableTCPFailed);
}

TEST_F(ScriptedProbeTests, TimeoutSetsConnectionTimeoutAndDeadline) {
    struct Row {
        std::int64_t timeoutMillis;
        std::int64_t connectionTimeoutSeconds;
        double deadlineSeconds;
    };
    // The connection timeout is whole seconds, at least 1: 1999 ms gives 1 and 2500 ms gives 2.
    // The deadline keeps milliseconds, with zero or negative values raised to 1 ms (0.001 s) and
    // the largest value cut to 86400 s.
    const Row rows[] = {
        {500, 1, 0.5},
        {1999, 1, 1.999},
        {2500, 2, 2.5},
        {0, 1, 0.001},
        {-5, 1, 0.001},
        // Cut to a day, so nothing overflows.
        {std::numeric_limits<std::int64_t>::max(), 86400, 86400.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.timeoutMillis);
        // Each row starts from time zero, because its deadline counts from the clock at the moment
        // the probe starts.
        moveClockTo(0);
        ScriptedConnectionFactory factory; // a silent host
        auto outcome = startProbe(factory, row.timeoutMillis);
        const auto request = factory.requests().at(0);
        ASSERT_TRUE(request.parameters.tcp.has_value());
        EXPECT_EQ(request.parameters.tcp->connectionTimeoutSeconds, row.connectionTimeoutSeconds);
        EXPECT_TRUE(request.parameters.tcp->noDelay);

        // Half a millisecond early the deadline is still queued, and at the exact instant it
        // fires, so the deadline matches the row to within half a millisecond.
        moveClockTo(row.deadlineSeconds - 0.0005);
        EXPECT_EQ(queue.delayedCount(), 1u);
        moveClockTo(row.deadlineSeconds);
        EXPECT_EQ(outcome.get(), Outcome::unreachableTimeout);
        factory.lastConnection()->waitForCancelCount(1);
    }
}

TEST(IPv4ParseTests, DottedDecimalByThePlatformsUnsignedParse) {
    using Octets = Probe::IPv4Octets;
    struct Row {
        const char* text;
        std::optional<Octets> octets;
    };
    // Each octet is parsed as an unsigned number: leading zeros, a '+', "-0" and long zero padding
    // pass. Out-of-range or overflowing values, "-1", hex, surrounding whitespace, empty octets
    // and a count other than four fail.
    const Row rows[] = {
        {"10.0.0.1", Octets{10, 0, 0, 1}},
        {"010.000.0.1", Octets{10, 0, 0, 1}},
        {"255.255.255.255", Octets{255, 255, 255, 255}},
        {"+1.2.3.4", Octets{1, 2, 3, 4}},
        {"-0.2.3.4", Octets{0, 2, 3, 4}},
        {"1.2.3.0000000000000000000004", Octets{1, 2, 3, 4}},
        {"10.0.0", std::nullopt},
        {"10.0.0.1.", std::nullopt},
        {".10.0.0.1", std::nullopt},
        {"10..0.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"256.0.0.1", std::nullopt},
        {"1.2.3.99999999999999999999", std::nullopt},
        {" 10.0.0.1", std::nullopt},
        {"10.0.0.1\n", std::nullopt},
        {"-1.0.0.0", std::nullopt},
        {"+.0.0.0", std::nullopt},
        {"0x1.0.0.0", std::nullopt},
        {"", std::nullopt},
        {"host.local", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Probe::parseIPv4(row.text), row.octets);
    }
}

TEST(SameSubnetTests, ComparesThePrefixBits) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* first;
        const char* second;
        std::int64_t prefixLength;
        std::optional<bool> same;
    };
    // A prefix of zero or below compares no bits, and one above 32 compares all 32. For .5
    // (00000101) and .200 (11001000), /24 matches but /25 tests the top bit of the last octet, 0
    // against 1; for 1 and 129, /1 sees 0 against 1. An unparseable address gives nullopt.
    const Row rows[] = {
        {"192.168.1.5", "192.168.1.200", 24, true},
        {"192.168.1.5", "192.168.1.200", 25, false},
        {"192.168.1.5", "192.168.1.200", 0, true},
        {"192.168.1.5", "192.168.1.200", -3, true},
        {"192.168.1.5", "192.168.1.200", lowest, true},
        {"192.168.1.5", "192.168.1.200", 40, false},
        {"192.168.1.5", "192.168.1.5", 40, true},
        {"192.168.1.5", "192.168.1.5", highest, true},
        {"10.0.0.2", "10.0.0.3", 31, true},
        {"10.0.0.2", "10.0.0.3", 32, false},
        {"10.1.2.3", "10.200.2.3", 8, true},
        {"10.1.2.3", "10.200.2.3", 9, false},
        {"1.2.3.4", "129.2.3.4", 1, false},
        {"host.local", "10.0.0.1", 24, std::nullopt},
        {"10.0.0.1", "10.0.0.256", 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.first) + " " + row.second + " /" + std::to_string(row.prefixLength));
        EXPECT_EQ(Probe::sameSubnet(row.first, row.second, row.prefixLength), row.same);
    }
}

// Defaults to an interface that is up and not a loopback, the case the selection accepts unless a
// row says otherwise.
InterfaceAddress ipv4(const char* name, const char* address, bool isUp = true, bool isLoopback = false) {
    return {name, isUp, isLoopback, InterfaceAddress::Family::ipv4, address};
}

TEST(LocalAddressTests, FirstUpWiFiOrEthernetIPv4InListOrder) {
    using Family = InterfaceAddress::Family;
    struct Row {
        const char* label;
        std::optional<std::vector<InterfaceAddress>> interfaces;
        std::optional<std::string> address;
    };
    // The first qualifying entry in list order wins, with no preference between Wi-Fi and Ethernet
    // names. Loopback, down, docker0 and non-IPv4 entries are skipped, as are entries with no
    // address; a failed enumeration (nullopt) gives nullopt.
    const Row rows[] = {
        {"eth0 listed before wlan0", std::vector{ipv4("eth0", "192.168.1.10"), ipv4("wlan0", "10.0.0.7")},
         "192.168.1.10"},
        {"wlan0 listed before eth0", std::vector{ipv4("wlan0", "10.0.0.7"), ipv4("eth0", "192.168.1.10")}, "10.0.0.7"},
        {"loopback, down, other names and IPv6 skipped",
         std::vector{ipv4("lo", "127.0.0.1", true, true), ipv4("wlan0", "10.0.0.7", false),
                     ipv4("docker0", "172.17.0.1"), InterfaceAddress{"enp3s0", true, false, Family::ipv6, "fe80::1"},
                     ipv4("wlp2s0", "192.168.5.2")},
         "192.168.5.2"},
        {"an entry without an address, or whose address does not convert",
         std::vector{InterfaceAddress{"eth0", true, false, Family::none, std::nullopt},
                     InterfaceAddress{"eth0", true, false, Family::ipv4, std::nullopt}, ipv4("eno1", "10.1.1.1")},
         "10.1.1.1"},
        {"none left", std::vector{ipv4("lo", "127.0.0.1", true, true), ipv4("docker0", "172.17.0.1")}, std::nullopt},
        {"empty list", std::vector<InterfaceAddress>{}, std::nullopt},
        {"enumeration failed", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const network::FixedInterfaceEnumerator interfaces(row.interfaces);
        EXPECT_EQ(Probe::localWiFiIPv4Address(interfaces), row.address);
    }
}

TEST(SubnetHintTests, TargetOutsideTheLocalSubnetIsAMismatch) {
    const network::FixedInterfaceEnumerator eth0(std::vector{ipv4("eth0", "192.168.1.10")});
    const network::FixedInterfaceEnumerator none(std::vector{ipv4("lo", "127.0.0.1", true, true)});
    struct Row {
        const network::InterfaceEnumerator* interfaces;
        const char* target;
        std::int64_t prefixLength;
        std::optional<bool> mismatch;
    };
    // A mismatch is true only when the target and the local address both parse and differ within
    // the prefix. An untrimmed or named target, or a host with no usable local address, gives
    // nullopt, meaning no hint.
    const Row rows[] = {
        {&eth0, "192.168.1.77", 24, false},
        {&eth0, "192.168.2.77", 24, true},
        {&eth0, "192.168.2.77", 16, false},
        {&eth0, "10.0.0.1", 0, false},
        {&eth0, " 192.168.1.77", 24, std::nullopt}, // parsed as given, not trimmed
        {&eth0, "brinkvault-mac.local", 24, std::nullopt},
        {&none, "192.168.1.77", 24, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(Probe::detectSubnetMismatchHint(row.target, row.prefixLength, *row.interfaces), row.mismatch);
    }
}

// Real TCP on the loopback interface, through the system connections and the utility queue.
TEST(LoopbackProbeTests, ListenerIsReachableAndAClosedPortFailsAtOnce) {
    testsupport::LoopbackListener listener;
    EXPECT_EQ(Probe::probe("127.0.0.1", listener.port(), 30000), Outcome::reachable);
    // The spaces around the host are trimmed before the system connection resolves it.
    EXPECT_EQ(Probe::probe(" localhost ", listener.port(), 30000), Outcome::reachable);
    // A refusal answers before the long deadline, or the outcome would be a timeout.
    EXPECT_EQ(Probe::probe("127.0.0.1", testsupport::closedLoopbackPort(), 60000), Outcome::unreachableTCPFailed);
}

TEST(LoopbackProbeTests, ManyProbesAtOnce) {
    testsupport::LoopbackListener listener;
    const auto closedPort = testsupport::closedLoopbackPort();
    std::vector<std::future<Outcome>> outcomes;
    // 32 concurrent probes alternate between the listening port (even indexes) and a closed port
    // (odd ones), so each future's expected outcome follows from its index.
    for (int index = 0; index < 32; ++index) {
        const auto port = index % 2 == 0 ? listener.port() : closedPort;
        outcomes.push_back(std::async(std::launch::async, [port] { return Probe::probe("127.0.0.1", port, 30000); }));
    }
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        EXPECT_EQ(outcomes[index].get(), index % 2 == 0 ? Outcome::reachable : Outcome::unreachableTCPFailed) << index;
    }
}

}  // namespace lan_reachability_probe_tests
} // namespace brinkvault
