#pragma once
// Thrown by the preferences store when there is no app-group container, or when the
// key-value store holds no preferences copy.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaPreferencesStoreError : public Error {
public:
    enum class Kind { missingAppGroupContainer, missingCloudValue };

    // Carries the app-group identifier.
    static QuotaPreferencesStoreError missingAppGroupContainer(std::string appGroupID);
    // Carries the key-value key.
    static QuotaPreferencesStoreError missingCloudValue(std::string key);

    Kind kind() const { return kind_; }
    // The identifier or key the case carries.
    const std::string& value() const { return value_; }

    bool operator==(const QuotaPreferencesStoreError& other) const {
        return kind_ == other.kind_ && value_ == other.value_;
    }

private:
    QuotaPreferencesStoreError(Kind kind, std::string value, const std::string& description);

    Kind kind_;
    std::string value_;
};

} // namespace brinkvault
