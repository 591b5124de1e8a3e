#pragma once
// A conversation of the notify archive: the messages that share one thread identifier
// under one grouping, with the texts the archive list shows, and adapters to the session
// types so session views and exports can show it. Plain values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/QuotaNotifyArchiveEntry.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionProviderIdentity.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault {

enum class QuotaNotifyArchiveGrouping { provider, event, group };

inline constexpr std::array<QuotaNotifyArchiveGrouping, 3> allQuotaNotifyArchiveGroupings{
    QuotaNotifyArchiveGrouping::provider, QuotaNotifyArchiveGrouping::event, QuotaNotifyArchiveGrouping::group};

std::string_view toString(QuotaNotifyArchiveGrouping grouping);
bool fromString(std::string_view text, QuotaNotifyArchiveGrouping& grouping);

struct QuotaNotifyThreadSelection {
    std::string threadID;
    QuotaNotifyArchiveGrouping grouping = QuotaNotifyArchiveGrouping::provider;

    // The grouping's raw value, ":" and the thread ID.
    std::string id() const;
    bool operator==(const QuotaNotifyThreadSelection&) const = default;
};

struct QuotaNotifyThreadSummary {
    std::string id;
    std::string title;
    std::optional<std::string> detail;
    QuotaSessionProviderIdentity provider;
    std::string previewText;
    std::optional<platform::Date> latestAt;
    std::int64_t messageCount = 0; // as given, not derived from entries
    std::vector<QuotaNotifyArchiveEntry> entries; // oldest first

    QuotaNotifyThreadSummary() = default;
    // Stores the entries oldest first by envelope time (a stable sort); the rest as given.
    QuotaNotifyThreadSummary(std::string id, std::string title, std::optional<std::string> detail,
                             QuotaSessionProviderIdentity provider, std::string previewText,
                             std::optional<platform::Date> latestAt, std::int64_t messageCount,
                             std::vector<QuotaNotifyArchiveEntry> entries);

    QuotaSessionDescriptor sessionDescriptor() const;
    // Stamped with the current time (Clock) when the thread has no latest time.
    QuotaSessionTranscriptBundle transcriptBundle() const;
    // The most frequent category other than general, ties in declaration order; a thread
    // of general messages only (or none) reports general.
    QuotaNotifyMessageCategory dominantCategory() const;

    bool operator==(const QuotaNotifyThreadSummary&) const = default;
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaNotifyThreadSelection> {
    std::size_t operator()(const brinkvault::QuotaNotifyThreadSelection& selection) const noexcept;
};

template <>
struct std::hash<brinkvault::QuotaNotifyThreadSummary> {
    std::size_t operator()(const brinkvault::QuotaNotifyThreadSummary& summary) const noexcept;
};
