#pragma once
// What the analytics engine returns: a usage trend per provider, the realised value of
// each paid subscription, and how many history snapshots were produced per day and per
// hour. Plain in-memory values (no JSON form) handed from the engine to analytics
// screens; copies are independent and may cross threads freely.
//
// Every record is an aggregate whose fields follow the declaration order below, so a
// braced initializer takes them in that order and an omitted optional field is empty.
// The list-view identity of each record is `id` (a field of the two summaries, a
// function returning the date or hour of the points).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brinkvault {

// One calendar day's peak used percentage of a provider.
struct QuotaDailyUsagePoint {
    platform::Date date;                    // start of the calendar day
    std::optional<double> usedPercent = {}; // empty when the day has no sample

    platform::Date id() const { return date; }
    bool operator==(const QuotaDailyUsagePoint&) const = default;
};

// How one provider's quota has been used lately.
struct QuotaProviderTrendSummary {
    std::string id; // canonical provider identifier
    std::string displayName;
    double latestUsedPercent = 0;                      // top window of the current snapshot
    std::optional<double> averageUsedPercent7d = {};   // mean of the non-empty recent daily peaks
    std::optional<double> peakUsedPercent30d = {};     // highest used percentage of the last 30 days
    std::int64_t activeDays30d = 0;                    // calendar days with a sample in the last 30 days
    std::int64_t refreshCount30d = 0;                  // quota resets detected in the last 30 days
    std::vector<QuotaDailyUsagePoint> recentDailyPeaks; // the last 7 calendar days, oldest first

    bool operator==(const QuotaProviderTrendSummary&) const = default;
};

// The share of a monthly fee that one day's usage stands for, in the profile's currency.
struct QuotaSubscriptionValuePoint {
    platform::Date date; // start of the calendar day
    double estimatedValue = 0;

    platform::Date id() const { return date; }
    bool operator==(const QuotaSubscriptionValuePoint&) const = default;
};

// What a paid subscription has been worth over the last seven days.
struct QuotaSubscriptionSummary {
    std::string id; // the provider identifier as the snapshot holds it, not canonicalised
    std::string displayName;
    std::optional<std::string> accountLevel = {}; // empty when the profile has none
    double monthlyFee = 0;                        // in the profile's own currency, never converted
    std::optional<std::int64_t> renewalDay = {};
    std::vector<QuotaSubscriptionValuePoint> realizedValue7d; // oldest first, or empty
    double realizedValue7dTotal = 0;

    bool operator==(const QuotaSubscriptionSummary&) const = default;
};

// Number of history snapshots generated on one calendar day.
struct QuotaDailyActivityPoint {
    platform::Date date; // start of the calendar day
    std::int64_t count = 0;

    platform::Date id() const { return date; }
    bool operator==(const QuotaDailyActivityPoint&) const = default;
};

// Number of history snapshots of the last seven days generated in one hour of the day.
struct QuotaHourlyActivityPoint {
    std::int64_t hour = 0; // 0 … 23 in the user's calendar and time zone
    std::int64_t count = 0;

    std::int64_t id() const { return hour; }
    bool operator==(const QuotaHourlyActivityPoint&) const = default;
};

struct QuotaAnalyticsSummary {
    std::vector<QuotaProviderTrendSummary> providerSummaries;  // sorted by display name
    std::vector<QuotaSubscriptionSummary> subscriptionSummaries; // in the snapshot's provider order
    std::vector<QuotaDailyActivityPoint> dailyActivity;        // the last 28 calendar days, oldest first
    std::vector<QuotaHourlyActivityPoint> hourlyActivity;      // hours 0 … 23
    std::optional<std::string> topActiveTimeSlot = {};         // "09:00-10:00"; empty when there is none

    // All lists empty, no time slot; built once per process and handed out by value.
    static QuotaAnalyticsSummary empty();

    // Provider summaries or daily activity present; the other fields are not consulted,
    // so only `empty()` and hand-made summaries lack content.
    bool hasContent() const { return !providerSummaries.empty() || !dailyActivity.empty(); }

    bool operator==(const QuotaAnalyticsSummary&) const = default;
};

} // namespace brinkvault
