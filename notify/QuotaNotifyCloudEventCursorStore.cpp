/*
 * Builds the cursor store on the scoped JSON file base with its own name prefix and size cap. save
 * writes a new version 1 cursor stamped with the current time.
 */
#include "notify/QuotaNotifyCloudEventCursorStore.h"

#include <utility>

#include "platform/Clock.h"

namespace brinkvault {

QuotaNotifyCloudEventCursorStore::QuotaNotifyCloudEventCursorStore(QuotaSyncConfiguration configuration,
                                                                   std::string scope)
    : QuotaScopedJSONFileStore(std::move(configuration), std::move(scope), fileNamePrefix, maximumFileBytes) {}

void QuotaNotifyCloudEventCursorStore::save(const std::optional<std::string>& latestSortKey) const {
    write(QuotaNotifyCloudEventCursor{1, latestSortKey, platform::Clock::now()});
}

} // namespace brinkvault
