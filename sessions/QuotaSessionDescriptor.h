#pragma once
// The summary of one assistant session as one source recorded it: provider, project,
// times, counts, tokens per model and how much of its content is captured. Carries no
// message text. Nothing is validated: counts may be negative and texts empty.
// A plain value; copies may cross threads freely.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionProviderIdentity.h"
#include "sessions/QuotaSessionSyncMode.h"
#include "sessions/QuotaSessionTokenUsage.h"

namespace brinkvault {

struct QuotaSessionDescriptor {
    std::string id; // unique within its source only
    std::string sourceID;
    std::string sourceName;
    QuotaSessionProviderIdentity provider;
    std::optional<std::string> projectPath;
    std::string title; // as recorded; may be a machine identifier
    std::optional<platform::Date> startedAt;
    std::optional<platform::Date> endedAt;
    std::int64_t messageCount = 0;
    std::int64_t promptCount = 0;
    QuotaSessionTokenUsage tokenUsage;
    std::vector<QuotaSessionModelUsageSummary> topModels;
    QuotaSessionSyncMode syncMode = QuotaSessionSyncMode::lite;
    std::optional<platform::Date> transcriptUpdatedAt;

    QuotaSessionDescriptor() = default;
    // Stores the fields as given, except that topModels is put in order of total
    // tokens, largest first (a stable sort). Decoding keeps the stored order.
    QuotaSessionDescriptor(std::string id, std::string sourceID, std::string sourceName,
                           QuotaSessionProviderIdentity provider, std::optional<std::string> projectPath,
                           std::string title, std::optional<platform::Date> startedAt,
                           std::optional<platform::Date> endedAt, std::int64_t messageCount,
                           std::int64_t promptCount, QuotaSessionTokenUsage tokenUsage,
                           std::vector<QuotaSessionModelUsageSummary> topModels, QuotaSessionSyncMode syncMode,
                           std::optional<platform::Date> transcriptUpdatedAt);

    // sourceID + "|" + id. Never parsed back: a "|" inside either part can collide.
    std::string rowID() const;

    bool operator==(const QuotaSessionDescriptor&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionDescriptor decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionDescriptor> {
    std::size_t operator()(const brinkvault::QuotaSessionDescriptor& descriptor) const noexcept;
};
