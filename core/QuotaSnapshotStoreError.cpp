#include "core/QuotaSnapshotStoreError.h"

#include <utility>

namespace brinkvault {

QuotaSnapshotStoreError::QuotaSnapshotStoreError(Kind kind, std::string value, const std::string& description)
    : Error(description), kind_(kind), value_(std::move(value)) {}

// The cases have no message of their own; the platform describes such an error by its
// type, case and payload.
QuotaSnapshotStoreError QuotaSnapshotStoreError::missingAppGroupContainer(std::string appGroupID) {
    const std::string description = "QuotaSnapshotStoreError.missingAppGroupContainer(\"" + appGroupID + "\")";
    return QuotaSnapshotStoreError(Kind::missingAppGroupContainer, std::move(appGroupID), description);
}

QuotaSnapshotStoreError QuotaSnapshotStoreError::missingCloudValue(std::string key) {
    const std::string description = "QuotaSnapshotStoreError.missingCloudValue(\"" + key + "\")";
    return QuotaSnapshotStoreError(Kind::missingCloudValue, std::move(key), description);
}

} // namespace brinkvault
