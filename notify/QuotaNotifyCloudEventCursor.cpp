/*
 * Supplies the shared starting cursor and maps a cursor to and from JSON under version,
 * latestSortKey and updatedAt.
 */
#include "notify/QuotaNotifyCloudEventCursor.h"

#include "platform/Clock.h"

namespace brinkvault {

const QuotaNotifyCloudEventCursor& QuotaNotifyCloudEventCursor::empty() {
    // A function-local static is built once, thread-safely, on the first call, so its updatedAt
    // stays fixed at that moment.
    static const QuotaNotifyCloudEventCursor cursor{1, std::nullopt, platform::Clock::now()};
    return cursor;
}

void QuotaNotifyCloudEventCursor::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encodeIfPresent("latestSortKey", latestSortKey);
    container.encode("updatedAt", updatedAt);
}

QuotaNotifyCloudEventCursor QuotaNotifyCloudEventCursor::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotifyCloudEventCursor cursor;
    cursor.version = container.decode<std::int64_t>("version");
    cursor.latestSortKey = container.decodeIfPresent<std::string>("latestSortKey");
    cursor.updatedAt = container.decode<platform::Date>("updatedAt");
    return cursor;
}

} // namespace brinkvault
