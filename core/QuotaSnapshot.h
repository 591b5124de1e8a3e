#pragma once
// The record every part of the system passes around: what was measured about the
// user's providers at one moment. A plain value; its JSON form is shared by every store
// and payload, and each coder chooses the date form.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaSnapshotSource.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSnapshot {
    std::int64_t version = 1;
    platform::Date generatedAt;
    std::optional<QuotaSnapshotSource> source;
    std::vector<ProviderQuota> providers;

    // Stores the values and sorts `providers` by display name (stable, current locale's
    // collation). Assigning `providers` later stores the list as given.
    QuotaSnapshot(std::int64_t version, platform::Date generatedAt, std::optional<QuotaSnapshotSource> source,
                  std::vector<ProviderQuota> providers);

    // Version 1, no source, no providers, generated at the moment of the first call in
    // this process; built once (thread-safe) and never changed.
    static const QuotaSnapshot& empty();

    // The earliest resetsAt of all windows of all providers, past instants included.
    std::optional<platform::Date> nextResetAt() const;

    void encode(platform::JSONEncodingContainer& container) const;
    // Keeps the stored provider order; decoding never re-sorts.
    static QuotaSnapshot decode(const platform::JSONDecodingContainer& container);

private:
    struct Unsorted {};
    QuotaSnapshot(Unsorted) {}
};

// Stable sort by displayName alone under the current locale's collation.
void sortProvidersByDisplayName(std::vector<ProviderQuota>& providers);

} // namespace brinkvault
