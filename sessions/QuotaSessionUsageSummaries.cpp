/*
 * JSON forms and hashes for per-model and per-tool usage summaries, plus stable largest-first
 * sorts for lists of each. Encode writes every key and decode reads each one as required. Each
 * hash feeds the fields in the same order as the JSON keys, so two summaries with equal fields
 * hash alike.
 */
#include <algorithm>

#include "core/HashCombine.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionToolUsageSummary.h"

namespace brinkvault {

void QuotaSessionModelUsageSummary::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("displayName", displayName);
    container.encode("sessionCount", sessionCount);
    container.encode("messageCount", messageCount);
    container.encode("tokenUsage", tokenUsage);
}

// Starts from a default summary and overwrites each field in turn; every key is read with decode,
// not decodeIfPresent, so none of them is optional.
QuotaSessionModelUsageSummary QuotaSessionModelUsageSummary::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionModelUsageSummary summary;
    summary.id = container.decode<std::string>("id");
    summary.displayName = container.decode<std::string>("displayName");
    summary.sessionCount = container.decode<std::int64_t>("sessionCount");
    summary.messageCount = container.decode<std::int64_t>("messageCount");
    summary.tokenUsage = container.decode<QuotaSessionTokenUsage>("tokenUsage");
    return summary;
}

// Stable, so models with equal totals keep their input order: totals 5, 9, 5 for A, B, C sort to
// B, A, C.
void sortByTotalTokensDescending(std::vector<QuotaSessionModelUsageSummary>& summaries) {
    std::stable_sort(summaries.begin(), summaries.end(), [](const auto& lhs, const auto& rhs) {
        return lhs.tokenUsage.totalTokens() > rhs.tokenUsage.totalTokens();
    });
}

void QuotaSessionToolUsageSummary::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("displayName", displayName);
    container.encode("callCount", callCount);
    container.encode("errorCount", errorCount);
}

QuotaSessionToolUsageSummary QuotaSessionToolUsageSummary::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionToolUsageSummary summary;
    summary.id = container.decode<std::string>("id");
    summary.displayName = container.decode<std::string>("displayName");
    summary.callCount = container.decode<std::int64_t>("callCount");
    summary.errorCount = container.decode<std::int64_t>("errorCount");
    return summary;
}

// The same stable rule applied to callCount alone; errorCount never affects the order, so two
// tools with 3 calls each, one with 0 errors and one with 2, stay in their input order.
void sortByCallCountDescending(std::vector<QuotaSessionToolUsageSummary>& summaries) {
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.callCount > rhs.callCount; });
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionModelUsageSummary>::operator()(
    const brinkvault::QuotaSessionModelUsageSummary& summary) const noexcept {
    using brinkvault::hashing::feed;
    // The seed starts at 0 and each feed mixes into it, so reordering the feed calls changes every
    // hash value.
    std::size_t seed = 0;
    feed(seed, summary.id);
    feed(seed, summary.displayName);
    feed(seed, summary.sessionCount);
    feed(seed, summary.messageCount);
    feed(seed, summary.tokenUsage);
    return seed;
}

std::size_t std::hash<brinkvault::QuotaSessionToolUsageSummary>::operator()(
    const brinkvault::QuotaSessionToolUsageSummary& summary) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    feed(seed, summary.id);
    feed(seed, summary.displayName);
    feed(seed, summary.callCount);
    feed(seed, summary.errorCount);
    return seed;
}
