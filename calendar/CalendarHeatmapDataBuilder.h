#pragma once
// Builds the month data of a calendar widget from the resolved quota snapshot, the
// source records, the preferences and one read of the session catalog. Synchronous,
// keeps nothing between builds; spending comes from the sessions, quota usage from the
// snapshot. The read takes only the sessions started in the shown month, and in the month
// before when another month than the current one is shown, one at a time, in the order
// and with the copies folded as the whole catalog would give them
// (QuotaSessionCatalogStore::visitDescriptorsStartedIn): the result is the same as from
// every descriptor of the source, while time and memory follow the month, not the catalog.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "calendar/CalendarHeatmapData.h"
#include "core/QuotaSnapshot.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "preferences/QuotaUserPreferences.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionDescriptor.h"

namespace brinkvault {

struct CalendarHeatmapDataBuilder {
    // Per-day tables are keyed by the start of the day, in seconds since the reference date.
    using DayTable = std::unordered_map<double, double>;

    struct FamilyPricing {
        double inputPer1M = 0;
        double outputPer1M = 0;
        double cacheReadPer1M = 0;
        double cacheWritePer1M = 0;
    };

    QuotaSnapshot snapshot = QuotaSnapshot::empty();
    std::vector<QuotaSourceSnapshotRecord> sourceRecords;
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    std::optional<std::string> targetSourceID;
    std::shared_ptr<const QuotaSessionCatalogStore> catalogStore; // none reads as an empty catalog
    std::optional<std::int64_t> monthOffsetOverride;              // months from the current one
    std::optional<platform::Date> nowOverride;
    platform::Calendar calendar = platform::Calendar::current().withFirstWeekday(1);

    // Never throws; a catalog that cannot be read counts as an empty one.
    CalendarHeatmapData build() const;

    // The locked source when set and non-empty, else the snapshot source's id (even an
    // empty one, which then matches no session), else none: every source.
    std::optional<std::string> resolvedSourceID() const;

    std::vector<int> heatLevels(platform::Date monthStart, int daysInMonth, const DayTable& activityByDay) const;
    // The element at trunc(fraction × (n − 1)), clamped into the array; 0 for none.
    static double quantile(const std::vector<double>& sorted, double fraction);
    static double cacheHitRate(const std::vector<const QuotaSessionDescriptor*>& sessions);

    // Provider rows and the host label.
    static std::vector<ProviderQuota> orderedProviders(const std::vector<ProviderQuota>& providers,
                                                       const QuotaUserPreferences& preferences);
    static double providerUsage(const ProviderQuota& provider);
    std::string hostLabel() const;

    // Model mix, peak days and cost feed.
    static const std::unordered_map<std::string, FamilyPricing>& familyPricing();
    static std::vector<CalendarHeatmapData::ModelSegment> modelMix(
        const std::vector<const QuotaSessionDescriptor*>& sessions, bool useTokens);
    std::vector<CalendarHeatmapData::PeakDay> peakDays(const DayTable& rankingByDay, const DayTable& spendByDay) const;
    static std::vector<CalendarHeatmapData::CostEntry> costFeed(
        const std::vector<const QuotaSessionDescriptor*>& period,
        const std::vector<const QuotaSessionDescriptor*>& month);
    static std::int64_t costFeedOverflow(const std::vector<const QuotaSessionDescriptor*>& period,
                                         std::int64_t feedCount);
};

} // namespace brinkvault
