/*
 * Decides who requests act for. The account status comes from a fault-injector override when one
 * is set, else from the developer grant or a usable account name. effectiveAccount, the
 * unavailable-account error and the identity token all build on that status.
 * ServiceEnvironment::current reads the homes and account from DeviceHome at the moment it is
 * called, so a later change there needs a new call.
 */
#include "platform/cloudkit/Account.h"

#include "platform/DeviceHome.h"
#include "platform/cloudkit/FaultInjector.h"
#include "platform/cloudkit/PublicRecordRules.h"
#include "platform/Crypto.h"

namespace brinkvault::platform::cloudkit {

std::string toString(AccountStatus status) {
    switch (status) {
    case AccountStatus::couldNotDetermine: return "couldNotDetermine";
    case AccountStatus::available: return "available";
    case AccountStatus::restricted: return "restricted";
    case AccountStatus::noAccount: return "noAccount";
    case AccountStatus::temporarilyUnavailable: return "temporarilyUnavailable";
    }
    // Reached only for a value cast into the enum that matches none of the named cases.
    return "unknown";
}

ServiceEnvironment ServiceEnvironment::current() {
    return ServiceEnvironment{DeviceHome::cloudHome(), DeviceHome::account(), DeviceHome::home()};
}

namespace account_status {
namespace {

// An account name that can be signed into: present and not one the stand-in keeps.
bool hasUsableAccount(const ServiceEnvironment& environment) {
    // A reserved name counts as no account, so every signed-out path below treats it like an
    // absent one.
    return environment.account && !DeviceHome::isReservedAccountName(*environment.account);
}

} // namespace
} // namespace account_status

AccountStatus accountStatus(const ServiceEnvironment& environment) {
    // An injected status wins over everything, the developer grant included, so a test can report
    // restricted or temporarilyUnavailable even for a signed-in environment.
    if (auto status = FaultInjector::shared().accountStatusOverride()) return *status;
    const bool signedIn = environment.developer.granted() || account_status::hasUsableAccount(environment);
    return signedIn ? AccountStatus::available : AccountStatus::noAccount;
}

std::optional<std::string> effectiveAccount(const ServiceEnvironment& environment) {
    // With an injected available status but no developer grant and no usable name, the check at
    // the end still returns no account.
    if (accountStatus(environment) != AccountStatus::available) return std::nullopt;
    // The developer acts under the fixed developerAccountName, never under the environment's own
    // account name.
    if (environment.developer.granted()) return std::string(developerAccountName);
    if (!account_status::hasUsableAccount(environment)) return std::nullopt;
    return environment.account;
}

CloudKitError accountUnavailableError(const ServiceEnvironment& environment) {
    // The status is checked before the name, so an injected temporarilyUnavailable wins over the
    // reserved-name message.
    if (accountStatus(environment) == AccountStatus::temporarilyUnavailable) {
        return CloudKitError(ErrorCode::accountTemporarilyUnavailable, "The iCloud account is temporarily unavailable");
    }
    if (environment.account && DeviceHome::isReservedAccountName(*environment.account)) {
        return CloudKitError(ErrorCode::notAuthenticated, DeviceHome::reservedAccountNameMessage(*environment.account));
    }
    return CloudKitError(ErrorCode::notAuthenticated, "No iCloud account is signed in on this device");
}

std::optional<Data> ubiquityIdentityToken(const ServiceEnvironment& environment) {
    const auto account = effectiveAccount(environment);
    if (!account) return std::nullopt;
    // Hashing a fixed prefix with the account name gives every device of one account the same
    // token without putting the plain name in it.
    const SHA256Digest digest = sha256("brinkvault.ubiquity-identity\n" + *account);
    return Data(digest.begin(), digest.end());
}

} // namespace brinkvault::platform::cloudkit
