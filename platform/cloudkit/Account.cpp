#include "platform/cloudkit/Account.h"

#include "platform/DeviceHome.h"
#include "platform/cloudkit/FaultInjector.h"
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
    return "unknown";
}

ServiceEnvironment ServiceEnvironment::current() {
    return ServiceEnvironment{DeviceHome::cloudHome(), DeviceHome::account(), DeviceHome::home()};
}

AccountStatus accountStatus(const ServiceEnvironment& environment) {
    if (auto status = FaultInjector::shared().accountStatusOverride()) return *status;
    return environment.account ? AccountStatus::available : AccountStatus::noAccount;
}

std::optional<std::string> effectiveAccount(const ServiceEnvironment& environment) {
    if (!environment.account || accountStatus(environment) != AccountStatus::available) return std::nullopt;
    return environment.account;
}

CloudKitError accountUnavailableError(const ServiceEnvironment& environment) {
    if (accountStatus(environment) == AccountStatus::temporarilyUnavailable) {
        return CloudKitError(ErrorCode::accountTemporarilyUnavailable, "The iCloud account is temporarily unavailable");
    }
    return CloudKitError(ErrorCode::notAuthenticated, "No iCloud account is signed in on this device");
}

std::optional<Data> ubiquityIdentityToken(const ServiceEnvironment& environment) {
    const auto account = effectiveAccount(environment);
    if (!account) return std::nullopt;
    const SHA256Digest digest = sha256("brinkvault.ubiquity-identity\n" + *account);
    return Data(digest.begin(), digest.end());
}

} // namespace brinkvault::platform::cloudkit
