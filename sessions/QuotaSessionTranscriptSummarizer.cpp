// The transcript summary of the session store: counts, totals, models, tools and one
// breakdown per calendar day, with closing usage reports spread over the days they cover.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/SaturatingArithmetic.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "sessions/QuotaSessionStore.h"

namespace brinkvault {
namespace session_transcript_summarizer {
namespace {

using platform::Date;

// What the last weight takes: the total minus the earlier shares, never below 0.
std::int64_t remainderShare(std::int64_t total, std::int64_t given) {
    // The subtraction overflows only when given has the sign opposite to total. If given is
    // negative the true result lies above the maximum, so it saturates there; otherwise it lies
    // below the minimum and clamps to 0. For example, total 10 with given 7 gives 3, and given 12
    // gives 0.
    std::int64_t rest = 0;
    if (__builtin_sub_overflow(total, given, &rest)) return given < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return std::max<std::int64_t>(rest, 0);
}

// floor() of a double as an Int: NaN gives 0, values beyond the range saturate.
std::int64_t flooredInt(double value) {
    // Both bounds are ±2^63 as doubles, so a floored value of exactly 2^63 saturates instead of
    // reaching a cast that would be undefined. Infinities saturate the same way.
    if (std::isnan(value)) return 0;
    const double floored = std::floor(value);
    if (floored >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (floored <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(floored);
}

// A date with no day (not finite) falls on the fallback day.
Date dayOf(const platform::DayCalendar& calendar, Date date, Date fallbackDay) {
    // When startOfDay has no value, the fallback day is used.
    return calendar.startOfDay(date).value_or(fallbackDay);
}

bool carriesUsage(const QuotaSessionTokenUsage& usage) {
    // Positive tokens or a positive cost both count. A NaN cost fails the > 0 test, so it alone
    // does not count as usage.
    return usage.totalTokens() > 0 || usage.exactCostUSD > 0;
}

bool isCounted(const QuotaSessionMessage& message) {
    // Only usage-only messages that carry a token usage are excluded; a blank message with no
    // usage still counts.
    return !(message.tokenUsage && QuotaSessionStore::isUsageOnlyMessage(message));
}

} // namespace
} // namespace session_transcript_summarizer

using namespace session_transcript_summarizer;

bool QuotaSessionStore::isUsageOnlyMessage(const QuotaSessionMessage& message) {
    // Judged by text and tool calls alone; token usage plays no part here.
    return message.toolCalls.empty() && platform::isBlank(message.text);
}

QuotaSessionTranscriptSummary QuotaSessionStore::summarizeTranscript(const QuotaSessionTranscriptBundle& bundle) {
    // The zone and calendar are read once here, so one summary never mixes two zones.
    const platform::DayCalendar calendar(platform::Calendar::current());
    const auto& messages = bundle.messages;

    QuotaSessionTranscriptSummary summary;
    // Pointers to every message, in array order, feed the model and tool summaries, which take
    // pointer lists.
    std::vector<const QuotaSessionMessage*> all;
    all.reserve(messages.size());
    for (const auto& message : messages) {
        all.push_back(&message);
        if (message.timestamp) {
            // Undated messages leave startedAt and endedAt untouched, so both stay empty when no
            // message has a timestamp.
            if (!summary.startedAt || *message.timestamp < *summary.startedAt) summary.startedAt = message.timestamp;
            if (!summary.endedAt || *message.timestamp > *summary.endedAt) summary.endedAt = message.timestamp;
        }
        if (message.role == QuotaSessionRole::user) ++summary.promptCount;
        // The session total includes usage-only messages. The per-day breakdowns spread those same
        // amounts across days instead.
        if (message.tokenUsage) summary.tokenUsage += *message.tokenUsage;
    }
    summary.messageCount = static_cast<std::int64_t>(messages.size());
    // Searches backwards in array order, not by timestamp, for the last message that names a
    // model.
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (message->model) {
            summary.lastModelID = message->model->id;
            break;
        }
    }
    summary.topModels = modelUsageSummaries(all);
    summary.toolUsage = toolUsageSummaries(all);
    summary.dayBreakdowns = dayBreakdowns(messages, summary.startedAt, summary.endedAt, calendar);
    return summary;
}

std::vector<QuotaSessionModelUsageSummary> QuotaSessionStore::modelUsageSummaries(
    const std::vector<const QuotaSessionMessage*>& messages) {
    // Entries are grouped by model id in first-seen order. The stable sort then puts the most
    // total tokens first, and ties keep first-seen order. displayName comes from the first message
    // with that id.
    std::vector<QuotaSessionModelUsageSummary> entries;
    std::unordered_map<std::string, std::size_t> indexByID;
    for (const QuotaSessionMessage* message : messages) {
        if (!message->model) continue;
        // The map stores an index instead of a reference, because push_back can reallocate
        // entries.
        auto [position, inserted] = indexByID.try_emplace(message->model->id, entries.size());
        if (inserted) {
            QuotaSessionModelUsageSummary entry;
            entry.id = message->model->id;
            entry.displayName = message->model->displayName;
            entries.push_back(std::move(entry));
        }
        auto& entry = entries[position->second];
        // Set to 1, not incremented: every message here belongs to one transcript.
        entry.sessionCount = 1;
        entry.messageCount = saturatingAdd(entry.messageCount, 1);
        if (message->tokenUsage) entry.tokenUsage += *message->tokenUsage;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& lhs, const auto& rhs) {
        return lhs.tokenUsage.totalTokens() > rhs.tokenUsage.totalTokens();
    });
    return entries;
}

std::vector<QuotaSessionToolUsageSummary> QuotaSessionStore::toolUsageSummaries(
    const std::vector<const QuotaSessionMessage*>& messages) {
    std::vector<QuotaSessionToolUsageSummary> entries;
    std::unordered_map<std::string, std::size_t> indexByName;
    for (const QuotaSessionMessage* message : messages) {
        for (const auto& call : message->toolCalls) {
            // Keyed by the exact name, while the id is lowercased. "Read" and "read" stay two
            // entries, both with id "read".
            auto [position, inserted] = indexByName.try_emplace(call.name, entries.size());
            if (inserted) {
                QuotaSessionToolUsageSummary entry;
                entry.id = platform::lowercased(call.name);
                entry.displayName = call.name;
                entries.push_back(std::move(entry));
            }
            auto& entry = entries[position->second];
            entry.callCount = saturatingAdd(entry.callCount, 1);
            if (call.isError.value_or(false)) entry.errorCount = saturatingAdd(entry.errorCount, 1);
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.callCount > rhs.callCount; });
    return entries;
}

std::vector<QuotaSessionDayBreakdown> QuotaSessionStore::dayBreakdowns(const std::vector<QuotaSessionMessage>& messages,
                                                                       std::optional<Date> startedAt,
                                                                       std::optional<Date> endedAt,
                                                                       const platform::DayCalendar& calendar) {
    // No messages give no breakdowns, even when dates are passed.
    if (messages.empty()) return {};
    const Date now = platform::Clock::now();
    // The fallback is the day of endedAt, else of startedAt, else of the current clock. Undated
    // messages and days that cannot be computed land on it.
    const Date fallbackDay = dayOf(calendar, endedAt.value_or(startedAt.value_or(now)), now);

    // Ordered by day, so the breakdowns come out earliest first.
    std::map<Date, std::vector<const QuotaSessionMessage*>> groups;
    for (const auto& message : messages) {
        if (message.timestamp) groups[dayOf(calendar, *message.timestamp, fallbackDay)].push_back(&message);
    }
    // Undated messages are added after every dated one, so within the fallback day the dated
    // messages come first.
    for (const auto& message : messages) {
        if (!message.timestamp) groups[fallbackDay].push_back(&message);
    }
    // Token totals come from a separate table, because usage reports move tokens to days other
    // than the one holding the report.
    const TokenUsageByDay table = tokenUsageByDay(messages, startedAt, endedAt, fallbackDay, calendar);
    std::vector<QuotaSessionDayBreakdown> breakdowns;
    breakdowns.reserve(groups.size());
    for (const auto& [day, dayMessages] : groups) breakdowns.push_back(dayBreakdown(day, dayMessages, table));
    return breakdowns;
}

// Undated messages sort last. A message with usage that is not usage-only is booked on its own
// day. A usage-only message with usage closes a window, made of the messages since the previous
// such report, and spreads its usage over that window's days.
QuotaSessionStore::TokenUsageByDay QuotaSessionStore::tokenUsageByDay(const std::vector<QuotaSessionMessage>& messages,
                                                                      std::optional<Date> startedAt,
                                                                      std::optional<Date> endedAt, Date fallbackDay,
                                                                      const platform::DayCalendar& calendar) {
    std::vector<const QuotaSessionMessage*> chronological;
    chronological.reserve(messages.size());
    for (const auto& message : messages) chronological.push_back(&message);
    std::stable_sort(chronological.begin(), chronological.end(), [](const auto* lhs, const auto* rhs) {
        // Two undated messages compare false both ways, so the stable sort keeps their array
        // order.
        if (!lhs->timestamp) return false;
        if (!rhs->timestamp) return true;
        return *lhs->timestamp < *rhs->timestamp;
    });

    TokenUsageByDay table;
    std::size_t windowStart = 0; // the position after the last usage-only message with usage
    for (std::size_t position = 0; position < chronological.size(); ++position) {
        const QuotaSessionMessage& message = *chronological[position];
        // Messages with no usage or zero usage neither book tokens nor close a window, so a
        // zero-usage report leaves windowStart where it was.
        if (!message.tokenUsage || !carriesUsage(*message.tokenUsage)) continue;
        if (isUsageOnlyMessage(message)) {
            std::vector<const QuotaSessionMessage*> window;
            for (std::size_t index = windowStart; index <= position; ++index) {
                const QuotaSessionMessage* candidate = chronological[index];
                // The window drops the report itself and any other usage-only message with usage,
                // but keeps messages without usage, so their days still receive a share.
                if (!(candidate->tokenUsage && isUsageOnlyMessage(*candidate))) window.push_back(candidate);
            }
            distributeTokenUsage(*message.tokenUsage,
                                 attributionDays(window, startedAt, endedAt, message, fallbackDay, calendar), table);
            windowStart = position + 1;
        } else {
            const Date day = message.timestamp ? dayOf(calendar, *message.timestamp, fallbackDay) : fallbackDay;
            table[day] += *message.tokenUsage;
        }
    }
    return table;
}

QuotaSessionDayBreakdown QuotaSessionStore::dayBreakdown(Date day,
                                                         const std::vector<const QuotaSessionMessage*>& messages,
                                                         const TokenUsageByDay& tokenUsageByDay) {
    // messageCount, promptCount and the tool summary leave out usage-only messages with usage.
    // Tokens come from the table, staying at their defaults when the day has no entry.
    std::vector<const QuotaSessionMessage*> counted;
    counted.reserve(messages.size());
    for (const QuotaSessionMessage* message : messages) {
        if (isCounted(*message)) counted.push_back(message);
    }
    QuotaSessionDayBreakdown breakdown;
    breakdown.bucketStart = day;
    breakdown.messageCount = static_cast<std::int64_t>(counted.size());
    breakdown.promptCount = std::count_if(counted.begin(), counted.end(), [](const QuotaSessionMessage* message) {
        return message->role == QuotaSessionRole::user;
    });
    if (auto entry = tokenUsageByDay.find(day); entry != tokenUsageByDay.end()) breakdown.tokenUsage = entry->second;
    // A closing usage report names its model: the day's models include it.
    breakdown.modelUsage = modelUsageSummaries(messages);
    breakdown.toolUsage = toolUsageSummaries(counted);
    return breakdown;
}

std::vector<Date> QuotaSessionStore::attributionDays(const std::vector<const QuotaSessionMessage*>& window,
                                                     std::optional<Date> startedAt, std::optional<Date> endedAt,
                                                     const QuotaSessionMessage& record, Date fallbackDay,
                                                     const platform::DayCalendar& calendar) {
    // Distinct, sorted days of the window's dated messages; undated ones add nothing.
    std::vector<Date> days;
    for (const QuotaSessionMessage* message : window) {
        if (message->timestamp) days.push_back(dayOf(calendar, *message->timestamp, fallbackDay));
    }
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());

    // With fewer than two distinct days and both session ends known, the report spreads over every
    // day from the session's first to its last, if that span is within the limit and longer than
    // one day. For example, a window wholly on Monday in a Monday-to-Wednesday session gives
    // Monday, Tuesday and Wednesday.
    if (days.size() < 2 && startedAt && endedAt) {
        const Date first = dayOf(calendar, *startedAt, fallbackDay);
        const Date last = dayOf(calendar, *endedAt, fallbackDay);
        // Whole days apart, roughly; the bound only needs to stop absurd spans.
        const double spanDays = (last.timeIntervalSinceReferenceDate() - first.timeIntervalSinceReferenceDate()) / 86400.0;
        if (spanDays <= static_cast<double>(attributionSpanLimitDays)) {
            auto range = daysBetween(first, last, calendar);
            if (range.size() > 1) return range;
        }
    }
    // With no dated window message, the report falls on its own day, or on the fallback day if it
    // has no timestamp.
    if (days.empty()) {
        return {record.timestamp ? dayOf(calendar, *record.timestamp, fallbackDay) : fallbackDay};
    }
    return days;
}

void QuotaSessionStore::distributeTokenUsage(const QuotaSessionTokenUsage& usage, std::vector<Date> days,
                                             TokenUsageByDay& table) {
    // Sorting groups repeated days, so each day ends up with one weight equal to the number of
    // times it is listed.
    if (days.empty()) return;
    std::sort(days.begin(), days.end());
    // A day listed twice carries twice the weight.
    std::vector<Date> distinctDays;
    std::vector<std::int64_t> weights;
    for (const Date day : days) {
        if (!distinctDays.empty() && distinctDays.back() == day) {
            ++weights.back();
        } else {
            distinctDays.push_back(day);
            weights.push_back(1);
        }
    }
    std::int64_t weightSum = 0;
    for (const std::int64_t weight : weights) weightSum = saturatingAdd(weightSum, weight);
    // A single day of weight 1 gets the whole cost, because the divisor is then 1.
    const double divisor = weightSum < 2 ? 1.0 : static_cast<double>(weightSum);

    // Each token kind is split separately, and the last day takes each remainder. For example, 10
    // input tokens over three days give 3, 3 and 4.
    const auto input = proportionalShares(usage.inputTokens, weights);
    const auto output = proportionalShares(usage.outputTokens, weights);
    const auto cacheRead = proportionalShares(usage.cacheReadTokens, weights);
    const auto cacheWrite = proportionalShares(usage.cacheWriteTokens, weights);
    for (std::size_t index = 0; index < distinctDays.size(); ++index) {
        const QuotaSessionTokenUsage share{input[index], output[index], cacheRead[index], cacheWrite[index],
                                           usage.exactCostUSD * (static_cast<double>(weights[index]) / divisor)};
        table[distinctDays[index]] += share;
    }
}

std::vector<Date> QuotaSessionStore::daysBetween(Date first, Date second, const platform::DayCalendar& calendar) {
    // Reversed bounds give only the second date.
    if (first > second) return {second};
    std::vector<Date> days;
    Date day = first;
    while (day <= second) {
        days.push_back(day);
        const auto next = calendar.addingDays(1, day);
        if (!next) break;
        // Each day keyed by its own start, so a day whose midnight a clock change skips
        // still meets its messages.
        const Date nextDay = calendar.startOfDay(*next).value_or(*next);
        // The walk stops when adding a day fails or does not move forward, so a calendar that
        // stalls cannot make it loop forever.
        if (nextDay <= day) break;
        day = nextDay;
    }
    return days;
}

std::vector<std::int64_t> QuotaSessionStore::proportionalShares(std::int64_t total,
                                                                const std::vector<std::int64_t>& weights) {
    // Every weight but the last gets the floor of total × weight / sum, and the last gets what is
    // left, never below 0. For example, total 10 with weights [1, 1, 1] gives 3, 3, then 10 − 6 =
    // 4.
    if (weights.empty()) return {};
    std::int64_t weightSum = 0;
    for (const std::int64_t weight : weights) weightSum = saturatingAdd(weightSum, weight);
    // A weight sum below 2 divides by 1, so a single weight of 1 gives its share the whole total.
    const double divisor = weightSum < 2 ? 1.0 : static_cast<double>(weightSum);
    std::vector<std::int64_t> shares;
    shares.reserve(weights.size());
    std::int64_t given = 0;
    for (std::size_t index = 0; index + 1 < weights.size(); ++index) {
        const std::int64_t share =
            flooredInt(static_cast<double>(total) * static_cast<double>(weights[index]) / divisor);
        shares.push_back(share);
        given = saturatingAdd(given, share);
    }
    shares.push_back(remainderShare(total, given));
    return shares;
}

} // namespace brinkvault
