#pragma once
// Cuts the messages of one session down to what its sync mode allows (roles, count,
// characters per message, bytes in all), lowering the mode step by step until they fit.
// Pure computations: no files, no clock, no errors; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/QuotaSessionMessage.h"
#include "sessions/QuotaSessionSyncMode.h"

namespace brinkvault::QuotaSessionMessagePersistence {

struct PersistenceLimits {
    std::int64_t maxMessagesPerSession = 0;
    std::int64_t maxCharactersPerMessage = 0; // user-perceived characters
    std::int64_t maxSessionTotalBytes = 0;    // UTF-8 bytes of the texts only

    bool operator==(const PersistenceLimits&) const = default;
};

enum class DegradeReason { messageCountExceeded, totalBytesExceeded };
std::string_view toString(DegradeReason reason);
bool fromString(std::string_view text, DegradeReason& reason);

struct PreparedBatch {
    std::vector<QuotaSessionMessage> messages; // in input order
    QuotaSessionSyncMode effectiveMode = QuotaSessionSyncMode::lite;
    QuotaSessionSyncMode requestedMode = QuotaSessionSyncMode::lite;
    bool didDegrade = false;
    std::optional<DegradeReason> degradeReason; // of the last lowering
    std::int64_t parsedMessageCount = 0;
    std::int64_t storedMessageCount = 0;
    std::int64_t totalCharactersStored = 0;

    bool operator==(const PreparedBatch&) const = default;
};

PersistenceLimits persistenceLimits(QuotaSessionSyncMode mode);

// Never reorders and changes no field of a kept message but its text.
PreparedBatch prepareForPersistence(const std::vector<QuotaSessionMessage>& messages,
                                    QuotaSessionSyncMode requestedMode);

// At most `limit` characters: the head, the marker "\n… [+<k>c truncated] …\n" naming
// the k characters left out, and the tail; unchanged when it fits or the limit is below 1.
std::string truncatedText(std::string_view text, std::int64_t limit);

} // namespace brinkvault::QuotaSessionMessagePersistence
