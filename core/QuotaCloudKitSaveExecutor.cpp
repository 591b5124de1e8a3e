/*
 * Saves records with one CloudKit modify operation and turns its two kinds of callbacks into a
 * single outcome. That outcome is the operation's own error when it failed as a whole, else the
 * first per-record failure, else none. A shared box carries per-record errors from the per-record
 * callback to the completion callback. The blocking overloads wrap the asynchronous one and wait
 * on a one-shot until its completion fires.
 */
#include "core/QuotaCloudKitSaveExecutor.h"

#include <memory>
#include <mutex>

#include "platform/cloudkit/Dispatcher.h"
#include "platform/OneShot.h"

namespace brinkvault {
namespace {

using platform::cloudkit::CloudKitError;
using platform::cloudkit::Outcome;

// The first per-record error of one save. Written by the per-record callback, read
// by the completion callback; the lock keeps that hand-over sound whatever threads
// CloudKit picks.
class PerRecordErrorBox {
public:
    void recordFirst(const CloudKitError& error) {
        std::lock_guard lock(mutex_);
        // Later failures are ignored, so the outcome names whichever failure the per-record
        // callback delivered first.
        if (!error_) error_ = error;
    }
    std::optional<CloudKitError> error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<CloudKitError> error_;
};

} // namespace

void QuotaCloudKitSaveExecutor::save(const std::vector<platform::cloudkit::Record>& records,
                                     const platform::cloudkit::Database& database,
                                     std::function<void(const Outcome&)> completion) const {
    if (records.empty()) {
        // Nothing is sent; the completion still never runs on the caller's thread.
        platform::cloudkit::Dispatcher::shared().submit([completion = std::move(completion)] {
            if (completion) completion(std::nullopt);
        });
        return;
    }
    // Both callbacks share the box, so it lives until the last of them is destroyed, after save()
    // has returned.
    auto box = std::make_shared<PerRecordErrorBox>();

    platform::cloudkit::ModifyRecordsOperation operation;
    operation.recordsToSave = records;
    operation.savePolicy = platform::cloudkit::SavePolicy::allKeys;
    // Atomic, so the records are saved together or not at all.
    operation.atomic = true;
    operation.configuration.timeoutIntervalForRequest = timeouts.request;
    operation.configuration.timeoutIntervalForResource = timeouts.resource;
    if (qualityOfService) operation.configuration.qualityOfService = *qualityOfService;

    operation.perRecordSaveBlock = [box](const platform::cloudkit::RecordID&,
                                         const platform::cloudkit::Result<platform::cloudkit::Record>& result) {
        // Successful records are ignored; only failures reach the box.
        if (!result.ok()) box->recordFirst(result.error());
    };
    operation.modifyRecordsResultBlock = [box, completion = std::move(completion)](const Outcome& outcome) {
        if (!completion) return;
        // An operation-level error takes precedence over any per-record error.
        if (outcome) {
            completion(outcome);
        } else {
            completion(box->error());
        }
    };
    database.add(std::move(operation));
}

void QuotaCloudKitSaveExecutor::save(const std::vector<platform::cloudkit::Record>& records,
                                     const platform::cloudkit::Database& database) const {
    // Unlike the asynchronous form, an empty list returns here without dispatching anything.
    if (records.empty()) return;
    // The completion shares ownership of the one-shot, so it stays valid while the callback
    // finishes, even after wait() has returned.
    auto waiter = std::make_shared<platform::OneShot<Outcome>>();
    save(records, database, [waiter](const Outcome& outcome) { waiter->resume(outcome); });
    // Blocks until resume is called. A present outcome is the error, and it is thrown by value.
    if (const Outcome outcome = waiter->wait()) throw *outcome;
}

void QuotaCloudKitSaveExecutor::save(const platform::cloudkit::Record& record,
                                     const platform::cloudkit::Database& database) const {
    save(std::vector<platform::cloudkit::Record>{record}, database);
}

} // namespace brinkvault
