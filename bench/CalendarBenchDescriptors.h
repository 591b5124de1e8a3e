#pragma once
// The session catalogs the calendar benchmarks read, of source "mac-1", three models per
// session, from four providers: calendarDescriptors spreads `count` sessions over the 120
// days before `now`; calendarCatalogOverTwoYears spreads them evenly over the two years
// before `now`, oldest first, as an importer writes them while they happen.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "sessions/QuotaSessionDescriptor.h"

namespace brinkvault::bench {

// Session `index` of source "mac-1": provider, counts, tokens and three models follow
// from the index.
inline QuotaSessionDescriptor calendarSession(std::int64_t index, std::string id, double start, double length) {
    static const char* providers[] = {"claude", "codex", "cursor", "gemini"};
    static const char* models[] = {"claude-sonnet-4-6", "gpt-5-codex", "cursor-tab", "gemini-2-5-pro"};
    QuotaSessionDescriptor session;
    session.id = std::move(id);
    session.sourceID = "mac-1";
    session.sourceName = "Studio";
    const auto provider = std::size_t(index % 4);
    session.provider = {providers[provider], providers[provider]};
    session.startedAt = platform::Date(start);
    session.endedAt = platform::Date(start + length);
    session.messageCount = 5 + index % 40;
    session.tokenUsage = {1'000 + index % 500, 400, 8'000, 200, double(index % 7) * 0.05};
    for (std::size_t model = 0; model < 3; ++model) {
        QuotaSessionModelUsageSummary summary;
        summary.id = models[(provider + model) % 4];
        summary.displayName = summary.id;
        summary.tokenUsage = {300, 100, 2'000, 50, 0.01};
        session.topModels.push_back(summary);
    }
    return session;
}

inline std::vector<QuotaSessionDescriptor> calendarDescriptors(std::int64_t count, platform::Date now) {
    std::vector<QuotaSessionDescriptor> all;
    all.reserve(std::size_t(count));
    for (std::int64_t index = 0; index < count; ++index) {
        const double start =
            now.timeIntervalSinceReferenceDate() - double(index % 120) * 86'400.0 - double(index % 37) * 600.0;
        all.push_back(calendarSession(index, "session-" + std::to_string(index), start, 1'800));
    }
    return all;
}

// A session identifier shaped like the assistants' own (a UUID), fixed by `index`: spread
// over the whole key space, as real identifiers are.
inline std::string calendarSessionUUID(std::int64_t index) {
    std::uint64_t state = std::uint64_t(index) * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    const auto next = [&state] {
        state ^= state >> 30;
        state *= 0xBF58476D1CE4E5B9ull;
        state ^= state >> 27;
        state *= 0x94D049BB133111EBull;
        state ^= state >> 31;
        return state;
    };
    static const char digits[] = "0123456789abcdef";
    std::string text;
    std::uint64_t bits = next();
    for (int position = 0; position < 32; ++position) {
        if (position == 16) bits = next();
        if (position == 8 || position == 12 || position == 16 || position == 20) text += '-';
        text += digits[bits & 15];
        bits >>= 4;
    }
    return text;
}

// `count` sessions over the two years before `now`, oldest first. With `recentCount`, that
// many of them lie evenly in [recentSince, now) and the others evenly before it, so the
// recent months hold the same sessions whatever the size of the catalog.
inline std::vector<QuotaSessionDescriptor> calendarCatalogOverTwoYears(
    std::int64_t count, platform::Date now, std::int64_t recentCount = 0,
    platform::Date recentSince = platform::Date::distantFuture()) {
    constexpr double twoYears = 730 * 86'400.0;
    const double first = now.timeIntervalSinceReferenceDate() - twoYears;
    const double split = std::min(recentSince.timeIntervalSinceReferenceDate(), now.timeIntervalSinceReferenceDate());
    const std::int64_t older = recentCount > 0 ? std::max<std::int64_t>(0, count - recentCount) : count;
    // Where session `index` starts: evenly over its stretch.
    const auto startOf = [&](std::int64_t index) {
        if (index < older) return first + (split - first) * double(index) / double(std::max<std::int64_t>(older, 1));
        return split + (now.timeIntervalSinceReferenceDate() - split) * double(index - older) /
                           double(std::max<std::int64_t>(count - older, 1));
    };
    std::vector<QuotaSessionDescriptor> all;
    all.reserve(std::size_t(count));
    for (std::int64_t index = 0; index < count; ++index) {
        // Evenly spaced, oldest first, with a few minutes of jitter and 5 to 90 minutes long.
        QuotaSessionDescriptor session = calendarSession(index, calendarSessionUUID(index),
                                                         startOf(index) + double(index % 13) * 37.0,
                                                         300.0 + double(index % 18) * 300.0);
        session.projectPath = "/Users/me/code/project-" + std::to_string(index % 23);
        session.title = "Session " + std::to_string(index) + " of the two-year catalog";
        all.push_back(std::move(session));
    }
    return all;
}

} // namespace brinkvault::bench
