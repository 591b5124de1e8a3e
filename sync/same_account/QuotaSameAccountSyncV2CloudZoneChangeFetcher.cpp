/*
 * Fetches the changes of the one private same-account zone since an optional archived token,
 * blocking the caller until CloudKit finishes. fetchChanges checks the container identifier and
 * the iCloud account, unarchives the previous token and builds one fetch operation. Its record,
 * deletion and zone callbacks all write into a shared ZoneChangeBox under its mutex. The final
 * callback picks the result or the error and resumes the box's one-shot outcome. The caller waits
 * on that outcome, then rethrows the error or returns the records, deletions and new archived
 * token.
 */
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneChangeFetcher.h"

#include <exception>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "core/QuotaSyncConstants.h"
#include "platform/OneShot.h"
#include "platform/Text.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/ServerChangeTokenArchive.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullError.h"

namespace brinkvault {

namespace ck = platform::cloudkit;

namespace cloud_zone_change_fetcher {

// What the final callback hands to the waiting caller: the changes or the error to throw.
using FetchOutcome = std::variant<QuotaSameAccountSyncV2FetchedZoneChanges, std::exception_ptr>;

// Collects one fetch's results while CloudKit calls back. Every field is read and written
// under `lock`; the caller waits on `outcome`, which the final callback resumes once.
struct ZoneChangeBox {
    // Guards the four fields below, which CloudKit callbacks may write from threads other than the
    // waiting caller.
    std::mutex lock;
    std::vector<ck::Record> records;
    std::vector<QuotaSameAccountSyncV2DeletedRecord> deletedRecords;
    std::optional<platform::Data> serverChangeTokenData;
    std::exception_ptr recordedError;
    // Resumed only by the final operation callback. The waiting caller reads it.
    platform::OneShot<FetchOutcome> outcome;

    // The first error wins; later ones are dropped.
    void recordError(std::exception_ptr error) {
        const std::lock_guard guard(lock);
        // Later errors are dropped while the first one is kept.
        if (!recordedError) recordedError = std::move(error);
    }
};

} // namespace cloud_zone_change_fetcher

QuotaSameAccountSyncV2CloudZoneChangeFetcher::QuotaSameAccountSyncV2CloudZoneChangeFetcher(
    QuotaSyncConfiguration configuration)
    : configuration_(std::move(configuration)) {}

QuotaSameAccountSyncV2CloudZoneChangeFetcher::QuotaSameAccountSyncV2CloudZoneChangeFetcher(
    QuotaSyncConfiguration configuration, ck::ServiceEnvironment environment)
    : configuration_(std::move(configuration)), environment_(std::move(environment)) {}

// Throws invalidContainerIdentifier or iCloudUnavailable, in that order. It returns normally only
// when both checks pass.
void QuotaSameAccountSyncV2CloudZoneChangeFetcher::checkFetchPreconditions() const {
    // The identifier first, so an unconfigured build never asks about the account.
    if (!isConfiguredCloudKitContainerIdentifier(platform::trimmed(configuration_.cloudKitContainerID))) {
        throw QuotaSameAccountSyncV2PullError::invalidContainerIdentifier(configuration_.cloudKitContainerID);
    }
    // An injected environment wins over the current one, for this check and for the container
    // built below.
    const ck::ServiceEnvironment environment = environment_.value_or(ck::ServiceEnvironment::current());
    // Without an identity token the account is treated as unavailable, and nothing is fetched.
    if (!ck::ubiquityIdentityToken(environment)) throw QuotaSameAccountSyncV2PullError::iCloudUnavailable();
}

platform::Data QuotaSameAccountSyncV2CloudZoneChangeFetcher::archiveServerChangeToken(
    const ck::ServerChangeToken& token) {
    return ck::archivedServerChangeToken(token);
}

QuotaSameAccountSyncV2FetchedZoneChanges QuotaSameAccountSyncV2CloudZoneChangeFetcher::fetchChanges(
    const std::optional<platform::Data>& previousServerChangeTokenData, const std::string& /*caller*/) const {
    using namespace cloud_zone_change_fetcher;
    // 1.
    checkFetchPreconditions();
    // 2. The archive's own error passes unchanged; a frame without a token is ours to name.
    std::optional<ck::ServerChangeToken> previousToken;
    if (previousServerChangeTokenData) {
        // A null result is reported as invalid token data. An error thrown while unarchiving
        // passes through unchanged.
        previousToken = ck::unarchivedServerChangeToken(*previousServerChangeTokenData);
        if (!previousToken) throw QuotaSameAccountSyncV2PullError::invalidServerChangeTokenData();
    }
    // 3.–4.
    const ck::ZoneID zoneID(std::string(QuotaSameAccountSyncV2::privateZoneName), ck::currentUserDefaultName);
    ck::ZoneChangesConfiguration zoneConfiguration;
    zoneConfiguration.previousServerChangeToken = previousToken;
    // The limit applies per batch. fetchAllChanges below keeps the operation fetching until the
    // zone is exhausted.
    zoneConfiguration.resultsLimit = static_cast<std::size_t>(QuotaSyncConstants::CloudKit::pullResultsLimit);
    // 5.
    auto box = std::make_shared<ZoneChangeBox>();
    // 6. The identifier the checks approved: surrounding blanks are no part of the name.
    const std::string containerIdentifier = platform::trimmed(configuration_.cloudKitContainerID);
    // Built from the same trimmed identifier the checks accepted.
    const ck::Container container = environment_ ? ck::Container(containerIdentifier, *environment_)
                                                 : ck::Container(containerIdentifier);
    const ck::Database database = container.privateCloudDatabase();
    // 7.
    ck::FetchRecordZoneChangesOperation operation;
    operation.recordZoneIDs = {zoneID};
    operation.configurationsByRecordZoneID.emplace(zoneID, zoneConfiguration);
    operation.fetchAllChanges = true;
    operation.configuration.timeoutIntervalForRequest = QuotaSyncConstants::CloudKit::fetchRequestTimeout;
    operation.configuration.timeoutIntervalForResource = QuotaSyncConstants::CloudKit::fetchResourceTimeout;
    operation.configuration.qualityOfService = ck::QualityOfService::utility;
    // A failed record result records an error but does not stop the operation. Its record is
    // simply absent.
    operation.recordWasChangedBlock = [box](const ck::RecordID&, const ck::Result<ck::Record>& result) {
        if (!result.ok()) {
            box->recordError(std::make_exception_ptr(result.error()));
            return;
        }
        const std::lock_guard guard(box->lock);
        box->records.push_back(result.value());
    };
    operation.recordWithIDWasDeletedBlock = [box](const ck::RecordID& recordID, const std::string& recordType) {
        const std::lock_guard guard(box->lock);
        // Deletions are kept with their type and in callback order.
        box->deletedRecords.push_back({recordID, recordType});
    };
    operation.recordZoneFetchResultBlock = [box](const ck::ZoneID&, const ck::Result<ck::ZoneFetchResult>& result) {
        if (!result.ok()) {
            box->recordError(std::make_exception_ptr(result.error()));
            return;
        }
        platform::Data tokenData;
        try {
            // A token that cannot be archived becomes the recorded error, so the fetch fails
            // instead of returning changes without a token.
            tokenData = archiveServerChangeToken(result.value().serverChangeToken);
        } catch (...) {
            box->recordError(std::current_exception());
            return;
        }
        const std::lock_guard guard(box->lock);
        box->serverChangeTokenData = std::move(tokenData);
    };
    operation.fetchRecordZoneChangesResultBlock = [box](const ck::Outcome& outcome) {
        FetchOutcome finalOutcome;
        // A set outcome means the whole operation failed.
        if (outcome) {
            // The operation's own failure beats whatever a record or the zone reported.
            finalOutcome = std::make_exception_ptr(*outcome);
        } else {
            const std::lock_guard guard(box->lock);
            if (box->recordedError) {
                finalOutcome = box->recordedError;
            } else {
                // The box is emptied by moves, which is sound because this callback runs once and
                // resumes the caller only afterward.
                finalOutcome = QuotaSameAccountSyncV2FetchedZoneChanges{
                    std::move(box->records), std::move(box->deletedRecords), std::move(box->serverChangeTokenData)};
            }
        }
        box->outcome.resume(std::move(finalOutcome));
    };
    // 8.
    database.add(std::move(operation));
    // Blocks until the final callback runs. The callbacks hold their own references to the box.
    FetchOutcome finalOutcome = box->outcome.wait();
    // Any error, whether from the operation, a record, the zone or archiving, is rethrown here,
    // and no partial changes are returned.
    if (auto* error = std::get_if<std::exception_ptr>(&finalOutcome)) std::rethrow_exception(*error);
    return std::get<QuotaSameAccountSyncV2FetchedZoneChanges>(std::move(finalOutcome));
}

} // namespace brinkvault
