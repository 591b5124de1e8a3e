/*
 * Maps the four device fields to JSON keys of the same names. decode reads each key with the
 * required form and takes the text exactly as stored.
 */
#include "core/QuotaSnapshotSource.h"

namespace brinkvault {

void QuotaSnapshotSource::encode(platform::JSONEncodingContainer& container) const {
    container.encode("sourceID", sourceID);
    container.encode("sourceName", sourceName);
    container.encode("hostName", hostName);
    container.encode("platformLabel", platformLabel);
}

QuotaSnapshotSource QuotaSnapshotSource::decode(const platform::JSONDecodingContainer& container) {
    // Every field is overwritten, so the result holds only decoded text.
    QuotaSnapshotSource source;
    source.sourceID = container.decode<std::string>("sourceID");
    source.sourceName = container.decode<std::string>("sourceName");
    source.hostName = container.decode<std::string>("hostName");
    source.platformLabel = container.decode<std::string>("platformLabel");
    return source;
}

} // namespace brinkvault
