#pragma once
// Links that open the application at a source and provider ("<scheme>://quota?source=…
// &provider=…&view=lite"), built for the widget's tap target and read back by the app.
// The host "quota" tells them apart from pairing links, which share the scheme.
// Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/URL.h"

namespace brinkvault::QuotaDeepLinkRouter {

enum class ViewKind { lite };

std::string_view toString(ViewKind kind);
// Only the exact text "lite".
bool fromString(std::string_view text, ViewKind& kind);

// Query items in the order source, provider, view; an identifier is left out only when it
// has no characters at all (a blank one is written). Values are percent-encoded as a URL
// query requires. No value when the parts form no URL (an invalid scheme).
std::optional<platform::URL> buildSourceProviderURL(std::string_view sourceID, std::string_view providerID,
                                                    std::optional<ViewKind> view, std::string_view scheme);

// The same with only the provider item; the bare "<scheme>://quota" for an empty identifier.
std::optional<platform::URL> buildProviderURL(std::string_view providerID, std::string_view scheme);

// True when the host is exactly "quota", decoded or as written; scheme and path are not examined.
bool isQuotaDeepLink(const platform::URL& url);

// The first "source" item's decoded value; none when it is empty, missing or has no "=".
std::optional<std::string> parseSourceID(const platform::URL& url);

// The first "provider" item's decoded value, an empty one included; none when missing or without "=".
std::optional<std::string> parseProviderID(const platform::URL& url);

// `lite` when the first "view" item's value is exactly "lite"; none otherwise.
std::optional<ViewKind> parseViewKind(const platform::URL& url);

} // namespace brinkvault::QuotaDeepLinkRouter
