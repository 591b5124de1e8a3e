#pragma once
// Which envelopes of a backlog a device may still present on its first read of a mailbox:
// at most one, and only one from today that is at most 15 minutes old. Pure.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace brinkvault::QuotaNotifyBootstrapDeliveryPolicy {

inline constexpr double recentWindow = 900;
inline constexpr std::size_t maxImmediateNotifications = 1;

// The id (as stored) of the newest candidate: created on the day of `now` in `calendar`
// and not more than recentWindow seconds before `now` (later the same day counts). Of
// equal times, the one whose lower-cased id (NFC) sorts later by code points wins.
std::set<std::string> allowedEnvelopeIDs(const std::vector<QuotaNotifyEnvelope>& backlog, platform::Date now,
                                         const platform::Calendar& calendar);

// Every envelope when no set is given; else whether the set holds its id exactly.
bool shouldPresent(const QuotaNotifyEnvelope& envelope, const std::optional<std::set<std::string>>& allowedEnvelopeIDs);

} // namespace brinkvault::QuotaNotifyBootstrapDeliveryPolicy
