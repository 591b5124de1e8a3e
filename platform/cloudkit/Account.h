#pragma once
// Who is signed in: the cloud home and account a container talks to, the account
// status the platform reports, and the identity token that says an iCloud account
// is present.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Data.h"
#include "platform/cloudkit/CloudKitError.h"

namespace brinkvault::platform::cloudkit {

enum class AccountStatus { couldNotDetermine = 0, available = 1, restricted = 2, noAccount = 3, temporarilyUnavailable = 4 };

std::string toString(AccountStatus status);

// The cloud home, the signed-in account (none when signed out), and the device home
// the requests come from (empty when a test does not say; fault scripts can match it).
struct ServiceEnvironment {
    std::filesystem::path cloudHome;
    std::optional<std::string> account;
    std::filesystem::path deviceHome = {};

    // Read from DeviceHome now: BRINKVAULT_CLOUD_HOME, BRINKVAULT_ACCOUNT, BRINKVAULT_HOME.
    static ServiceEnvironment current();

    bool operator==(const ServiceEnvironment&) const = default;
};

// The account status of an environment: available with an account, noAccount
// without one, unless a test has set another status on the fault injector.
AccountStatus accountStatus(const ServiceEnvironment& environment);

// The account operations act for: the environment's account while the status is
// available, else none.
std::optional<std::string> effectiveAccount(const ServiceEnvironment& environment);

// The error of an operation that needs an account when there is none to act for:
// accountTemporarilyUnavailable while the status says so, else notAuthenticated.
CloudKitError accountUnavailableError(const ServiceEnvironment& environment);

// An opaque token of the signed-in account (equal for every device of one
// account), or no value when no account is available.
std::optional<Data> ubiquityIdentityToken(const ServiceEnvironment& environment = ServiceEnvironment::current());

} // namespace brinkvault::platform::cloudkit
