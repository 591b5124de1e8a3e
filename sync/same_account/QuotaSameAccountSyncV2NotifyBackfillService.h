#pragma once
// Publishes the whole notify inbox to this account's other devices: every entry that does
// not yet carry the backfill's marker goes out through the notify event service, one at a
// time, in paced batches; transient CloudKit failures are retried with backoff, published
// entries are marked in the inbox, and each run leaves a summary in the backfill state file.
//
// Threading: runIfNeeded may be called from any thread. Runs execute one at a time on the
// service's own serial queue; a call that arrives while a run is in progress (waiting
// between batches, say) returns at once with no report. Two services built on the same
// files are not coordinated with each other.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncConstants.h"
#include "notify/QuotaNotifyArchiveEntry.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "platform/SerialQueue.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillRunReport.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillStateStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventService.h"

namespace brinkvault {

class QuotaSameAccountSyncV2NotifyBackfillService {
public:
    using RunReport = QuotaSameAccountSyncV2NotifyBackfillRunReport;
    // Blocks for the given nanoseconds; may throw (a cancelled wait). Every wait of a run
    // goes through it, so tests record the waits instead of sleeping.
    using Sleep = std::function<void(std::uint64_t nanoseconds)>;
    // A whole number drawn uniformly from 0 to the bound inclusive.
    using JitterSource = std::function<std::uint64_t(std::uint64_t upperBound)>;

    // The inbox label of an entry the backfill has published (exact, case-sensitive).
    static constexpr const char* deliveredViaMarker = "same_account_sync_v2_pushed";
    // The share of the inter-batch delay that the random jitter may add.
    static constexpr double interBatchJitterMaxFraction = QuotaSyncConstants::NotifyBackfill::interBatchJitterMaxFraction;

    // Stores not given are built on `configuration`: the inbox's default file, a notify
    // event service saving through CloudKit (request 20 s, resource 30 s) with the default
    // outbox and ledger, the backfill state file in the app-group container. A batch size
    // below 1 counts as 1 and a negative retry count as 0. No sleep given: the process's
    // platform::Sleeper; no jitter source: the system's cryptographic random source.
    explicit QuotaSameAccountSyncV2NotifyBackfillService(
        QuotaSyncConfiguration configuration, std::optional<QuotaNotifyInboxStore> inboxStore = std::nullopt,
        std::optional<QuotaSameAccountSyncV2NotifyEventService> notifyEventService = std::nullopt,
        std::optional<QuotaSameAccountSyncV2NotifyBackfillStateStore> stateStore = std::nullopt,
        std::int64_t maxBatchSize = QuotaSyncConstants::NotifyBackfill::maxBatchSize,
        std::uint64_t interBatchDelayMillis = QuotaSyncConstants::NotifyBackfill::interBatchDelayMillis,
        std::int64_t maxRetryAttempts = QuotaSyncConstants::NotifyBackfill::maxRetryAttempts,
        std::uint64_t baseBackoffMillis = QuotaSyncConstants::NotifyBackfill::baseBackoffMillis,
        std::uint64_t maxBackoffMillis = QuotaSyncConstants::NotifyBackfill::maxBackoffMillis, Sleep sleep = nullptr,
        JitterSource jitter = nullptr);

    QuotaSameAccountSyncV2NotifyBackfillService(const QuotaSameAccountSyncV2NotifyBackfillService&) = delete;
    QuotaSameAccountSyncV2NotifyBackfillService& operator=(const QuotaSameAccountSyncV2NotifyBackfillService&) = delete;

    // Runs one backfill and returns its report. No report, with one observation and
    // nothing else, when another run is in progress or there is no sync epoch. Never throws:
    // failed publications become failed entries; marking, recording and wait failures are
    // dropped.
    std::optional<RunReport> runIfNeeded(const std::string& caller);

    // The text a run reports for a failed publication: "CKError(<code>) <description>" for
    // a CloudKit error, else the error's description, else its textual description.
    static std::string errorMessage(const std::exception& error);

    // A uniform draw from 0 to `upperBound` inclusive from the kernel's cryptographic
    // random source (the default jitter source).
    static std::uint64_t systemRandomJitter(std::uint64_t upperBound);

    // Milliseconds as nanoseconds, saturating at the top of the range.
    static std::uint64_t nanosecondsFromMillis(std::uint64_t millis);

    std::int64_t maxBatchSize() const { return maxBatchSize_; }
    std::int64_t maxRetryAttempts() const { return maxRetryAttempts_; }

private:
    struct RunCounts;

    std::optional<RunReport> performRun(const std::string& caller);
    RunReport finishRun(const std::vector<QuotaNotifyArchiveEntry>& pending, const RunCounts& counts,
                        platform::Date startedAt, const std::string& caller);
    void pushEntryWithRetry(const QuotaNotifyArchiveEntry& entry, const std::string& caller);
    void markPushed(const QuotaNotifyArchiveEntry& entry);
    void waitBetweenBatches();
    void sleepIgnoringFailure(std::uint64_t millis);
    bool hasSyncEpoch() const;

    QuotaSyncConfiguration configuration_;
    QuotaNotifyInboxStore inboxStore_;
    QuotaSameAccountSyncV2NotifyEventService notifyEventService_;
    QuotaSameAccountSyncV2NotifyBackfillStateStore stateStore_;
    std::int64_t maxBatchSize_;
    std::uint64_t interBatchDelayMillis_;
    std::int64_t maxRetryAttempts_;
    std::uint64_t baseBackoffMillis_;
    std::uint64_t maxBackoffMillis_;
    Sleep sleep_;
    JitterSource jitter_;
    std::atomic<bool> isRunning_{false};
    platform::SerialQueue executor_{"org.brinkvault.same-account-sync-v2.notify-backfill"};
};

} // namespace brinkvault
