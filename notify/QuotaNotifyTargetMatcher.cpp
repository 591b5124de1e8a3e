/*
 * Decides whether a target key addresses a device. It first accepts every broadcast word. Failing
 * that, it compares the trimmed, lower-cased target with the normalised device key, and then with
 * that key's platform aliases. For example, key " iPhone-12" becomes "iphone-12", so a target of
 * "Mobile" matches it.
 */
#include "notify/QuotaNotifyTargetMatcher.h"

#include "platform/Text.h"

namespace brinkvault::QuotaNotifyTargetMatcher {

bool matches(const std::optional<std::string>& target, const std::string& deviceKey) {
    if (!target) return true;
    const std::string normalizedTarget = platform::lowercased(platform::trimmed(*target));
    if (normalizedTarget.empty() || normalizedTarget == "*" || normalizedTarget == "all" ||
        normalizedTarget == "broadcast") {
        return true;
    }
    const std::string normalizedKey = platform::lowercased(platform::trimmed(deviceKey));
    if (normalizedTarget == normalizedKey) return true;
    return platformAliases(normalizedKey).contains(normalizedTarget);
}

std::set<std::string> platformAliases(const std::string& deviceKey) {
    if (deviceKey.starts_with("ios") || deviceKey.starts_with("iphone") || deviceKey.starts_with("ipad")) {
        return {"ios", "iphone", "ipad", "ios_all", "mobile"};
    }
    if (deviceKey.starts_with("mac")) return {"mac", "macos", "mac_local", "local"};
    // A key of an unknown platform only matches itself, which `matches` has already tested.
    return {deviceKey};
}

} // namespace brinkvault::QuotaNotifyTargetMatcher
