/*
 * Reads the LAN hint from a pairing link's query items, writes it back into a link, builds a
 * stable service name, and turns the hint into JSON and back. Each item has a camel-case and a
 * snake-case name: reading accepts both and prefers camel case, writing only uses camel case. The
 * normalising constructor is used by fromURL; decode fills the fields directly.
 */
#include "sync/lan/QuotaLANSyncPairingHint.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <unicode/uchar.h>

#include "platform/Text.h"
#include "platform/UnicodeScalar.h"
#include "sync/lan/QuotaLANSyncText.h"

namespace brinkvault {
namespace lan_sync_pairing_hint_items {
namespace {

// The two query names one hint field may arrive under.
struct ItemNames {
    std::string_view camel;
    std::string_view snake;
};
constexpr ItemNames serviceNameItem{"lanService", "lan_service"};
constexpr ItemNames serviceTypeItem{"lanType", "lan_type"};
constexpr ItemNames hostItem{"lanHost", "lan_host"};
constexpr ItemNames portItem{"lanPort", "lan_port"};
constexpr ItemNames advertisedAtItem{"lanAdvertisedAt", "lan_advertised_at"};

// The camel-case name wins whenever the link has it at all.
std::optional<std::string> rawValue(const std::map<std::string, std::string, std::less<>>& items, ItemNames names) {
    if (const auto camel = items.find(names.camel); camel != items.end()) return camel->second;
    if (const auto snake = items.find(names.snake); snake != items.end()) return snake->second;
    return std::nullopt;
}

// An optional sign and one or more decimal digits, within 64 bits; nothing else.
std::optional<std::int64_t> parsePort(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes "-" but not "+".
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number beyond 64 bits gives result_out_of_range and so no port.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// A character counts by its first scalar: Alphabetic, or any Unicode numeric type.
bool isLetterOrNumber(std::string_view grapheme) {
    // For example "é" written as "e" and a combining accent counts as a letter through its "e".
    const auto scalars = platform::unicodeScalars(grapheme);
    if (scalars.empty()) return false;
    const char32_t first = scalars.front();
    return platform::hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace
} // namespace lan_sync_pairing_hint_items
namespace hint_items = lan_sync_pairing_hint_items;

QuotaLANSyncPairingHint::QuotaLANSyncPairingHint(std::optional<std::string> serviceName, std::string serviceType,
                                                 std::optional<std::string> fallbackHost,
                                                 std::optional<std::int64_t> fallbackPort,
                                                 std::optional<platform::Date> advertisedAt)
    : serviceName(lanSyncTrimmedNonBlank(serviceName)), serviceType(platform::trimmed(serviceType)),
      fallbackHost(lanSyncTrimmedNonBlank(fallbackHost)), fallbackPort(fallbackPort), advertisedAt(advertisedAt) {
    // The parameter shadows the member, so this-> is needed to test the trimmed member rather than
    // the raw argument.
    if (this->serviceType.empty()) this->serviceType = std::string(defaultServiceType);
}

std::optional<QuotaLANSyncPairingHint> QuotaLANSyncPairingHint::fromURL(const platform::URL& url) {
    std::map<std::string, std::string, std::less<>> items;
    // A link without a query gives no items, and an item without a value is read as the empty
    // text.
    for (const auto& item : url.components().queryItems().value_or(std::vector<platform::URLQueryItem>{})) {
        // insert_or_assign keeps the last value of a repeated name.
        items.insert_or_assign(item.name, item.value.value_or(std::string()));
    }
    const auto name = hint_items::rawValue(items, hint_items::serviceNameItem);
    const auto type = hint_items::rawValue(items, hint_items::serviceTypeItem);
    const auto host = hint_items::rawValue(items, hint_items::hostItem);
    const auto portText = hint_items::rawValue(items, hint_items::portItem);
    const auto port = portText ? hint_items::parsePort(*portText) : std::nullopt;
    const auto timeText = hint_items::rawValue(items, hint_items::advertisedAtItem);
    const auto time = timeText ? platform::ISO8601::parse(*timeText) : std::nullopt;

    // A type or a time alone makes no hint; a name or host counts only if not blank once trimmed.
    if (!lanSyncTrimmedNonBlank(name) && !lanSyncTrimmedNonBlank(host) && !port) return std::nullopt;
    // The raw name and host are passed on, and the constructor trims them; a present but blank
    // type also falls back to the default there.
    return QuotaLANSyncPairingHint(name, type.value_or(std::string(defaultServiceType)), host, port, time);
}

std::vector<platform::URLQueryItem> QuotaLANSyncPairingHint::queryItems() const {
    const auto item = [](hint_items::ItemNames names, std::string value) {
        // Only camel-case names are written.
        return platform::URLQueryItem{std::string(names.camel), std::move(value)};
    };
    std::vector<platform::URLQueryItem> items;
    if (serviceName) items.push_back(item(hint_items::serviceNameItem, *serviceName));
    // The type is left out when it equals the default, so a link for the default type carries no
    // type item.
    if (serviceType != defaultServiceType) items.push_back(item(hint_items::serviceTypeItem, serviceType));
    if (fallbackHost) items.push_back(item(hint_items::hostItem, *fallbackHost));
    // Written in decimal, which parsePort reads back unchanged.
    if (fallbackPort) items.push_back(item(hint_items::portItem, std::to_string(*fallbackPort)));
    if (advertisedAt) items.push_back(item(hint_items::advertisedAtItem, platform::ISO8601::format(*advertisedAt)));
    return items;
}

platform::URL QuotaLANSyncPairingHint::appending(const platform::URL& url) const {
    const auto hintItems = queryItems();
    if (hintItems.empty()) return url;
    auto components = url.components();
    auto merged = components.queryItems().value_or(std::vector<platform::URLQueryItem>{});
    // Only items with the same camel-case names are removed; a snake-case item in the link stays,
    // but fromURL prefers the new camel-case one.
    std::erase_if(merged, [&](const platform::URLQueryItem& item) {
        return std::any_of(hintItems.begin(), hintItems.end(),
                           [&](const platform::URLQueryItem& hintItem) { return hintItem.name == item.name; });
    });
    merged.insert(merged.end(), hintItems.begin(), hintItems.end());
    components.setQueryItems(merged);
    // If the merged components cannot form a URL, the original link is returned.
    return components.url().value_or(url);
}

std::string QuotaLANSyncPairingHint::stableServiceName(const std::optional<std::string>& sourceID,
                                                       const std::optional<std::string>& hostName) {
    const std::string prefix = "Brinkvault-";
    const auto trimmedSource = platform::trimmed(sourceID.value_or(std::string()));
    if (!trimmedSource.empty()) {
        std::string suffix;
        std::size_t kept = 0;
        for (const auto& character : platform::graphemes(trimmedSource)) {
            // Only characters kept count toward the 12, so skipped punctuation does not use up the
            // limit.
            if (kept == 12) break;
            if (!hint_items::isLetterOrNumber(character)) continue;
            suffix += character;
            ++kept;
        }
        // A source identifier with no letters or numbers falls through to the host name.
        if (!suffix.empty()) return prefix + suffix;
    }
    const auto trimmedHost = platform::trimmed(hostName.value_or(std::string()));
    if (!trimmedHost.empty()) {
        // Each other character becomes "-", runs of "-" collapse, none at either end.
        std::string suffix;
        // For example "My Mac.local" gives "My-Mac-local"; a leading non-letter adds nothing
        // because the suffix is still empty, and the host suffix has no length limit.
        for (const auto& character : platform::graphemes(trimmedHost)) {
            if (hint_items::isLetterOrNumber(character)) {
                suffix += character;
            } else if (!suffix.empty() && suffix.back() != '-') {
                suffix += '-';
            }
        }
        while (!suffix.empty() && suffix.back() == '-') suffix.pop_back();
        if (!suffix.empty()) return prefix + suffix;
    }
    // Used when neither text yields a letter or number.
    return prefix + "Mac";
}

void QuotaLANSyncPairingHint::encode(platform::JSONEncodingContainer& container) const {
    container.encodeIfPresent("serviceName", serviceName);
    container.encode("serviceType", serviceType);
    container.encodeIfPresent("fallbackHost", fallbackHost);
    container.encodeIfPresent("fallbackPort", fallbackPort);
    container.encodeIfPresent("advertisedAt", advertisedAt);
}

QuotaLANSyncPairingHint QuotaLANSyncPairingHint::decode(const platform::JSONDecodingContainer& container) {
    // Starting from the default hint and setting fields directly skips the constructor's trimming
    // and default type; serviceType is a required key.
    QuotaLANSyncPairingHint hint;
    hint.serviceName = container.decodeIfPresent<std::string>("serviceName");
    hint.serviceType = container.decode<std::string>("serviceType");
    hint.fallbackHost = container.decodeIfPresent<std::string>("fallbackHost");
    hint.fallbackPort = container.decodeIfPresent<std::int64_t>("fallbackPort");
    hint.advertisedAt = container.decodeIfPresent<platform::Date>("advertisedAt");
    return hint;
}

} // namespace brinkvault
