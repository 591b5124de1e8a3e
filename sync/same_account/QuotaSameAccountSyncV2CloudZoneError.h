#pragma once
// The zone service's own error: a container identifier that cannot name an iCloud
// container, refused before CloudKit is contacted.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CloudZoneError : public Error {
public:
    enum class Kind { invalidContainerIdentifier };

    // "Invalid CloudKit container identifier for same-account sync v2: <identifier>."
    static QuotaSameAccountSyncV2CloudZoneError invalidContainerIdentifier(const std::string& identifier) {
        return QuotaSameAccountSyncV2CloudZoneError(
            Kind::invalidContainerIdentifier, identifier,
            "Invalid CloudKit container identifier for same-account sync v2: " + identifier + ".");
    }

    Kind kind() const { return kind_; }
    const std::string& identifier() const { return identifier_; }

    bool operator==(const QuotaSameAccountSyncV2CloudZoneError& other) const {
        return kind_ == other.kind_ && identifier_ == other.identifier_;
    }

private:
    QuotaSameAccountSyncV2CloudZoneError(Kind kind, std::string identifier, const std::string& description)
        : Error(description), kind_(kind), identifier_(std::move(identifier)) {}

    Kind kind_;
    std::string identifier_;
};

} // namespace brinkvault
