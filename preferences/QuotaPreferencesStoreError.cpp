#include "preferences/QuotaPreferencesStoreError.h"

#include <utility>

namespace brinkvault {

QuotaPreferencesStoreError::QuotaPreferencesStoreError(Kind kind, std::string value, const std::string& description)
    : Error(description), kind_(kind), value_(std::move(value)) {}

// The cases have no message of their own; they describe themselves by type, case and payload.
QuotaPreferencesStoreError QuotaPreferencesStoreError::missingAppGroupContainer(std::string appGroupID) {
    const std::string description = "QuotaPreferencesStoreError.missingAppGroupContainer(\"" + appGroupID + "\")";
    return QuotaPreferencesStoreError(Kind::missingAppGroupContainer, std::move(appGroupID), description);
}

QuotaPreferencesStoreError QuotaPreferencesStoreError::missingCloudValue(std::string key) {
    const std::string description = "QuotaPreferencesStoreError.missingCloudValue(\"" + key + "\")";
    return QuotaPreferencesStoreError(Kind::missingCloudValue, std::move(key), description);
}

} // namespace brinkvault
