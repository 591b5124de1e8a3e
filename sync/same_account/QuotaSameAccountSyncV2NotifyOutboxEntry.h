#pragma once
// One notify event whose push to the private zone failed: an envelope still to publish
// (upsert) or a withdrawn envelope still to delete remotely (tombstone), with its
// attempt bookkeeping. A plain value; JSON keys are the field names, absent optionals
// are left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

enum class QuotaSameAccountSyncV2NotifyOutboxOperation { upsert, tombstone };

std::string_view toString(QuotaSameAccountSyncV2NotifyOutboxOperation operation);
// False (and `operation` untouched) for any text but "upsert" and "tombstone".
bool fromString(std::string_view text, QuotaSameAccountSyncV2NotifyOutboxOperation& operation);
std::optional<QuotaSameAccountSyncV2NotifyOutboxOperation> makeNotifyOutboxOperation(std::string_view text);

struct QuotaSameAccountSyncV2NotifyOutboxEntry {
    std::string syncEpoch;
    QuotaSameAccountSyncV2NotifyOutboxOperation operation = QuotaSameAccountSyncV2NotifyOutboxOperation::upsert;
    std::string envelopeID;
    std::optional<QuotaNotifyEnvelope> envelope;         // upserts only
    std::optional<platform::Date> tombstoneCreatedAt;    // tombstones only
    std::optional<platform::Date> tombstoneUpdatedAt;    // tombstones only
    std::int64_t attemptCount = 1;
    platform::Date createdAt;
    platform::Date updatedAt;
    std::optional<platform::Date> lastAttemptAt;
    std::optional<platform::Date> lastFailureAt;
    std::optional<std::string> lastFailureMessage;

    // syncEpoch + "|" + operation + "|" + envelopeID: the identity and second sort key.
    std::string id() const;

    bool operator==(const QuotaSameAccountSyncV2NotifyOutboxEntry&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSameAccountSyncV2NotifyOutboxEntry decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
