/*
 * Checks that QuotaDeepLinkRouter builds quota links from a source, a provider, an optional view
 * and a scheme, and reads those values back. Building leaves out empty identifiers, escapes
 * reserved characters and returns nothing for a scheme it rejects. Parsing accepts only a link
 * whose host is exactly "quota", takes the first value of a repeated name and reads escaped values
 * back in decoded form.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/QuotaDeepLinkRouter.h"

namespace quota_deep_link_router_tests {

using namespace brinkvault;
using QuotaDeepLinkRouter::ViewKind;

// Throws on text that does not parse, so a typo in a case shows up as an error instead of a
// dereferenced empty optional.
platform::URL url(std::string_view text) {
    auto parsed = platform::URL::fromString(text);
    if (!parsed) throw std::runtime_error("not a URL: " + std::string(text));
    return *parsed;
}

// Turns an absent link into nullopt so the build results can be compared with optional expected
// strings.
std::optional<std::string> text(const std::optional<platform::URL>& link) {
    if (!link) return std::nullopt;
    return link->absoluteString();
}

// The rows show the query order source, provider, view. A parameter is left out only when its
// value is empty, and each value is percent-escaped. A scheme is used exactly as given, and a
// scheme that starts with a digit, is empty or contains a space gives no URL.
TEST(QuotaDeepLinkRouterTests, BuildsLinks) {
    struct Case {
        std::string sourceID;
        std::string providerID;
        std::optional<ViewKind> view;
        std::string scheme;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"S1", "claude", ViewKind::lite, "brinkvault", "brinkvault://quota?source=S1&provider=claude&view=lite"},
        {"", "", std::nullopt, "brinkvault", "brinkvault://quota"},
        {"S1", "", ViewKind::lite, "brinkvault", "brinkvault://quota?source=S1&view=lite"},
        {"", "claude", std::nullopt, "brinkvault", "brinkvault://quota?provider=claude"},
        // Blank identifiers are written; only empty ones are left out.
        {" ", "", std::nullopt, "brinkvault", "brinkvault://quota?source=%20"},
        // Values that would break the query are escaped, never spliced in as text.
        {"a&b=c", "x+y#z", std::nullopt, "brinkvault", "brinkvault://quota?source=a%26b%3Dc&provider=x%2By%23z"},
        {"", "open ai", std::nullopt, "brinkvault", "brinkvault://quota?provider=open%20ai"},
        // The scheme is taken as given.
        {"", "", std::nullopt, "Brink.Vault-2", "Brink.Vault-2://quota"},
        {"S1", "p", std::nullopt, "2bad", std::nullopt},
        {"S1", "p", std::nullopt, "", std::nullopt},
        {"S1", "p", std::nullopt, "bad scheme", std::nullopt},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(text(QuotaDeepLinkRouter::buildSourceProviderURL(testCase.sourceID, testCase.providerID,
                                                                   testCase.view, testCase.scheme)),
                  testCase.expected)
            << testCase.sourceID << " / " << testCase.providerID << " / " << testCase.scheme;
    }
    // buildProviderURL behaves like the full builder with no source and no view, so an empty
    // provider gives the bare link.
    EXPECT_EQ(text(QuotaDeepLinkRouter::buildProviderURL("claude", "brinkvault")), "brinkvault://quota?provider=claude");
    EXPECT_EQ(text(QuotaDeepLinkRouter::buildProviderURL("", "brinkvault")), "brinkvault://quota");
}

// Building and then parsing must give back the exact identifiers, including spaces, query
// delimiters, a percent sign and non-ASCII UTF-8.
TEST(QuotaDeepLinkRouterTests, BuiltLinksReadBack) {
    const std::vector<std::pair<std::string, std::string>> identifiers = {
        {"S1", "claude"}, {"studio mac", "open ai"}, {"a&b=c?d", "x+y#z/%"}, {"\xE5\xB7\xA5\xE4\xBD\x9C", "gemini"},
    };
    for (const auto& [sourceID, providerID] : identifiers) {
        const auto link = QuotaDeepLinkRouter::buildSourceProviderURL(sourceID, providerID, ViewKind::lite, "brinkvault");
        ASSERT_TRUE(link.has_value()) << sourceID;
        EXPECT_TRUE(QuotaDeepLinkRouter::isQuotaDeepLink(*link));
        EXPECT_EQ(QuotaDeepLinkRouter::parseSourceID(*link), sourceID);
        EXPECT_EQ(QuotaDeepLinkRouter::parseProviderID(*link), providerID);
        EXPECT_EQ(QuotaDeepLinkRouter::parseViewKind(*link), ViewKind::lite);
    }
}

// isQuotaDeepLink ignores the scheme but needs the exact host "quota", so "QUOTA", another host or
// a link without "//" is rejected. The parse functions return nothing for rejected links. For
// repeated names the first value counts, so "view=full&view=lite" gives no view. An empty source
// gives nullopt while an empty provider gives "".
TEST(QuotaDeepLinkRouterTests, ParsesLinks) {
    struct Case {
        std::string link;
        bool isQuotaDeepLink;
        std::optional<std::string> sourceID;
        std::optional<std::string> providerID;
        std::optional<ViewKind> view;
    };
    const std::vector<Case> cases = {
        {"brinkvault://quota?source=S1&provider=claude&view=lite", true, "S1", "claude", ViewKind::lite},
        {"brinkvault://quota", true, std::nullopt, std::nullopt, std::nullopt},
        {"brinkvault://quota?provider=open%20ai", true, std::nullopt, "open ai", std::nullopt},
        {"otherscheme://quota?provider=x", true, std::nullopt, "x", std::nullopt},
        {"brinkvault://pair?token=x&source=S1&provider=p&view=lite", false, std::nullopt, std::nullopt, std::nullopt},
        {"brinkvault://QUOTA?provider=x", false, std::nullopt, std::nullopt, std::nullopt},
        {"brinkvault:quota?provider=x", false, std::nullopt, std::nullopt, std::nullopt},
        {"brinkvault://quota?provider=a&provider=b", true, std::nullopt, "a", std::nullopt},
        {"brinkvault://quota?source=", true, std::nullopt, std::nullopt, std::nullopt},
        {"brinkvault://quota?provider=", true, std::nullopt, "", std::nullopt},
        // An item without "=" has no value, which is not the same as an empty one.
        {"brinkvault://quota?provider&source", true, std::nullopt, std::nullopt, std::nullopt},
        {"brinkvault://quota?view=LITE", true, std::nullopt, std::nullopt, std::nullopt},
        {"brinkvault://quota?view=lite&view=full", true, std::nullopt, std::nullopt, ViewKind::lite},
        {"brinkvault://quota?view=full&view=lite", true, std::nullopt, std::nullopt, std::nullopt},
        // Names match exactly; the path is not examined.
        {"brinkvault://quota/some/path?Provider=x&provider=y", true, std::nullopt, "y", std::nullopt},
        {"brinkvault://quota?source=a%3Db&provider=%2B", true, "a=b", "+", std::nullopt},
        {"brinkvault://quota?", true, std::nullopt, std::nullopt, std::nullopt},
        // The host read in its encoded form or decoded.
        {"brinkvault://%71uota?provider=x", true, std::nullopt, "x", std::nullopt},
    };
    for (const Case& testCase : cases) {
        const platform::URL link = url(testCase.link);
        EXPECT_EQ(QuotaDeepLinkRouter::isQuotaDeepLink(link), testCase.isQuotaDeepLink) << testCase.link;
        EXPECT_EQ(QuotaDeepLinkRouter::parseSourceID(link), testCase.sourceID) << testCase.link;
        EXPECT_EQ(QuotaDeepLinkRouter::parseProviderID(link), testCase.providerID) << testCase.link;
        EXPECT_EQ(QuotaDeepLinkRouter::parseViewKind(link), testCase.view) << testCase.link;
    }
}

// fromString accepts only the exact text "lite". Other case, padding, empty text and "full" all
// fail, and toString gives back "lite".
TEST(QuotaDeepLinkRouterTests, ViewKindIsExactlyLite) {
    ViewKind kind{};
    EXPECT_TRUE(QuotaDeepLinkRouter::fromString("lite", kind));
    EXPECT_EQ(QuotaDeepLinkRouter::toString(kind), "lite");
    for (const std::string_view other : {"Lite", "LITE", " lite", "", "full"}) {
        EXPECT_FALSE(QuotaDeepLinkRouter::fromString(other, kind)) << other;
    }
}

}  // namespace quota_deep_link_router_tests
