/*
 * Supplies the registry's shared empty value and its JSON form. The entries are read and written
 * through the record's own encode and decode.
 */
#include "persistence/QuotaSourceSnapshotRegistry.h"

namespace brinkvault {

const QuotaSourceSnapshotRegistry& QuotaSourceSnapshotRegistry::empty() {
    // A function-local static: built on first call, the same instance for every caller.
    static const QuotaSourceSnapshotRegistry registry{1, {}};
    return registry;
}

void QuotaSourceSnapshotRegistry::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("entries", entries);
}

QuotaSourceSnapshotRegistry QuotaSourceSnapshotRegistry::decode(const platform::JSONDecodingContainer& container) {
    QuotaSourceSnapshotRegistry registry;
    registry.version = container.decode<std::int64_t>("version");
    registry.entries = container.decode<std::vector<QuotaSourceSnapshotRecord>>("entries");
    return registry;
}

} // namespace brinkvault
