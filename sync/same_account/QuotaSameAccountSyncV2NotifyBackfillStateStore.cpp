/*
 * Keeps the notify backfill's record as one JSON file through the shared ledger-file helper. Every
 * write goes through mutate: it resolves the path, takes a mutex shared by every store in the
 * process, reads the current state (or an empty one) and applies a change. It then writes the
 * result back. load reads without that lock and falls back to an empty state. recordRun folds a
 * run report into the record, save overwrites it and clear removes the file.
 */
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillStateStore.h"

#include <mutex>

#include "core/SaturatingArithmetic.h"
#include "platform/Clock.h"
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"

namespace brinkvault {
namespace notify_backfill_state_store {
namespace {

// The mutex is a function-local static, so it is built on first use and all store instances in the
// process serialize their writes on it.
std::mutex& notifyBackfillWriteMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace
} // namespace notify_backfill_state_store

std::string QuotaSameAccountSyncV2NotifyBackfillStateStoreError::textualDescription() const {
    // Formats the error like a platform error text: the domain, the fixed code 1 and the quoted
    // description.
    return std::string("Error Domain=") + errorDomain + " Code=1 " + quotedErrorArgument(description());
}

QuotaSameAccountSyncV2NotifyBackfillStateStore::QuotaSameAccountSyncV2NotifyBackfillStateStore(
    QuotaSyncConfiguration configuration, std::shared_ptr<platform::FileManager> fileManager,
    std::optional<std::filesystem::path> baseURL)
    : configuration_(configuration),
      fileManager_(fileManager ? std::move(fileManager) : platform::FileManager::defaultManager()),
      baseURL_(baseURL), file_(std::move(configuration), fileManager_, std::move(baseURL), defaultFilename, storeLabel),
      encoder_(makeSameAccountLedgerEncoder()), decoder_(makeSameAccountLedgerDecoder()) {}

std::filesystem::path QuotaSameAccountSyncV2NotifyBackfillStateStore::stateURL() const {
    // A given base directory takes precedence over the app-group container. With neither, no path
    // can be formed and the store error is thrown.
    if (baseURL_) return *baseURL_ / defaultFilename;
    const auto container = fileManager_->containerURL(configuration_.appGroupID);
    if (!container) throw QuotaSameAccountSyncV2NotifyBackfillStateStoreError();
    return *container / defaultFilename;
}

auto QuotaSameAccountSyncV2NotifyBackfillStateStore::load() const -> State {
    // The fresh empty state, stamped now, is what decodeLenient hands back when there is no file
    // or the file does not decode.
    return file_.decodeLenient(decoder_, State::empty(platform::Clock::now()));
}

template <typename Change>
auto QuotaSameAccountSyncV2NotifyBackfillStateStore::mutate(const char* caller, Change&& change) -> State {
    // stateURL() is evaluated before the helper runs, so a missing location throws before any lock
    // or read. The empty state stamped now is the starting point when no stored state decodes.
    return file_.lockedReadModifyWrite(stateURL(), notify_backfill_state_store::notifyBackfillWriteMutex(), decoder_,
                                       encoder_, State::empty(platform::Clock::now()), caller,
                                       std::forward<Change>(change));
}

void QuotaSameAccountSyncV2NotifyBackfillStateStore::save(const State& state) {
    (void)mutate("QuotaSameAccountSyncV2NotifyBackfillStateStore.save", [&](State& current) { current = state; });
}

auto QuotaSameAccountSyncV2NotifyBackfillStateStore::recordRun(
    const QuotaSameAccountSyncV2NotifyBackfillRunReport& report, platform::Date completedAt) -> State {
    return mutate("QuotaSameAccountSyncV2NotifyBackfillStateStore.recordRun", [&](State& state) {
        // Optional report fields are copied as they are, so a run with no error clears the
        // previous lastError. As an example, a stored total of 10 and a report of 3 pushed leaves
        // a total of 13.
        state.lastRunAt = completedAt;
        state.lastExaminedEntryCount = report.examinedEntryCount;
        state.lastPushedEntryCount = report.pushedEntryCount;
        state.lastSkippedAlreadyPushedCount = report.skippedAlreadyPushedCount;
        state.lastFailedEntryCount = report.failedEntryCount;
        state.lastError = report.lastError;
        state.lastElapsedSeconds = report.elapsedSeconds;
        // A file from elsewhere may hold any total: saturate rather than overflow.
        state.totalLifetimePushedCount = saturatingAdd(state.totalLifetimePushedCount, report.pushedEntryCount);
        state.updatedAt = completedAt;
    });
}

void QuotaSameAccountSyncV2NotifyBackfillStateStore::clear() {
    // Removal takes the same process-wide mutex as writes, so it cannot interleave with a
    // read-modify-write in this process.
    file_.lockedRemove(stateURL(), notify_backfill_state_store::notifyBackfillWriteMutex());
}

} // namespace brinkvault
