#pragma once
// One alert as every builder produces it and every posting path consumes it. A plain value.

#include <filesystem>
#include <optional>
#include <string>

#include "notify/QuotaNotifyArchiveEntry.h"
#include "platform/Date.h"
#include "preferences/QuotaNotificationSoundSettings.h"

namespace brinkvault {

struct QuotaLocalNotification {
    std::string identifier; // always begins "quota."
    std::string title;
    std::string body;       // before the source line is added
    bool playSound = true;  // false: the request gets no sound
    platform::Date fireAt;  // read by the scheduling paths; immediate posts fire after 1 s
    std::optional<QuotaNotificationSoundEvent> soundEvent; // none: the default sound name
    std::optional<std::string> providerID;                 // gives the thread when none is explicit
    std::optional<std::string> providerDisplayName;
    std::optional<std::string> threadIdentifier;
    std::optional<std::string> sourceLine;
    std::optional<QuotaNotifyArchiveEntry> archiveEntry; // written to the inbox when posted
    std::optional<std::filesystem::path> artworkURL;
};

} // namespace brinkvault
