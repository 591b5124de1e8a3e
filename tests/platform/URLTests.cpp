#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/URL.h"

namespace url_tests {

using namespace brinkvault::platform;

using Items = std::vector<URLQueryItem>;

std::optional<std::string> built(const std::string& scheme, const std::optional<Items>& items) {
    URLComponents components;
    components.setScheme(scheme);
    components.setHost("quota");
    components.setQueryItems(items);
    return components.string();
}

TEST(URLTests, QueryItemsAreWrittenPercentEncoded) {
    struct Case {
        const char* name;
        std::optional<Items> items;
        const char* expected;
    };
    const Case cases[] = {
        {"no query", std::nullopt, "brinkvault://quota"},
        {"empty query", Items{}, "brinkvault://quota?"},
        {"plain items in order", Items{{"source", "S1"}, {"provider", "claude"}, {"view", "lite"}},
         "brinkvault://quota?source=S1&provider=claude&view=lite"},
        {"space", Items{{"provider", "a b"}}, "brinkvault://quota?provider=a%20b"},
        {"separators", Items{{"v", "& = + #"}}, "brinkvault://quota?v=%26%20%3D%20%2B%20%23"},
        {"separators in a name", Items{{"a&b=c+d", "x"}}, "brinkvault://quota?a%26b%3Dc%2Bd=x"},
        {"percent sign", Items{{"v", "100%"}}, "brinkvault://quota?v=100%25"},
        {"non-ASCII", Items{{"name", "é中"}}, "brinkvault://quota?name=%C3%A9%E4%B8%AD"},
        {"characters a query may hold", Items{{"v", "a/b?c:d@e!$'()*,;-._~"}},
         "brinkvault://quota?v=a/b?c:d@e!$'()*,;-._~"},
        {"characters a query may not hold", Items{{"v", "<>\"{}|\\^`[]"}},
         "brinkvault://quota?v=%3C%3E%22%7B%7D%7C%5C%5E%60%5B%5D"},
        {"item without value", Items{{"flag", std::nullopt}, {"empty", ""}}, "brinkvault://quota?flag&empty="},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(built("brinkvault", testCase.items), testCase.expected) << testCase.name;
    }
}

TEST(URLTests, QueryItemsRoundTrip) {
    const Items items = {
        {"source", "S1"}, {"provider", "a b"}, {"v", "& = + #"}, {"flag", std::nullopt}, {"empty", ""},
        {"名前", "値 %41"}, {"", "nameless"}, {"v", "second of a name"},
    };
    const auto text = built("brinkvault", items);
    ASSERT_TRUE(text);
    const auto parsed = URLComponents::parse(*text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->queryItems(), items);
    EXPECT_EQ(parsed->string(), text);
    const auto url = parsed->url();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), *text);
    EXPECT_EQ(url->components().queryItems(), items);
}

TEST(URLTests, PartsThatFormNoURLGiveNone) {
    struct Case {
        const char* name;
        std::function<void(URLComponents&)> change;
    };
    const Case cases[] = {
        {"empty scheme", [](URLComponents& c) { c.setScheme(""); }},
        {"scheme starting with a digit", [](URLComponents& c) { c.setScheme("1app"); }},
        {"scheme with a space", [](URLComponents& c) { c.setScheme("my app"); }},
        {"scheme with a colon", [](URLComponents& c) { c.setScheme("a:b"); }},
        {"path without slash after a host", [](URLComponents& c) { c.setPath("relative"); }},
        {"negative port", [](URLComponents& c) { c.setPort(-1); }},
    };
    for (const auto& testCase : cases) {
        URLComponents components;
        components.setScheme("brinkvault");
        components.setHost("quota");
        testCase.change(components);
        EXPECT_EQ(components.string(), std::nullopt) << testCase.name;
        EXPECT_EQ(components.url(), std::nullopt) << testCase.name;
    }

    URLComponents hostless;
    hostless.setPath("//looks/like/a/host");
    EXPECT_EQ(hostless.string(), std::nullopt);
    hostless.setPath("a:b/c");
    EXPECT_EQ(hostless.string(), std::nullopt);
    hostless.setPath("a/b:c");
    EXPECT_EQ(hostless.string(), "a/b:c");
    EXPECT_EQ(hostless.url(), std::nullopt) << "a URL needs a scheme";
}

TEST(URLTests, OtherPartsAreEncodedForTheirPlace) {
    URLComponents components;
    components.setScheme("https");
    components.setUser("us:er");
    components.setPassword("p@ss");
    components.setHost("exa mple.com");
    components.setPort(8443);
    components.setPath("/a b/c;d/é");
    components.setFragment("top #1");
    EXPECT_EQ(components.string(), "https://us%3Aer:p%40ss@exa%20mple.com:8443/a%20b/c%3Bd/%C3%A9#top%20%231");
    EXPECT_EQ(components.host(), "exa mple.com");
    EXPECT_EQ(components.path(), "/a b/c;d/é");

    components.setHost("[fe80::1]");
    components.setUser(std::nullopt);
    components.setPassword(std::nullopt);
    components.setFragment(std::nullopt);
    EXPECT_EQ(components.string(), "https://[fe80::1]:8443/a%20b/c%3Bd/%C3%A9");
}

TEST(URLTests, ParsesURLsIntoTheirParts) {
    struct Case {
        const char* text;
        std::optional<std::string> scheme;
        std::optional<std::string> host;
        std::optional<std::string> percentEncodedHost;
        std::optional<int> port;
        std::string path;
        std::optional<Items> items;
    };
    const Case cases[] = {
        {"brinkvault://quota", "brinkvault", "quota", "quota", std::nullopt, "", std::nullopt},
        {"brinkvault://quota?", "brinkvault", "quota", "quota", std::nullopt, "", Items{}},
        {"brinkvault://quota?provider=a&provider=b", "brinkvault", "quota", "quota", std::nullopt, "",
         Items{{"provider", "a"}, {"provider", "b"}}},
        {"x://quota?flag&empty=&v=1=2", "x", "quota", "quota", std::nullopt, "",
         Items{{"flag", std::nullopt}, {"empty", ""}, {"v", "1=2"}}},
        {"x://h?a=1&&b", "x", "h", "h", std::nullopt, "", Items{{"a", "1"}, {"", std::nullopt}, {"b", std::nullopt}}},
        {"x://h?p=a+b%20c%2b", "x", "h", "h", std::nullopt, "", Items{{"p", "a+b c+"}}},
        {"x://QuOtA", "x", "QuOtA", "QuOtA", std::nullopt, "", std::nullopt},
        {"x://qu%6Fta", "x", "quota", "qu%6Fta", std::nullopt, "", std::nullopt},
        {"http://user:pw@example.com:8080/a/b%20c?x=1#frag", "http", "example.com", "example.com", 8080, "/a/b c",
         Items{{"x", "1"}}},
        {"http://[fe80::1]:8080/p", "http", "[fe80::1]", "[fe80::1]", 8080, "/p", std::nullopt},
        {"http://host:/p", "http", "host", "host", std::nullopt, "/p", std::nullopt},
        {"mailto:someone@example.com", "mailto", std::nullopt, std::nullopt, std::nullopt, "someone@example.com",
         std::nullopt},
        {"relative/path?x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "relative/path",
         Items{{"x", std::nullopt}}},
        {"x://h#frag?with=query", "x", "h", "h", std::nullopt, "", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto components = URLComponents::parse(testCase.text);
        ASSERT_TRUE(components) << testCase.text;
        EXPECT_EQ(components->scheme(), testCase.scheme) << testCase.text;
        EXPECT_EQ(components->host(), testCase.host) << testCase.text;
        EXPECT_EQ(components->percentEncodedHost(), testCase.percentEncodedHost) << testCase.text;
        EXPECT_EQ(components->port(), testCase.port) << testCase.text;
        EXPECT_EQ(components->path(), testCase.path) << testCase.text;
        EXPECT_EQ(components->queryItems(), testCase.items) << testCase.text;
        // What was parsed is written back as it was (a bare "host:" loses its colon).
        if (std::string(testCase.text) != "http://host:/p") {
            EXPECT_EQ(components->string(), testCase.text) << testCase.text;
        }
    }
    const auto withUser = URLComponents::parse("http://us%3Aer:p%40ss@h/");
    ASSERT_TRUE(withUser);
    EXPECT_EQ(withUser->user(), "us:er");
    EXPECT_EQ(withUser->password(), "p@ss");
    EXPECT_EQ(URLComponents::parse("x://h#top%20%231")->fragment(), "top #1");
}

TEST(URLTests, InvalidTextsGiveNoValue) {
    const char* texts[] = {
        "",
        "x://a b",
        "x://h?p=a b",
        " x://h",
        "x://h\n",
        "x://h?p=%",
        "x://h?p=%4",
        "x://h?p=%GG",
        "x://h?p=%FF",          // not UTF-8 once decoded
        "x://h?p=%C0%AF",       // an overlong form
        "x://h/\xC3\xA9",       // raw non-ASCII
        "x://h?q=<tag>",
        "x://h#a#b",
        "1x://h",
        "my app://h",
        "x://h:port",
        "x://h:-5",
        "x://h:99999999999",
        "x://[::1",
        "x://[::1]x",
        "x://h[1]",
    };
    for (const char* text : texts) {
        EXPECT_EQ(URLComponents::parse(text), std::nullopt) << text;
        EXPECT_EQ(URL::fromString(text), std::nullopt) << text;
    }
    EXPECT_TRUE(URLComponents::parse("a:b"));
    // A URL needs a scheme; components need not.
    EXPECT_TRUE(URLComponents::parse("quota?provider=x"));
    EXPECT_EQ(URL::fromString("quota?provider=x"), std::nullopt);
    EXPECT_EQ(URL::fromString("//quota?provider=x"), std::nullopt);
}

TEST(URLTests, URLKeepsItsTextAndParts) {
    const auto url = URL::fromString("otherscheme://qu%6Fta/p?provider=a%20b");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "otherscheme://qu%6Fta/p?provider=a%20b");
    EXPECT_EQ(url->scheme(), "otherscheme");
    EXPECT_EQ(url->host(), "quota");
    EXPECT_EQ(url->percentEncodedHost(), "qu%6Fta");
    EXPECT_EQ(url->path(), "/p");
    EXPECT_EQ(url->query(), "provider=a%20b");
    EXPECT_EQ(url, URL::fromString("otherscheme://qu%6Fta/p?provider=a%20b"));
    EXPECT_NE(url, URL::fromString("otherscheme://quota/p?provider=a%20b"));
}

}  // namespace url_tests
