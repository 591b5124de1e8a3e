#pragma once
// The snapshot history as one value: what the history store returns and what the
// analytics and the trend archive take. A plain value.

#include <cstdint>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaHistoryTimeline {
    std::int64_t version = 1;
    std::vector<QuotaSnapshot> snapshots;

    // Keeps `version` and sorts `snapshots` by generatedAt ascending; equal instants keep
    // their given order.
    QuotaHistoryTimeline(std::int64_t version, std::vector<QuotaSnapshot> snapshots);

    // Version 1, no snapshots; built once.
    static const QuotaHistoryTimeline& empty();

    void encode(platform::JSONEncodingContainer& container) const;
    // Keeps the stored order of the snapshots; decoding never re-sorts.
    static QuotaHistoryTimeline decode(const platform::JSONDecodingContainer& container);

private:
    struct Unsorted {};
    explicit QuotaHistoryTimeline(Unsorted) {}
};

} // namespace brinkvault
