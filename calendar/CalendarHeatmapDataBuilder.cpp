/*
 * Turns stored session descriptors, a provider snapshot and user preferences into one month's
 * CalendarHeatmapData. build() picks the month from the clock (or an override) plus a month
 * offset, loads the descriptors for the resolved source, and keeps those that started in that
 * month. It then buckets them by the day of each session's anchor into message, session and spend
 * tables. Heat levels, peak days, the sparkline and the month total come from those day tables.
 * Today's figures, model mix and cost feed come from the period, which is today's sessions in the
 * current month and the whole month otherwise.
 */
#include "calendar/CalendarHeatmapDataBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "platform/Clock.h"
#include "platform/DayCalendar.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "sessions/QuotaModelCostEstimator.h"

namespace brinkvault {

namespace {

using SessionList = std::vector<const QuotaSessionDescriptor*>;

// Counts come from other devices: sums stay at the edge of the range instead of wrapping.
std::int64_t heatmapSaturatingAdd(std::int64_t first, std::int64_t second) {
    std::int64_t sum = 0;
    // The builtin reports overflow without undefined behaviour; on overflow the sign of second
    // picks the edge, so adding 1 to the maximum stays at the maximum.
    if (!__builtin_add_overflow(first, second, &sum)) return sum;
    return second > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t heatmapTokenTotal(const QuotaSessionTokenUsage& usage) {
    std::int64_t total = heatmapSaturatingAdd(usage.inputTokens, usage.outputTokens);
    total = heatmapSaturatingAdd(total, usage.cacheReadTokens);
    return heatmapSaturatingAdd(total, usage.cacheWriteTokens);
}

std::optional<platform::Date> heatmapSessionAnchor(const QuotaSessionDescriptor& session) {
    // A session's anchor is its end time, else its start time, else its transcript update; a
    // session with none of these has no day.
    if (session.endedAt) return session.endedAt;
    if (session.startedAt) return session.startedAt;
    return session.transcriptUpdatedAt;
}

// Days are keyed by the exact start-of-day instant in seconds, so every lookup must first take the
// calendar's start of day; any other instant inside that day misses.
double heatmapDayKey(platform::Date dayStart) {
    return dayStart.timeIntervalSinceReferenceDate();
}

double heatmapTableValue(const CalendarHeatmapDataBuilder::DayTable& table, double key) {
    const auto found = table.find(key);
    // A day absent from the table reads as 0.
    return found == table.end() ? 0.0 : found->second;
}

std::optional<platform::Date> heatmapDayOfMonth(const platform::Calendar& calendar, platform::Date monthStart,
                                                int day) {
    const auto parts = calendar.components(monthStart);
    if (!parts.year || !parts.month) return std::nullopt;
    return calendar.date({.year = parts.year, .month = parts.month, .day = day});
}

} // namespace

std::optional<std::string> CalendarHeatmapDataBuilder::resolvedSourceID() const {
    // An empty target id counts as none and falls through to the snapshot's source; with neither,
    // nullopt goes to the store.
    if (targetSourceID && !targetSourceID->empty()) return targetSourceID;
    if (snapshot.source) return snapshot.source->sourceID;
    return std::nullopt;
}

// Picks the element at fraction·(n−1), rounded down. For sorted {1, 2, 5, 9} and 0.5, the position
// is 1.5, which gives index 1 and value 2. A NaN or non-positive position gives the first element,
// and a position past the end gives the last.
double CalendarHeatmapDataBuilder::quantile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    if (!std::isfinite(position) || position <= 0) return sorted.front();
    if (position >= static_cast<double>(sorted.size() - 1)) return sorted.back();
    return sorted[static_cast<std::size_t>(position)];
}

std::vector<int> CalendarHeatmapDataBuilder::heatLevels(platform::Date monthStart, int daysInMonth,
                                                        const DayTable& activityByDay) const {
    // A negative day count gives an empty grid rather than a failed allocation.
    const auto dayCount = static_cast<std::size_t>(std::max(0, daysInMonth));
    std::vector<int> levels(dayCount, 0);
    std::vector<double> active;
    for (const auto& [day, value] : activityByDay) {
        if (value > 0) active.push_back(value);
    }
    // With no positive activity every day stays at level 0.
    if (active.empty()) return levels;
    std::sort(active.begin(), active.end());
    const double q25 = quantile(active, 0.25);
    const double q50 = quantile(active, 0.5);
    const double q75 = quantile(active, 0.75);
    // Thresholds come from every positive entry in the table, then each grid day is looked up by
    // its own start-of-day key. With values {1, 2, 5, 9}, q25 = 1, q50 = 2 and q75 = 5, so those
    // days get levels 1, 2, 3 and 4.
    for (std::size_t index = 0; index < dayCount; ++index) {
        const auto date = heatmapDayOfMonth(calendar, monthStart, static_cast<int>(index) + 1);
        if (!date) continue;
        const auto found = activityByDay.find(heatmapDayKey(calendar.startOfDay(*date)));
        // Written as !(value > 0) so that NaN is skipped along with zero and negative values.
        if (found == activityByDay.end() || !(found->second > 0)) continue;
        const double value = found->second;
        // The comparisons use <=, so a value equal to a threshold takes the lower level.
        levels[index] = value <= q25 ? 1 : value <= q50 ? 2 : value <= q75 ? 3 : 4;
    }
    return levels;
}

double CalendarHeatmapDataBuilder::cacheHitRate(const SessionList& sessions) {
    double cached = 0;
    double all = 0;
    for (const auto* session : sessions) {
        const auto& usage = session->tokenUsage;
        // Summed as doubles, so large counts cannot overflow. For example, 600 cached tokens out
        // of 1000 in total gives 0.6.
        cached += static_cast<double>(usage.cacheReadTokens) + static_cast<double>(usage.cacheWriteTokens);
        all += static_cast<double>(usage.inputTokens) + static_cast<double>(usage.outputTokens) +
               static_cast<double>(usage.cacheReadTokens) + static_cast<double>(usage.cacheWriteTokens);
    }
    // Totals below one token give 0 instead of dividing by zero.
    return all < 1 ? 0.0 : cached / all;
}

// ---- Provider rows and host label ----------------------------------------------------

std::vector<ProviderQuota> CalendarHeatmapDataBuilder::orderedProviders(const std::vector<ProviderQuota>& providers,
                                                                        const QuotaUserPreferences& preferences) {
    // A repeated pinned id keeps its first place.
    std::unordered_map<std::string, std::size_t> pinnedRanks;
    for (std::size_t index = 0; index < preferences.pinnedProviderIDs.size(); ++index) {
        pinnedRanks.emplace(preferences.pinnedProviderIDs[index], index);
    }
    const auto priority = [&](const ProviderQuota& provider) {
        const auto found = preferences.providerPriorities.find(provider.id);
        // A provider with no priority entry ranks as 2, so explicit 0 and 1 come before it and 3
        // or more after it.
        return found == preferences.providerPriorities.end() ? std::int64_t{2} : found->second;
    };
    const auto paid = [&](const ProviderQuota& provider) {
        const auto found = preferences.providerProfiles.find(provider.id);
        // Paid means a profile exists with a billing amount above 0.
        return found != preferences.providerProfiles.end() && found->second.billingAmount &&
               *found->second.billingAmount > 0;
    };
    const auto pinned = [&](const ProviderQuota& provider) {
        const auto found = pinnedRanks.find(provider.id);
        return found == pinnedRanks.end() ? std::numeric_limits<std::size_t>::max() : found->second;
    };
    std::vector<ProviderQuota> ordered = providers;
    // Sort keys in turn: priority ascending, paid before unpaid, pinned rank ascending with
    // unpinned last, then display name by localized comparison. The stable sort keeps input order
    // for full ties.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const ProviderQuota& first, const ProviderQuota& second) {
        if (const auto a = priority(first), b = priority(second); a != b) return a < b;
        if (const bool a = paid(first), b = paid(second); a != b) return a;
        if (const auto a = pinned(first), b = pinned(second); a != b) return a < b;
        return platform::localizedCompare(first.displayName, second.displayName) < 0;
    });
    return ordered;
}

double CalendarHeatmapDataBuilder::providerUsage(const ProviderQuota& provider) {
    double usage = 0;
    for (const auto& window : provider.windows) {
        // The highest window wins, clamped to 0...1: windows at 40% and 120% give 1.0. NaN windows
        // are skipped, and a provider with no windows gives 0.
        const double fraction = window.usedPercent / 100.0;
        if (std::isnan(fraction)) continue;
        usage = std::max(usage, std::clamp(fraction, 0.0, 1.0));
    }
    return usage;
}

std::string CalendarHeatmapDataBuilder::hostLabel() const {
    static const std::string separator = " \u00B7 ";
    // The snapshot's source wins. Otherwise the first source record supplies its host name, or its
    // source name when there is none, plus a platform label when one is non-empty. With no records
    // at all, a fixed name is used.
    if (snapshot.source) {
        const auto& source = *snapshot.source;
        return source.platformLabel.empty() ? source.hostName : source.hostName + separator + source.platformLabel;
    }
    if (sourceRecords.empty()) return "Brinkvault";
    const auto& record = sourceRecords.front();
    std::string label = record.hostName.value_or(record.sourceName);
    if (record.platformLabel && !record.platformLabel->empty()) label += separator + *record.platformLabel;
    return label;
}

// ---- Model mix, peak days, cost feed ---------------------------------------------------

const std::unordered_map<std::string, CalendarHeatmapDataBuilder::FamilyPricing>&
CalendarHeatmapDataBuilder::familyPricing() {
    // Keyed by the family names that classifyFamily returns; models of any other family get no
    // fallback estimate.
    static const std::unordered_map<std::string, FamilyPricing> table{
        {"claude", {3, 15, 0.3, 3.75}},
        {"codex", {1.25, 10, 0.125, 1.25}},
        {"gemini", {1.25, 5, 0.3125, 1.25}},
    };
    return table;
}

std::vector<CalendarHeatmapData::ModelSegment> CalendarHeatmapDataBuilder::modelMix(const SessionList& sessions,
                                                                                    bool useTokens) {
    struct ModelAggregate {
        std::string displayName;
        std::string providerID;
        double cost = 0;
        std::int64_t tokens = 0;
    };
    std::vector<std::string> order;
    std::unordered_map<std::string, ModelAggregate> aggregates;
    // Each entry in every session's top models is priced and added to an aggregate keyed by model
    // id; order records first appearance.
    for (const auto* session : sessions) {
        for (const auto& model : session->topModels) {
            if (model.id.empty()) continue;
            const auto& usage = model.tokenUsage;
            // Token counts are turned into millions so that per-million prices multiply directly:
            // 2,500,000 input tokens at 3 per million cost 7.5.
            const double input = static_cast<double>(usage.inputTokens) / 1'000'000;
            const double output = static_cast<double>(usage.outputTokens) / 1'000'000;
            const double cacheRead = static_cast<double>(usage.cacheReadTokens) / 1'000'000;
            const double cacheWrite = static_cast<double>(usage.cacheWriteTokens) / 1'000'000;

            double catalogCost = 0;
            if (const auto metadata = QuotaMetadataCatalog::resolvedModel(model.id, model.displayName)) {
                catalogCost = input * metadata->inputCostPerMillionUSD.value_or(0) +
                              output * metadata->outputCostPerMillionUSD.value_or(0) +
                              cacheRead * metadata->cacheReadCostPerMillionUSD.value_or(0) +
                              cacheWrite * metadata->cacheWriteCostPerMillionUSD.value_or(0);
            }
            double estimate = 0;
            const auto& prices = familyPricing();
            if (const auto found = prices.find(QuotaModelCostEstimator::classifyFamily(model.id, model.displayName));
                found != prices.end()) {
                const auto& price = found->second;
                const double familyCost = input * price.inputPer1M + output * price.outputPer1M +
                                          cacheRead * price.cacheReadPer1M + cacheWrite * price.cacheWritePer1M;
                // A known family takes the larger of its fallback estimate and the catalogue
                // price, so a catalogue lacking prices (read as 0) still yields the family
                // estimate.
                estimate = std::max(familyCost, catalogCost);
            } else {
                estimate = catalogCost < 0 ? 0.0 : catalogCost;
            }
            // The recorded exact cost is a floor, so an estimate never reports less than was
            // actually charged.
            const double cost = std::max(estimate, usage.exactCostUSD);

            auto [entry, created] = aggregates.try_emplace(model.id);
            // The first session to name a model fixes its display name and provider.
            if (created) {
                order.push_back(model.id);
                entry->second.displayName = model.displayName;
                entry->second.providerID = session->provider.id;
            }
            // Non-finite costs are left out, but the model's tokens are still counted.
            if (std::isfinite(cost)) entry->second.cost += cost;
            entry->second.tokens = heatmapSaturatingAdd(entry->second.tokens, heatmapTokenTotal(usage));
        }
    }
    double total = 0;
    for (const auto& id : order) {
        const auto& aggregate = aggregates.at(id);
        total += useTokens ? static_cast<double>(aggregate.tokens) : aggregate.cost;
    }
    // A total at or below 0.0001, or NaN, gives no segments instead of dividing by it.
    if (!(total > 0.0001)) return {};
    std::vector<CalendarHeatmapData::ModelSegment> segments;
    for (const auto& id : order) {
        const auto& aggregate = aggregates.at(id);
        const double value = useTokens ? static_cast<double>(aggregate.tokens) : aggregate.cost;
        segments.push_back({id, aggregate.displayName, value / total, aggregate.providerID});
    }
    // Equal shares keep the order in which the models first appeared.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& first, const auto& second) { return first.share > second.share; });
    // Only the three largest shares are kept. They stay fractions of the full total, so they can
    // sum to less than 1.
    if (segments.size() > 3) segments.resize(3);
    return segments;
}

std::vector<CalendarHeatmapData::PeakDay> CalendarHeatmapDataBuilder::peakDays(const DayTable& rankingByDay,
                                                                              const DayTable& spendByDay) const {
    std::vector<std::pair<double, double>> ranked; // (day key, value)
    for (const auto& [day, value] : rankingByDay) {
        if (value > 0) ranked.emplace_back(day, value);
    }
    // Equal values: the earlier day first, so the order never depends on the hash map.
    std::sort(ranked.begin(), ranked.end(), [](const auto& first, const auto& second) {
        return first.second != second.second ? first.second > second.second : first.first < second.first;
    });
    // At most the top eight days are kept.
    if (ranked.size() > 8) ranked.resize(8);
    std::vector<CalendarHeatmapData::PeakDay> peaks;
    if (ranked.empty()) return peaks;
    // Bar ratios are relative to the top day: values 10 and 5 give 1.0 and 0.5.
    const double top = ranked.front().second;
    for (const auto& [key, value] : ranked) {
        const platform::Date day(key);
        // The key is turned back into the day's start instant; a missing day component shows as
        // day 1.
        peaks.push_back({calendar.components(day).day.value_or(1), day, heatmapTableValue(spendByDay, key), value / top});
    }
    return peaks;
}

std::vector<CalendarHeatmapData::CostEntry> CalendarHeatmapDataBuilder::costFeed(const SessionList& period,
                                                                                const SessionList& month) {
    struct ChargeAggregate {
        std::string modelID;
        std::string modelDisplayName;
        std::string providerID;
        double cost = 0;
        platform::Date latestAnchor = platform::Date::distantPast();
    };
    // With an empty period, for example no sessions yet today, the feed falls back to the whole
    // month.
    const SessionList& sessions = period.empty() ? month : period;
    std::vector<ChargeAggregate> charges;
    std::unordered_map<std::string, std::size_t> indexByKey;
    for (const auto* session : sessions) {
        const bool hasModel = !session->topModels.empty();
        const std::string modelID = hasModel ? session->topModels.front().id : std::string();
        const std::string modelDisplayName =
            hasModel ? session->topModels.front().displayName : session->provider.displayName;
        // Groups by provider id plus the first top model's id, or its display name when that id is
        // empty. A session with no models uses the provider's display name instead.
        const std::string key = session->provider.id + "::" + (modelID.empty() ? modelDisplayName : modelID);
        auto [found, created] = indexByKey.try_emplace(key, charges.size());
        if (created) charges.push_back({modelID, modelDisplayName, session->provider.id});
        auto& charge = charges[found->second];
        const double cost = QuotaModelCostEstimator::resolvedCostUSDWithFamilyFallback(*session);
        if (std::isfinite(cost)) charge.cost += cost;
        const platform::Date anchor = heatmapSessionAnchor(*session).value_or(platform::Date::distantPast());
        // Each group keeps the latest anchor among its sessions; an anchorless session counts as
        // the distant past.
        if (anchor > charge.latestAnchor) charge.latestAnchor = anchor;
    }
    std::stable_sort(charges.begin(), charges.end(), [](const auto& first, const auto& second) {
        // Highest cost first; equal costs put the group with the latest anchor first, and the
        // stable sort keeps first-seen order beyond that.
        if (first.cost != second.cost) return first.cost > second.cost;
        return first.latestAnchor > second.latestAnchor;
    });
    std::vector<CalendarHeatmapData::CostEntry> feed;
    // The feed holds at most four entries.
    for (std::size_t index = 0; index < charges.size() && index < 4; ++index) {
        const auto& charge = charges[index];
        feed.emplace_back(charge.modelID, charge.modelDisplayName, charge.providerID, charge.cost);
    }
    return feed;
}

std::int64_t CalendarHeatmapDataBuilder::costFeedOverflow(const SessionList& period, std::int64_t feedCount) {
    // Counts distinct groups in the period only, so an empty period gives 0 even when the feed
    // fell back to the month. For example, 7 groups today and a 4-entry feed give 3.
    std::unordered_set<std::string> keys;
    for (const auto* session : period) {
        const std::string& model =
            session->topModels.empty() ? session->provider.displayName : session->topModels.front().id;
        keys.insert(session->provider.id + "::" + model);
    }
    const auto distinct = static_cast<std::int64_t>(keys.size());
    return distinct > feedCount ? distinct - feedCount : 0;
}

// ---- The build ------------------------------------------------------------------------

CalendarHeatmapData CalendarHeatmapDataBuilder::build() const {
    // The override replaces the clock for every date-dependent figure below.
    const platform::Date now = nowOverride.value_or(platform::Clock::now());
    const auto nowParts = calendar.components(now);
    std::optional<platform::Date> currentMonthStart;
    if (nowParts.year && nowParts.month) {
        currentMonthStart = calendar.date({.year = nowParts.year, .month = nowParts.month, .day = 1});
    }
    // If the month of now cannot be formed, the build returns the shared sample month.
    if (!currentMonthStart) return CalendarHeatmapData::placeholder();

    const std::int64_t offset = monthOffsetOverride.value_or(0);
    const platform::Date monthStart =
        calendar.adding(platform::CalendarComponent::month, offset, *currentMonthStart).value_or(*currentMonthStart);
    const bool isCurrentMonth = offset == 0;
    const int knownDays = calendar.daysInMonth(monthStart);
    // Thirty days stand in when the calendar cannot give the month's length.
    const int daysInMonth = knownDays > 0 ? knownDays : 30;

    const std::vector<QuotaSessionDescriptor> descriptors =
        catalogStore ? catalogStore->loadAllDescriptors(resolvedSourceID()) : std::vector<QuotaSessionDescriptor>{};
    const platform::Date nextMonthStart =
        calendar.adding(platform::CalendarComponent::month, 1, monthStart).value_or(now);

    SessionList monthSessions;
    for (const auto& descriptor : descriptors) {
        // Membership goes by start time within [monthStart, nextMonthStart), while day buckets use
        // the anchor, which prefers the end time. A session that starts late on the last day and
        // ends after midnight is therefore bucketed on a day outside this grid.
        if (descriptor.startedAt && *descriptor.startedAt >= monthStart && *descriptor.startedAt < nextMonthStart) {
            monthSessions.push_back(&descriptor);
        }
    }

    // Daily tables, each session counted on the day of its anchor.
    platform::DayCalendar days(calendar);
    std::unordered_map<double, std::int64_t> messagesByDay;
    std::unordered_map<double, std::int64_t> sessionsByDay;
    DayTable spendByDay;
    std::int64_t monthMessages = 0;
    for (const auto* session : monthSessions) {
        const auto anchor = heatmapSessionAnchor(*session);
        const auto dayStart = anchor ? days.startOfDay(*anchor) : std::nullopt;
        // Sessions without an anchor, or whose day cannot be formed, are skipped by every day
        // table.
        if (!dayStart) continue;
        const double key = heatmapDayKey(*dayStart);
        messagesByDay[key] = heatmapSaturatingAdd(messagesByDay[key], session->messageCount);
        sessionsByDay[key] = heatmapSaturatingAdd(sessionsByDay[key], 1);
        spendByDay[key] += QuotaModelCostEstimator::resolvedCostUSDWithFamilyFallback(*session);
        monthMessages = heatmapSaturatingAdd(monthMessages, session->messageCount);
    }
    DayTable activityByDay;
    // Activity counts messages per day when the month has any messages, and sessions per day
    // otherwise, so sources without message counts still shade their days.
    for (const auto& [key, count] : monthMessages >= 1 ? messagesByDay : sessionsByDay) {
        activityByDay[key] = static_cast<double>(count);
    }

    CalendarHeatmapData data;
    data.monthAnchor = monthStart;
    data.isCurrentMonth = isCurrentMonth;
    data.todayDayOfMonth = isCurrentMonth ? nowParts.day : std::nullopt;
    data.heatLevels = heatLevels(monthStart, daysInMonth, activityByDay);

    const platform::Date todayStart = calendar.startOfDay(now);
    SessionList period;
    if (isCurrentMonth) {
        for (const auto* session : monthSessions) {
            const auto anchor = heatmapSessionAnchor(*session);
            // In the current month the period is today's sessions, judged by their anchor's day;
            // other months use all of the month's sessions.
            if (anchor && calendar.isSameDay(*anchor, todayStart)) period.push_back(session);
        }
    } else {
        period = monthSessions;
    }
    const platform::Date referenceDay = isCurrentMonth ? todayStart : monthStart;

    std::int64_t tokens = 0;
    for (const auto* session : period) {
        data.todaySpend += QuotaModelCostEstimator::resolvedCostUSDWithFamilyFallback(*session);
        tokens = heatmapSaturatingAdd(tokens, heatmapTokenTotal(session->tokenUsage));
    }
    data.todayTokens = tokens;
    data.todaySessions = static_cast<std::int64_t>(period.size());
    data.cacheHitRate = cacheHitRate(period);

    platform::Date sparklineAnchor = todayStart;
    if (isCurrentMonth) {
        // The start of yesterday, taken as that day's own start where daylight saving
        // moves midnight.
        const auto yesterday = calendar.adding(platform::CalendarComponent::day, -1, referenceDay);
        // If yesterday cannot be formed, the key falls back to today's start.
        const double key = heatmapDayKey(yesterday ? calendar.startOfDay(*yesterday) : referenceDay);
        if (const auto found = spendByDay.find(key); found != spendByDay.end() && found->second > 0.001) {
            // Change against yesterday: 12 spent today against 8 yesterday gives 0.5. If
            // yesterday's spend is 0.001 or less, or there is none, deltaVsPrev stays empty.
            data.deltaVsPrev = (data.todaySpend - found->second) / found->second;
        }
    } else {
        const platform::Date previousStart =
            calendar.adding(platform::CalendarComponent::month, -1, monthStart).value_or(monthStart);
        double previousSpend = 0;
        // Reads all descriptors, because monthSessions holds only the shown month; the previous
        // month is compared by start time, just as membership is.
        for (const auto& descriptor : descriptors) {
            if (descriptor.startedAt && *descriptor.startedAt >= previousStart && *descriptor.startedAt < monthStart) {
                previousSpend += QuotaModelCostEstimator::resolvedCostUSDWithFamilyFallback(descriptor);
            }
        }
        if (previousSpend > 0.001) data.deltaVsPrev = (data.todaySpend - previousSpend) / previousSpend;
        const platform::Date monthEnd =
            calendar.adding(platform::CalendarComponent::month, 1, monthStart).value_or(monthStart);
        // One second before the next month's start falls on the month's last day, and that day's
        // start anchors the sparkline.
        sparklineAnchor = calendar.startOfDay(platform::Date(monthEnd.timeIntervalSinceReferenceDate() - 1.0));
    }
    // Seven values, oldest first, ending on the anchor day; days with no spend, or that cannot be
    // formed, read 0.
    for (int step = -6; step <= 0; ++step) {
        const auto day = calendar.adding(platform::CalendarComponent::day, step, sparklineAnchor);
        data.sparkline7d.push_back(day ? heatmapTableValue(spendByDay, heatmapDayKey(calendar.startOfDay(*day))) : 0.0);
    }

    for (const auto& provider : orderedProviders(snapshot.providers, preferences)) {
        data.providerRows.push_back({provider.id, provider.displayName, providerUsage(provider)});
    }
    const auto rowCount = static_cast<std::int64_t>(data.providerRows.size());
    // Eight rows per page, rounded up: 9 rows give 2 pages, and no rows still give 1.
    data.providersPageCount = std::max<std::int64_t>(1, (rowCount + 7) / 8);

    for (const auto& [key, spend] : spendByDay) data.monthTotalSpend += spend;
    // Shares are by cost, or by tokens when the month has no positive spend.
    data.modelMix = modelMix(period, data.monthTotalSpend <= 0);
    // Peaks are ranked by spend when there is any; otherwise by activity, with their spends
    // reading 0.
    data.peakDays = data.monthTotalSpend > 0 ? peakDays(spendByDay, spendByDay) : peakDays(activityByDay, spendByDay);
    data.costFeed = costFeed(period, monthSessions);
    // Overflow is measured against the number of entries actually placed in the feed.
    data.costFeedOverflow = costFeedOverflow(period, static_cast<std::int64_t>(data.costFeed.size()));
    data.hostLabel = hostLabel();
    return data;
}

} // namespace brinkvault
