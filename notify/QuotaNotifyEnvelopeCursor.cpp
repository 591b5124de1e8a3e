/*
 * Decides whether an envelope comes after a consumer's cursor and maps the cursor to and from
 * JSON. Envelopes are ordered by creation time first and then by id. Ids are compared after
 * lower-casing and canonical composition, so ids differing only in case or Unicode form count as
 * the same.
 */
#include "notify/QuotaNotifyEnvelopeCursor.h"

#include "platform/Clock.h"
#include "platform/Text.h"

namespace brinkvault {

namespace notify_envelope_cursor {
namespace {

std::string comparableID(const std::string& id) {
    return platform::canonicalComposition(platform::lowercased(id));
}

} // namespace
} // namespace notify_envelope_cursor

// Function-local static: it is initialised once even when first reached from several threads.
const QuotaNotifyEnvelopeCursor& QuotaNotifyEnvelopeCursor::empty() {
    static const QuotaNotifyEnvelopeCursor cursor{1, std::nullopt, std::nullopt, platform::Clock::now()};
    return cursor;
}

bool QuotaNotifyEnvelopeCursor::isNewer(const QuotaNotifyEnvelope& envelope,
                                        const std::optional<QuotaNotifyEnvelopeCursor>& cursor) {
    // A missing cursor, or one that has seen nothing (such as empty()), makes every envelope
    // newer.
    if (!cursor || !cursor->latestCreatedAt) return true;
    if (envelope.createdAt == *cursor->latestCreatedAt) {
        // UTF-8 byte order of NFC forms is their code-point order.
        return notify_envelope_cursor::comparableID(envelope.id) >
               notify_envelope_cursor::comparableID(cursor->latestEnvelopeID.value_or(""));
    }
    // Later times win regardless of id; for example, an envelope at 10:01 is newer than a cursor
    // at 10:00 with id "zzz".
    return envelope.createdAt > *cursor->latestCreatedAt;
}

void QuotaNotifyEnvelopeCursor::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encodeIfPresent("latestEnvelopeID", latestEnvelopeID);
    container.encodeIfPresent("latestCreatedAt", latestCreatedAt);
    container.encode("updatedAt", updatedAt);
}

QuotaNotifyEnvelopeCursor QuotaNotifyEnvelopeCursor::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotifyEnvelopeCursor cursor;
    cursor.version = container.decode<std::int64_t>("version");
    cursor.latestEnvelopeID = container.decodeIfPresent<std::string>("latestEnvelopeID");
    cursor.latestCreatedAt = container.decodeIfPresent<platform::Date>("latestCreatedAt");
    cursor.updatedAt = container.decode<platform::Date>("updatedAt");
    return cursor;
}

} // namespace brinkvault
