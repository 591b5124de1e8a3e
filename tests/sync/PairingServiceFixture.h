/*
 * Builds each pairing test on a fresh temporary home. The members are set up in declaration order,
 * so home, capture, faults and sleeper already exist when alice and bob are built. The constructor
 * body runs only after that, so the shared publish state is reset once both services exist, and it
 * is reset again before they are destroyed. The helpers open a service or a raw public-database
 * handle for any account name on the same home.
 */
#pragma once
// Two accounts, alice and bob, sharing one cloud home, each with a pairing service on
// the same container; observations captured; the process's publish signatures forgotten
// before and after each test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/FaultInjector.h"
#include "support/ObservationCapture.h"
#include "support/TemporaryHome.h"
#include "sync/PairingTestSupport.h"
#include "sync/pairing/QuotaCloudPairingPublishState.h"
#include "sync/pairing/QuotaCloudPairingService.h"

namespace brinkvault::testsupport {

class PairingServiceFixture : public ::testing::Test {
protected:
    // This container ID is used by every database handle and, unless a test passes another, by
    // every service.
    static constexpr const char* containerID = "iCloud.org.brinkvault.app";
    // One token is shared by every pairing test that publishes and fetches.
    static constexpr const char* token = "tok-7f3a9c2e55d1";

    // This reset runs after alice and bob are constructed, and the destructor's reset runs before
    // the members are torn down.
    PairingServiceFixture() { QuotaCloudPairingPublishState::shared().resetForTesting(); }
    ~PairingServiceFixture() override { QuotaCloudPairingPublishState::shared().resetForTesting(); }

    // An account is just the shared cloud path plus a name, so every name reads and writes the
    // same stored data.
    platform::cloudkit::ServiceEnvironment account(const char* name) const {
        return {home.cloudPath(), std::string(name)};
    }

    // A test can pass `configured` to give a service a different container ID from the one the raw
    // database handles use.
    QuotaCloudPairingService service(const char* accountName, std::string configured = containerID) {
        QuotaSyncConfiguration configuration;
        configuration.cloudKitContainerID = std::move(configured);
        return QuotaCloudPairingService(configuration, account(accountName));
    }

    // The handle goes straight to the public database and bypasses the pairing service's own
    // checks.
    platform::cloudkit::BlockingDatabase database(const char* accountName) const {
        return platform::cloudkit::BlockingDatabase(
            platform::cloudkit::Container(containerID, account(accountName)).publicCloudDatabase());
    }

    // The record as the server holds it, or none.
    std::optional<platform::cloudkit::Record> serverRecord(const std::string& recordName) const {
        // The read goes through bob's handle, and any CloudKitError, not only a missing record,
        // turns into an empty result.
        try {
            return database("bob").fetch(platform::cloudkit::RecordID(recordName));
        } catch (const platform::cloudkit::CloudKitError&) {
            return std::nullopt;
        }
    }

    // Only observations under the "cloudkit_pairing" category are returned.
    std::vector<std::string> pairingActions() { return capture.actions("cloudkit_pairing"); }

    // Declaring home before alice and bob matters, because service() reads home.cloudPath() while
    // those members are being initialized.
    TemporaryHome home;
    ObservationCapture capture;
    platform::cloudkit::ScopedFaultInjection faults;
    platform::ScopedRecordingSleeper sleeper;
    QuotaCloudPairingService alice = service("alice");
    QuotaCloudPairingService bob = service("bob");
};

} // namespace brinkvault::testsupport
