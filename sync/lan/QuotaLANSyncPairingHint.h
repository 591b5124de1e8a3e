#pragma once
// Where a client looks for its source on the local network: the DNS-SD service name and
// type to browse for, a fallback host and port to try directly, and when the source
// produced the hint. It rides as extra query items on the pairing link. A plain value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "platform/URL.h"

namespace brinkvault {

struct QuotaLANSyncPairingHint {
    static constexpr std::string_view defaultServiceType = "_brinkvault-sync._tcp";

    std::optional<std::string> serviceName;
    std::string serviceType{defaultServiceType};
    std::optional<std::string> fallbackHost;
    // Not limited to the TCP range here: whoever connects checks it.
    std::optional<std::int64_t> fallbackPort;
    std::optional<platform::Date> advertisedAt;

    QuotaLANSyncPairingHint() = default;
    // Normalises: name and host trimmed (absent when blank), the type trimmed (the
    // default when blank); port and time as given.
    QuotaLANSyncPairingHint(std::optional<std::string> serviceName, std::string serviceType,
                            std::optional<std::string> fallbackHost, std::optional<std::int64_t> fallbackPort,
                            std::optional<platform::Date> advertisedAt);

    // The hint the link's query carries; none without a name, a host or a readable port.
    // Camel-case item names win over snake-case ones, even with an empty value; the last
    // of repeated items wins; an unreadable port or time is dropped silently.
    static std::optional<QuotaLANSyncPairingHint> fromURL(const platform::URL& url);

    // "lanService", "lanType" (only when not the default), "lanHost", "lanPort",
    // "lanAdvertisedAt", each only when present.
    std::vector<platform::URLQueryItem> queryItems() const;

    // The link with this hint's items replacing the camel-case items of the same names and
    // appended after the rest; the link unchanged when there is nothing to merge.
    platform::URL appending(const platform::URL& url) const;

    // "Brinkvault-" and a suffix from the source identifier (its first 12 letters and
    // numbers), else from the host name (other characters become single "-"), else "Mac".
    static std::string stableServiceName(const std::optional<std::string>& sourceID,
                                         const std::optional<std::string>& hostName);

    bool operator==(const QuotaLANSyncPairingHint&) const = default;

    // Decoding keeps the texts as they stand: no normalisation.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncPairingHint decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
