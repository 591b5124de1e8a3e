/*
 * Builds the JSON coders and picks the folder used for the session files in the app-group
 * container.
 */
#include "sessions/QuotaSessionFileCoding.h"

#include "core/QuotaSnapshotStoreError.h"
#include "platform/FileSystem.h"

namespace brinkvault {

platform::JSONEncoder sessionFileEncoder() {
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    // The decoder uses the same ISO-8601 strategy, so dates written here read back.
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

platform::JSONDecoder sessionFileDecoder() {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

std::filesystem::path sessionFileContainer(const std::string& appGroupID,
                                           const std::optional<std::filesystem::path>& containerURLOverride) {
    // The override wins even when the container exists; the function throws only when both are
    // missing.
    if (containerURLOverride) return *containerURLOverride;
    if (auto container = platform::FileSystem::appGroupContainer(appGroupID)) return *container;
    throw QuotaSnapshotStoreError::missingAppGroupContainer(appGroupID);
}

} // namespace brinkvault
