#pragma once
// The newest envelope a consumer scope has seen, in
// "quota-notify-envelope-cursor-<scope>.json" in the app-group container.
// A plain value that keeps nothing in memory; concurrent saves each replace the file
// whole and the last one wins.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyEnvelopeCursor.h"
#include "platform/JSON.h"

namespace brinkvault {

class QuotaNotifyEnvelopeCursorStore {
public:
    static constexpr const char* fileNamePrefix = "quota-notify-envelope-cursor-";
    // The file is read up to this size; a larger one reads as the empty cursor.
    static constexpr std::uint64_t maximumFileBytes = 64 * 1024;

    // Touches no file.
    QuotaNotifyEnvelopeCursorStore(QuotaSyncConfiguration configuration, std::string scope);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::string& scope() const { return scope_; }

    // The stored cursor; the empty one when there is no container, no file, it cannot be
    // read or does not decode, or the scope is refused.
    QuotaNotifyEnvelopeCursor load() const;

    // Writes a cursor at the envelope (updatedAt = now), or the empty cursor without one.
    // Overwrites whatever is stored, an older envelope too. Throws QuotaSnapshotStoreError
    // (missingAppGroupContainer), QuotaScopedFileNameError, encoder and file errors; a
    // failure leaves the previous file as it was.
    void save(const std::optional<QuotaNotifyEnvelope>& envelope) const;

    std::filesystem::path fileURL() const;

private:
    QuotaSyncConfiguration configuration_;
    std::string scope_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
