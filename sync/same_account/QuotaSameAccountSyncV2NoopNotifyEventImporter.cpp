/*
 * Fills a QuotaNotifyArchiveEntry field by field from upsert's arguments and stamps archivedAt
 * with the current clock; nothing is read or written, so repeated calls with the same envelope
 * give entries that differ only in archivedAt.
 */
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventImporter.h"

#include "platform/Clock.h"

namespace brinkvault {

QuotaNotifyArchiveEntry QuotaSameAccountSyncV2NoopNotifyEventImporter::upsert(
    const QuotaNotifyEnvelope& envelope, QuotaNotifyArchiveOrigin origin, const std::vector<std::string>& deliveredVia,
    const std::optional<std::string>& pairingToken, const std::optional<std::string>& mailboxRecordName) {
    QuotaNotifyArchiveEntry entry;
    entry.envelope = envelope;
    entry.archivedAt = platform::Clock::now();
    entry.origin = origin;
    entry.deliveredVia = deliveredVia;
    entry.pairingToken = pairingToken;
    entry.mailboxRecordName = mailboxRecordName;
    return entry;
}

} // namespace brinkvault
