#pragma once
// The renewal reminders of the preferences' subscription profiles: one per paid profile
// with reminders on whose reminder time lies ahead, identified by the renewal date.

#include <vector>

#include "core/QuotaSnapshot.h"
#include "notifications/QuotaLocalNotification.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

// Reads now (Clock), the current calendar, zone and locale; changes nothing. The snapshot
// gives only display names (its first entry for an id listed twice).
std::vector<QuotaLocalNotification> renewalReminderNotifications(const QuotaSnapshot& snapshot,
                                                                 const QuotaUserPreferences& preferences);

} // namespace brinkvault
