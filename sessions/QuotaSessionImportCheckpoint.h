#pragma once
// What incremental session import keeps of its last scan per source and provider, and
// the catalog of all such checkpoints. Plain values; the importer decides their meaning.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionSyncMode.h"

namespace brinkvault {

struct QuotaSessionImportCandidateFileFingerprint {
    std::string path;
    std::optional<std::int64_t> size;
    std::optional<platform::Date> modifiedAt;

    bool operator==(const QuotaSessionImportCandidateFileFingerprint&) const = default;

    // "path" required; "size" and "modifiedAt" left out when absent.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionImportCandidateFileFingerprint decode(const platform::JSONDecodingContainer& container);
};

struct QuotaSessionImportCheckpoint {
    std::string sourceID;
    std::string providerID;
    std::string scanSignature;
    std::vector<QuotaSessionImportCandidateFileFingerprint> candidateFileFingerprints;
    QuotaSessionSyncMode syncMode = QuotaSessionSyncMode::lite;
    std::string rangePresetID;
    std::string depthPresetID;
    std::int64_t parserVersion = 1;
    platform::Date updatedAt;

    // sourceID "|" providerID.
    std::string id() const { return sourceID + "|" + providerID; }
    bool operator==(const QuotaSessionImportCheckpoint&) const = default;

    // Files of earlier importers lack the fingerprints or the parser version: a missing
    // or null list reads as empty, a missing or null version as 1. The list is always
    // written.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionImportCheckpoint decode(const platform::JSONDecodingContainer& container);
};

struct QuotaSessionImportCheckpointCatalog {
    std::int64_t version = 1;
    platform::Date updatedAt;
    std::vector<QuotaSessionImportCheckpoint> entries;

    // Version 1, no entries, stamped at its first use in the process.
    static const QuotaSessionImportCheckpointCatalog& empty();
    bool operator==(const QuotaSessionImportCheckpointCatalog&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionImportCheckpointCatalog decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionImportCandidateFileFingerprint> {
    std::size_t operator()(const brinkvault::QuotaSessionImportCandidateFileFingerprint& fingerprint) const noexcept;
};
