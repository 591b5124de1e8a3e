/*
 * Saves a consumer scope's cursor through the scoped JSON file base, which is given the file
 * prefix and size limit here.
 */
#include "notify/QuotaNotifyEnvelopeCursorStore.h"

#include <utility>

#include "platform/Clock.h"

namespace brinkvault {

QuotaNotifyEnvelopeCursorStore::QuotaNotifyEnvelopeCursorStore(QuotaSyncConfiguration configuration,
                                                               std::string scope)
    : QuotaScopedJSONFileStore(std::move(configuration), std::move(scope), fileNamePrefix, maximumFileBytes) {}

void QuotaNotifyEnvelopeCursorStore::save(const std::optional<QuotaNotifyEnvelope>& envelope) const {
    // A cursor at the envelope, or the process's empty cursor.
    write(envelope ? QuotaNotifyEnvelopeCursor{1, envelope->id, envelope->createdAt, platform::Clock::now()}
                   : QuotaNotifyEnvelopeCursor::empty());
}

} // namespace brinkvault
