#pragma once
// Small builders for the pairing tests: snapshots from a few fields, ISO dates, and the
// pairing coders.

#include <cstdint>
#include <optional>
#include <string>

#include "core/QuotaSnapshot.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault::testsupport {

inline platform::Date isoDate(const char* text) { return *platform::ISO8601::parse(text); }

inline platform::JSONEncoder pairingEncoder() {
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

inline platform::JSONDecoder pairingDecoder() {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

// The JSON of a snapshot with `providerCount` providers whose names are `nameLength`
// characters long, so a test can make the payload as large as it needs.
inline std::string snapshotJSON(const char* generatedAt, std::optional<std::string> sourceID = std::nullopt,
                                int providerCount = 1, std::size_t nameLength = 8) {
    platform::JSONValue providers = platform::JSONValue::array();
    for (int index = 0; index < providerCount; ++index) {
        providers.push_back({{"id", "provider-" + std::to_string(index)},
                             {"displayName", std::string(nameLength, static_cast<char>('a' + index % 26))},
                             {"windows", platform::JSONValue::array()},
                             {"quotaStrategy", "creditsOnly"},
                             {"creditsRemaining", 12.5}});
    }
    platform::JSONValue snapshot = {{"version", 1}, {"generatedAt", generatedAt}};
    if (sourceID) {
        snapshot["source"] = {{"sourceID", *sourceID},
                              {"sourceName", "Studio Mac"},
                              {"hostName", "studio.local"},
                              {"platformLabel", "macOS"}};
    }
    snapshot["providers"] = providers;
    return snapshot.dump();
}

inline QuotaSnapshot makeSnapshot(const char* generatedAt, std::optional<std::string> sourceID = std::nullopt,
                                  int providerCount = 1, std::size_t nameLength = 8) {
    return pairingDecoder().decode<QuotaSnapshot>(snapshotJSON(generatedAt, std::move(sourceID), providerCount, nameLength));
}

} // namespace brinkvault::testsupport
