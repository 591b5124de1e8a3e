/*
 * Maps the token usage summary and the daily entry to and from JSON, using keys that match their
 * field names. The summary writes and reads each field only when it is present, so an absent field
 * stays absent in both directions. The daily entry reads and writes all three of its keys
 * unconditionally.
 */
#include "core/QuotaTokenUsageSummary.h"

namespace brinkvault {

void QuotaTokenUsageSummary::encode(platform::JSONEncodingContainer& container) const {
    container.encodeIfPresent("sessionCostUSD", sessionCostUSD);
    container.encodeIfPresent("sessionTokens", sessionTokens);
    container.encodeIfPresent("last30DaysCostUSD", last30DaysCostUSD);
    container.encodeIfPresent("last30DaysTokens", last30DaysTokens);
}

QuotaTokenUsageSummary QuotaTokenUsageSummary::decode(const platform::JSONDecodingContainer& container) {
    QuotaTokenUsageSummary summary;
    // A missing key decodes as none, so an empty object gives a summary with every field empty.
    summary.sessionCostUSD = container.decodeIfPresent<double>("sessionCostUSD");
    summary.sessionTokens = container.decodeIfPresent<std::int64_t>("sessionTokens");
    summary.last30DaysCostUSD = container.decodeIfPresent<double>("last30DaysCostUSD");
    summary.last30DaysTokens = container.decodeIfPresent<std::int64_t>("last30DaysTokens");
    return summary;
}

void QuotaDailyTokenEntry::encode(platform::JSONEncodingContainer& container) const {
    container.encode("dayKey", dayKey);
    container.encode("costUSD", costUSD);
    container.encode("totalTokens", totalTokens);
}

QuotaDailyTokenEntry QuotaDailyTokenEntry::decode(const platform::JSONDecodingContainer& container) {
    QuotaDailyTokenEntry entry;
    // All three keys go through decode rather than decodeIfPresent, so the entry has no form with
    // an absent field.
    entry.dayKey = container.decode<std::string>("dayKey");
    entry.costUSD = container.decode<double>("costUSD");
    entry.totalTokens = container.decode<std::int64_t>("totalTokens");
    return entry;
}

} // namespace brinkvault
