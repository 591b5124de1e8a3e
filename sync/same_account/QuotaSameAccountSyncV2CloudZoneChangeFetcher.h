#pragma once
// Fetches every change of the private sync zone since an archived change token, in one
// CloudKit operation that drains the zone, after checking that the configured container
// identifier is usable and an iCloud account is present. Keeps nothing between calls and
// retries nothing: the pull service decides what a failure means.
// A value; any thread. A call blocks its caller until CloudKit's final callback; the
// callbacks run on CloudKit's threads and meet only in the call's own result box.

#include <memory>
#include <optional>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Data.h"
#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/ServerChangeToken.h"
#include "sync/same_account/QuotaSameAccountSyncV2ZoneChangeFetching.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CloudZoneChangeFetcher final : public QuotaSameAccountSyncV2ZoneChangeFetching {
public:
    explicit QuotaSameAccountSyncV2CloudZoneChangeFetcher(QuotaSyncConfiguration configuration);
    // The same, for the cloud home and account of `environment` (another device in tests).
    QuotaSameAccountSyncV2CloudZoneChangeFetcher(QuotaSyncConfiguration configuration,
                                                 platform::cloudkit::ServiceEnvironment environment);

    // Throws, in this order of checks: invalidContainerIdentifier (with the identifier as
    // configured), iCloudUnavailable, the token archive's own error for unreadable token
    // data, invalidServerChangeTokenData for an archive that holds no token; then the first
    // error a record or the zone reported, else the operation's error. Nothing partial is
    // returned. `caller` is not used.
    QuotaSameAccountSyncV2FetchedZoneChanges fetchChanges(
        const std::optional<platform::Data>& previousServerChangeTokenData, const std::string& caller) const override;

    // Throws invalidContainerIdentifier or iCloudUnavailable.
    void checkFetchPreconditions() const;
    // The token as the mirror keeps it.
    static platform::Data archiveServerChangeToken(const platform::cloudkit::ServerChangeToken& token);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }

private:
    QuotaSyncConfiguration configuration_;
    // None: the environment of the process at each call.
    std::optional<platform::cloudkit::ServiceEnvironment> environment_;
};

} // namespace brinkvault
