#pragma once
// The manifest of a transcript split into numbered shard files: the bundle's identity
// and a summary instead of the messages. A plain value with equality, no identity.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionProviderIdentity.h"
#include "sessions/QuotaSessionSyncMode.h"
#include "sessions/QuotaSessionTranscriptSummary.h"

namespace brinkvault {

struct QuotaSessionTranscriptShardManifest {
    std::int64_t version = 1;
    std::string id;
    std::string sourceID;
    std::string sourceName;
    QuotaSessionProviderIdentity provider;
    std::string sessionTitle;
    std::optional<std::string> projectPath;
    QuotaSessionSyncMode syncMode = QuotaSessionSyncMode::lite;
    platform::Date exportedAt;
    QuotaSessionTranscriptSummary summary;
    std::int64_t shardCount = 0;

    bool operator==(const QuotaSessionTranscriptShardManifest&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionTranscriptShardManifest decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionTranscriptShardManifest> {
    std::size_t operator()(const brinkvault::QuotaSessionTranscriptShardManifest& manifest) const noexcept;
};
