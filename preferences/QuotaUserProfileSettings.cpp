/*
 * Builds, writes and reads the name-and-avatar value through the same two keys.
 */
#include "preferences/QuotaUserProfileSettings.h"

#include <utility>

namespace brinkvault {

QuotaUserProfileSettings::QuotaUserProfileSettings(std::string displayName, QuotaCustomIcon avatar)
    : displayName(std::move(displayName)), avatar(std::move(avatar)) {}

void QuotaUserProfileSettings::encode(platform::JSONEncodingContainer& container) const {
    container.encode("displayName", displayName);
    container.encode("avatar", avatar);
}

QuotaUserProfileSettings QuotaUserProfileSettings::decode(const platform::JSONDecodingContainer& container) {
    // Uses the strict decode for both keys, so a missing displayName or avatar fails the whole
    // settings group.
    auto displayName = container.decode<std::string>("displayName");
    auto avatar = container.decode<QuotaCustomIcon>("avatar");
    return QuotaUserProfileSettings(std::move(displayName), std::move(avatar));
}

} // namespace brinkvault
