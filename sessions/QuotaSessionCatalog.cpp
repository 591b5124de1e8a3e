/*
 * Implements the catalog: its constructor sorts the lists, it offers a shared empty instance, it
 * rebuilds daily activity buckets from descriptors, and it encodes and decodes itself, its patch
 * and its aggregate snapshots as JSON. dailyAggregates walks the descriptors once and looks up
 * each one's day, source and provider key in a map. The map points into a vector of running totals
 * kept in order of first appearance. Each total becomes a snapshot, and the snapshots are then
 * stably sorted latest first. The snapshot constructor orders models by tokens and tools by calls,
 * but decoding sets fields directly and keeps the stored order.
 */
#include "sessions/QuotaSessionCatalog.h"

#include <algorithm>
#include <unordered_map>

#include "core/HashCombine.h"
#include "core/SaturatingArithmetic.h"
#include "platform/Clock.h"
#include "platform/DayCalendar.h"
#include "sessions/QuotaSessionDayBreakdown.h"
#include "sessions/QuotaSessionCatalogPatch.h"

namespace brinkvault {

namespace {

// The grouping of dailyAggregates: one bucket per local day, source and provider.
struct GroupKey {
    // Start of the local day, as returned by DayCalendar::startOfDay.
    platform::Date day;
    std::string sourceID;
    std::string providerID;

    bool operator==(const GroupKey&) const = default;
};

// Combines day, source and provider in that order; equal keys give equal seeds, as the
// unordered_map requires.
struct GroupKeyHash {
    std::size_t operator()(const GroupKey& key) const noexcept {
        std::size_t seed = 0;
        hashing::feed(seed, key.day);
        hashing::feed(seed, key.sourceID);
        hashing::feed(seed, key.providerID);
        return seed;
    }
};

// Sums for one bucket while dailyAggregates walks the descriptors; its names come from the first
// descriptor that falls in the bucket.
struct RunningTotal {
    std::string sourceName;
    QuotaSessionProviderIdentity provider;
    std::int64_t sessionCount = 0;
    std::int64_t promptCount = 0;
    std::int64_t messageCount = 0;
    QuotaSessionTokenUsage tokenUsage;
    // Models in order of first appearance, so equal totals come out the same every run.
    std::vector<QuotaSessionModelUsageSummary> models;
    // Maps a model id to its position in models, so repeat ids merge in constant time.
    std::unordered_map<std::string, std::size_t> modelIndexByID;
};

// The first summary of an id is stored as given, even with a sessionCount of 0; later ones merge
// into it.
void addModel(RunningTotal& total, const QuotaSessionModelUsageSummary& summary) {
    const auto [found, inserted] = total.modelIndexByID.emplace(summary.id, total.models.size());
    if (inserted) {
        total.models.push_back(summary);
        return;
    }
    // The first summary keeps its names and message count; sessions and tokens add up.
    QuotaSessionModelUsageSummary& stored = total.models[found->second];
    // Each merged summary adds at least one session. Example: a stored count of 2 plus a summary
    // of 0 gives 3, and plus a summary of 4 gives 6.
    stored.sessionCount = saturatingAdd(stored.sessionCount, std::max<std::int64_t>(summary.sessionCount, 1));
    stored.tokenUsage += summary.tokenUsage;
}

} // namespace

QuotaSessionCatalog::QuotaSessionCatalog(std::int64_t version, std::vector<QuotaSessionDescriptor> descriptors,
                                         std::vector<QuotaSessionAggregateSnapshot> aggregates,
                                         platform::Date updatedAt)
    : version(version), descriptors(std::move(descriptors)), aggregates(std::move(aggregates)), updatedAt(updatedAt) {
    // Descriptors without an end date sort as the distant past, which places them last in a
    // descending order.
    const auto endedAtOrDistantPast = [](const QuotaSessionDescriptor& descriptor) {
        return descriptor.endedAt.value_or(platform::Date::distantPast());
    };
    // Stable, so descriptors with equal end dates keep their input order.
    std::stable_sort(this->descriptors.begin(), this->descriptors.end(),
                     [&](const auto& lhs, const auto& rhs) { return endedAtOrDistantPast(lhs) > endedAtOrDistantPast(rhs); });
    std::stable_sort(this->aggregates.begin(), this->aggregates.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.bucketStart > rhs.bucketStart; });
}

// A function-local static, built on the first call; every later call returns that same object.
const QuotaSessionCatalog& QuotaSessionCatalog::empty() {
    static const QuotaSessionCatalog catalog(1, {}, {}, platform::Clock::now());
    return catalog;
}

std::vector<QuotaSessionAggregateSnapshot> QuotaSessionCatalog::resolvedAggregates() const {
    // Stored buckets win even when the descriptors have changed since they were stored.
    if (!aggregates.empty()) return aggregates;
    if (descriptors.empty()) return {};
    return dailyAggregates(descriptors);
}

std::vector<QuotaSessionAggregateSnapshot> QuotaSessionCatalog::dailyAggregates(
    const std::vector<QuotaSessionDescriptor>& descriptors) {
    // The calendar and time zone are read once here, so every descriptor in this call uses the
    // same day boundaries.
    const platform::DayCalendar calendar(platform::Calendar::current());
    std::unordered_map<GroupKey, std::size_t, GroupKeyHash> indexByKey;
    // A vector, not the map, holds the totals, so buckets come out in first-appearance order and
    // ties in the stable sort below keep it.
    std::vector<std::pair<GroupKey, RunningTotal>> totals;

    for (const auto& descriptor : descriptors) {
        const auto date = descriptor.endedAt    ? descriptor.endedAt
                          : descriptor.startedAt ? descriptor.startedAt
                                                 : descriptor.transcriptUpdatedAt;
        if (!date) continue;
        const auto day = calendar.startOfDay(*date);
        if (!day) continue; // a date no calendar day holds (not finite)
        GroupKey key{*day, descriptor.sourceID, descriptor.provider.id};
        // For a key already present, emplace leaves the map as it was and returns the existing
        // index.
        const auto [found, inserted] = indexByKey.emplace(key, totals.size());
        if (inserted) {
            RunningTotal total;
            total.sourceName = descriptor.sourceName;
            total.provider = descriptor.provider;
            totals.emplace_back(std::move(key), std::move(total));
        }
        RunningTotal& total = totals[found->second].second;
        // Each descriptor counts as one session, whatever its own counts say.
        total.sessionCount = saturatingAdd(total.sessionCount, 1);
        total.promptCount = saturatingAdd(total.promptCount, descriptor.promptCount);
        total.messageCount = saturatingAdd(total.messageCount, descriptor.messageCount);
        total.tokenUsage += descriptor.tokenUsage;
        for (const auto& summary : descriptor.topModels) addModel(total, summary);
    }

    std::vector<QuotaSessionAggregateSnapshot> snapshots;
    snapshots.reserve(totals.size());
    for (auto& [key, total] : totals) {
        // The id is the provider ID, a hyphen, and the day's start in whole seconds since 1970;
        // for example, provider "p" on the day starting at 86400 gives "p-86400". Tool usage is
        // left empty.
        snapshots.emplace_back(key.providerID + "-" + wholeSecondsSince1970Text(key.day), key.sourceID,
                               std::move(total.sourceName), std::move(total.provider), key.day,
                               QuotaSessionGranularity::day, total.sessionCount, total.promptCount,
                               total.messageCount, total.tokenUsage, std::move(total.models),
                               std::vector<QuotaSessionToolUsageSummary>{});
    }
    // Latest day first; buckets of the same day keep their first-appearance order.
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.bucketStart > rhs.bucketStart; });
    return snapshots;
}

void QuotaSessionCatalog::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("descriptors", descriptors);
    container.encode("aggregates", aggregates);
    container.encode("updatedAt", updatedAt);
}

// Sets fields directly, skipping the sorting constructor, so decoded lists keep the order they
// were stored in.
QuotaSessionCatalog QuotaSessionCatalog::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionCatalog catalog;
    catalog.version = container.decode<std::int64_t>("version");
    catalog.descriptors = container.decode<std::vector<QuotaSessionDescriptor>>("descriptors");
    catalog.aggregates = container.decode<std::vector<QuotaSessionAggregateSnapshot>>("aggregates");
    catalog.updatedAt = container.decode<platform::Date>("updatedAt");
    return catalog;
}

// Key names here must match those read by decode below.
void QuotaSessionCatalogPatch::encode(platform::JSONEncodingContainer& container) const {
    container.encode("patchVersion", patchVersion);
    container.encode("upsertedDescriptors", upsertedDescriptors);
    container.encode("removedDescriptorIDs", removedDescriptorIDs);
    container.encode("patchedAt", patchedAt);
}

QuotaSessionCatalogPatch QuotaSessionCatalogPatch::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionCatalogPatch patch;
    patch.patchVersion = container.decode<std::uint64_t>("patchVersion");
    patch.upsertedDescriptors = container.decode<std::vector<QuotaSessionDescriptor>>("upsertedDescriptors");
    patch.removedDescriptorIDs = container.decode<std::vector<std::string>>("removedDescriptorIDs");
    patch.patchedAt = container.decode<platform::Date>("patchedAt");
    return patch;
}

// ---- Aggregate snapshot ---------------------------------------------------------------

QuotaSessionAggregateSnapshot::QuotaSessionAggregateSnapshot(
    std::string id, std::string sourceID, std::string sourceName, QuotaSessionProviderIdentity provider,
    platform::Date bucketStart, QuotaSessionGranularity granularity, std::int64_t sessionCount,
    std::int64_t promptCount, std::int64_t messageCount, QuotaSessionTokenUsage tokenUsage,
    std::vector<QuotaSessionModelUsageSummary> modelUsage, std::vector<QuotaSessionToolUsageSummary> toolUsage)
    : id(std::move(id)), sourceID(std::move(sourceID)), sourceName(std::move(sourceName)),
      provider(std::move(provider)), bucketStart(bucketStart), granularity(granularity), sessionCount(sessionCount),
      promptCount(promptCount), messageCount(messageCount), tokenUsage(tokenUsage),
      modelUsage(std::move(modelUsage)), toolUsage(std::move(toolUsage)) {
    // Models go by total tokens and tools by call count, both descending; decode skips this
    // ordering.
    sortByTotalTokensDescending(this->modelUsage);
    sortByCallCountDescending(this->toolUsage);
}

void QuotaSessionAggregateSnapshot::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("sourceID", sourceID);
    container.encode("sourceName", sourceName);
    container.encode("provider", provider);
    container.encode("bucketStart", bucketStart);
    container.encode("granularity", granularity);
    container.encode("sessionCount", sessionCount);
    container.encode("promptCount", promptCount);
    container.encode("messageCount", messageCount);
    container.encode("tokenUsage", tokenUsage);
    container.encode("modelUsage", modelUsage);
    container.encode("toolUsage", toolUsage);
}

// Fields are read as stored, without re-sorting model or tool usage.
QuotaSessionAggregateSnapshot QuotaSessionAggregateSnapshot::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionAggregateSnapshot aggregate;
    aggregate.id = container.decode<std::string>("id");
    aggregate.sourceID = container.decode<std::string>("sourceID");
    aggregate.sourceName = container.decode<std::string>("sourceName");
    aggregate.provider = container.decode<QuotaSessionProviderIdentity>("provider");
    aggregate.bucketStart = container.decode<platform::Date>("bucketStart");
    aggregate.granularity = container.decode<QuotaSessionGranularity>("granularity");
    aggregate.sessionCount = container.decode<std::int64_t>("sessionCount");
    aggregate.promptCount = container.decode<std::int64_t>("promptCount");
    aggregate.messageCount = container.decode<std::int64_t>("messageCount");
    aggregate.tokenUsage = container.decode<QuotaSessionTokenUsage>("tokenUsage");
    aggregate.modelUsage = container.decode<std::vector<QuotaSessionModelUsageSummary>>("modelUsage");
    aggregate.toolUsage = container.decode<std::vector<QuotaSessionToolUsageSummary>>("toolUsage");
    return aggregate;
}

} // namespace brinkvault

// Every field goes into the seed, with granularity fed as its text form, so snapshots that differ
// in any field usually hash apart.
std::size_t std::hash<brinkvault::QuotaSessionAggregateSnapshot>::operator()(
    const brinkvault::QuotaSessionAggregateSnapshot& aggregate) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    feed(seed, aggregate.id);
    feed(seed, aggregate.sourceID);
    feed(seed, aggregate.sourceName);
    feed(seed, aggregate.provider);
    feed(seed, aggregate.bucketStart);
    feed(seed, toString(aggregate.granularity));
    feed(seed, aggregate.sessionCount);
    feed(seed, aggregate.promptCount);
    feed(seed, aggregate.messageCount);
    feed(seed, aggregate.tokenUsage);
    feed(seed, aggregate.modelUsage);
    feed(seed, aggregate.toolUsage);
    return seed;
}
