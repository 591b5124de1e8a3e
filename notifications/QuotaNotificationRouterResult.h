#pragma once
// What one route of a notify envelope did, and why a route can refuse an envelope.

#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaNotificationRouteResult {
    std::string envelopeID;
    bool deliveredLocally = false;
    bool enqueuedSameAccount = false;
    // "cloudkit_private_only", "cloudkit_private" or "kvs_fallback"; none without a
    // same-account destination.
    std::optional<std::string> sameAccountTransport;
    bool sameAccountRateLimited = false;
    std::optional<double> sameAccountRetryAfterSeconds;
    bool enqueuedMailbox = false;
    std::optional<std::string> mailboxRecordName;
    // A bearer secret: kept in the value, never written to JSON.
    std::optional<std::string> pairingToken;

    bool operator==(const QuotaNotificationRouteResult&) const = default;

    // The JSON form leaves the process, so it carries no secret: `pairingToken` is left
    // out and the token inside `mailboxRecordName` is written "sha256:" + its digest.
    // Optional fields are written only when present.
    void encode(platform::JSONEncodingContainer& container) const;
    // Requires the five non-optional keys; reads `pairingToken` when a writer included it.
    static QuotaNotificationRouteResult decode(const platform::JSONDecodingContainer& container);

    // The record name with its token part masked; none without a record name.
    std::optional<std::string> maskedMailboxRecordName() const;
};

class QuotaNotificationRouteError : public Error {
public:
    enum class Kind { emptyEnvelope };

    static QuotaNotificationRouteError emptyEnvelope() { return QuotaNotificationRouteError(Kind::emptyEnvelope); }

    Kind kind() const { return kind_; }

    bool operator==(const QuotaNotificationRouteError& other) const { return kind_ == other.kind_; }

private:
    explicit QuotaNotificationRouteError(Kind kind);
    Kind kind_;
};

std::size_t hashValue(const QuotaNotificationRouteError& error);

} // namespace brinkvault
