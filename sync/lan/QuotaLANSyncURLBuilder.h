#pragma once
// Builds the "http://host:port/path?query" URL of an endpoint of a source's LAN service,
// after checking that the host is a bare host name or IP address. Pure functions; any
// thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/URL.h"

namespace brinkvault {

class QuotaLANSyncURLBuilder {
public:
    class Error : public brinkvault::Error {
    public:
        enum class Case { invalidURL, emptyHost, invalidHostFormat, hostContainsSchemeOrPath };

        explicit Error(Case errorCase);
        Case errorCase() const { return case_; }
        // The user-facing text of the case; never empty.
        static std::string errorDescription(Case errorCase);

        bool operator==(const Error& other) const { return case_ == other.case_; }

    private:
        Case case_;
    };

    QuotaLANSyncURLBuilder() = delete;

    // "http://", the host (an IPv6 address in brackets), ":", the port and the path (given a
    // leading "/" when it lacks one), then the query items in order, percent-encoded; no "?"
    // for an empty list. Throws Error: the host's error, or invalidURL when the text does not
    // read back as exactly that host and port (a port outside 0–65535, a colon-bearing host
    // that is not an IPv6 address, anything that would move the authority).
    static platform::URL buildEndpointURL(std::string_view host, std::int64_t port, std::string_view path,
                                          const std::vector<platform::URLQueryItem>& queryItems);

    // The host as used in URLs, without brackets or an IPv6 zone. Throws Error.
    static std::string validatedHost(std::string_view host);

    // Trimmed and cut at the first "%"; no checks, brackets untouched. Never fails.
    static std::string sanitizedHost(std::string_view host);

private:
    static bool isValidHostname(std::string_view text);
};

} // namespace brinkvault
