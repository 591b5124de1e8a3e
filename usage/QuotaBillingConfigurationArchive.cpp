/*
 * Moves the archive's four fields in and out of a keyed JSON container. Encoding writes them in
 * declaration order; decoding reads the same keys in the same order into locals and only then
 * builds the value through the constructor, so a failure at any key stops before an archive
 * exists.
 */
#include "usage/QuotaBillingConfigurationArchive.h"

#include <utility>

namespace brinkvault {

// The source name and preferences are taken by value and moved into place, so a caller handing
// over a temporary pays no extra copy of the preferences document.
QuotaBillingConfigurationArchive::QuotaBillingConfigurationArchive(std::int64_t version, platform::Date exportedAt,
                                                                   std::optional<std::string> sourceName,
                                                                   QuotaUserPreferences preferences)
    : version(version),
      exportedAt(exportedAt),
      sourceName(std::move(sourceName)),
      preferences(std::move(preferences)) {}

void QuotaBillingConfigurationArchive::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("exportedAt", exportedAt);
    container.encodeIfPresent("sourceName", sourceName);
    container.encode("preferences", preferences);
}

QuotaBillingConfigurationArchive QuotaBillingConfigurationArchive::decode(
    const platform::JSONDecodingContainer& container) {
    // One key after another, so the first bad key in field order is the one reported.
    const auto version = container.decode<std::int64_t>("version");
    const auto exportedAt = container.decode<platform::Date>("exportedAt");
    auto sourceName = container.decodeIfPresent<std::string>("sourceName");
    auto preferences = container.decode<QuotaUserPreferences>("preferences");
    // Every local is ready here, so construction itself cannot fail on a missing key.
    return QuotaBillingConfigurationArchive(version, exportedAt, std::move(sourceName), std::move(preferences));
}

} // namespace brinkvault
