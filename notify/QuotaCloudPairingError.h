#pragma once
// The error of the CloudKit pairing and notify services, and the precondition every one
// of their operations runs before it touches CloudKit.

#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Error.h"
#include "platform/cloudkit/Account.h"

namespace brinkvault {

class QuotaCloudPairingError : public Error {
public:
    // In declaration order; the raw value is the platform's error code of the case.
    enum class Kind {
        missingCloudRecord = 0,
        invalidContainerIdentifier = 1,
        accessDenied = 2,
        invalidPairingURL = 3,
        missingSnapshotData = 4,
        iCloudUnavailable = 5,
    };

    // Carries the pairing token.
    static QuotaCloudPairingError missingCloudRecord(std::string token);
    // Carries the container identifier exactly as configured.
    static QuotaCloudPairingError invalidContainerIdentifier(std::string containerID);
    // Carries a container identifier.
    static QuotaCloudPairingError accessDenied(std::string containerID);
    static QuotaCloudPairingError invalidPairingURL();
    static QuotaCloudPairingError missingSnapshotData();
    static QuotaCloudPairingError iCloudUnavailable();

    Kind kind() const { return kind_; }
    // The token or container identifier of the first three cases; empty for the others.
    const std::string& payload() const { return payload_; }

    bool operator==(const QuotaCloudPairingError& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    QuotaCloudPairingError(Kind kind, std::string payload);

    Kind kind_;
    std::string payload_;
};

// The CloudKit precondition: returns when the configured container identifier is usable
// and an iCloud account is signed in; otherwise throws invalidContainerIdentifier (with the
// identifier as configured) or iCloudUnavailable. Touches no network and caches nothing.
void ensureCloudKitAvailable(const QuotaSyncConfiguration& configuration,
                             const platform::cloudkit::ServiceEnvironment& environment =
                                 platform::cloudkit::ServiceEnvironment::current());

} // namespace brinkvault
