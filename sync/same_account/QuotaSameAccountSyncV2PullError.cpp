/*
 * Builds the three pull errors with their user-facing descriptions, and names each case for logs
 * through textualDescription.
 */
#include "sync/same_account/QuotaSameAccountSyncV2PullError.h"

#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"

namespace brinkvault {

QuotaSameAccountSyncV2PullError::QuotaSameAccountSyncV2PullError(Kind kind, std::string identifier,
                                                                 const std::string& description)
    : Error(description), kind_(kind), identifier_(std::move(identifier)) {}

QuotaSameAccountSyncV2PullError QuotaSameAccountSyncV2PullError::invalidContainerIdentifier(std::string identifier) {
    std::string description = "Invalid same-account sync v2 CloudKit container identifier: " + identifier;
    // The description is built before the identifier is moved into the error, so both keep the
    // full text.
    return {Kind::invalidContainerIdentifier, std::move(identifier), description};
}

QuotaSameAccountSyncV2PullError QuotaSameAccountSyncV2PullError::iCloudUnavailable() {
    return {Kind::iCloudUnavailable, {}, "iCloud account is unavailable for same-account sync v2 pull."};
}

QuotaSameAccountSyncV2PullError QuotaSameAccountSyncV2PullError::invalidServerChangeTokenData() {
    return {Kind::invalidServerChangeTokenData, {}, "Invalid same-account sync v2 zone server change token data."};
}

std::string QuotaSameAccountSyncV2PullError::textualDescription() const {
    switch (kind_) {
    case Kind::invalidContainerIdentifier: return "invalidContainerIdentifier(" + quotedErrorArgument(identifier_) + ")";
    case Kind::iCloudUnavailable: return "iCloudUnavailable";
    case Kind::invalidServerChangeTokenData: return "invalidServerChangeTokenData";
    }
    // Reached only for a kind value outside the three enumerators, since every case above returns.
    return "unknown";
}

} // namespace brinkvault
