#pragma once
// Thrown by the snapshot store and the stores built like it when there is no app-group
// container, or when the key-value store holds no snapshot under the legacy key.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSnapshotStoreError : public Error {
public:
    enum class Kind { missingAppGroupContainer, missingCloudValue };

    // Carries the app-group identifier.
    static QuotaSnapshotStoreError missingAppGroupContainer(std::string appGroupID);
    // Carries the key-value key.
    static QuotaSnapshotStoreError missingCloudValue(std::string key);

    Kind kind() const { return kind_; }
    // The identifier or key the case carries.
    const std::string& value() const { return value_; }

    bool operator==(const QuotaSnapshotStoreError& other) const {
        return kind_ == other.kind_ && value_ == other.value_;
    }

private:
    QuotaSnapshotStoreError(Kind kind, std::string value, const std::string& description);

    Kind kind_;
    std::string value_;
};

} // namespace brinkvault
