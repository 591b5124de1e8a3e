/*
 * Builds the four cases of the store's error: each factory fixes the kind, the text the case
 * carries and the description given to Error. Only missingAppGroupContainer gives them different
 * strings, the bare identifier as text and a prefixed sentence as description.
 */
#include "persistence/QuotaSourceSnapshotStoreError.h"

#include <utility>

namespace brinkvault {

QuotaSourceSnapshotStoreError::QuotaSourceSnapshotStoreError(Kind kind, std::string text,
                                                             const std::string& description)
    : Error(description), kind_(kind), text_(std::move(text)) {}

QuotaSourceSnapshotStoreError QuotaSourceSnapshotStoreError::missingAppGroupContainer(std::string appGroupID) {
    // Built before the call because appGroupID is moved into the text parameter, and the order in
    // which arguments are set up is unspecified.
    const std::string description = "No app-group container for " + appGroupID;
    return QuotaSourceSnapshotStoreError(Kind::missingAppGroupContainer, std::move(appGroupID), description);
}

QuotaSourceSnapshotStoreError QuotaSourceSnapshotStoreError::sqliteFailure(std::string message) {
    // Copied first for the same reason: message is moved into the text.
    const std::string description = message;
    return QuotaSourceSnapshotStoreError(Kind::sqliteFailure, std::move(message), description);
}

QuotaSourceSnapshotStoreError QuotaSourceSnapshotStoreError::encodeFailure() {
    return QuotaSourceSnapshotStoreError(Kind::encodeFailure, "Unable to serialize snapshot",
                                         "Unable to serialize snapshot");
}

QuotaSourceSnapshotStoreError QuotaSourceSnapshotStoreError::pairingSourceConflict(std::string message) {
    const std::string description = message;
    return QuotaSourceSnapshotStoreError(Kind::pairingSourceConflict, std::move(message), description);
}

} // namespace brinkvault
