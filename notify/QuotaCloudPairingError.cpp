/*
 * Builds the pairing error's cases and runs the CloudKit precondition. Every case gets the same
 * generic description with its numeric kind, while the token or container identifier goes only
 * into payload(), so the message text never holds either. ensureCloudKitAvailable checks the
 * container identifier before the iCloud account.
 */
#include "notify/QuotaCloudPairingError.h"

#include <utility>

#include "platform/Text.h"

namespace brinkvault {

namespace cloud_pairing_error {
namespace {

// The wording of each case belongs to the pairing service's user-facing messages; the
// error's own text is the platform's generic one, which never carries a token.
std::string genericDescription(QuotaCloudPairingError::Kind kind) {
    // Kind accessDenied, raw value 2, reads "The operation couldn’t be completed.
    // (QuotaCloudPairingError error 2.)"; the number is the enum's declared value.
    return "The operation couldn\u2019t be completed. (QuotaCloudPairingError error " +
           std::to_string(static_cast<int>(kind)) + ".)";
}

} // namespace
} // namespace cloud_pairing_error

QuotaCloudPairingError::QuotaCloudPairingError(Kind kind, std::string payload)
    : Error(cloud_pairing_error::genericDescription(kind)), kind_(kind), payload_(std::move(payload)) {}

QuotaCloudPairingError QuotaCloudPairingError::missingCloudRecord(std::string token) {
    return {Kind::missingCloudRecord, std::move(token)};
}
QuotaCloudPairingError QuotaCloudPairingError::invalidContainerIdentifier(std::string containerID) {
    return {Kind::invalidContainerIdentifier, std::move(containerID)};
}
QuotaCloudPairingError QuotaCloudPairingError::accessDenied(std::string containerID) {
    return {Kind::accessDenied, std::move(containerID)};
}
// These three cases carry an empty payload, so two errors of the same one of these kinds compare
// equal.
QuotaCloudPairingError QuotaCloudPairingError::invalidPairingURL() { return {Kind::invalidPairingURL, {}}; }
QuotaCloudPairingError QuotaCloudPairingError::missingSnapshotData() { return {Kind::missingSnapshotData, {}}; }
QuotaCloudPairingError QuotaCloudPairingError::iCloudUnavailable() { return {Kind::iCloudUnavailable, {}}; }

void ensureCloudKitAvailable(const QuotaSyncConfiguration& configuration,
                             const platform::cloudkit::ServiceEnvironment& environment) {
    const std::string& configured = configuration.cloudKitContainerID;
    const std::string trimmed = platform::trimmed(configured);
    // The trimmed identifier is tested but the untrimmed one is reported: a configured value with
    // surrounding spaces is judged without them, yet the error carries it with the spaces.
    if (!isConfiguredCloudKitContainerIdentifier(trimmed)) throw QuotaCloudPairingError::invalidContainerIdentifier(configured);
    // Only reached with a usable identifier, so a bad identifier is reported even when no account
    // is signed in.
    if (!platform::cloudkit::ubiquityIdentityToken(environment)) throw QuotaCloudPairingError::iCloudUnavailable();
}

} // namespace brinkvault
