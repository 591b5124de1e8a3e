#pragma once
// Shared by the sync-engine shadow tests: an engine-shadow ledger in a test's own app
// group, seeded entry by entry, and stand-ins for the record provider and the importer
// that answer as a test scripts them and remember what they were asked.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/cloudkit/Container.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordProviding.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"

namespace brinkvault::testsupport {

// Gives the records it holds, by record name, and counts the questions.
class ScriptedRecordProvider final : public QuotaSameAccountSyncV2CKSyncEngineRecordProviding {
public:
    void provide(platform::cloudkit::Record record) {
        std::lock_guard lock(mutex_);
        records_.insert_or_assign(record.recordID().recordName, std::move(record));
    }
    std::optional<platform::cloudkit::Record> record(const platform::cloudkit::RecordID& recordID) const override {
        ++questions_;
        std::lock_guard lock(mutex_);
        const auto found = records_.find(recordID.recordName);
        if (found == records_.end()) return std::nullopt;
        return found->second;
    }
    int questions() const { return questions_; }

private:
    mutable std::mutex mutex_;
    std::map<std::string, platform::cloudkit::Record> records_;
    mutable std::atomic<int> questions_ = 0;
};

// Returns the report it was given (or none), or throws; keeps what it was handed.
class ScriptedFetchedChangesImporter final : public QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting {
public:
    std::optional<QuotaSameAccountSyncV2PullReport> importFetchedZoneChanges(
        const QuotaSameAccountSyncV2FetchedZoneChanges& changes, const std::string& caller) const override {
        std::lock_guard lock(mutex_);
        received.push_back(changes);
        callers.push_back(caller);
        if (failure) throw TwoTextError(*failure, *failure);
        return report;
    }

    std::optional<QuotaSameAccountSyncV2PullReport> report;
    std::optional<std::string> failure;
    mutable std::vector<QuotaSameAccountSyncV2FetchedZoneChanges> received;
    mutable std::vector<std::string> callers;

private:
    mutable std::mutex mutex_;
};

// A ledger test over the private database of the temporary cloud home.
class SameAccountShadowTest : public SameAccountLedgerTest<QuotaSameAccountSyncV2EngineShadowStore> {
protected:
    using Store = QuotaSameAccountSyncV2EngineShadowStore;
    using Operation = QuotaSameAccountSyncV2EnginePendingChangeOperation;

    explicit SameAccountShadowTest(const char* appGroupID) : SameAccountLedgerTest(appGroupID) {
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.shadowtests";
    }

    platform::cloudkit::Database database() const {
        return platform::cloudkit::Container(configuration.cloudKitContainerID).privateCloudDatabase();
    }
    static platform::cloudkit::RecordID syncRecordID(const std::string& name) {
        return platform::cloudkit::RecordID(name, QuotaSameAccountSyncV2CloudZoneService::zoneID());
    }
    // A record as the makers build it: its epoch in the "syncEpoch" field.
    static platform::cloudkit::Record syncRecord(const std::string& type, const std::string& name,
                                                 const std::string& epoch) {
        platform::cloudkit::Record record(type, syncRecordID(name));
        record.set("syncEpoch", epoch);
        return record;
    }
    // Appends one entry to the ledger as it stands.
    void seed(const std::string& epoch, Operation operation, const std::string& type, const std::string& name) {
        auto shadow = store();
        auto state = shadow.load();
        const auto now = platform::Clock::now();
        state.pendingChanges.push_back({epoch, operation, type, name, std::nullopt, "seed", now, now});
        shadow.save(state);
    }
    std::vector<std::string> ledgerNames() {
        std::vector<std::string> names;
        for (const auto& pending : store().load().pendingChanges) names.push_back(pending.recordName);
        return names;
    }

    platform::ScopedManualClock clock{instant("2026-04-01T08:00:00Z")};
};

} // namespace brinkvault::testsupport
