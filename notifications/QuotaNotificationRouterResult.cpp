/*
 * Writes and reads the JSON form of a route result, and builds the router's one error value.
 * encode never writes pairingToken and sends the mailbox record name through
 * maskedMailboxRecordName. That method passes the name and token to the mailbox service for
 * masking, unless the name already carries the masked prefix. decode reads each key back as
 * stored, so a decoded result holds the masked name and no token unless the JSON had one. Encoding
 * that result again writes the same name.
 */
#include "notifications/QuotaNotificationRouterResult.h"

#include <functional>
#include <string_view>

#include "notify/QuotaNotifyMailboxService.h"

namespace brinkvault {

namespace quota_notification_router_result {
namespace {
// The marker maskedMailboxRecordName takes as proof that a name is already masked; the header says
// masked tokens are written as this prefix plus a digest.
constexpr std::string_view maskedPrefix = "sha256:";
}
} // namespace quota_notification_router_result

void QuotaNotificationRouteResult::encode(platform::JSONEncodingContainer& container) const {
    container.encode("envelopeID", envelopeID);
    container.encode("deliveredLocally", deliveredLocally);
    container.encode("enqueuedSameAccount", enqueuedSameAccount);
    container.encodeIfPresent("sameAccountTransport", sameAccountTransport);
    container.encode("sameAccountRateLimited", sameAccountRateLimited);
    container.encodeIfPresent("sameAccountRetryAfterSeconds", sameAccountRetryAfterSeconds);
    container.encode("enqueuedMailbox", enqueuedMailbox);
    // Written through the masking step rather than the raw field, so the token never reaches the
    // JSON; the key is absent when there is no record name.
    container.encodeIfPresent("mailboxRecordName", maskedMailboxRecordName());
}

// The five plain decode calls expect their keys; each decodeIfPresent leaves its field empty when
// the key is absent.
QuotaNotificationRouteResult QuotaNotificationRouteResult::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotificationRouteResult result;
    result.envelopeID = container.decode<std::string>("envelopeID");
    result.deliveredLocally = container.decode<bool>("deliveredLocally");
    result.enqueuedSameAccount = container.decode<bool>("enqueuedSameAccount");
    result.sameAccountTransport = container.decodeIfPresent<std::string>("sameAccountTransport");
    result.sameAccountRateLimited = container.decode<bool>("sameAccountRateLimited");
    result.sameAccountRetryAfterSeconds = container.decodeIfPresent<double>("sameAccountRetryAfterSeconds");
    result.enqueuedMailbox = container.decode<bool>("enqueuedMailbox");
    result.mailboxRecordName = container.decodeIfPresent<std::string>("mailboxRecordName");
    result.pairingToken = container.decodeIfPresent<std::string>("pairingToken");
    return result;
}

std::optional<std::string> QuotaNotificationRouteResult::maskedMailboxRecordName() const {
    if (!mailboxRecordName) return std::nullopt;
    // A name read back from JSON is masked already; masking it again would change the
    // digest at every round trip. Tokens are hexadecimal, so no real name starts so.
    if (mailboxRecordName->starts_with(quota_notification_router_result::maskedPrefix)) return mailboxRecordName;
    // The service also gets the stored token, which is empty when this result came from decode of
    // JSON written by encode.
    return QuotaNotifyMailboxService::maskedRecordName(*mailboxRecordName, pairingToken);
}

// Every kind gets the same message, as emptyEnvelope is the enum's only kind.
QuotaNotificationRouteError::QuotaNotificationRouteError(Kind kind)
    : Error("Notification payload is empty."), kind_(kind) {}

// Hashes only the kind, matching operator==, which also compares only the kind.
std::size_t hashValue(const QuotaNotificationRouteError& error) {
    return std::hash<int>{}(static_cast<int>(error.kind()));
}

} // namespace brinkvault
