#pragma once
// The checkpoints of incremental session import, all in one JSON file,
// "quota-session-import-checkpoints.json", straight in the app-group container (or the
// override folder), which is not created.
// A plain value without locks: each operation reads or replaces the whole file
// atomically, and concurrent writers are not serialised (the later write wins). Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionImportCheckpoint.h"

namespace brinkvault {

class QuotaSessionImportStateStore {
public:
    static constexpr std::string_view defaultFilename = "quota-session-import-checkpoints.json";
    // A larger file reads as missing.
    static constexpr std::uint64_t readLimitBytes = 64ULL << 20;

    // Touches no file.
    explicit QuotaSessionImportStateStore(QuotaSyncConfiguration configuration,
                                          std::optional<std::filesystem::path> containerURLOverride = std::nullopt);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    // Pretty-printed, sorted keys, ISO-8601 dates.
    const platform::JSONEncoder& encoder() const { return encoder_; }
    const platform::JSONDecoder& decoder() const { return decoder_; }

    // Throws QuotaSnapshotStoreError::missingAppGroupContainer without override or container.
    std::filesystem::path fileURL() const;

    // `empty()` for every failure: no container, no file, unreadable or undecodable.
    QuotaSessionImportCheckpointCatalog loadCatalog() const;
    // The first entry of that source and provider.
    std::optional<QuotaSessionImportCheckpoint> loadCheckpoint(const std::string& sourceID,
                                                               const std::string& providerID) const;
    // Replaces the source and provider's entry in place, else appends; stamps now. A file
    // that is present but does not decode is set aside first; one that cannot be read
    // fails the call and is left alone.
    void saveCheckpoint(const QuotaSessionImportCheckpoint& checkpoint) const;
    // Drops every entry of the source and provider and rewrites the file, also when
    // nothing was dropped.
    void removeCheckpoint(const std::string& sourceID, const std::string& providerID) const;

private:
    QuotaSessionImportCheckpointCatalog loadCatalogForWrite(const std::string& caller) const;
    void stampAndWrite(QuotaSessionImportCheckpointCatalog catalog) const;

    QuotaSyncConfiguration configuration_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    std::optional<std::filesystem::path> containerURLOverride_;
};

} // namespace brinkvault
