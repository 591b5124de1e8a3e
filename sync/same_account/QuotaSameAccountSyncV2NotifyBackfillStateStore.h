#pragma once
// Keeps the notify backfill's record, "quota-same-account-sync-v2-notify-backfill.json",
// in the app-group container (or a given base directory). Caches nothing.
// Threading: any thread. recordRun, save and clear are one step each under a
// process-wide mutex and an exclusive flock on "<file>.lock"; load() takes no lock (the
// file is replaced atomically). A file present but undecodable is set aside before the
// next write with one "store_quarantined" observation (store "notify_backfill_state");
// a file that cannot be read at all fails the write.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/FileManager.h"
#include "platform/JSON.h"
#include "sync/same_account/QuotaSameAccountSyncV2LedgerFile.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillRunReport.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillState.h"

namespace brinkvault {

// No base directory and no app-group container: domain
// "QuotaSameAccountSyncV2NotifyBackfillStateStore", code 1, "App Group container unavailable".
class QuotaSameAccountSyncV2NotifyBackfillStateStoreError : public Error {
public:
    static constexpr const char* errorDomain = "QuotaSameAccountSyncV2NotifyBackfillStateStore";
    QuotaSameAccountSyncV2NotifyBackfillStateStoreError() : Error("App Group container unavailable") {}
    std::string domain() const { return errorDomain; }
    int code() const { return 1; }
    std::string textualDescription() const override;
};

class QuotaSameAccountSyncV2NotifyBackfillStateStore {
public:
    using State = QuotaSameAccountSyncV2NotifyBackfillState;

    static constexpr const char* defaultFilename = "quota-same-account-sync-v2-notify-backfill.json";
    static constexpr const char* storeLabel = "notify_backfill_state";

    explicit QuotaSameAccountSyncV2NotifyBackfillStateStore(
        QuotaSyncConfiguration configuration,
        std::shared_ptr<platform::FileManager> fileManager = platform::FileManager::defaultManager(),
        std::optional<std::filesystem::path> baseURL = std::nullopt);

    // Throws QuotaSameAccountSyncV2NotifyBackfillStateStoreError without a base directory
    // or container.
    std::filesystem::path stateURL() const;

    // The stored state unchanged; the empty state, updated now, for no location, no file
    // or a file that does not decode. Never throws; never writes.
    State load() const;

    // Writes `state` as the whole file. Throws the location, directory, read, encoding or
    // write error; the file then keeps its content.
    void save(const State& state);

    // Folds one run into the file: last-run fields replaced (no error removes the old
    // one), lifetime total grown, lastRunAt and updatedAt `completedAt`, schema as read.
    State recordRun(const QuotaSameAccountSyncV2NotifyBackfillRunReport& report, platform::Date completedAt);

    // Removes the file (and its set-aside copies); a missing file is success.
    void clear();

private:
    template <typename Change>
    State mutate(const char* caller, Change&& change);

    QuotaSyncConfiguration configuration_;
    std::shared_ptr<platform::FileManager> fileManager_;
    std::optional<std::filesystem::path> baseURL_;
    QuotaSameAccountSyncV2LedgerFile file_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
