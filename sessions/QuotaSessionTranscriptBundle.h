#pragma once
// The transcript of one session: its identity and its messages. A bundle and its
// descriptor carry the same sourceID and id. A plain value identified by `id`.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionMessage.h"
#include "sessions/QuotaSessionProviderIdentity.h"
#include "sessions/QuotaSessionSyncMode.h"

namespace brinkvault {

struct QuotaSessionTranscriptBundle {
    std::string id;
    std::string sourceID;
    std::string sourceName;
    QuotaSessionProviderIdentity provider;
    std::string sessionTitle;
    std::optional<std::string> projectPath;
    QuotaSessionSyncMode syncMode = QuotaSessionSyncMode::lite;
    platform::Date exportedAt;
    std::vector<QuotaSessionMessage> messages;

    QuotaSessionTranscriptBundle() = default;
    // Unless preserveMessageOrder, orders the messages by timestamp, oldest first, with
    // a stable sort in which an untimed message counts as the distant past.
    QuotaSessionTranscriptBundle(std::string id, std::string sourceID, std::string sourceName,
                                 QuotaSessionProviderIdentity provider, std::string sessionTitle,
                                 std::optional<std::string> projectPath, QuotaSessionSyncMode syncMode,
                                 platform::Date exportedAt, std::vector<QuotaSessionMessage> messages,
                                 bool preserveMessageOrder = false);

    bool operator==(const QuotaSessionTranscriptBundle&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionTranscriptBundle decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionTranscriptBundle> {
    std::size_t operator()(const brinkvault::QuotaSessionTranscriptBundle& bundle) const noexcept;
};
