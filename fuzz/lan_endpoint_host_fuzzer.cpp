// Host text through the LAN host check, the endpoint URL builder and the IPv4 parse. None
// may fail other than with the builder's own error; a URL that is built always carries
// exactly the validated host (in brackets when it holds a colon) and the port asked for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/lan/QuotaLANSyncReachabilityProbe.h"
#include "sync/lan/QuotaLANSyncURLBuilder.h"

using namespace brinkvault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the port; the rest is the host.
    const std::int64_t port = (static_cast<std::int64_t>(data[0]) << 8 | data[1]) * (data[0] % 3 == 0 ? 2 : 1) - 1;
    const std::string_view host(reinterpret_cast<const char*>(data + 2), size - 2);

    if (const auto octets = QuotaLANSyncReachabilityProbe::parseIPv4(host)) {
        // Four octets read back from their own dotted text.
        const std::string dotted = std::to_string((*octets)[0]) + "." + std::to_string((*octets)[1]) + "." +
                                   std::to_string((*octets)[2]) + "." + std::to_string((*octets)[3]);
        if (QuotaLANSyncReachabilityProbe::parseIPv4(dotted) != octets) __builtin_trap();
        if (QuotaLANSyncReachabilityProbe::sameSubnet(host, dotted, 32) != true) __builtin_trap();
    }
    (void)QuotaLANSyncURLBuilder::sanitizedHost(host);

    std::optional<std::string> validated;
    try {
        validated = QuotaLANSyncURLBuilder::validatedHost(host);
    } catch (const QuotaLANSyncURLBuilder::Error&) {
    }
    try {
        const auto url = QuotaLANSyncURLBuilder::buildEndpointURL(host, port, "/lan/manifest", {{"token", "t"}});
        if (!validated) __builtin_trap();
        const bool bracketed = validated->find(':') != std::string::npos;
        const std::string expectedHost = bracketed ? "[" + *validated + "]" : *validated;
        if (url.percentEncodedHost() != expectedHost) __builtin_trap();
        if (url.components().port() != port || url.components().user() || url.components().password()) __builtin_trap();
        if (url.path() != "/lan/manifest") __builtin_trap();
    } catch (const QuotaLANSyncURLBuilder::Error& error) {
        // The host's own error comes first; only a valid host can fail as invalidURL.
        const bool hostFailed = !validated.has_value();
        if (hostFailed != (error.errorCase() != QuotaLANSyncURLBuilder::Error::Case::invalidURL)) __builtin_trap();
    }
    return 0;
}
