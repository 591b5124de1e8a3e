#pragma once
// Turns the current quota snapshot, the snapshot history and the user's subscriptions
// into the trends and activity counts of an analytics screen. Caseless and stateless:
// callable from any thread at once; the only shared state it reads is the provider
// catalog, for canonical identifiers and display names.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaSnapshot.h"
#include "persistence/QuotaHistoryTimeline.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/DayCalendar.h"
#include "preferences/QuotaUserPreferences.h"
#include "usage/QuotaAnalyticsSummary.h"

namespace brinkvault {

struct QuotaAnalyticsEngine {
    QuotaAnalyticsEngine() = delete;

    // Every window is measured back from `now` in the user's current calendar, taken once
    // per call. The day lists are calendar days ending with today; the 30-day and 7-day
    // windows are elapsed time (2,592,000 and 604,800 seconds) with no upper bound, so a
    // snapshot dated after `now` still counts there. Never fails: missing data gives
    // empty lists, absent values and zero counts.
    static QuotaAnalyticsSummary summarize(const QuotaSnapshot& snapshot, const QuotaHistoryTimeline& timeline,
                                           const QuotaUserPreferences& preferences, platform::Date now);

private:
    // The top window one provider had in one history snapshot, reduced to what is read.
    struct Sample {
        platform::Date date;
        double usedPercent = 0;
        std::optional<platform::Date> resetsAt;
    };
    using SampleHistory = std::unordered_map<std::string, std::vector<Sample>>;
    using ProviderGroup = std::vector<const ProviderQuota*>;

    // The user's calendar for one call, remembering the bounds of the last day it was
    // asked about.
    using DayCalendar = platform::DayCalendar;

    // Canonical provider identifiers, looked up once per raw identifier within one call so
    // the whole summary sees one catalog even when it is reloaded meanwhile.
    class CanonicalIDs {
    public:
        const std::string& operator()(const std::string& rawID);

    private:
        std::unordered_map<std::string, std::string> byRawID_;
    };

    // The providers of the snapshot grouped by canonical identifier, in order of each
    // identifier's first appearance, each group in the snapshot's order.
    static std::vector<std::pair<std::string, ProviderGroup>> providerGroups(const QuotaSnapshot& snapshot,
                                                                             CanonicalIDs& canonicalIDs);

    // Starts of the last `count` calendar days, oldest first, ending with the day of
    // `endingAt`; a day the calendar cannot produce is left out.
    static std::vector<platform::Date> dayStarts(std::int64_t count, platform::Date endingAt,
                                                 const DayCalendar& calendar);

    static void appendTopWindowSamples(const QuotaSnapshot& snapshot, SampleHistory& samples,
                                       CanonicalIDs& canonicalIDs);

    static std::optional<QuotaProviderTrendSummary> providerTrendSummary(const std::string& id,
                                                                         const ProviderGroup& providers,
                                                                         const std::vector<Sample>& samples,
                                                                         platform::Date now,
                                                                         const DayCalendar& calendar);

    static std::optional<QuotaProviderTrendSummary> snapshotOnlyTrendSummary(const std::string& id,
                                                                             const ProviderGroup& providers,
                                                                             platform::Date now,
                                                                             const DayCalendar& calendar);

    static std::vector<QuotaDailyUsagePoint> dailyPeaks(std::int64_t days, const std::vector<Sample>& samples,
                                                        platform::Date now, const DayCalendar& calendar);

    static std::optional<double> peakUsedPercent(std::int64_t days, const std::vector<Sample>& samples,
                                                 platform::Date now);

    static std::int64_t activeDayCount(std::int64_t days, const std::vector<Sample>& samples, platform::Date now,
                                       const DayCalendar& calendar);

    static std::int64_t resetCount(std::int64_t days, const std::vector<Sample>& samples, platform::Date now);

    static std::vector<QuotaDailyActivityPoint> dailyActivity(const std::vector<const QuotaSnapshot*>& snapshots,
                                                              platform::Date now, const DayCalendar& calendar);

    static std::vector<QuotaHourlyActivityPoint> hourlyCounts(const std::vector<const QuotaSnapshot*>& snapshots,
                                                              std::int64_t days, platform::Date now,
                                                              const DayCalendar& calendar);

    static std::optional<std::string> topActiveTimeSlot(const std::vector<QuotaHourlyActivityPoint>& hourlyActivity);

    static std::vector<QuotaSubscriptionSummary> subscriptionValueSummaries(
        const QuotaSnapshot& snapshot, const std::vector<QuotaProviderTrendSummary>& trendSummaries,
        const QuotaUserPreferences& preferences, platform::Date now, const DayCalendar& calendar);

    // Stable sort by display name in plain text order: Unicode scalars of the canonically
    // composed forms, case-sensitive and independent of the locale.
    static void sortByDisplayName(std::vector<QuotaProviderTrendSummary>& summaries);
};

} // namespace brinkvault
