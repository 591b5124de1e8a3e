/*
 * Gives a paired source its shown name and converts it to and from JSON. Encoding always writes
 * the required fields and writes optionals only when set. Decoding fills missing keys with the
 * struct's defaults, except addedAt, which becomes the moment of decoding, so a re-encoded entry
 * gains a date it was never given.
 */
#include "persistence/QuotaPairedSource.h"

#include "platform/Clock.h"
#include "platform/Text.h"

namespace brinkvault {

std::string QuotaPairedSource::displayName() const {
    // A name of only whitespace counts as blank; the trimmed form is returned, not the stored one.
    std::string name = platform::trimmed(sourceName);
    if (!name.empty()) return name;
    // hostName is returned untrimmed, and even when empty, so a present host name always wins over
    // the fallback.
    if (hostName) return *hostName;
    return "Shared Mac";
}

void QuotaPairedSource::encode(platform::JSONEncodingContainer& container) const {
    container.encode("pairingToken", pairingToken);
    container.encode("sourceName", sourceName);
    container.encodeIfPresent("sourceID", sourceID);
    container.encodeIfPresent("hostName", hostName);
    container.encodeIfPresent("platformLabel", platformLabel);
    container.encodeIfPresent("lastSnapshotAt", lastSnapshotAt);
    container.encodeIfPresent("lastProviderCount", lastProviderCount);
    container.encode("isEnabled", isEnabled);
    container.encode("addedAt", addedAt);
    container.encodeIfPresent("lastCatalogSyncedAt", lastCatalogSyncedAt);
}

QuotaPairedSource QuotaPairedSource::decode(const platform::JSONDecodingContainer& container) {
    QuotaPairedSource source;
    source.pairingToken = container.decode<std::string>("pairingToken");
    source.sourceName = container.decodeIfPresent<std::string>("sourceName").value_or("Shared Mac");
    source.sourceID = container.decodeIfPresent<std::string>("sourceID");
    source.hostName = container.decodeIfPresent<std::string>("hostName");
    source.platformLabel = container.decodeIfPresent<std::string>("platformLabel");
    source.lastSnapshotAt = container.decodeIfPresent<platform::Date>("lastSnapshotAt");
    source.lastProviderCount = container.decodeIfPresent<std::int64_t>("lastProviderCount");
    // An entry written without the flag reads as followed, matching the field's default.
    source.isEnabled = container.decodeIfPresent<bool>("isEnabled").value_or(true);
    source.addedAt = container.decodeIfPresent<platform::Date>("addedAt").value_or(platform::Clock::now());
    source.lastCatalogSyncedAt = container.decodeIfPresent<platform::Date>("lastCatalogSyncedAt");
    return source;
}

} // namespace brinkvault
