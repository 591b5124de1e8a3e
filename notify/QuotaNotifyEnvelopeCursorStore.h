#pragma once
// The newest envelope a consumer scope has seen, in
// "quota-notify-envelope-cursor-<scope>.json" in the app-group container.
// A plain value that keeps nothing in memory; concurrent saves each replace the file
// whole and the last one wins.

#include <cstdint>
#include <optional>
#include <string>

#include "core/QuotaScopedJSONFileStore.h"
#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyEnvelopeCursor.h"

namespace brinkvault {

// load() answers the stored cursor or the empty one; fileURL() and configuration() /
// scope() come with the scoped file.
class QuotaNotifyEnvelopeCursorStore : public QuotaScopedJSONFileStore<QuotaNotifyEnvelopeCursor> {
public:
    static constexpr const char* fileNamePrefix = "quota-notify-envelope-cursor-";
    // The file is read up to this size; a larger one reads as the empty cursor.
    static constexpr std::uint64_t maximumFileBytes = 64 * 1024;

    // Touches no file.
    QuotaNotifyEnvelopeCursorStore(QuotaSyncConfiguration configuration, std::string scope);

    // Writes a cursor at the envelope (updatedAt = now), or the empty cursor without one.
    // Overwrites whatever is stored, an older envelope too. Throws QuotaSnapshotStoreError
    // (missingAppGroupContainer), QuotaScopedFileNameError, encoder and file errors; a
    // failure leaves the previous file as it was.
    void save(const std::optional<QuotaNotifyEnvelope>& envelope) const;
};

} // namespace brinkvault
