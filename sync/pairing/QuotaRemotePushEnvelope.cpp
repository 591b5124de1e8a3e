/*
 * Carries one remote push event as a keyed JSON object: the event's identity, kind and time, the
 * optional source, the snapshot, the user's preferences and the threshold list. Encoding and
 * decoding use the same seven keys. Decoding reads each value into a local first and then builds
 * the envelope through its constructor, because the type declares no default constructor.
 */
#include "sync/pairing/QuotaRemotePushEnvelope.h"

#include <utility>

namespace brinkvault {

QuotaRemotePushEnvelope::QuotaRemotePushEnvelope(std::string eventID, QuotaRemotePushEventKind eventKind,
                                                 platform::Date createdAt, std::optional<std::string> sourceID,
                                                 QuotaSnapshot snapshot, QuotaUserPreferences preferences,
                                                 std::vector<std::int64_t> thresholdEvents)
    : eventID(std::move(eventID)),
      eventKind(eventKind),
      createdAt(createdAt),
      sourceID(std::move(sourceID)),
      snapshot(std::move(snapshot)),
      preferences(std::move(preferences)),
      thresholdEvents(std::move(thresholdEvents)) {}

void QuotaRemotePushEnvelope::encode(platform::JSONEncodingContainer& container) const {
    container.encode("eventID", eventID);
    container.encode("eventKind", eventKind);
    container.encode("createdAt", createdAt);
    // An absent source writes no key at all rather than a null.
    container.encodeIfPresent("sourceID", sourceID);
    container.encode("snapshot", snapshot);
    container.encode("preferences", preferences);
    container.encode("thresholdEvents", thresholdEvents);
}

QuotaRemotePushEnvelope QuotaRemotePushEnvelope::decode(const platform::JSONDecodingContainer& container) {
    auto eventID = container.decode<std::string>("eventID");
    const auto eventKind = container.decode<QuotaRemotePushEventKind>("eventKind");
    const auto createdAt = container.decode<platform::Date>("createdAt");
    auto sourceID = container.decodeIfPresent<std::string>("sourceID");
    auto snapshot = container.decode<QuotaSnapshot>("snapshot");
    auto preferences = container.decode<QuotaUserPreferences>("preferences");
    auto thresholdEvents = container.decode<std::vector<std::int64_t>>("thresholdEvents");
    // Moves every owned value into the constructor; the kind and the date are passed as plain
    // values.
    return QuotaRemotePushEnvelope(std::move(eventID), eventKind, createdAt, std::move(sourceID), std::move(snapshot),
                                   std::move(preferences), std::move(thresholdEvents));
}

} // namespace brinkvault
