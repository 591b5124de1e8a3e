#pragma once
// One message of a transcript with its tool calls and optional metadata.
// A plain value identified by `id`; copies may cross threads freely.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionMessageMetadata.h"
#include "sessions/QuotaSessionModelIdentity.h"
#include "sessions/QuotaSessionRole.h"
#include "sessions/QuotaSessionTokenUsage.h"
#include "sessions/QuotaSessionToolCall.h"

namespace brinkvault {

struct QuotaSessionMessage {
    std::string id; // unique within its session
    QuotaSessionRole role = QuotaSessionRole::user;
    std::string text; // may be empty
    std::optional<platform::Date> timestamp;
    std::optional<QuotaSessionModelIdentity> model;
    std::optional<QuotaSessionTokenUsage> tokenUsage;
    std::vector<QuotaSessionToolCall> toolCalls; // always written, [] when empty
    std::optional<QuotaSessionMessageMetadata> metadata;

    bool operator==(const QuotaSessionMessage&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionMessage decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionMessage> {
    std::size_t operator()(const brinkvault::QuotaSessionMessage& message) const noexcept;
};
