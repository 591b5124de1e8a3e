/*
 * Groups notify archive entries into threads by provider, event kind or group, and turns a thread
 * into the session descriptor and transcript shown for it. threadSummaries keeps only archive
 * entries, buckets them under threadID, builds each summary from its newest entry and sorts the
 * summaries newest first. threadSummary rebuilds every summary of the selection's grouping and
 * picks one by id. The grouping's raw names round-trip through toString and fromString.
 */
#include "notify/QuotaNotifyArchiveBuilder.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/HashCombine.h"
#include "notify/NotifyRawValues.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace brinkvault {

namespace notify_archive_builder {
namespace {

// Indexed by the enum's value, so the order must follow the declaration order of
// QuotaNotifyArchiveGrouping.
constexpr std::array<std::string_view, 3> groupingNames{"provider", "event", "group"};
constexpr std::string_view notifyArchiveSourceID = "notify.archive";
constexpr std::string_view notifyArchiveSourceName = "Notifications";

void sortOldestFirst(std::vector<QuotaNotifyArchiveEntry>& entries) {
    // Stable, so entries with equal times keep their given order and the last one given stays last
    // among the newest.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& left, const auto& right) {
        return left.envelope.createdAt < right.envelope.createdAt;
    });
}

// sourceLine when present, else sourceName, as stored.
std::optional<std::string> sourceTextOf(const QuotaNotifyEnvelope& envelope) {
    if (envelope.sourceLine) return envelope.sourceLine;
    return envelope.sourceName;
}

std::optional<std::string> eventDetail(const QuotaNotifyEnvelope& envelope) {
    std::vector<std::string> parts;
    // Provider name, subtitle and source text, in that order, each trimmed; blank parts and exact
    // repeats of an earlier part are dropped.
    for (const auto& candidate :
         {std::optional<std::string>(envelope.resolvedProviderDisplayName()), envelope.subtitle, sourceTextOf(envelope)}) {
        if (!candidate) continue;
        std::string text = platform::trimmed(*candidate);
        if (text.empty() || std::find(parts.begin(), parts.end(), text) != parts.end()) continue;
        parts.push_back(std::move(text));
    }
    // With every part blank or missing, the event thread has no detail at all rather than an empty
    // one.
    if (parts.empty()) return std::nullopt;
    std::string joined;
    for (const auto& part : parts) {
        // The separator goes only between parts: parts "A" and "B" give A, separator, B, and a
        // single part comes back alone.
        if (!joined.empty()) joined += " \xC2\xB7 ";
        joined += part;
    }
    return joined;
}

QuotaNotifyThreadSummary buildThread(std::string threadID, std::vector<QuotaNotifyArchiveEntry> entries,
                                     QuotaNotifyArchiveGrouping grouping) {
    // threadSummaries creates a group together with its first entry, so entries is never empty
    // here and back() exists.
    sortOldestFirst(entries);
    // Of several entries with the newest time, the last given is the latest.
    const QuotaNotifyEnvelope& latest = entries.back().envelope;
    const std::string providerName = latest.resolvedProviderDisplayName();
    QuotaSessionProviderIdentity provider{latest.normalizedProviderID(), providerName};
    std::string title;
    std::optional<std::string> detail;
    // Provider threads show the provider name over the source text, event threads the latest
    // notification's title over eventDetail, and group threads the group name over the provider
    // name.
    switch (grouping) {
    case QuotaNotifyArchiveGrouping::provider:
        title = providerName;
        detail = sourceTextOf(latest);
        break;
    case QuotaNotifyArchiveGrouping::event:
        title = latest.notificationTitle();
        detail = eventDetail(latest);
        break;
    case QuotaNotifyArchiveGrouping::group:
        title = latest.resolvedGroupDisplayName();
        detail = providerName;
        break;
    }
    const auto count = static_cast<std::int64_t>(entries.size());
    const platform::Date latestAt = latest.createdAt;
    std::string preview = platform::trimmed(latest.notificationBody());
    // The constructor sorts the entries again; they are already oldest first, so the stable sort
    // leaves them unchanged.
    return QuotaNotifyThreadSummary(std::move(threadID), std::move(title), std::move(detail), std::move(provider),
                                    std::move(preview), latestAt, count, std::move(entries));
}

} // namespace
} // namespace notify_archive_builder

std::string_view toString(QuotaNotifyArchiveGrouping grouping) {
    return notify_raw_values::name(notify_archive_builder::groupingNames, grouping);
}

bool fromString(std::string_view text, QuotaNotifyArchiveGrouping& grouping) {
    return notify_raw_values::parse(notify_archive_builder::groupingNames, text, grouping);
}

std::string QuotaNotifyThreadSelection::id() const {
    // Grouping event with threadID "event.x.y" gives "event:event.x.y".
    return std::string(toString(grouping)) + ":" + threadID;
}

QuotaNotifyThreadSummary::QuotaNotifyThreadSummary(std::string id, std::string title, std::optional<std::string> detail,
                                                   QuotaSessionProviderIdentity provider, std::string previewText,
                                                   std::optional<platform::Date> latestAt, std::int64_t messageCount,
                                                   std::vector<QuotaNotifyArchiveEntry> entries)
    : id(std::move(id)), title(std::move(title)), detail(std::move(detail)), provider(std::move(provider)),
      previewText(std::move(previewText)), latestAt(latestAt), messageCount(messageCount), entries(std::move(entries)) {
    // Sorted here too, so a summary built directly from unsorted entries still has them oldest
    // first, which the start time in sessionDescriptor and the message order in transcriptBundle
    // depend on.
    notify_archive_builder::sortOldestFirst(this->entries);
}

QuotaSessionDescriptor QuotaNotifyThreadSummary::sessionDescriptor() const {
    std::optional<platform::Date> startedAt;
    // An empty thread has no start time; otherwise it is the oldest entry's time.
    if (!entries.empty()) startedAt = entries.front().envelope.createdAt;
    return QuotaSessionDescriptor(id, std::string(notify_archive_builder::notifyArchiveSourceID),
                                  std::string(notify_archive_builder::notifyArchiveSourceName), provider, std::nullopt,
                                  title, startedAt, latestAt, messageCount, 0, QuotaSessionTokenUsage{}, {},
                                  QuotaSessionSyncMode::fullTranscript, latestAt);
}

QuotaSessionTranscriptBundle QuotaNotifyThreadSummary::transcriptBundle() const {
    std::vector<QuotaSessionMessage> messages;
    messages.reserve(entries.size());
    for (const auto& entry : entries) {
        QuotaSessionMessageMetadata metadata;
        // Without a sourceName, the raw name of the entry's origin becomes the interaction mode.
        metadata.interactionMode = entry.envelope.sourceName ? *entry.envelope.sourceName
                                                             : std::string(toString(entry.origin));
        QuotaSessionMessage message;
        message.id = entry.envelope.id;
        message.role = QuotaSessionRole::assistant;
        message.text = entry.envelope.conversationText();
        message.timestamp = entry.envelope.createdAt;
        message.metadata = std::move(metadata);
        messages.push_back(std::move(message));
    }
    // The entries are already in order; the bundle keeps it as given.
    return QuotaSessionTranscriptBundle(id, std::string(notify_archive_builder::notifyArchiveSourceID),
                                        std::string(notify_archive_builder::notifyArchiveSourceName), provider, title,
                                        std::nullopt, QuotaSessionSyncMode::fullTranscript,
                                        latestAt.value_or(platform::Clock::now()), std::move(messages),
                                        /*preserveMessageOrder=*/true);
}

QuotaNotifyMessageCategory QuotaNotifyThreadSummary::dominantCategory() const {
    // One slot per category, indexed by the enum's value; general is never counted, so it wins
    // only when no entry has another category, including an empty thread.
    std::array<std::int64_t, allQuotaNotifyMessageCategories.size()> counts{};
    for (const auto& entry : entries) {
        const auto category = entry.envelope.inferredCategory();
        if (category != QuotaNotifyMessageCategory::general) ++counts[static_cast<std::size_t>(category)];
    }
    auto dominant = QuotaNotifyMessageCategory::general;
    std::int64_t best = 0;
    // Strictly greater keeps the earlier category of equal counts.
    for (const auto category : allQuotaNotifyMessageCategories) {
        const auto count = counts[static_cast<std::size_t>(category)];
        if (count > best) {
            best = count;
            dominant = category;
        }
    }
    return dominant;
}

namespace QuotaNotifyArchiveBuilder {

std::string threadID(const QuotaNotifyEnvelope& envelope, QuotaNotifyArchiveGrouping grouping) {
    switch (grouping) {
    // The same provider's notifications of two event kinds fall into two event threads but into
    // one provider thread.
    case QuotaNotifyArchiveGrouping::provider: return "provider." + envelope.normalizedProviderID();
    case QuotaNotifyArchiveGrouping::event:
        return "event." + envelope.normalizedProviderID() + "." + envelope.eventKindKey();
    case QuotaNotifyArchiveGrouping::group: return "group." + envelope.resolvedGroupKey();
    }
    // Reached only for a value outside the declared cases, which falls back to the provider
    // thread.
    return "provider." + envelope.normalizedProviderID();
}

std::string defaultThreadID(const QuotaNotifyEnvelope& envelope) {
    // An envelope with a groupID goes to its group's thread, any other to its provider's.
    return threadID(envelope, envelope.groupID ? QuotaNotifyArchiveGrouping::group : QuotaNotifyArchiveGrouping::provider);
}

std::vector<QuotaNotifyThreadSummary> threadSummaries(const std::vector<QuotaNotifyArchiveEntry>& entries,
                                                      QuotaNotifyArchiveGrouping grouping) {
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<QuotaNotifyArchiveEntry>> groups;
    for (const auto& entry : entries) {
        // Non-archive entries are left out of every thread.
        if (!entry.envelope.isArchive) continue;
        std::string identifier = threadID(entry.envelope, grouping);
        auto [position, inserted] = groups.try_emplace(identifier);
        // order keeps first appearance, but the sort below reorders by time and then id, so input
        // order only decides which entry counts as newest among equal times.
        if (inserted) order.push_back(std::move(identifier));
        position->second.push_back(entry);
    }
    std::vector<QuotaNotifyThreadSummary> summaries;
    summaries.reserve(order.size());
    for (auto& identifier : order) {
        // groups[identifier] always finds the bucket created above; moving it out avoids copying
        // its entries.
        auto members = std::move(groups[identifier]);
        summaries.push_back(notify_archive_builder::buildThread(std::move(identifier), std::move(members), grouping));
    }
    // Newest first; a summary without a time sorts as the distant past, and equal times fall back
    // to ascending id, so the order does not depend on input order.
    std::sort(summaries.begin(), summaries.end(), [](const auto& left, const auto& right) {
        const auto leftTime = left.latestAt.value_or(platform::Date::distantPast());
        const auto rightTime = right.latestAt.value_or(platform::Date::distantPast());
        if (leftTime != rightTime) return leftTime > rightTime;
        return left.id < right.id;
    });
    return summaries;
}

std::optional<QuotaNotifyThreadSummary> threadSummary(const std::vector<QuotaNotifyArchiveEntry>& entries,
                                                      const QuotaNotifyThreadSelection& selection) {
    // Builds every thread of the grouping to find one, so the cost grows with all entries, not
    // with the selected thread.
    for (auto& summary : threadSummaries(entries, selection.grouping)) {
        if (summary.id == selection.threadID) return std::move(summary);
    }
    return std::nullopt;
}

} // namespace QuotaNotifyArchiveBuilder

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaNotifyThreadSelection>::operator()(
    const brinkvault::QuotaNotifyThreadSelection& selection) const noexcept {
    using namespace brinkvault::hashing;
    std::size_t seed = 0;
    // Hashes the same two fields that id() combines.
    feed(seed, selection.threadID);
    combine(seed, static_cast<std::size_t>(selection.grouping));
    return seed;
}

std::size_t std::hash<brinkvault::QuotaNotifyThreadSummary>::operator()(
    const brinkvault::QuotaNotifyThreadSummary& summary) const noexcept {
    using namespace brinkvault::hashing;
    std::size_t seed = 0;
    // Every field is fed, including all entries, so hashing a long thread walks through each of
    // them.
    feed(seed, summary.id);
    feed(seed, summary.title);
    feed(seed, summary.detail);
    feed(seed, summary.provider);
    feed(seed, summary.previewText);
    feed(seed, summary.latestAt);
    feed(seed, summary.messageCount);
    feed(seed, summary.entries);
    return seed;
}
