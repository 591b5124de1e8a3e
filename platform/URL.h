#pragma once
// URLs and their parts, built and read the way the platform's URL components do:
// setters take plain text and percent-encode it; getters give it back decoded.
// Plain values; safe to share between threads while no one changes them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinkvault::platform {

// One "name=value" of a query; an item written without "=" has no value.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

class URL;

// scheme://user:password@host:port/path?query#fragment, each part optional.
// The parts are kept percent-encoded, so a parsed URL turns back into its own text.
class URLComponents {
public:
    URLComponents() = default;

    // Splits a URL reference without resolving it against anything. No value for
    // a text that is not one: empty, a character a URL cannot hold (space, control,
    // non-ASCII, "<", "\"", …), a "%" not followed by two hexadecimal digits, an
    // escape that decodes to invalid UTF-8, an invalid scheme or port, a first
    // path segment with ":" and no scheme. The host is kept exactly as written.
    static std::optional<URLComponents> parse(std::string_view text);

    // The scheme is kept as given and checked by string(): a letter, then letters,
    // digits, "+", "-" or ".".
    const std::optional<std::string>& scheme() const { return scheme_; }
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }

    std::optional<std::string> user() const;
    void setUser(const std::optional<std::string>& user);
    std::optional<std::string> password() const;
    void setPassword(const std::optional<std::string>& password);

    // Decoded; percentEncodedHost() is the host as written. A bracketed IP literal
    // ("[::1]") is kept as it is.
    std::optional<std::string> host() const;
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    void setHost(const std::optional<std::string>& host);

    std::optional<int> port() const { return port_; }
    void setPort(std::optional<int> port) { port_ = port; }

    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    void setPath(std::string_view path);

    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    // The query split at "&" and each item at its first "="; names and values are
    // decoded ("+" stays "+"). No value without a query; an empty query gives no items.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // Writes each name and value percent-encoded, with "&", "=", "+", "#", space and
    // every non-ASCII byte escaped; no value removes the query ("?" and all).
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    std::optional<std::string> fragment() const;
    void setFragment(const std::optional<std::string>& fragment);

    // The URL text the parts form; no value when they form none (an invalid scheme,
    // a negative port, a path without "/" after a host, "//" opening a path without
    // a host, ":" in the first segment of a relative path).
    std::optional<std::string> string() const;
    // As string(), as a URL; no value without a scheme.
    std::optional<URL> url() const;

    bool operator==(const URLComponents&) const = default;

private:
    std::optional<std::string> scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// An absolute URL (one with a scheme), kept as the text it was made from.
class URL {
public:
    // No value for a text that URLComponents::parse refuses or that has no scheme.
    static std::optional<URL> fromString(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    const URLComponents& components() const { return components_; }

    const std::string& scheme() const { return *components_.scheme(); }
    std::optional<std::string> host() const { return components_.host(); }
    const std::optional<std::string>& percentEncodedHost() const { return components_.percentEncodedHost(); }
    std::string path() const { return components_.path(); }
    const std::optional<std::string>& query() const { return components_.percentEncodedQuery(); }

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    URL(std::string text, URLComponents components) : text_(std::move(text)), components_(std::move(components)) {}

    std::string text_;
    URLComponents components_;
};

} // namespace brinkvault::platform
