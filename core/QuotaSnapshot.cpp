/*
 * The public constructor sorts providers, while decode builds through the private Unsorted
 * constructor so that a stored order survives a round trip. encode and decode map the four fields
 * to keys of the same names. nextResetAt scans every window of every provider.
 */
#include "core/QuotaSnapshot.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "platform/Text.h"

namespace brinkvault {

QuotaSnapshot::QuotaSnapshot(std::int64_t version, platform::Date generatedAt,
                             std::optional<QuotaSnapshotSource> source, std::vector<ProviderQuota> providers)
    : version(version), generatedAt(generatedAt), source(std::move(source)), providers(std::move(providers)) {
    // this-> is needed because the parameter of the same name shadows the member and has already
    // been moved from.
    sortProvidersByDisplayName(this->providers);
}

const QuotaSnapshot& QuotaSnapshot::empty() {
    // As a function-local static, Clock::now() runs only at the first call; every later call gets
    // that same object and date.
    static const QuotaSnapshot emptySnapshot(1, platform::Clock::now(), std::nullopt, {});
    return emptySnapshot;
}

std::optional<platform::Date> QuotaSnapshot::nextResetAt() const {
    std::optional<platform::Date> earliest;
    for (const ProviderQuota& provider : providers) {
        for (const QuotaWindow& window : provider.windows) {
            // Windows without resetsAt are skipped, so a snapshot with none of them answers none.
            // The strict comparison keeps the first of equal instants.
            if (window.resetsAt && (!earliest || *window.resetsAt < *earliest)) earliest = window.resetsAt;
        }
    }
    return earliest;
}

void QuotaSnapshot::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("generatedAt", generatedAt);
    // The optional source goes through encodeIfPresent here and decodeIfPresent below, so an
    // absent source stays absent after a round trip.
    container.encodeIfPresent("source", source);
    container.encode("providers", providers);
}

QuotaSnapshot QuotaSnapshot::decode(const platform::JSONDecodingContainer& container) {
    // Starts from the member defaults, and every field is then overwritten from the container.
    QuotaSnapshot snapshot{Unsorted{}};
    snapshot.version = container.decode<std::int64_t>("version");
    snapshot.generatedAt = container.decode<platform::Date>("generatedAt");
    snapshot.source = container.decodeIfPresent<QuotaSnapshotSource>("source");
    snapshot.providers = container.decode<std::vector<ProviderQuota>>("providers");
    return snapshot;
}

void sortProvidersByDisplayName(std::vector<ProviderQuota>& providers) {
    std::stable_sort(providers.begin(), providers.end(), [](const ProviderQuota& lhs, const ProviderQuota& rhs) {
        // The comparison uses only displayName, and the stable sort keeps providers with equal
        // names in their incoming order.
        return platform::localizedCompare(lhs.displayName, rhs.displayName) < 0;
    });
}

} // namespace brinkvault
