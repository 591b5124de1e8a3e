#pragma once
// How same-account sync writes to the observation log: component "same_account_sync_v2",
// the caller's label as given, no byte count, observed now. Any thread; never throws.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "core/SyncObservationRecorder.h"

namespace brinkvault::QuotaSameAccountSyncV2 {

inline constexpr std::string_view observationComponent = "same_account_sync_v2";

void recordObservation(const QuotaSyncConfiguration& configuration, std::string_view action,
                       const std::string& caller, const SyncObservationDetails& details,
                       std::optional<std::int64_t> units = std::nullopt);

// The "error" text of observations and stamps: textualDescription() of the system's
// errors, what() of anything else.
std::string errorText(const std::exception& error);
// The same for the exception being handled (inside a catch block); a thrown value that
// is not an exception has no text of its own.
std::string currentErrorText();

} // namespace brinkvault::QuotaSameAccountSyncV2
