/*
 * Converts one source registry entry to and from JSON: encode writes all six fields under their
 * own names, and decode reads each back as required.
 */
#include "persistence/QuotaKVSSourceRegistryEntry.h"

namespace brinkvault {

void QuotaKVSSourceRegistryEntry::encode(platform::JSONEncodingContainer& container) const {
    container.encode("sourceID", sourceID);
    container.encode("sourceName", sourceName);
    container.encode("hostName", hostName);
    container.encode("platformLabel", platformLabel);
    container.encode("lastSeenAt", lastSeenAt);
    container.encode("snapshotKey", snapshotKey);
}

QuotaKVSSourceRegistryEntry QuotaKVSSourceRegistryEntry::decode(const platform::JSONDecodingContainer& container) {
    // Aggregate initialization fills fields in declaration order, so these six decodes must stay
    // in the struct's field order.
    return QuotaKVSSourceRegistryEntry{
        container.decode<std::string>("sourceID"),      container.decode<std::string>("sourceName"),
        container.decode<std::string>("hostName"),      container.decode<std::string>("platformLabel"),
        container.decode<platform::Date>("lastSeenAt"), container.decode<std::string>("snapshotKey"),
    };
}

} // namespace brinkvault
