#pragma once
// The session catalog the calendar benchmarks read: `count` sessions of source "mac-1"
// spread over the 120 days before `now`, three models each, from four providers.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "sessions/QuotaSessionDescriptor.h"

namespace brinkvault::bench {

inline std::vector<QuotaSessionDescriptor> calendarDescriptors(std::int64_t count, platform::Date now) {
    static const char* providers[] = {"claude", "codex", "cursor", "gemini"};
    static const char* models[] = {"claude-sonnet-4-6", "gpt-5-codex", "cursor-tab", "gemini-2-5-pro"};
    std::vector<QuotaSessionDescriptor> all;
    all.reserve(std::size_t(count));
    for (std::int64_t index = 0; index < count; ++index) {
        QuotaSessionDescriptor session;
        session.id = "session-" + std::to_string(index);
        session.sourceID = "mac-1";
        session.sourceName = "Studio";
        const auto provider = std::size_t(index % 4);
        session.provider = {providers[provider], providers[provider]};
        const double start =
            now.timeIntervalSinceReferenceDate() - double(index % 120) * 86'400.0 - double(index % 37) * 600.0;
        session.startedAt = platform::Date(start);
        session.endedAt = platform::Date(start + 1'800);
        session.messageCount = 5 + index % 40;
        session.tokenUsage = {1'000 + index % 500, 400, 8'000, 200, double(index % 7) * 0.05};
        for (std::size_t model = 0; model < 3; ++model) {
            QuotaSessionModelUsageSummary summary;
            summary.id = models[(provider + model) % 4];
            summary.displayName = summary.id;
            summary.tokenUsage = {300, 100, 2'000, 50, 0.01};
            session.topModels.push_back(summary);
        }
        all.push_back(std::move(session));
    }
    return all;
}

} // namespace brinkvault::bench
