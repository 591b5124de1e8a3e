/*
 * Keeps a timeline's snapshots in ascending generation order through its constructor; decode skips
 * that sort through the Unsorted path, so a decoded timeline holds its encoded order until it is
 * rebuilt, as QuotaHistoryStore::saveTimeline does.
 */
#include "persistence/QuotaHistoryTimeline.h"

#include <algorithm>
#include <utility>

namespace brinkvault {

QuotaHistoryTimeline::QuotaHistoryTimeline(std::int64_t version, std::vector<QuotaSnapshot> snapshots)
    : version(version), snapshots(std::move(snapshots)) {
    // stable_sort keeps snapshots of equal instants in the order they were given.
    std::stable_sort(this->snapshots.begin(), this->snapshots.end(),
                     [](const QuotaSnapshot& lhs, const QuotaSnapshot& rhs) { return lhs.generatedAt < rhs.generatedAt; });
}

const QuotaHistoryTimeline& QuotaHistoryTimeline::empty() {
    // A function-local static, created once on first use and shared by every caller.
    static const QuotaHistoryTimeline emptyTimeline(1, {});
    return emptyTimeline;
}

void QuotaHistoryTimeline::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("snapshots", snapshots);
}

QuotaHistoryTimeline QuotaHistoryTimeline::decode(const platform::JSONDecodingContainer& container) {
    QuotaHistoryTimeline timeline{Unsorted{}};
    timeline.version = container.decode<std::int64_t>("version");
    timeline.snapshots = container.decode<std::vector<QuotaSnapshot>>("snapshots");
    return timeline;
}

} // namespace brinkvault
