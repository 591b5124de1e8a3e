#pragma once
// The portable document of a source's sessions: descriptors, latest ended first, and
// activity buckets, latest first. When it stores no buckets they are rebuilt by day
// from its descriptors. A value without equality; copies may cross threads freely.

#include <cstdint>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionAggregateSnapshot.h"
#include "sessions/QuotaSessionDescriptor.h"

namespace brinkvault {

struct QuotaSessionCatalog {
    std::int64_t version = 1;
    std::vector<QuotaSessionDescriptor> descriptors;
    std::vector<QuotaSessionAggregateSnapshot> aggregates;
    platform::Date updatedAt;

    QuotaSessionCatalog() = default;
    // Orders descriptors by endedAt, latest first, those without an end last; and
    // aggregates by bucketStart, latest first. Both sorts are stable.
    QuotaSessionCatalog(std::int64_t version, std::vector<QuotaSessionDescriptor> descriptors,
                        std::vector<QuotaSessionAggregateSnapshot> aggregates, platform::Date updatedAt);

    // Version 1 and nothing else; its updatedAt is the moment of the first use in this
    // process and never changes. Safe to ask for from several threads at once.
    static const QuotaSessionCatalog& empty();

    // The stored buckets when there are any, even stale ones; else the descriptors'
    // daily buckets (rebuilt on every call, never stored back).
    std::vector<QuotaSessionAggregateSnapshot> resolvedAggregates() const;

    // Daily buckets per source and provider in the current calendar and time zone (read
    // once per call). A descriptor's day is that of endedAt, else startedAt, else
    // transcriptUpdatedAt; one with none of the three counts nowhere. The first
    // descriptor of a bucket fixes its source name and provider name; a model's first
    // summary keeps its display name and message count. Counts saturate. Latest first.
    static std::vector<QuotaSessionAggregateSnapshot> dailyAggregates(
        const std::vector<QuotaSessionDescriptor>& descriptors);

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionCatalog decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
