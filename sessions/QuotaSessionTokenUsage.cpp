/*
 * Implements the arithmetic, JSON form and hash of a token usage value. Counts are combined with
 * saturatingAdd so sums stop at the integer limit instead of wrapping, while the dollar cost is a
 * plain double sum. operator+ works on a copy through operator+=, so both follow one rule for
 * every field.
 */
#include "sessions/QuotaSessionTokenUsage.h"

#include "core/HashCombine.h"
#include "core/SaturatingArithmetic.h"

namespace brinkvault {

std::int64_t QuotaSessionTokenUsage::totalTokens() const {
    // Adds input, output, cache read and cache write in that order, and each step saturates, so
    // one huge count caps the total instead of turning it negative.
    return saturatingAdd(saturatingAdd(saturatingAdd(inputTokens, outputTokens), cacheReadTokens), cacheWriteTokens);
}

void QuotaSessionTokenUsage::encode(platform::JSONEncodingContainer& container) const {
    container.encode("inputTokens", inputTokens);
    container.encode("outputTokens", outputTokens);
    container.encode("cacheReadTokens", cacheReadTokens);
    container.encode("cacheWriteTokens", cacheWriteTokens);
    // The cost is written next to the counts, so a value read back by decode keeps it.
    container.encode("exactCostUSD", exactCostUSD);
}

QuotaSessionTokenUsage QuotaSessionTokenUsage::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionTokenUsage usage;
    usage.inputTokens = container.decode<std::int64_t>("inputTokens");
    usage.outputTokens = container.decode<std::int64_t>("outputTokens");
    usage.cacheReadTokens = container.decode<std::int64_t>("cacheReadTokens");
    usage.cacheWriteTokens = container.decode<std::int64_t>("cacheWriteTokens");
    usage.exactCostUSD = container.decode<double>("exactCostUSD");
    return usage;
}

QuotaSessionTokenUsage& operator+=(QuotaSessionTokenUsage& lhs, const QuotaSessionTokenUsage& rhs) {
    lhs.inputTokens = saturatingAdd(lhs.inputTokens, rhs.inputTokens);
    lhs.outputTokens = saturatingAdd(lhs.outputTokens, rhs.outputTokens);
    lhs.cacheReadTokens = saturatingAdd(lhs.cacheReadTokens, rhs.cacheReadTokens);
    lhs.cacheWriteTokens = saturatingAdd(lhs.cacheWriteTokens, rhs.cacheWriteTokens);
    // The cost has no saturation and follows ordinary double addition.
    lhs.exactCostUSD += rhs.exactCostUSD;
    return lhs;
}

QuotaSessionTokenUsage operator+(const QuotaSessionTokenUsage& lhs, const QuotaSessionTokenUsage& rhs) {
    // Delegates to +=, so a change to the per-field rule needs to be made in one place only.
    QuotaSessionTokenUsage sum = lhs;
    sum += rhs;
    return sum;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionTokenUsage>::operator()(
    const brinkvault::QuotaSessionTokenUsage& usage) const noexcept {
    using brinkvault::hashing::feed;
    // Starts from zero and feeds all five fields compared by the defaulted ==, in declaration
    // order; reordering these calls changes every hash value.
    std::size_t seed = 0;
    feed(seed, usage.inputTokens);
    feed(seed, usage.outputTokens);
    feed(seed, usage.cacheReadTokens);
    feed(seed, usage.cacheWriteTokens);
    feed(seed, usage.exactCostUSD);
    return seed;
}
