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

struct ServiceEnvironment;

// Whether requests act as the app's developer (the real service's dashboard), who alone
// may create developer-only public records such as the kill-switch policy. Only
// ServiceEnvironment::developerForTesting() grants it: no account name, variable or
// file leads there.
class DeveloperGrant {
public:
    DeveloperGrant() = default;
    bool granted() const { return granted_; }
    bool operator==(const DeveloperGrant&) const = default;

private:
    friend struct ServiceEnvironment;
    explicit DeveloperGrant(bool granted) : granted_(granted) {}
    bool granted_ = false;
};

// The cloud home, the signed-in account (none when signed out), and the device home
// the requests come from (empty when a test does not say; fault scripts can match it).
// An account name the stand-in keeps for itself (DeviceHome::isReservedAccountName) is
// no account: such an environment acts as signed out, and what needs an account fails
// with an error that says why.
struct ServiceEnvironment {
    std::filesystem::path cloudHome;
    std::optional<std::string> account;
    std::filesystem::path deviceHome = {};
    DeveloperGrant developer = {};

    // Read from DeviceHome now: BRINKVAULT_CLOUD_HOME, BRINKVAULT_ACCOUNT, BRINKVAULT_HOME.
    static ServiceEnvironment current();

    // The developer identity on `cloudHome`, for tests that set up the public database
    // as the developer would (the kill-switch policy). Test-only: it is defined in the
    // test support library (tests/support/DeveloperIdentity.cpp) and nowhere in the
    // product, so no program of the product links with a call to it.
    static ServiceEnvironment developerForTesting(std::filesystem::path cloudHome);

    bool operator==(const ServiceEnvironment&) const = default;
};

// The account status of an environment: available with an account (or as the
// developer), noAccount without one or with a reserved name, unless a test has set
// another status on the fault injector.
AccountStatus accountStatus(const ServiceEnvironment& environment);

// The account operations act for: the environment's account while the status is
// available (developerAccountName for the developer), else none. Never a reserved
// account name of the environment's own.
std::optional<std::string> effectiveAccount(const ServiceEnvironment& environment);

// The error of an operation that needs an account when there is none to act for:
// accountTemporarilyUnavailable while the status says so, else notAuthenticated (whose
// text says when the account name is a reserved one).
CloudKitError accountUnavailableError(const ServiceEnvironment& environment);

// An opaque token of the signed-in account (equal for every device of one
// account), or no value when no account is available.
std::optional<Data> ubiquityIdentityToken(const ServiceEnvironment& environment = ServiceEnvironment::current());

} // namespace brinkvault::platform::cloudkit
