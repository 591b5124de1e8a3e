#pragma once
// The "server" side of one database: a SQLite file in the cloud home holding the
// zones, records, deletions and subscriptions of one container's private database
// (per account) or public database. Internal to platform/cloudkit.
// One object per file per process, shared by every container naming it; each call
// takes its lock and runs in one SQLite transaction, so other processes sharing the
// file see whole operations only.
// Every value that reaches the file is bound as data; names never become SQL text.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloudkit/Database.h"
#include "platform/cloudkit/Operations.h"
#include "platform/cloudkit/Query.h"
#include "platform/cloudkit/Subscription.h"
#include "platform/sqlite/SQLite.h"

namespace brinkvault::platform::cloudkit {

struct QueryCursor::State {
    Query query;
    ZoneID zoneID;
    // The sort values and name of the last record returned.
    std::vector<std::optional<FieldValue>> lastSortValues;
    std::string lastRecordName;
};

class ServerDatabase {
public:
    // The account a request acts for; none when signed out.
    using Requester = std::optional<std::string>;

    static constexpr std::size_t maximumItemsPerOperation = 400;
    // What one modify request may carry: the keys it sends, with names and types.
    static constexpr std::size_t maximumRequestBytes = 2 * 1024 * 1024;
    static constexpr std::size_t defaultQueryResultsLimit = 100;
    static constexpr std::size_t defaultZoneChangesResultsLimit = 400;

    // The server file of a path, opened (and created) once per process.
    // Throws CloudKitError when the file cannot be opened or set up.
    static std::shared_ptr<ServerDatabase> open(const std::filesystem::path& path, DatabaseScope scope,
                                                const std::string& containerIdentifier);

    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    struct ModifyResult {
        std::vector<Result<Record>> saved;   // one per record to save, in order
        std::vector<Outcome> deleted;        // one per ID to delete, in order
    };
    // Writes the keys the policy sends over the server's fields (see SavePolicy).
    // Throws CloudKitError for a failure of the whole request (too many items, more
    // than 2 MB, an ID listed twice, a storage failure); nothing is written then.
    ModifyResult modifyRecords(const Requester& requester, const std::vector<Record>& recordsToSave,
                               const std::vector<RecordID>& recordIDsToDelete, SavePolicy policy, bool atomic);

    std::vector<Result<Record>> fetchRecords(const std::vector<RecordID>& recordIDs,
                                             const std::optional<std::vector<std::string>>& desiredKeys);

    struct QueryPage {
        std::vector<Record> records;
        std::optional<QueryCursor> cursor;
    };
    QueryPage query(const Query& query, const ZoneID& zoneID, const QueryCursor::State* after, std::size_t resultsLimit,
                    const std::optional<std::vector<std::string>>& desiredKeys);

    struct ZoneChangesPage {
        // A damaged stored record comes as an error in its place.
        std::vector<std::pair<RecordID, Result<Record>>> changedRecords;
        std::vector<std::pair<RecordID, std::string>> deletedRecords;
        ServerChangeToken serverChangeToken;
        bool moreComing = false;
    };
    // Throws CloudKitError: zoneNotFound, changeTokenExpired, invalidArguments.
    ZoneChangesPage zoneChanges(const ZoneID& zoneID, const std::optional<ServerChangeToken>& since,
                                std::size_t resultsLimit, const std::optional<std::vector<std::string>>& desiredKeys);

    void saveZone(const ZoneID& zoneID);
    void fetchZone(const ZoneID& zoneID);
    void deleteZone(const ZoneID& zoneID);
    std::vector<ZoneID> allZones();

    Subscription saveSubscription(const Requester& requester, const Subscription& subscription);
    Subscription fetchSubscription(const Requester& requester, const std::string& subscriptionID);
    std::vector<Subscription> allSubscriptions(const Requester& requester);
    void deleteSubscription(const Requester& requester, const std::string& subscriptionID);

private:
    ServerDatabase(std::filesystem::path path, sqlite::Connection connection, DatabaseScope scope,
                   std::string containerIdentifier);

    // The server file at `path`, made when missing (folder and file private to this user),
    // with its schema, meta rows and default zone in place. Throws CloudKitError.
    static sqlite::Connection openServerFile(const std::filesystem::path& path, const std::string& containerIdentifier);

    // Runs `work` under the lock on a connection that can write to the file at the path,
    // opening the path again when SQLite showed that the current one cannot or its file
    // was removed or replaced; SQLite failures become CloudKitError.
    template <class Work>
    auto withConnection(Work&& work) -> decltype(work());

    struct StoredRecord;
    std::optional<StoredRecord> loadStoredRecord(const ZoneID& zoneID, const std::string& recordName);
    Record makeRecord(const std::string& zoneName, const std::string& recordName, const std::string& recordType,
                      const Data& fields, const std::string& changeTag, double created, double modified);
    bool zoneExists(const ZoneID& zoneID);
    std::optional<std::uint64_t> zoneGeneration(const std::string& zoneName);
    std::int64_t lastChange();
    void setLastChange(std::int64_t change);
    std::string subscriptionOwner(const Requester& requester) const;

    std::filesystem::path path_;
    std::string containerIdentifier_;
    std::mutex mutex_;
    sqlite::Connection connection_;
    DatabaseScope scope_;
};

} // namespace brinkvault::platform::cloudkit
