#pragma once
// Makes sure the private sync zone exists before records go into it, and deletes and
// recreates it when all synced data is dropped. Every outcome but a failed zone save is
// written to the observation log under the caller's label.
// A value: copies share nothing mutable and may run at once; two resets at the same
// time are not serialised. Each call blocks on at most two CloudKit requests, in turn.

#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/RecordID.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2ZoneEnsureResult {
    std::string zoneName;
    bool didCreateZone = false;

    bool operator==(const QuotaSameAccountSyncV2ZoneEnsureResult&) const = default;
};

struct QuotaSameAccountSyncV2ZoneResetResult {
    std::string zoneName;
    bool didDeleteExistingZone = false;
    bool didCreateZone = false;

    bool operator==(const QuotaSameAccountSyncV2ZoneResetResult&) const = default;
};

// What every sync service holds to have the zone ensured (tests substitute their own).
class QuotaSameAccountSyncV2ZoneEnsuring {
public:
    virtual ~QuotaSameAccountSyncV2ZoneEnsuring() = default;
    // Throws QuotaSameAccountSyncV2CloudZoneError or the CloudKit error, unchanged.
    virtual QuotaSameAccountSyncV2ZoneEnsureResult ensureZone(const std::string& caller) = 0;
};

class QuotaSameAccountSyncV2CloudZoneService final : public QuotaSameAccountSyncV2ZoneEnsuring {
public:
    // Makes the container of configuration.cloudKitContainerID at once; checks nothing.
    explicit QuotaSameAccountSyncV2CloudZoneService(QuotaSyncConfiguration configuration);
    // The same, for the cloud home and account of `environment` (a second device in tests).
    QuotaSameAccountSyncV2CloudZoneService(QuotaSyncConfiguration configuration,
                                           platform::cloudkit::ServiceEnvironment environment);

    // The zone "BrinkvaultSameAccountV2" of the current user.
    static platform::cloudkit::ZoneID zoneID();

    // Fetches the zone and saves it when CloudKit reports it missing (codes 11, 26, 28).
    // A container identifier without "iCloud." throws before any request and records
    // nothing; a failed fetch for another reason is recorded and rethrown; a failed save
    // is rethrown unrecorded.
    QuotaSameAccountSyncV2ZoneEnsureResult ensureZone(const std::string& caller) override;

    // Deletes the zone (a missing one is skipped and the reset goes on), then saves it
    // anew. A delete that fails otherwise is recorded and rethrown, and nothing is created.
    QuotaSameAccountSyncV2ZoneResetResult resetZone(const std::string& caller);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }

private:
    void checkContainerIdentifier() const;

    QuotaSyncConfiguration configuration_;
    platform::cloudkit::Container container_;
};

// Whether CloudKit reported the zone (or the item) missing: codes unknownItem (11),
// zoneNotFound (26) and userDeletedZone (28). Errors of any other kind never are.
bool isMissingZoneError(const std::exception& error);

} // namespace brinkvault
