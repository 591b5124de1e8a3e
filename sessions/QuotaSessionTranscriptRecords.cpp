/*
 * Implements the JSON form, the ordering constructors and the hashes of the transcript bundle,
 * envelope, shard manifest, summary and day breakdown. The bundle and the manifest share their
 * identity fields through three templates, so those keys and their order are written in one place.
 * The constructors set a canonical order: bundle messages by timestamp, envelope bundles newest
 * first, and summary and breakdown lists through the shared sort helpers. The decoders fill
 * default-constructed values field by field, so decoded lists keep their stored order and are not
 * sorted again.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/HashCombine.h"
#include "platform/Clock.h"
#include "sessions/QuotaSessionDayBreakdown.h"
#include "sessions/QuotaSessionTranscriptBundle.h"
#include "sessions/QuotaSessionTranscriptEnvelope.h"
#include "sessions/QuotaSessionTranscriptShardManifest.h"
#include "sessions/QuotaSessionTranscriptSummary.h"

namespace brinkvault {

namespace {

// A bundle and its shard manifest share the fields that name the session, in one order.
template <typename Record>
void encodeTranscriptIdentity(const Record& record, platform::JSONEncodingContainer& container) {
    // Both records write these keys in this order; projectPath is written only when present, and
    // decodeTranscriptIdentity reads it back with decodeIfPresent.
    container.encode("id", record.id);
    container.encode("sourceID", record.sourceID);
    container.encode("sourceName", record.sourceName);
    container.encode("provider", record.provider);
    container.encode("sessionTitle", record.sessionTitle);
    container.encodeIfPresent("projectPath", record.projectPath);
    container.encode("syncMode", record.syncMode);
    container.encode("exportedAt", record.exportedAt);
}

template <typename Record>
void decodeTranscriptIdentity(Record& record, const platform::JSONDecodingContainer& container) {
    // Mirrors encodeTranscriptIdentity. A field added to one of the three templates needs to be
    // added to the other two, or bundles and manifests stop round-tripping or hashing every
    // identity field.
    record.id = container.decode<std::string>("id");
    record.sourceID = container.decode<std::string>("sourceID");
    record.sourceName = container.decode<std::string>("sourceName");
    record.provider = container.decode<QuotaSessionProviderIdentity>("provider");
    record.sessionTitle = container.decode<std::string>("sessionTitle");
    record.projectPath = container.decodeIfPresent<std::string>("projectPath");
    record.syncMode = container.decode<QuotaSessionSyncMode>("syncMode");
    record.exportedAt = container.decode<platform::Date>("exportedAt");
}

template <typename Record>
void feedTranscriptIdentity(std::size_t& seed, const Record& record) {
    using hashing::feed;
    feed(seed, record.id);
    feed(seed, record.sourceID);
    feed(seed, record.sourceName);
    feed(seed, record.provider);
    feed(seed, record.sessionTitle);
    feed(seed, record.projectPath);
    // The sync mode is hashed through its case name, the same text it is stored as.
    feed(seed, toString(record.syncMode));
    feed(seed, record.exportedAt);
}

} // namespace

// ---- Bundle -------------------------------------------------------------------------

QuotaSessionTranscriptBundle::QuotaSessionTranscriptBundle(
    std::string id, std::string sourceID, std::string sourceName, QuotaSessionProviderIdentity provider,
    std::string sessionTitle, std::optional<std::string> projectPath, QuotaSessionSyncMode syncMode,
    platform::Date exportedAt, std::vector<QuotaSessionMessage> messages, bool preserveMessageOrder)
    : id(std::move(id)), sourceID(std::move(sourceID)), sourceName(std::move(sourceName)),
      provider(std::move(provider)), sessionTitle(std::move(sessionTitle)), projectPath(std::move(projectPath)),
      syncMode(syncMode), exportedAt(exportedAt), messages(std::move(messages)) {
    // With preserveMessageOrder set, the caller's order is kept exactly as given.
    if (preserveMessageOrder) return;
    // An untimed message counts as distantPast, so untimed messages move to the front and keep
    // their order among themselves. For example, [t=5, untimed, t=3] becomes [untimed, t=3, t=5].
    const auto timeOf = [](const QuotaSessionMessage& message) {
        return message.timestamp.value_or(platform::Date::distantPast());
    };
    std::stable_sort(this->messages.begin(), this->messages.end(),
                     [&](const auto& lhs, const auto& rhs) { return timeOf(lhs) < timeOf(rhs); });
}

void QuotaSessionTranscriptBundle::encode(platform::JSONEncodingContainer& container) const {
    encodeTranscriptIdentity(*this, container);
    container.encode("messages", messages);
}

QuotaSessionTranscriptBundle QuotaSessionTranscriptBundle::decode(const platform::JSONDecodingContainer& container) {
    // Fills a default-constructed bundle, so the messages keep their stored order and the
    // constructor's timestamp sort is not applied.
    QuotaSessionTranscriptBundle bundle;
    decodeTranscriptIdentity(bundle, container);
    bundle.messages = container.decode<std::vector<QuotaSessionMessage>>("messages");
    return bundle;
}

// ---- Envelope -----------------------------------------------------------------------

QuotaSessionTranscriptEnvelope::QuotaSessionTranscriptEnvelope(std::int64_t version, platform::Date updatedAt,
                                                               std::vector<QuotaSessionTranscriptBundle> bundles)
    : version(version), updatedAt(updatedAt), bundles(std::move(bundles)) {
    // A descending stable sort, not a reversed ascending one: bundles exported at the
    // same moment keep their given order.
    std::stable_sort(this->bundles.begin(), this->bundles.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.exportedAt > rhs.exportedAt; });
}

const QuotaSessionTranscriptEnvelope& QuotaSessionTranscriptEnvelope::empty() {
    static const QuotaSessionTranscriptEnvelope envelope(1, platform::Clock::now(), {});
    return envelope;
}

void QuotaSessionTranscriptEnvelope::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("updatedAt", updatedAt);
    container.encode("bundles", bundles);
}

QuotaSessionTranscriptEnvelope QuotaSessionTranscriptEnvelope::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSessionTranscriptEnvelope envelope;
    envelope.version = container.decode<std::int64_t>("version");
    envelope.updatedAt = container.decode<platform::Date>("updatedAt");
    // Read as stored; the newest-first order set by the constructor is not applied again here.
    envelope.bundles = container.decode<std::vector<QuotaSessionTranscriptBundle>>("bundles");
    return envelope;
}

// ---- Shard manifest -----------------------------------------------------------------

void QuotaSessionTranscriptShardManifest::encode(platform::JSONEncodingContainer& container) const {
    // The version comes before the shared identity keys, and the summary and shardCount follow
    // them.
    container.encode("version", version);
    encodeTranscriptIdentity(*this, container);
    container.encode("summary", summary);
    container.encode("shardCount", shardCount);
}

QuotaSessionTranscriptShardManifest QuotaSessionTranscriptShardManifest::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSessionTranscriptShardManifest manifest;
    manifest.version = container.decode<std::int64_t>("version");
    // The order of reads mirrors encode: version, then identity, then summary and shard count.
    decodeTranscriptIdentity(manifest, container);
    manifest.summary = container.decode<QuotaSessionTranscriptSummary>("summary");
    manifest.shardCount = container.decode<std::int64_t>("shardCount");
    return manifest;
}

// ---- Summary ------------------------------------------------------------------------

QuotaSessionTranscriptSummary::QuotaSessionTranscriptSummary(
    std::optional<platform::Date> startedAt, std::optional<platform::Date> endedAt, std::int64_t messageCount,
    std::int64_t promptCount, QuotaSessionTokenUsage tokenUsage, std::vector<QuotaSessionModelUsageSummary> topModels,
    std::vector<QuotaSessionToolUsageSummary> toolUsage, std::vector<QuotaSessionDayBreakdown> dayBreakdowns,
    std::optional<std::string> lastModelID)
    : startedAt(startedAt), endedAt(endedAt), messageCount(messageCount), promptCount(promptCount),
      tokenUsage(tokenUsage), topModels(std::move(topModels)), toolUsage(std::move(toolUsage)),
      dayBreakdowns(std::move(dayBreakdowns)), lastModelID(std::move(lastModelID)) {
    // Models go through sortByTotalTokensDescending and tools through the stable call-count sort.
    // Day breakdowns are sorted oldest bucket first with a stable sort, so two buckets with the
    // same start keep their given order.
    sortByTotalTokensDescending(this->topModels);
    sortByCallCountDescending(this->toolUsage);
    std::stable_sort(this->dayBreakdowns.begin(), this->dayBreakdowns.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.bucketStart < rhs.bucketStart; });
}

void QuotaSessionTranscriptSummary::encode(platform::JSONEncodingContainer& container) const {
    // startedAt, endedAt and lastModelID are written only when present; every other key is always
    // written.
    container.encodeIfPresent("startedAt", startedAt);
    container.encodeIfPresent("endedAt", endedAt);
    container.encode("messageCount", messageCount);
    container.encode("promptCount", promptCount);
    container.encode("tokenUsage", tokenUsage);
    container.encode("topModels", topModels);
    container.encode("toolUsage", toolUsage);
    container.encode("dayBreakdowns", dayBreakdowns);
    container.encodeIfPresent("lastModelID", lastModelID);
}

QuotaSessionTranscriptSummary QuotaSessionTranscriptSummary::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionTranscriptSummary summary;
    // Like the other decoders, this assigns fields directly and so skips the constructor's sorting
    // of models, tools and days.
    summary.startedAt = container.decodeIfPresent<platform::Date>("startedAt");
    summary.endedAt = container.decodeIfPresent<platform::Date>("endedAt");
    summary.messageCount = container.decode<std::int64_t>("messageCount");
    summary.promptCount = container.decode<std::int64_t>("promptCount");
    summary.tokenUsage = container.decode<QuotaSessionTokenUsage>("tokenUsage");
    summary.topModels = container.decode<std::vector<QuotaSessionModelUsageSummary>>("topModels");
    summary.toolUsage = container.decode<std::vector<QuotaSessionToolUsageSummary>>("toolUsage");
    summary.dayBreakdowns = container.decode<std::vector<QuotaSessionDayBreakdown>>("dayBreakdowns");
    summary.lastModelID = container.decodeIfPresent<std::string>("lastModelID");
    return summary;
}

// ---- Day breakdown ------------------------------------------------------------------

std::string wholeSecondsSince1970Text(platform::Date date) {
    // Truncates toward zero, so 1.9 s gives "1" and -1.9 s gives "-1". NaN gives "0". Values at or
    // above 2^63, positive infinity included, give the int64 maximum, and values below -2^63 give
    // the minimum; -2^63 itself fits, so the cast only ever sees in-range values.
    const double seconds = std::trunc(date.timeIntervalSince1970());
    if (std::isnan(seconds)) return "0";
    if (seconds >= 9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::max());
    if (seconds < -9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::min());
    // −0.5 s truncates to −0, which is written "0".
    return std::to_string(static_cast<std::int64_t>(seconds));
}

QuotaSessionDayBreakdown::QuotaSessionDayBreakdown(platform::Date bucketStart, std::int64_t promptCount,
                                                   std::int64_t messageCount, QuotaSessionTokenUsage tokenUsage,
                                                   std::vector<QuotaSessionModelUsageSummary> modelUsage,
                                                   std::vector<QuotaSessionToolUsageSummary> toolUsage)
    : bucketStart(bucketStart), promptCount(promptCount), messageCount(messageCount), tokenUsage(tokenUsage),
      modelUsage(std::move(modelUsage)), toolUsage(std::move(toolUsage)) {
    // Uses the same helpers as the summary; where a breakdown stands among other days is set by
    // the summary constructor, not here.
    sortByTotalTokensDescending(this->modelUsage);
    sortByCallCountDescending(this->toolUsage);
}

void QuotaSessionDayBreakdown::encode(platform::JSONEncodingContainer& container) const {
    // bucketStart is encoded as a Date, not through wholeSecondsSince1970Text.
    container.encode("bucketStart", bucketStart);
    container.encode("promptCount", promptCount);
    container.encode("messageCount", messageCount);
    container.encode("tokenUsage", tokenUsage);
    container.encode("modelUsage", modelUsage);
    container.encode("toolUsage", toolUsage);
}

QuotaSessionDayBreakdown QuotaSessionDayBreakdown::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionDayBreakdown breakdown;
    breakdown.bucketStart = container.decode<platform::Date>("bucketStart");
    breakdown.promptCount = container.decode<std::int64_t>("promptCount");
    breakdown.messageCount = container.decode<std::int64_t>("messageCount");
    breakdown.tokenUsage = container.decode<QuotaSessionTokenUsage>("tokenUsage");
    breakdown.modelUsage = container.decode<std::vector<QuotaSessionModelUsageSummary>>("modelUsage");
    breakdown.toolUsage = container.decode<std::vector<QuotaSessionToolUsageSummary>>("toolUsage");
    return breakdown;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionTranscriptBundle>::operator()(
    const brinkvault::QuotaSessionTranscriptBundle& bundle) const noexcept {
    using brinkvault::hashing::feed;
    // Starts from zero, feeds the identity fields in encode's order and then the messages, which
    // together cover every member compared by the bundle's defaulted ==.
    std::size_t seed = 0;
    brinkvault::feedTranscriptIdentity(seed, bundle);
    feed(seed, bundle.messages);
    return seed;
}

std::size_t std::hash<brinkvault::QuotaSessionTranscriptShardManifest>::operator()(
    const brinkvault::QuotaSessionTranscriptShardManifest& manifest) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    // The version is fed first, then identity, summary and shard count, the same order encode
    // writes them.
    feed(seed, manifest.version);
    brinkvault::feedTranscriptIdentity(seed, manifest);
    feed(seed, manifest.summary);
    feed(seed, manifest.shardCount);
    return seed;
}

std::size_t std::hash<brinkvault::QuotaSessionTranscriptSummary>::operator()(
    const brinkvault::QuotaSessionTranscriptSummary& summary) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    // Every field is fed in encode's key order, the optional dates and model ID included.
    feed(seed, summary.startedAt);
    feed(seed, summary.endedAt);
    feed(seed, summary.messageCount);
    feed(seed, summary.promptCount);
    feed(seed, summary.tokenUsage);
    feed(seed, summary.topModels);
    feed(seed, summary.toolUsage);
    feed(seed, summary.dayBreakdowns);
    feed(seed, summary.lastModelID);
    return seed;
}

std::size_t std::hash<brinkvault::QuotaSessionDayBreakdown>::operator()(
    const brinkvault::QuotaSessionDayBreakdown& breakdown) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    // Feeds each field that encode writes, in the same order.
    feed(seed, breakdown.bucketStart);
    feed(seed, breakdown.promptCount);
    feed(seed, breakdown.messageCount);
    feed(seed, breakdown.tokenUsage);
    feed(seed, breakdown.modelUsage);
    feed(seed, breakdown.toolUsage);
    return seed;
}
