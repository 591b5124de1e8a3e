#pragma once
// The position of a consumer scope among same-account notify events, in
// "quota-notify-cloud-event-cursor-<scope>.json" in the app-group container.
// A plain value; every call works on the file directly. Concurrent saves each replace
// the file whole and the last one wins.

#include <cstdint>
#include <optional>
#include <string>

#include "core/QuotaScopedJSONFileStore.h"
#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyCloudEventCursor.h"

namespace brinkvault {

// load() answers the stored cursor, any version, or the empty one; fileURL() and
// configuration() / scope() come with the scoped file.
class QuotaNotifyCloudEventCursorStore : public QuotaScopedJSONFileStore<QuotaNotifyCloudEventCursor> {
public:
    static constexpr const char* fileNamePrefix = "quota-notify-cloud-event-cursor-";
    // The file is read up to this size; a larger one reads as the empty cursor.
    static constexpr std::uint64_t maximumFileBytes = 64 * 1024;

    // Touches no file. Scopes that differ only in case or surrounding white space share a file.
    QuotaNotifyCloudEventCursorStore(QuotaSyncConfiguration configuration, std::string scope);

    // Writes version 1 with the sort key (none allowed) and updatedAt = now. Throws
    // QuotaSnapshotStoreError (missingAppGroupContainer), QuotaScopedFileNameError,
    // encoder and file errors; a failure leaves the previous file as it was.
    void save(const std::optional<std::string>& latestSortKey) const;
};

} // namespace brinkvault
