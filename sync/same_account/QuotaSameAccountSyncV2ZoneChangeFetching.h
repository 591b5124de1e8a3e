#pragma once
// How the pull service asks for the changes of the sync zone. The CloudKit fetcher
// implements it; tests put in their own.

#include <optional>
#include <string>

#include "platform/Data.h"
#include "sync/same_account/QuotaSameAccountSyncV2FetchedZoneChanges.h"

namespace brinkvault {

class QuotaSameAccountSyncV2ZoneChangeFetching {
public:
    virtual ~QuotaSameAccountSyncV2ZoneChangeFetching() = default;

    // Every change since the archived token (none: every change of the zone); blocks until
    // the fetch ends. Throws the pull errors and CloudKit errors, a rejected token among them.
    virtual QuotaSameAccountSyncV2FetchedZoneChanges fetchChanges(
        const std::optional<platform::Data>& previousServerChangeTokenData, const std::string& caller) const = 0;

protected:
    QuotaSameAccountSyncV2ZoneChangeFetching() = default;
    QuotaSameAccountSyncV2ZoneChangeFetching(const QuotaSameAccountSyncV2ZoneChangeFetching&) = default;
    QuotaSameAccountSyncV2ZoneChangeFetching& operator=(const QuotaSameAccountSyncV2ZoneChangeFetching&) = default;
};

} // namespace brinkvault
