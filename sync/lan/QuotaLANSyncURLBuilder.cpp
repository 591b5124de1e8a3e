/*
 * Checks a host typed by the user and joins it with a port, path and query into an http URL.
 * validatedHost trims the text and refuses scheme, path, query and fragment marks. It then strips
 * enclosing brackets and any zone, and accepts either text with a colon or a hostname made of
 * ASCII letters, digits, '-' and '.'. buildEndpointURL puts brackets back around a host with a
 * colon, parses the text it built and requires the parsed authority to equal what it wrote before
 * it adds query items. sanitizedHost only trims and cuts at '%'.
 */
#include "sync/lan/QuotaLANSyncURLBuilder.h"

#include <arpa/inet.h>

#include <array>

#include "platform/Text.h"

namespace brinkvault {
namespace lan_url_builder {
namespace {

using Case = QuotaLANSyncURLBuilder::Error::Case;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Drops everything from the first '%': "fe80::1%en0" becomes "fe80::1", and text without '%' comes
// back unchanged.
std::string cutAtZone(std::string text) {
    if (const auto zone = text.find('%'); zone != std::string::npos) text.erase(zone);
    return text;
}

bool isHostnameCharacter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') || character == '-' || character == '.';
}

// inet_pton returns 1 only for text that parses as an IPv6 address; 0 and -1 both read as false
// here.
bool isIPv6Address(const std::string& text) {
    std::array<unsigned char, 16> address{};
    return inet_pton(AF_INET6, text.c_str(), address.data()) == 1;
}

} // namespace
} // namespace lan_url_builder

QuotaLANSyncURLBuilder::Error::Error(Case errorCase)
    : brinkvault::Error(errorDescription(errorCase)), case_(errorCase) {}

std::string QuotaLANSyncURLBuilder::Error::errorDescription(Case errorCase) {
    switch (errorCase) {
    case Case::invalidURL: return "LAN endpoint URL is invalid.";
    case Case::emptyHost: return "Host is required.";
    case Case::invalidHostFormat: return "Host must be an IP address or hostname only.";
    case Case::hostContainsSchemeOrPath: return "Host should not include http://, https://, or any path.";
    }
    // Reached only for a value outside the four named cases, so the description is never empty.
    return "LAN endpoint URL is invalid.";
}

std::string QuotaLANSyncURLBuilder::validatedHost(std::string_view host) {
    using namespace lan_url_builder;
    std::string candidate = platform::trimmed(host);
    if (candidate.empty()) throw Error(Case::emptyHost);
    if (contains(candidate, "://") || contains(candidate, "/") || contains(candidate, "?") ||
        contains(candidate, "#")) {
        throw Error(Case::hostContainsSchemeOrPath);
    }
    // Brackets come off only as a pair enclosing the whole text: "[::1]" gives "::1".
    if (candidate.size() >= 2 && candidate.front() == '[' && candidate.back() == ']') {
        candidate = candidate.substr(1, candidate.size() - 2);
    }
    // Trimmed again because the brackets may have enclosed spaces; "[]" or "[%x]" ends up empty
    // and fails as emptyHost below.
    candidate = cutAtZone(platform::trimmed(candidate));
    if (candidate.empty()) throw Error(Case::emptyHost);
    // Taken as an IPv6 address without further checks; buildEndpointURL holds it to one.
    if (contains(candidate, ":")) return candidate;
    if (isValidHostname(candidate)) return candidate;
    throw Error(Case::invalidHostFormat);
}

std::string QuotaLANSyncURLBuilder::sanitizedHost(std::string_view host) {
    return lan_url_builder::cutAtZone(platform::trimmed(host));
}

bool QuotaLANSyncURLBuilder::isValidHostname(std::string_view text) {
    // Only the two ends of the whole text are checked for '.' and '-', plus any doubled dot
    // anywhere.
    if (lan_url_builder::contains(text, "..") || text.starts_with('.') || text.ends_with('.') ||
        text.starts_with('-') || text.ends_with('-')) {
        return false;
    }
    // Byte by byte: every byte of a non-ASCII scalar is outside the allowed set.
    for (const char character : text) {
        if (!lan_url_builder::isHostnameCharacter(character)) return false;
    }
    return true;
}

platform::URL QuotaLANSyncURLBuilder::buildEndpointURL(std::string_view host, std::int64_t port,
                                                       std::string_view path,
                                                       const std::vector<platform::URLQueryItem>& queryItems) {
    using namespace lan_url_builder;
    const std::string validated = validatedHost(host);
    // validatedHost returns text with a colon only on its IPv6 path, so a colon marks a host that
    // needs brackets.
    const bool isBracketed = contains(validated, ":");
    const std::string urlHost = isBracketed ? "[" + validated + "]" : validated;
    const std::string urlPath = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    const std::string text = "http://" + urlHost + ":" + std::to_string(port) + urlPath;

    auto components = platform::URLComponents::parse(text);
    if (!components) throw Error(Case::invalidURL);
    // The text must read back as exactly this host and port: a colon-bearing host that is no
    // IPv6 address could otherwise carry user info or another authority ("a]@evil.test:1").
    const bool authorityIsExact = !components->user() && !components->password() &&
                                  components->percentEncodedHost() == urlHost && components->port() == port &&
                                  (!isBracketed || isIPv6Address(validated));
    // The port range is checked after the parse, so port 65536 or -1 ends as invalidURL even if
    // the text parsed.
    if (!authorityIsExact || port < 0 || port > 65535) throw Error(Case::invalidURL);

    // With an empty list the URL has no "?".
    if (!queryItems.empty()) components->setQueryItems(queryItems);
    auto url = components->url();
    if (!url) throw Error(Case::invalidURL);
    return std::move(*url);
}

} // namespace brinkvault
