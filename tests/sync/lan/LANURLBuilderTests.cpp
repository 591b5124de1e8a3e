/*
 * Tests for QuotaLANSyncURLBuilder's three entry points: host validation, endpoint URL building
 * and host sanitizing. Most tests are tables of rows. resultOf turns each call into a Result,
 * either the returned text or the case of a thrown Builder::Error, so accepted and refused rows
 * are checked by the same expectResult. Error descriptions are pinned separately for every case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sync/lan/QuotaLANSyncURLBuilder.h"

namespace brinkvault {
namespace lanurl_builder_tests {

using Builder = QuotaLANSyncURLBuilder;
using Case = Builder::Error::Case;

// The outcome of a call: the text it returned, or the case it threw.
struct Result {
    // Set only when the call returned normally.
    std::optional<std::string> text;
    // Set only when the call threw a Builder::Error; the two fields are never both set by
    // resultOf.
    std::optional<Case> error;
};

// Runs the call once. Any exception other than Builder::Error passes straight out and fails the
// test. The call's return value must convert to std::string.
template <class Call>
Result resultOf(Call&& call) {
    try {
        return {call(), std::nullopt};
    } catch (const Builder::Error& error) {
        return {std::nullopt, error.errorCase()};
    }
}

Result accepted(const char* text) { return {text, std::nullopt}; }
Result refused(Case errorCase) { return {std::nullopt, errorCase}; }

// Both fields are compared. An accepted row therefore also fails when an error comes back, and a
// refused row fails when text comes back or when the case differs.
void expectResult(const Result& actual, const Result& expected) {
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.error, expected.error);
}

TEST(LANURLBuilderErrorTests, EveryCaseHasItsText) {
    EXPECT_EQ(Builder::Error(Case::invalidURL).description(), "LAN endpoint URL is invalid.");
    EXPECT_EQ(Builder::Error(Case::emptyHost).description(), "Host is required.");
    EXPECT_EQ(Builder::Error(Case::invalidHostFormat).description(), "Host must be an IP address or hostname only.");
    EXPECT_EQ(Builder::Error(Case::hostContainsSchemeOrPath).description(),
              "Host should not include http://, https://, or any path.");
}

// The rows show the order of the checks. Whitespace, brackets and a %zone are stripped first, and
// an empty remainder is emptyHost ("[ %en0]"). Then '/', '?' or '#' gives
// hostContainsSchemeOrPath, even when other characters are bad. Only after that are the characters
// and labels checked ('_', a space, non-ASCII, empty or dot/hyphen-edged labels, an unclosed '[',
// '@').
TEST(LANURLBuilderTests, ValidatedHost) {
    struct Row {
        const char* host;
        Result expected;
    };
    const Row rows[] = {
        {"192.168.1.20", accepted("192.168.1.20")},
        {"  Brinkvault-Mac.local \n", accepted("Brinkvault-Mac.local")},
        {"999.1.1.1", accepted("999.1.1.1")},
        {"[fe80::1%en0]", accepted("fe80::1")},
        {" [ fe80::1 ] ", accepted("fe80::1")},
        {"fe80::1%en0", accepted("fe80::1")},
        {"host.local:8080", accepted("host.local:8080")}, // any colon passes as IPv6
        {"a b:c", accepted("a b:c")},
        {"", refused(Case::emptyHost)},
        {" \t\n", refused(Case::emptyHost)},
        {"[]", refused(Case::emptyHost)},
        {"[ %en0]", refused(Case::emptyHost)},
        {"%en0", refused(Case::emptyHost)},
        {"http://192.168.1.20", refused(Case::hostContainsSchemeOrPath)},
        {"192.168.1.20/status", refused(Case::hostContainsSchemeOrPath)},
        {"host?x=1", refused(Case::hostContainsSchemeOrPath)},
        {"host#top", refused(Case::hostContainsSchemeOrPath)},
        {"bad host/", refused(Case::hostContainsSchemeOrPath)}, // before any character check
        {"[/]", refused(Case::hostContainsSchemeOrPath)},
        {"under_score", refused(Case::invalidHostFormat)},
        {"has space", refused(Case::invalidHostFormat)},
        {"caf\u00e9.local", refused(Case::invalidHostFormat)},
        {"a..b", refused(Case::invalidHostFormat)},
        {".lead", refused(Case::invalidHostFormat)},
        {"trail.", refused(Case::invalidHostFormat)},
        {"-lead", refused(Case::invalidHostFormat)},
        {"trail-", refused(Case::invalidHostFormat)},
        {"[host", refused(Case::invalidHostFormat)},
        {"host@evil", refused(Case::invalidHostFormat)},
    };
    for (const auto& row : rows) {
        // Names the failing row's host in the test output, since every row runs in the same test.
        SCOPED_TRACE(row.host);
        expectResult(resultOf([&] { return Builder::validatedHost(row.host); }), row.expected);
    }
}

// A host that needs brackets is bracketed in the URL. The path gains a leading '/', and an empty
// path becomes "/". Ports 0 to 65535 pass. Query values are percent-encoded, including '&', '=',
// '+' and UTF-8 bytes, and an item without a value is written as its bare name. Host errors keep
// their validation case. A bad port, a path with a space, or a colon-bearing host that would shift
// the authority give invalidURL.
TEST(LANURLBuilderTests, BuildEndpointURL) {
    using Items = std::vector<platform::URLQueryItem>;
    struct Row {
        const char* host;
        // Wider than a port so that -1, 65536 and 70000 can be passed and refused.
        std::int64_t port;
        const char* path;
        Items queryItems;
        Result expected;
    };
    const Row rows[] = {
        {"[fe80::1%en0]", 8080, "/", {}, accepted("http://[fe80::1]:8080/")},
        {"::1", 0, "", {}, accepted("http://[::1]:0/")},
        {"192.168.1.20", 8080, "", {}, accepted("http://192.168.1.20:8080/")},
        {"192.168.1.20", 8080, "lan/manifest", {}, accepted("http://192.168.1.20:8080/lan/manifest")},
        {"192.168.1.20", 8080, "/lan/manifest", {}, accepted("http://192.168.1.20:8080/lan/manifest")},
        {"999.1.1.1", 65535, "/", {}, accepted("http://999.1.1.1:65535/")},
        {"mac.local", 80, "/changes", Items{{"cursor", "a b&c=d+e"}, {"full", std::nullopt}, {"n", "\u00e9"}},
         accepted("http://mac.local:80/changes?cursor=a%20b%26c%3Dd%2Be&full&n=%C3%A9")},
        {"", 80, "/", {}, refused(Case::emptyHost)},
        {"https://mac.local", 80, "/", {}, refused(Case::hostContainsSchemeOrPath)},
        {"mac_local", 80, "/", {}, refused(Case::invalidHostFormat)},
        // Colon-bearing hosts that are no IPv6 address must not move the authority.
        {"a]@evil.test:1", 8080, "/", {}, refused(Case::invalidURL)},
        {"x@y:1", 8080, "/", {}, refused(Case::invalidURL)},
        {"1:2]:3[", 8080, "/", {}, refused(Case::invalidURL)},
        {"mac.local:8080", 80, "/", {}, refused(Case::invalidURL)},
        {"v1.x:y", 80, "/", {}, refused(Case::invalidURL)},
        {"10.0.0.1", 65536, "/", {}, refused(Case::invalidURL)},
        {"10.0.0.1", 70000, "/", {}, refused(Case::invalidURL)},
        {"10.0.0.1", -1, "/", {}, refused(Case::invalidURL)},
        {"10.0.0.1", 80, "/a b", {}, refused(Case::invalidURL)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.host) + " " + std::to_string(row.port) + " " + row.path);
        const auto build = [&] {
            // Compares the final absolute string, so both encoding and bracketing are checked.
            return Builder::buildEndpointURL(row.host, row.port, row.path, row.queryItems).absoluteString();
        };
        expectResult(resultOf(build), row.expected);
    }
}

// The host reads back with its brackets and without the zone. Without query items query() is empty
// (no value at all), not an empty string.
TEST(LANURLBuilderTests, BuiltURLReadsBackAsTheHostAndPort) {
    const auto url = Builder::buildEndpointURL(" [fe80::1%en0] ", 8080, "status", {{"token", "t"}});
    EXPECT_EQ(url.host(), "[fe80::1]");
    EXPECT_EQ(url.components().port(), 8080);
    EXPECT_EQ(url.path(), "/status");
    EXPECT_EQ(url.query(), "token=t");
    EXPECT_FALSE(Builder::buildEndpointURL("10.0.0.1", 80, "/", {}).query().has_value());
}

TEST(LANURLBuilderTests, SanitizedHostTrimsAndCutsTheZoneOnly) {
    struct Row {
        const char* host;
        const char* sanitized;
    };
    const Row rows[] = {
        {" fe80::1%en0 ", "fe80::1"},
        {"[fe80::1%en0]", "[fe80::1"}, // the closing bracket goes with the zone
        {"10.0.0.5 %eth0", "10.0.0.5 "},
        {"http://mac.local/x", "http://mac.local/x"},
        {"%", ""},
        {"  ", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(Builder::sanitizedHost(row.host), row.sanitized);
    }
}

}  // namespace lanurl_builder_tests
} // namespace brinkvault
