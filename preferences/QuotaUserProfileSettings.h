#pragma once
// The user's own name and avatar as rendered session transcripts show them (document
// field "userProfile"). A plain value.

#include <string>

#include "platform/JSON.h"
#include "preferences/QuotaCustomIcon.h"

namespace brinkvault {

struct QuotaUserProfileSettings {
    std::string displayName;
    QuotaCustomIcon avatar;

    QuotaUserProfileSettings() = default;
    // Stores the fields as given.
    QuotaUserProfileSettings(std::string displayName, QuotaCustomIcon avatar);

    // Both keys are required and always written.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaUserProfileSettings decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
