#pragma once
// Answers two questions about a LAN peer: does its host and port accept a TCP connection
// within a time limit, and does its IPv4 address lie in this machine's subnet. Keeps no
// state, writes nothing and needs no configuration; independent probes share nothing, so
// any number may run at once from any threads.

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/ConcurrentQueue.h"
#include "platform/network/Connection.h"
#include "platform/network/InterfaceEnumerator.h"

namespace brinkvault {

class QuotaLANSyncReachabilityProbe {
public:
    enum class Outcome {
        reachable,
        unreachableWrongSubnet,
        unreachableTCPFailed,
        unreachableTimeout,
        // No connection was attempted.
        indeterminate,
    };

    using IPv4Octets = std::array<std::uint8_t, 4>;

    QuotaLANSyncReachabilityProbe() = delete;

    static std::string_view observationTag(Outcome outcome);
    static bool isReachable(Outcome outcome);
    static bool isUnreachable(Outcome outcome);

    // Blocks until the first outcome, at the latest about `timeoutMillis` after the start
    // (by platform::Clock). The host is trimmed and loses an IPv6 zone ("%…"); an empty host
    // or a port outside 1–65535 gives `indeterminate` without any network activity. A stop
    // request cancels the connection, which gives `unreachableTCPFailed` unless an outcome
    // came first. Never fails.
    static Outcome probe(std::string_view host, std::int64_t port, std::int64_t timeoutMillis,
                         std::stop_token stopToken = {});
    // The same over the given connections and queue (tests script both).
    static Outcome probe(std::string_view host, std::int64_t port, std::int64_t timeoutMillis,
                         std::stop_token stopToken, platform::network::ConnectionFactory& connections,
                         platform::ConcurrentQueue& queue);

    // True when the target's IPv4 address lies outside this machine's subnet of that prefix
    // length, false inside; no value when either address is unknown. The target is parsed
    // exactly as given.
    static std::optional<bool> detectSubnetMismatchHint(
        std::string_view targetHost, std::int64_t prefixLength,
        const platform::network::InterfaceEnumerator& interfaces = platform::network::InterfaceEnumerator::system());

    // No value when either text is not a dotted IPv4 address.
    static std::optional<bool> sameSubnet(std::string_view first, std::string_view second, std::int64_t prefixLength);

    // The IPv4 address of this machine's Wi-Fi or Ethernet interface: the first entry in the
    // system's order that is up, not loopback, IPv4 and named "wl…", "en…" or "eth…".
    static std::optional<std::string> localWiFiIPv4Address(
        const platform::network::InterfaceEnumerator& interfaces = platform::network::InterfaceEnumerator::system());

    // Exactly four dot-separated decimal numbers 0–255 (leading zeros and a "+" allowed,
    // "-" only before zero); no blanks.
    static std::optional<IPv4Octets> parseIPv4(std::string_view text);

private:
    static Outcome tcpProbe(const std::string& host, std::int64_t port, std::int64_t timeoutMillis,
                            std::stop_token stopToken, platform::network::ConnectionFactory& connections,
                            platform::ConcurrentQueue& queue);
};

} // namespace brinkvault
