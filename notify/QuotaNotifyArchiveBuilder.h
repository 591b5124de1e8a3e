#pragma once
// Turns archive entries into threads under a grouping and gives every envelope its
// thread identifier. Pure functions; nothing is cached between calls.

#include <optional>
#include <string>
#include <vector>

#include "notify/QuotaNotifyArchiveEntry.h"
#include "notify/QuotaNotifyThreadSummary.h"

namespace brinkvault::QuotaNotifyArchiveBuilder {

// Threads of the entries whose envelope belongs in the archive, newest first; threads of
// equal latest time come in id order, so the list is the same on every call.
std::vector<QuotaNotifyThreadSummary> threadSummaries(const std::vector<QuotaNotifyArchiveEntry>& entries,
                                                      QuotaNotifyArchiveGrouping grouping);

// The thread whose id equals the selection's exactly (letter case counts), or none.
std::optional<QuotaNotifyThreadSummary> threadSummary(const std::vector<QuotaNotifyArchiveEntry>& entries,
                                                      const QuotaNotifyThreadSelection& selection);

// "provider." + provider, "event." + provider + "." + event kind, "group." + group key.
std::string threadID(const QuotaNotifyEnvelope& envelope, QuotaNotifyArchiveGrouping grouping);

// Under `group` whenever the envelope carries a group ID, even a blank one; else `provider`.
std::string defaultThreadID(const QuotaNotifyEnvelope& envelope);

} // namespace brinkvault::QuotaNotifyArchiveBuilder
