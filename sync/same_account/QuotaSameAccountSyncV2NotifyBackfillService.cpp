/*
 * Publishes the notify inbox entries that do not yet carry the backfill marker through the notify
 * event service, so the private zone catches up on events archived before same-account sync could
 * publish them. runIfNeeded lets one run through at a time and runs performRun on executor_;
 * performRun checks the epoch once, splits the inbox into marked and pending entries, and pushes
 * the pending ones in batches of maxBatchSize_, waiting a jittered delay between batches. Each
 * entry is published with bounded retries on retryable CloudKit errors and, once published,
 * upserted back into the inbox with the marker so later runs skip it. A failing entry is counted
 * and its error kept as the run's last error; the run goes on with the next entry. finishRun
 * records the counts in the state store and as an observation, and a failed state write is
 * ignored.
 */
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillService.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>

#include "core/QuotaCloudKitRetryPolicy.h"
#include "core/QuotaCloudKitSaveExecutor.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/cloudkit/CloudKitError.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudRecordSaver.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {
namespace notify_backfill_service {
namespace {

using platform::cloudkit::CloudKitError;

// Factor for nanosecondsFromMillis: 5 ms becomes 5,000,000 ns.
constexpr std::uint64_t nanosecondsPerMillisecond = 1'000'000;

// The epoch went away between the start of the run and this publication: the entry was
// not sent, so it must stay unmarked for the next run.
class NotifyBackfillMissingEpochError : public Error {
public:
    // Thrown by pushEntryWithRetry when publishIfReady returns false; it is not a CloudKitError,
    // so it skips the retry branch and reaches performRun's per-entry handler, which counts the
    // entry as failed and leaves it unmarked.
    NotifyBackfillMissingEpochError() : Error("no sync epoch") {}
};

// Clamps instead of wrapping: max - 1 plus 5 gives max, so an enormous delay plus jitter never
// turns into a tiny wait.
std::uint64_t saturatingAdd(std::uint64_t first, std::uint64_t second) {
    if (first > std::numeric_limits<std::uint64_t>::max() - second) return std::numeric_limits<std::uint64_t>::max();
    return first + second;
}

// Service used when the constructor gets none: a cloud record saver with the executor's default
// timeouts, and nullptr passed as the second argument.
QuotaSameAccountSyncV2NotifyEventService defaultNotifyEventService(const QuotaSyncConfiguration& configuration) {
    auto saver = std::make_shared<QuotaSameAccountSyncV2CloudRecordSaver>(
        QuotaCloudKitSaveExecutor{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt});
    return QuotaSameAccountSyncV2NotifyEventService(configuration, nullptr, std::move(saver));
}

void sleepWithSleeper(std::uint64_t nanoseconds) {
    platform::Sleeper::sleep(static_cast<double>(nanoseconds) / 1e9);
}

// An entry is already pushed when the marker appears anywhere in its deliveredVia list, which is
// what markPushed writes.
bool carriesMarker(const QuotaNotifyArchiveEntry& entry) {
    return std::find(entry.deliveredVia.begin(), entry.deliveredVia.end(),
                     QuotaSameAccountSyncV2NotifyBackfillService::deliveredViaMarker) != entry.deliveredVia.end();
}

} // namespace
} // namespace notify_backfill_service

using namespace notify_backfill_service;

// Tallies kept while a run goes on; finishRun copies them into the RunReport in the same order.
struct QuotaSameAccountSyncV2NotifyBackfillService::RunCounts {
    std::int64_t examined = 0;
    std::int64_t pushed = 0;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    std::optional<std::string> lastError;
};

// Absent collaborators are built from the configuration. The batch size is raised to at least 1,
// since a size of 0 would make batchEnd equal batchStart and the batch loop would never advance; a
// negative retry limit becomes 0, meaning a single attempt per entry.
QuotaSameAccountSyncV2NotifyBackfillService::QuotaSameAccountSyncV2NotifyBackfillService(
    QuotaSyncConfiguration configuration, std::optional<QuotaNotifyInboxStore> inboxStore,
    std::optional<QuotaSameAccountSyncV2NotifyEventService> notifyEventService,
    std::optional<QuotaSameAccountSyncV2NotifyBackfillStateStore> stateStore, std::int64_t maxBatchSize,
    std::uint64_t interBatchDelayMillis, std::int64_t maxRetryAttempts, std::uint64_t baseBackoffMillis,
    std::uint64_t maxBackoffMillis, Sleep sleep, JitterSource jitter)
    : configuration_(configuration),
      inboxStore_(inboxStore ? std::move(*inboxStore) : QuotaNotifyInboxStore(configuration)),
      notifyEventService_(notifyEventService ? std::move(*notifyEventService)
                                             : defaultNotifyEventService(configuration)),
      stateStore_(stateStore ? std::move(*stateStore) : QuotaSameAccountSyncV2NotifyBackfillStateStore(configuration)),
      maxBatchSize_(std::max<std::int64_t>(1, maxBatchSize)),
      interBatchDelayMillis_(interBatchDelayMillis),
      maxRetryAttempts_(std::max<std::int64_t>(0, maxRetryAttempts)),
      baseBackoffMillis_(baseBackoffMillis),
      maxBackoffMillis_(maxBackoffMillis),
      sleep_(sleep ? std::move(sleep) : Sleep(sleepWithSleeper)),
      jitter_(jitter ? std::move(jitter) : JitterSource(systemRandomJitter)) {}

std::optional<QuotaSameAccountSyncV2NotifyBackfillService::RunReport> QuotaSameAccountSyncV2NotifyBackfillService::
    runIfNeeded(const std::string& caller) {
    // Test and set in one step, on the caller's thread: a call arriving while a run waits
    // must not queue behind it.
    if (isRunning_.exchange(true, std::memory_order_acq_rel)) {
        QuotaSameAccountSyncV2::recordObservation(configuration_, "notify_backfill_skip_already_running", caller, {});
        return std::nullopt;
    }
    // Clears the flag on every way out of this function, including an exception thrown by
    // performRun, so a failed run never blocks every later one.
    struct RunningReset {
        std::atomic<bool>& flag;
        ~RunningReset() { flag.store(false, std::memory_order_release); }
    } reset{isRunning_};
    // The caller gets the report, or nullopt when the run was skipped for a missing epoch.
    return executor_.sync([&] { return performRun(caller); });
}

std::optional<QuotaSameAccountSyncV2NotifyBackfillService::RunReport> QuotaSameAccountSyncV2NotifyBackfillService::
    performRun(const std::string& caller) {
    const platform::Date startedAt = platform::Clock::now();
    // One look at the epoch for the whole run: without one nothing could be published, and
    // marking entries as pushed would lose them for good.
    if (!hasSyncEpoch()) {
        QuotaSameAccountSyncV2::recordObservation(configuration_, "notify_backfill_skip_missing_epoch", caller, {});
        return std::nullopt;
    }

    // Examined counts every inbox entry and skipped counts the marked ones: 10 entries of which 3
    // are marked give 7 pending and 3 skipped.
    const std::vector<QuotaNotifyArchiveEntry> entries = inboxStore_.loadAllEntries();
    std::vector<QuotaNotifyArchiveEntry> pending;
    for (const auto& entry : entries) {
        if (!carriesMarker(entry)) pending.push_back(entry);
    }
    RunCounts counts;
    counts.examined = static_cast<std::int64_t>(entries.size());
    counts.skipped = counts.examined - static_cast<std::int64_t>(pending.size());

    // With nothing pending, pushed and failed are 0 and no batch or wait happens; a state store
    // that cannot record the run does not fail it.
    if (pending.empty()) {
        RunReport report{counts.examined, 0, counts.skipped, 0, std::nullopt,
                         platform::Clock::now().timeIntervalSince(startedAt)};
        // The summary of a run with nothing to do carries the start instant.
        try {
            stateStore_.recordRun(report, startedAt);
        } catch (...) {
        }
        QuotaSameAccountSyncV2::recordObservation(configuration_, "notify_backfill_noop", caller, {}, counts.examined);
        return report;
    }

    const auto pendingCount = static_cast<std::int64_t>(pending.size());
    QuotaSameAccountSyncV2::recordObservation(configuration_, "notify_backfill_begin", caller,
                                              {{"total_entries", std::to_string(counts.examined)},
                                               {"pending_entries", std::to_string(pendingCount)},
                                               {"batch_size", std::to_string(maxBatchSize_)},
                                               {"inter_batch_delay_ms", std::to_string(interBatchDelayMillis_)}},
                                              pendingCount);

    // With 7 pending entries and a batch size of 3, the batches are [0,3), [3,6) and [6,7), and a
    // wait follows only the first two.
    for (std::int64_t batchStart = 0, batchEnd = 0; batchStart < pendingCount; batchStart = batchEnd) {
        batchEnd = batchStart + std::min(maxBatchSize_, pendingCount - batchStart);
        for (std::int64_t index = batchStart; index < batchEnd; ++index) {
            const QuotaNotifyArchiveEntry& entry = pending[static_cast<std::size_t>(index)];
            std::string failure;
            try {
                // Pushed is counted before marking, so an entry whose marking fails still counts
                // as pushed in this run even though the next run sends it again.
                pushEntryWithRetry(entry, caller);
                counts.pushed += 1;
                markPushed(entry);
                continue;
            } catch (const std::exception& error) {
                failure = errorMessage(error);
            } catch (...) {
                failure = "unknown error";
            }
            counts.failed += 1;
            counts.lastError = failure;
            QuotaSameAccountSyncV2::recordObservation(configuration_, "notify_backfill_entry_failed", caller,
                                                      {{"envelopeID", entry.envelope.id}, {"error", failure}});
        }
        // No wait after the last batch, so the run ends as soon as its final entry is done.
        if (batchEnd < pendingCount) waitBetweenBatches();
    }
    return finishRun(pending, counts, startedAt, caller);
}

// Unlike the no-op branch, the run is recorded at the end instant; elapsed is printed with two
// decimals and last_error as "-" when no entry failed.
QuotaSameAccountSyncV2NotifyBackfillService::RunReport QuotaSameAccountSyncV2NotifyBackfillService::finishRun(
    const std::vector<QuotaNotifyArchiveEntry>& pending, const RunCounts& counts, platform::Date startedAt,
    const std::string& caller) {
    const double elapsed = platform::Clock::now().timeIntervalSince(startedAt);
    RunReport report{counts.examined, counts.pushed, counts.skipped, counts.failed, counts.lastError, elapsed};
    try {
        stateStore_.recordRun(report, platform::Clock::now());
    } catch (...) {
    }
    QuotaSameAccountSyncV2::recordObservation(configuration_, "notify_backfill_complete", caller,
                                              {{"total_entries", std::to_string(counts.examined)},
                                               {"pending_entries", std::to_string(pending.size())},
                                               {"pushed", std::to_string(counts.pushed)},
                                               {"failed", std::to_string(counts.failed)},
                                               {"elapsed_seconds", platform::cFormat("%.2f", elapsed)},
                                               {"last_error", counts.lastError.value_or("-")}},
                                              counts.pushed);
    return report;
}

// Attempt counts retries already made: with maxRetryAttempts_ of 2 an entry is published at most 3
// times. A non-retryable CloudKit error or an exhausted limit is rethrown; any other error, the
// missing epoch included, leaves at once without a retry.
void QuotaSameAccountSyncV2NotifyBackfillService::pushEntryWithRetry(const QuotaNotifyArchiveEntry& entry,
                                                                     const std::string& caller) {
    const std::string publishCaller = caller + ".backfill";
    std::int64_t attempt = 0;
    while (true) {
        try {
            if (!notifyEventService_.publishIfReady(entry.envelope, publishCaller)) {
                throw NotifyBackfillMissingEpochError();
            }
            return;
        } catch (const CloudKitError& error) {
            if (!QuotaCloudKitRetryPolicy::shouldRetry(error) || attempt >= maxRetryAttempts_) throw;
            const std::int64_t nextAttempt = attempt + 1;
            // The policy gets the 1-based number of the coming retry together with the base and
            // cap, and the same number goes into the observation.
            const std::uint64_t delay =
                QuotaCloudKitRetryPolicy::retryDelayMillis(error, nextAttempt, baseBackoffMillis_, maxBackoffMillis_);
            QuotaSameAccountSyncV2::recordObservation(configuration_, "notify_backfill_retry", caller,
                                                      {{"envelopeID", entry.envelope.id},
                                                       {"attempt", std::to_string(nextAttempt)},
                                                       {"delay_ms", std::to_string(delay)},
                                                       {"ck_code", std::to_string(error.codeValue())}});
            sleepIgnoringFailure(delay);
            attempt = nextAttempt;
        }
    }
}

void QuotaSameAccountSyncV2NotifyBackfillService::markPushed(const QuotaNotifyArchiveEntry& entry) {
    // A failed marking leaves the entry unmarked: the next run publishes it again, which
    // writes the same record again.
    try {
        // Only the marker is passed as deliveredVia; envelope, origin, pairing token and mailbox
        // record name come unchanged from the loaded entry.
        inboxStore_.upsert(entry.envelope, entry.origin, {deliveredViaMarker}, entry.pairingToken,
                           entry.mailboxRecordName);
    } catch (...) {
    }
}

void QuotaSameAccountSyncV2NotifyBackfillService::waitBetweenBatches() {
    // Random jitter keeps devices that started together from sending their batches in step.
    const auto jitterBound =
        static_cast<std::uint64_t>(static_cast<double>(interBatchDelayMillis_) * interBatchJitterMaxFraction);
    const std::uint64_t jitter = std::min(jitter_(jitterBound), jitterBound);
    sleepIgnoringFailure(saturatingAdd(interBatchDelayMillis_, jitter));
}

void QuotaSameAccountSyncV2NotifyBackfillService::sleepIgnoringFailure(std::uint64_t millis) {
    // A cancelled wait ends early; the run still attempts every remaining entry.
    try {
        // The delay is converted to nanoseconds with saturation, so a huge millisecond value
        // sleeps for the maximum rather than wrapping.
        sleep_(nanosecondsFromMillis(millis));
    } catch (...) {
    }
}

bool QuotaSameAccountSyncV2NotifyBackfillService::hasSyncEpoch() const {
    // The epoch lives in the app group's user defaults; when that suite cannot be opened the
    // service reports no epoch and the run is skipped.
    const auto defaults = platform::UserDefaults::suite(configuration_.appGroupID);
    return defaults && QuotaSameAccountSyncV2::currentEpoch(*defaults).has_value();
}

// Builds the text stored as lastError: a CloudKit error as its numeric code plus description, an
// Error as its description or its textual description when that is empty, anything else as what().
std::string QuotaSameAccountSyncV2NotifyBackfillService::errorMessage(const std::exception& error) {
    if (const auto* cloudError = dynamic_cast<const CloudKitError*>(&error)) {
        return "CKError(" + std::to_string(cloudError->codeValue()) + ") " + cloudError->description();
    }
    if (const auto* systemError = dynamic_cast<const Error*>(&error)) {
        std::string described = systemError->description();
        if (!described.empty()) return described;
        return systemError->textualDescription();
    }
    return error.what();
}

// Returns a uniform value in [0, upperBound], both ends included, built from 8 random bytes read
// high byte first.
std::uint64_t QuotaSameAccountSyncV2NotifyBackfillService::systemRandomJitter(std::uint64_t upperBound) {
    if (upperBound == 0) return 0;
    std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
    const auto draw = [&bytes] {
        platform::randomBytes(bytes);
        std::uint64_t value = 0;
        for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
        return value;
    };
    // For the largest bound, range upperBound + 1 would wrap to 0, so every 64-bit draw is already
    // in range and is returned as is.
    if (upperBound == std::numeric_limits<std::uint64_t>::max()) return draw();
    // Rejection sampling: the 2^64 mod range lowest draws would favour the low values.
    const std::uint64_t range = upperBound + 1;
    // Unsigned wrap makes this 2^64 mod range; for range 3 that is 1, so only the draw 0 is
    // rejected and the remaining 2^64 - 1 values split evenly over 0, 1 and 2.
    const std::uint64_t threshold = (0 - range) % range;
    while (true) {
        const std::uint64_t value = draw();
        if (value >= threshold) return value % range;
    }
}

std::uint64_t QuotaSameAccountSyncV2NotifyBackfillService::nanosecondsFromMillis(std::uint64_t millis) {
    // Saturates at the maximum instead of overflowing when millis times 1,000,000 would exceed 64
    // bits.
    if (millis > std::numeric_limits<std::uint64_t>::max() / nanosecondsPerMillisecond) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return millis * nanosecondsPerMillisecond;
}

} // namespace brinkvault
