/*
 * The two builders assemble a host-"quota" URL from optional query items, and the three parsers
 * read them back through firstItemValue, which checks the host, takes the decoded query items and
 * returns the first item with the given name. A link built here parses back to the same values,
 * except that an empty source reads as none.
 */
#include "core/QuotaDeepLinkRouter.h"

#include <vector>

namespace brinkvault::QuotaDeepLinkRouter {

namespace {

constexpr std::string_view quotaHost = "quota";

// Steps 1 to 4 of reading an item: a quota link, with a query, whose first item of that
// exact name carries a value.
std::optional<std::string> firstItemValue(const platform::URL& url, std::string_view name) {
    // The host is checked first, so a pairing link on the same scheme that happens to carry a
    // "source" item is never read as a quota link.
    if (!isQuotaDeepLink(url)) return std::nullopt;
    const std::optional<std::vector<platform::URLQueryItem>> items = url.components().queryItems();
    if (!items) return std::nullopt;
    for (const platform::URLQueryItem& item : *items) {
        // Stops at the first match, so a later duplicate is ignored: "?source=&source=a" gives an
        // empty first value, which parseSourceID then turns into none rather than "a"; an item
        // without "=" has no value and yields none here.
        if (item.name == name) return item.value;
    }
    return std::nullopt;
}

} // namespace

// The enum has a single enumerator, so every value maps to the same text.
std::string_view toString(ViewKind) { return "lite"; }

bool fromString(std::string_view text, ViewKind& kind) {
    if (text != "lite") return false;
    kind = ViewKind::lite;
    return true;
}

std::optional<platform::URL> buildSourceProviderURL(std::string_view sourceID, std::string_view providerID,
                                                    std::optional<ViewKind> view, std::string_view scheme) {
    platform::URLComponents components;
    components.setScheme(std::string(scheme));
    components.setHost(std::string(quotaHost));

    std::vector<platform::URLQueryItem> items;
    if (!sourceID.empty()) items.push_back({"source", std::string(sourceID)});
    if (!providerID.empty()) items.push_back({"provider", std::string(providerID)});
    if (view) items.push_back({"view", std::string(toString(*view))});
    // The query is set only when at least one item exists, which keeps the provider-only link with
    // an empty identifier in its bare form.
    if (!items.empty()) components.setQueryItems(items);

    return components.url();
}

std::optional<platform::URL> buildProviderURL(std::string_view providerID, std::string_view scheme) {
    // An empty source and no view mean only the provider item can be written.
    return buildSourceProviderURL({}, providerID, std::nullopt, scheme);
}

bool isQuotaDeepLink(const platform::URL& url) {
    return url.host() == quotaHost || url.percentEncodedHost() == quotaHost;
}

std::optional<std::string> parseSourceID(const platform::URL& url) {
    std::optional<std::string> value = firstItemValue(url, "source");
    // An empty source counts as absent, unlike parseProviderID, which passes an empty value
    // through.
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> parseProviderID(const platform::URL& url) { return firstItemValue(url, "provider"); }

std::optional<ViewKind> parseViewKind(const platform::URL& url) {
    const std::optional<std::string> value = firstItemValue(url, "view");
    // The value-initialised kind is returned only when fromString accepted the text.
    ViewKind kind{};
    if (value && fromString(*value, kind)) return kind;
    return std::nullopt;
}

} // namespace brinkvault::QuotaDeepLinkRouter
