#pragma once
// Fixed limits and intervals of the sync and transport paths, in one place. Compile-time
// constants: "Millis" values are milliseconds; Seconds, Timeout, Window, Backoff and
// Interval values are seconds; Bytes values are bytes. Mind the three unsigned values of
// NotifyBackfill when mixing them with the signed counts.

#include <cstdint>

namespace brinkvault::QuotaSyncConstants {

namespace CloudKit {
inline constexpr std::int64_t pullResultsLimit = 400;
inline constexpr std::int64_t pushSaveChunkSize = 200;
inline constexpr double fetchRequestTimeout = 20.0;
inline constexpr double fetchResourceTimeout = 60.0;
} // namespace CloudKit

namespace NotifyBackfill {
inline constexpr std::int64_t maxBatchSize = 40;
inline constexpr std::uint64_t interBatchDelayMillis = 500;
inline constexpr std::int64_t maxRetryAttempts = 5;
inline constexpr std::uint64_t baseBackoffMillis = 500;
inline constexpr std::uint64_t maxBackoffMillis = 30000;
inline constexpr double interBatchJitterMaxFraction = 0.25;
} // namespace NotifyBackfill

namespace LAN {
inline constexpr std::int64_t probeTCPTimeoutMillis = 1000;
inline constexpr std::int64_t subnetHintPrefixLength = 24;
inline constexpr double reachabilitySuppressionWindow = 60.0;
inline constexpr double repairBaseBackoff = 30.0;
inline constexpr double repairMaxBackoff = 300.0;
inline constexpr std::int64_t httpMaxRequestBodySize = 65536;
} // namespace LAN

// Budgets of what goes to the key-value store and into transport envelopes.
namespace Transport {
inline constexpr std::int64_t compactedCatalogMaxDescriptors = 360;
inline constexpr std::int64_t compactedCatalogMaxAggregates = 365;
inline constexpr std::int64_t balancedSelectionMaxPerGroup = 40;
inline constexpr std::int64_t envelopeMaxTranscriptBundles = 18;
inline constexpr std::int64_t envelopeMaxBytes = 920000;
inline constexpr std::int64_t kvsAbsoluteCeilingBytes = 1048576; // 1 MiB, the whole store
inline constexpr std::int64_t kvsReservedHeadroomBytes = 98304;  // 96 KiB held back
inline constexpr std::int64_t transcriptShardThresholdBytes = 524288; // at least this many: sharded
inline constexpr std::int64_t transcriptShardSize = 240;
} // namespace Transport

// Limits of stored session messages per detail level, in rising order of detail.
namespace Persistence {
namespace PromptsOnly {
inline constexpr std::int64_t maxMessagesPerSession = 2000;
inline constexpr std::int64_t maxCharactersPerMessage = 16000;
inline constexpr std::int64_t maxSessionTotalBytes = 4000000;
} // namespace PromptsOnly
namespace PromptsAndAnswers {
inline constexpr std::int64_t maxMessagesPerSession = 1500;
inline constexpr std::int64_t maxCharactersPerMessage = 12000;
inline constexpr std::int64_t maxSessionTotalBytes = 6000000;
} // namespace PromptsAndAnswers
namespace FullTranscript {
inline constexpr std::int64_t maxMessagesPerSession = 1200;
inline constexpr std::int64_t maxCharactersPerMessage = 8000;
inline constexpr std::int64_t maxSessionTotalBytes = 8000000;
} // namespace FullTranscript
// A session holding more than this multiple of its level's message limit is stored one level lower.
inline constexpr std::int64_t degradationCountMultiplier = 2;
// Added once per position in a batch so rows written together get distinct, ordered times.
inline constexpr double insertedAtStaggerSeconds = 0.000001;
} // namespace Persistence

namespace MacAutoSync {
inline constexpr double defaultRefreshIntervalSeconds = 300.0;
inline constexpr double minRefreshIntervalSeconds = 60.0;
inline constexpr double pairingPublishMinimumInterval = 300.0;
inline constexpr double pairingPublishDebounceSeconds = 15.0;
inline constexpr std::int64_t upstreamStaleObservationThreshold = 6;
inline constexpr std::int64_t pairingPublishMaxConsecutiveErrors = 3;
} // namespace MacAutoSync

namespace MacSync {
inline constexpr double fullCatalogKVSPushInterval = 21600.0; // 6 hours
} // namespace MacSync

namespace PhoneSync {
inline constexpr double foregroundRefreshFreshnessThreshold = 30.0;
} // namespace PhoneSync

} // namespace brinkvault::QuotaSyncConstants
