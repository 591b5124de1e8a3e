#pragma once
// Who is signed in: the cloud home and account a container talks to, the account
// status the platform reports, and the identity token that says an iCloud account
// is present.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Data.h"

namespace brinkvault::platform::cloudkit {

enum class AccountStatus { couldNotDetermine = 0, available = 1, restricted = 2, noAccount = 3, temporarilyUnavailable = 4 };

std::string toString(AccountStatus status);

// The cloud home and the signed-in account (none when signed out).
struct ServiceEnvironment {
    std::filesystem::path cloudHome;
    std::optional<std::string> account;

    // Read from DeviceHome now: BRINKVAULT_CLOUD_HOME and BRINKVAULT_ACCOUNT.
    static ServiceEnvironment current();

    bool operator==(const ServiceEnvironment&) const = default;
};

// The account status of an environment: available with an account, noAccount
// without one, unless a test has set another status on the fault injector.
AccountStatus accountStatus(const ServiceEnvironment& environment);

// The account operations act for: the environment's account while the status is
// available, else none.
std::optional<std::string> effectiveAccount(const ServiceEnvironment& environment);

// An opaque token of the signed-in account (equal for every device of one
// account), or no value when no account is available.
std::optional<Data> ubiquityIdentityToken(const ServiceEnvironment& environment = ServiceEnvironment::current());

} // namespace brinkvault::platform::cloudkit
