#pragma once
// Which CloudKit errors are worth another attempt, and how long to wait before it:
// the server's retry-after hint when it gives one, else an exponential delay.
// Pure functions; any thread.

#include <cstdint>

#include "platform/cloudkit/CloudKitError.h"

namespace brinkvault::QuotaCloudKitRetryPolicy {

// True for the transient codes: network unavailable (3), network failure (4),
// service unavailable (6), request rate limited (7), server record changed (14),
// zone busy (23) and server response lost (34); false for every other code.
bool shouldRetry(const platform::cloudkit::CloudKitError& error);

// Milliseconds to wait before the next attempt.
// With a numeric retry-after hint: the hint in whole milliseconds (a negative hint
// counts as 0), at least baseMillis, and never capped: the server knows best.
// A hint that is not finite or too large for the result is treated as absent.
// Otherwise: baseMillis doubled for each attempt after the first (attempts below 1
// count as 1, above 17 as 17; bits shifted past the top are lost), at most capMillis.
std::uint64_t retryDelayMillis(const platform::cloudkit::CloudKitError& error, std::int64_t attempt,
                               std::uint64_t baseMillis, std::uint64_t capMillis);

} // namespace brinkvault::QuotaCloudKitRetryPolicy
