#pragma once
// Human-readable names of providers and manual products (ones the user tracks by hand),
// from the user's custom name, the provider metadata catalog, a built-in table of
// well-known names, or else the identifier capitalised; the suggested manual products; the
// placeholder quota entry of a manual product; identifiers for new custom products.
//
// Stateless apart from the two tables, built once on first use (thread-safe) and read-only
// afterwards; every function may run on any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProviderQuota.h"
#include "preferences/ProviderSubscriptionProfile.h"

namespace brinkvault {

struct QuotaProductPreset {
    std::string id; // also its identity in lists
    std::string displayName;

    bool operator==(const QuotaProductPreset&) const = default;
};

namespace QuotaProductCatalog {

// Identifier → display name of the well-known providers and products.
const std::map<std::string, std::string>& providerNames();

// Offered when the user adds a manual product, in display order.
const std::vector<QuotaProductPreset>& suggestedManualProducts();

// The trimmed custom name when it is not blank; else, for the lookup key of the canonical
// identifier ("claude-code" taken as "claude"), the metadata catalog's name, the table's
// name, or the key capitalised word by word (a word starts after anything that is not a
// letter, a combining mark or a digit: "my-tool" shows as "My-Tool"). A leading "manual."
// is dropped, so manual.cursor shows as Cursor.
std::string displayName(std::string_view identifier, std::optional<std::string_view> customDisplayName);

// The quota entry that stands for a manual product: its name, no windows, strategy unknown.
ProviderQuota manualProvider(std::string_view id, const ProviderSubscriptionProfile& profile);

// "manual." and a slug of the name (runs outside a–z and 0–9 become "-"); a name with no
// such character gives "manual." and a new random lower-case UUID.
std::string makeCustomProductID(std::string_view displayName);

} // namespace QuotaProductCatalog

} // namespace brinkvault
