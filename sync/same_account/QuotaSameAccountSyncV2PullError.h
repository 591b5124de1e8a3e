#pragma once
// The errors of the pull itself, raised by the zone change fetcher before or instead of
// a CloudKit fetch. description() is the user-facing text; textualDescription() names
// the case and its argument (`invalidContainerIdentifier("iCloud.x")`).

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSameAccountSyncV2PullError : public Error {
public:
    enum class Kind { invalidContainerIdentifier, iCloudUnavailable, invalidServerChangeTokenData };

    // "Invalid same-account sync v2 CloudKit container identifier: " + the identifier as given.
    static QuotaSameAccountSyncV2PullError invalidContainerIdentifier(std::string identifier);
    // "iCloud account is unavailable for same-account sync v2 pull."
    static QuotaSameAccountSyncV2PullError iCloudUnavailable();
    // "Invalid same-account sync v2 zone server change token data."
    static QuotaSameAccountSyncV2PullError invalidServerChangeTokenData();

    Kind kind() const { return kind_; }
    // The rejected identifier; empty for the other cases.
    const std::string& identifier() const { return identifier_; }

    // The user-facing text (never empty).
    std::string errorDescription() const { return description(); }
    std::string textualDescription() const override;

    bool operator==(const QuotaSameAccountSyncV2PullError& other) const {
        return kind_ == other.kind_ && identifier_ == other.identifier_;
    }

private:
    QuotaSameAccountSyncV2PullError(Kind kind, std::string identifier, const std::string& description);

    Kind kind_;
    std::string identifier_;
};

} // namespace brinkvault
