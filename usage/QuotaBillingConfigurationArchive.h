#pragma once
// A portable copy of the user's whole preferences document (subscriptions, display
// currency, exchange rates and every other setting), stamped with a format version, the
// time of export and the exporting source. Pairing payloads and LAN sync bundles carry it
// in their own encodings; the billing configuration document saves it as a JSON file.
// A plain value; any thread may use its own copy.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

struct QuotaBillingConfigurationArchive {
    std::int64_t version;             // set by the exporter; never checked on reading
    platform::Date exportedAt;
    std::optional<std::string> sourceName;
    QuotaUserPreferences preferences;

    QuotaBillingConfigurationArchive(std::int64_t version, platform::Date exportedAt,
                                     std::optional<std::string> sourceName, QuotaUserPreferences preferences);

    // Keys "version", "exportedAt", "sourceName" and "preferences". An absent source name
    // leaves its key out (never null); on reading a missing or null one is absent, the
    // other three are required, dates take the coder's date form, unknown keys are ignored.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaBillingConfigurationArchive decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
