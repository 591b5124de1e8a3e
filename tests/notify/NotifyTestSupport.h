/*
 * Helpers that build the dates, envelopes, archive entries and ISO 8601 JSON coders the notify
 * tests share, so each test sets only the fields it checks.
 */
#pragma once
// Envelopes and entries for the notify tests.

#include <optional>
#include <string>
#include <vector>

#include "notify/QuotaNotifyArchiveEntry.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault::testsupport {

inline platform::Date notifyInstant(const char* iso, double fraction = 0) {
    // value() throws on a string ISO8601::parse rejects, so a mistyped literal fails the test at
    // once; fraction is added in seconds, so notifyInstant("…T08:00:05Z", 0.25) lies a quarter
    // second past that second.
    return platform::ISO8601::parse(iso).value().addingTimeInterval(fraction);
}

inline QuotaNotifyEnvelope notifyEnvelope(std::string id, platform::Date createdAt, std::string title = "Title",
                                          std::string body = "Body") {
    QuotaNotifyEnvelope envelope;
    envelope.id = std::move(id);
    envelope.createdAt = createdAt;
    envelope.title = std::move(title);
    envelope.body = std::move(body);
    return envelope;
}

inline QuotaNotifyArchiveEntry archiveEntry(QuotaNotifyEnvelope envelope,
                                            QuotaNotifyArchiveOrigin origin = QuotaNotifyArchiveOrigin::localAPI) {
    QuotaNotifyArchiveEntry entry;
    // archivedAt is copied before the envelope is moved into the entry; after the move,
    // envelope.createdAt should no longer be read.
    entry.archivedAt = envelope.createdAt;
    entry.envelope = std::move(envelope);
    entry.origin = origin;
    return entry;
}

// The coders of the notify carriers: ISO 8601 dates.
inline platform::JSONEncoder isoEncoder() {
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

inline platform::JSONDecoder isoDecoder() {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

} // namespace brinkvault::testsupport
