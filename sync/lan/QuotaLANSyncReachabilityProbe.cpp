/*
 * Implements the TCP reachability probe and the IPv4 subnet helpers. A probe cleans the host,
 * checks the port and starts a connection on a queue. The connection's state handler and a
 * deadline scheduled on the same queue then race to deliver an outcome into a one-shot box, and
 * the caller blocks until one arrives. The subnet helpers parse dotted IPv4 text into four octets,
 * find this machine's first Wi-Fi or Ethernet IPv4 address, and compare the leading prefix bits of
 * two addresses.
 */
#include "sync/lan/QuotaLANSyncReachabilityProbe.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/OneShot.h"
#include "platform/Text.h"

namespace brinkvault {
namespace lan_reachability_probe {
namespace {

using Outcome = QuotaLANSyncReachabilityProbe::Outcome;
using IPv4Octets = QuotaLANSyncReachabilityProbe::IPv4Octets;
namespace network = platform::network;

// Longer limits are cut to a day, so no deadline or timeout arithmetic can overflow.
constexpr std::int64_t longestTimeoutMillis = 24LL * 60 * 60 * 1000;

// What the state handler and the deadline action share: the first outcome delivered wins.
class ContinuationBox {
public:
    void resumeOnce(Outcome outcome) { continuation_.resume(outcome); }
    Outcome wait() { return continuation_.wait(); }

private:
    platform::OneShot<Outcome> continuation_;
};

// Truncates to whole seconds with a floor of 1. For example, 2500 ms gives 2 s while the deadline
// is 2.5 s, and 999 ms, zero or a negative value gives 1 s. The platform's own timeout is
// therefore never 0.
std::int64_t connectionTimeoutSeconds(std::int64_t timeoutMillis) {
    return timeoutMillis > 999 ? timeoutMillis / 1000 : 1;
}

void handleState(const network::ConnectionState& state, ContinuationBox& box,
                 const std::weak_ptr<network::Connection>& connection) {
    using Kind = network::ConnectionState::Kind;
    // Locks the weak pointer, so a connection that has already been destroyed is not touched.
    const auto cancelConnection = [&connection] {
        if (const auto live = connection.lock()) live->cancel();
    };
    switch (state.kind) {
    case Kind::ready:
        // The first outcome wins, so if the deadline already answered, this call changes nothing;
        // the connection is still cancelled.
        box.resumeOnce(Outcome::reachable);
        cancelConnection();
        break;
    // A connection in `waiting` is counted as failed and cancelled at once, rather than left until
    // the deadline.
    case Kind::waiting:
        box.resumeOnce(Outcome::unreachableTCPFailed);
        cancelConnection();
        break;
    case Kind::failed:
        // Left for the deadline to cancel.
        box.resumeOnce(Outcome::unreachableTCPFailed);
        break;
    // A stop request shows up here. After a `ready` or `waiting` outcome, the resume caused by
    // this code's own cancel loses to the earlier one.
    case Kind::cancelled:
        box.resumeOnce(Outcome::unreachableTCPFailed);
        break;
    // Transitional states deliver nothing.
    case Kind::setup:
    case Kind::preparing:
        break;
    }
}

bool isWiFiOrEthernetName(std::string_view name) {
    // Matches by prefix only. "en0", "eth1" and "wlan0" pass; "lo0" and "utun3" do not.
    return name.starts_with("wl") || name.starts_with("en") || name.starts_with("eth");
}

// The platform's unsigned parse: an optional "+" (or "-" before a zero value), then digits.
std::optional<std::uint8_t> parseOctet(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    // A lone sign or an empty piece is rejected, as in "1..2.3".
    if (piece.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char character : piece) {
        if (character < '0' || character > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(character - '0');
        // Checking after each digit keeps the value small for any length. "256" fails at its third
        // digit, while "000255" passes because its leading zeros add nothing.
        if (value > 255) return std::nullopt;
    }
    // "-0" reads as 0, while "-1" is rejected.
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

bool prefixMatches(const IPv4Octets& first, const IPv4Octets& second, std::int64_t prefixLength) {
    // A prefix of zero or below matches any two addresses.
    if (prefixLength < 1) return true;
    std::int64_t remaining = std::min<std::int64_t>(prefixLength, 32);
    for (std::size_t index = 0; index < first.size() && remaining > 0; ++index) {
        const int bits = static_cast<int>(std::min<std::int64_t>(remaining, 8));
        // When `bits` is 8 the shift is 0 and the whole byte is compared.
        if ((first[index] >> (8 - bits)) != (second[index] >> (8 - bits))) return false;
        remaining -= bits;
    }
    return true;
}

} // namespace
} // namespace lan_reachability_probe

std::string_view QuotaLANSyncReachabilityProbe::observationTag(Outcome outcome) {
    switch (outcome) {
    case Outcome::reachable: return "reachable";
    case Outcome::unreachableWrongSubnet: return "unreachable_wrong_subnet";
    case Outcome::unreachableTCPFailed: return "unreachable_tcp_failed";
    case Outcome::unreachableTimeout: return "unreachable_timeout";
    case Outcome::indeterminate: return "indeterminate";
    }
    // Reached only for a value outside the enum's cases.
    return "indeterminate";
}

bool QuotaLANSyncReachabilityProbe::isReachable(Outcome outcome) { return outcome == Outcome::reachable; }

// `indeterminate` counts as neither reachable nor unreachable.
bool QuotaLANSyncReachabilityProbe::isUnreachable(Outcome outcome) {
    return outcome == Outcome::unreachableWrongSubnet || outcome == Outcome::unreachableTCPFailed ||
           outcome == Outcome::unreachableTimeout;
}

QuotaLANSyncReachabilityProbe::Outcome QuotaLANSyncReachabilityProbe::probe(std::string_view host, std::int64_t port,
                                                                            std::int64_t timeoutMillis,
                                                                            std::stop_token stopToken) {
    return probe(host, port, timeoutMillis, std::move(stopToken), platform::network::ConnectionFactory::system(),
                 platform::ConcurrentQueue::utility());
}

QuotaLANSyncReachabilityProbe::Outcome QuotaLANSyncReachabilityProbe::probe(
    std::string_view host, std::int64_t port, std::int64_t timeoutMillis, std::stop_token stopToken,
    platform::network::ConnectionFactory& connections, platform::ConcurrentQueue& queue) {
    std::string cleaned = platform::trimmed(host);
    // An IPv6 zone ("fe80::1%en0") is not part of the address; nothing is trimmed after the cut.
    if (const auto zone = cleaned.find('%'); zone != std::string::npos) cleaned.erase(zone);
    // An empty host after trimming and cutting the zone, such as "%en0", never touches the
    // network.
    if (cleaned.empty()) return Outcome::indeterminate;
    return tcpProbe(cleaned, port, timeoutMillis, std::move(stopToken), connections, queue);
}

QuotaLANSyncReachabilityProbe::Outcome QuotaLANSyncReachabilityProbe::tcpProbe(
    const std::string& host, std::int64_t port, std::int64_t timeoutMillis, std::stop_token stopToken,
    platform::network::ConnectionFactory& connections, platform::ConcurrentQueue& queue) {
    using namespace lan_reachability_probe;
    // The range is checked before the narrowing cast, so 65536 cannot wrap to 0. `fromRawValue`
    // may still refuse a value, which also gives `indeterminate`.
    if (port < 0 || port > 65535) return Outcome::indeterminate;
    const auto endpointPort = platform::network::EndpointPort::fromRawValue(static_cast<std::uint16_t>(port));
    if (!endpointPort) return Outcome::indeterminate;
    // Only the upper end is clamped. A zero or negative limit passes through and is handled by the
    // one-second floor and the deadline's minimum.
    timeoutMillis = std::min(timeoutMillis, longestTimeoutMillis);

    auto parameters = platform::network::ConnectionParameters::tcpDefaults();
    // Without TCP options the platform's defaults stand, including its own connect timeout.
    if (parameters.tcp) {
        parameters.tcp->connectionTimeoutSeconds = connectionTimeoutSeconds(timeoutMillis);
        parameters.tcp->noDelay = true;
    }
    const std::shared_ptr<platform::network::Connection> connection =
        connections.makeConnection(host, *endpointPort, parameters);

    auto box = std::make_shared<ContinuationBox>();
    // The handler holds the connection weakly: the connection keeps its handler, and the
    // deadline below keeps the connection.
    connection->setStateUpdateHandler([box, weakConnection = std::weak_ptr(connection)](
                                          const platform::network::ConnectionState& state) {
        handleState(state, *box, weakConnection);
    });
    connection->start(queue);
    // Never withdrawn: it also ends a connection left in `failed`, and it keeps the box and
    // the connection alive until it has run.
    const double deadlineSeconds = static_cast<double>(std::max<std::int64_t>(timeoutMillis, 1)) / 1000.0;
    queue.asyncAfter(deadlineSeconds, [box, connection] {
        box->resumeOnce(Outcome::unreachableTimeout);
        connection->cancel();
    });
    // A stop request cancels the connection; its `cancelled` state then answers. Installed
    // once the connection runs, so a request made before the probe began still reaches it.
    const std::stop_callback cancelOnStop(stopToken, [&connection] { connection->cancel(); });
    // Blocks the calling thread until the handler, the deadline or a stop delivers an outcome.
    return box->wait();
}

std::optional<bool> QuotaLANSyncReachabilityProbe::detectSubnetMismatchHint(
    std::string_view targetHost, std::int64_t prefixLength, const platform::network::InterfaceEnumerator& interfaces) {
    const auto localAddress = localWiFiIPv4Address(interfaces);
    // Any unknown address yields no value, never a guess.
    if (!localAddress) return std::nullopt;
    const auto localOctets = parseIPv4(*localAddress);
    if (!localOctets) return std::nullopt;
    const auto targetOctets = parseIPv4(targetHost);
    if (!targetOctets) return std::nullopt;
    // Inverted, so true means a mismatch. A prefix below 1 therefore always yields false.
    return !lan_reachability_probe::prefixMatches(*localOctets, *targetOctets, prefixLength);
}

std::optional<bool> QuotaLANSyncReachabilityProbe::sameSubnet(std::string_view first, std::string_view second,
                                                              std::int64_t prefixLength) {
    const auto firstOctets = parseIPv4(first);
    const auto secondOctets = parseIPv4(second);
    if (!firstOctets || !secondOctets) return std::nullopt;
    return lan_reachability_probe::prefixMatches(*firstOctets, *secondOctets, prefixLength);
}

std::optional<std::string> QuotaLANSyncReachabilityProbe::localWiFiIPv4Address(
    const platform::network::InterfaceEnumerator& interfaces) {
    const auto addresses = interfaces.interfaceAddresses();
    // No value when the interface list cannot be read.
    if (!addresses) return std::nullopt;
    for (const auto& address : *addresses) {
        if (address.family != platform::network::InterfaceAddress::Family::ipv4) continue;
        if (!address.isUp || address.isLoopback) continue;
        if (!lan_reachability_probe::isWiFiOrEthernetName(address.name)) continue;
        // An entry without a numeric host is skipped, and the search moves on to later entries.
        if (address.numericHost && !address.numericHost->empty()) return address.numericHost;
    }
    return std::nullopt;
}

std::optional<QuotaLANSyncReachabilityProbe::IPv4Octets> QuotaLANSyncReachabilityProbe::parseIPv4(
    std::string_view text) {
    IPv4Octets octets{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Checked before parsing, so a fifth piece rejects the text. Both "1.2.3.4.5" and the
        // trailing dot in "1.2.3.4." fail here.
        if (count == octets.size()) return std::nullopt;
        const auto octet = lan_reachability_probe::parseOctet(piece);
        // Empty text fails here, because its single empty piece is rejected.
        if (!octet) return std::nullopt;
        octets[count++] = *octet;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Fewer than four pieces is rejected, as in "1.2.3".
    if (count != octets.size()) return std::nullopt;
    return octets;
}

} // namespace brinkvault
