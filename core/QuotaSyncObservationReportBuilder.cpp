#include "core/QuotaSyncObservationReportBuilder.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/SyncObservationRecorder.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

constexpr std::string_view countSuffix = ".count";

std::optional<std::int64_t> integerIfPresent(const platform::UserDefaults& defaults, const std::string& key) {
    if (!defaults.object(key)) return std::nullopt;
    return defaults.integer(key);
}

// Seconds since 1970 as the recorder stores them; a value that is not a finite number
// reads as 1970 itself, so that report order stays a strict ordering.
std::optional<platform::Date> dateIfPresent(const platform::UserDefaults& defaults, const std::string& key) {
    if (!defaults.object(key)) return std::nullopt;
    const double seconds = defaults.doubleValue(key);
    return platform::Date::fromTimeIntervalSince1970(std::isfinite(seconds) ? seconds : 0.0);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

QuotaSyncObservationReport QuotaSyncObservationReportBuilder::build() const {
    return QuotaSyncObservationReport(configuration, loadRecords());
}

std::vector<QuotaSyncObservationRecord> QuotaSyncObservationReportBuilder::loadRecords() const {
    // 1. The injected suite, else the app group's.
    const std::shared_ptr<platform::UserDefaults> suite =
        defaults ? defaults : platform::UserDefaults::suite(configuration.appGroupID);
    if (!suite) return {};

    // 2. The index names the base keys.
    std::vector<std::string> baseKeys = suite->stringArray(std::string(syncObservationIndexKey)).value_or(std::vector<std::string>{});

    // 3. Without an index only an injected suite is scanned.
    if (baseKeys.empty()) {
        if (!defaults) return {};
        for (const auto& [key, value] : suite->dictionaryRepresentation()) {
            if (key.starts_with(syncObservationCounterKeyPrefix) && endsWith(key, countSuffix)) {
                baseKeys.push_back(key.substr(0, key.size() - countSuffix.size()));
            }
        }
        std::sort(baseKeys.begin(), baseKeys.end());
    }

    // 4. One record per base key that parses.
    std::vector<QuotaSyncObservationRecord> records;
    records.reserve(baseKeys.size());
    for (const auto& baseKey : baseKeys) {
        if (auto parsed = record(baseKey, *suite)) records.push_back(std::move(*parsed));
    }
    return records;
}

std::optional<QuotaSyncObservationRecord> QuotaSyncObservationReportBuilder::record(
    const std::string& baseKey, const platform::UserDefaults& defaults) {
    // 1. Drop the prefix's length in characters, whatever the text there; split at the last
    //    character that is a dot on its own (a dot carrying a combining mark is another character).
    const std::vector<std::string> characters = platform::graphemes(baseKey);
    const std::size_t prefixLength = platform::graphemeCount(syncObservationCounterKeyPrefix);
    if (characters.size() <= prefixLength) return std::nullopt;
    std::optional<std::size_t> lastDot;
    for (std::size_t index = prefixLength; index < characters.size(); ++index) {
        if (characters[index] == ".") lastDot = index;
    }
    if (!lastDot) return std::nullopt;
    const auto joined = [&](std::size_t first, std::size_t last) {
        std::string text;
        for (std::size_t index = first; index < last; ++index) text += characters[index];
        return text;
    };

    // 2. Every field from its own key.
    QuotaSyncObservationRecord record;
    record.component = joined(prefixLength, *lastDot);
    record.action = joined(*lastDot + 1, characters.size());
    record.count = integerIfPresent(defaults, baseKey + ".count").value_or(0);
    record.lastCaller = defaults.string(baseKey + ".last_caller");
    record.lastBytes = integerIfPresent(defaults, baseKey + ".last_bytes");
    record.bytesTotal = integerIfPresent(defaults, baseKey + ".bytes_total").value_or(0);
    record.lastUnits = integerIfPresent(defaults, baseKey + ".last_units");
    record.unitsTotal = integerIfPresent(defaults, baseKey + ".units_total").value_or(0);
    record.firstObservedAt = dateIfPresent(defaults, baseKey + ".first_observed_at");
    record.lastObservedAt = dateIfPresent(defaults, baseKey + ".last_observed_at");
    record.lastSentAt = dateIfPresent(defaults, baseKey + ".last_sent_at");
    record.lastLatencyMilliseconds = integerIfPresent(defaults, baseKey + ".last_latency_ms");
    record.latencyTotalMilliseconds = integerIfPresent(defaults, baseKey + ".latency_total_ms").value_or(0);
    record.latencySampleCount = integerIfPresent(defaults, baseKey + ".latency_sample_count").value_or(0);
    record.lastDetail = defaults.string(baseKey + ".last_detail");
    return record;
}

} // namespace brinkvault
