/*
 * Defines the notification permission error: the base Error keeps the English description, and
 * message returns a fixed alternative text for languages whose code begins with "zh".
 */
#include "notifications/QuotaNotificationError.h"

#include "core/QuotaExperience.h"

namespace brinkvault {

QuotaNotificationError::QuotaNotificationError(Kind kind)
    : Error("Notification permission is disabled."), kind_(kind) {}

std::string QuotaNotificationError::message(QuotaLanguagePreference language) const {
    if (QuotaExperience::languageCode(language).starts_with("zh")) return "通知权限已关闭。";
    return description();
}

} // namespace brinkvault
