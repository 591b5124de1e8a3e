/*
 * Test doubles for the same-account pull service: four importers that record each write in a
 * shared journal and throw when its fail flag is set, a fetcher that replays queued answers, and a
 * fixture that wires them to a real mirror store. Every importer the fixture builds shares one
 * PullImportJournal, so `writes` gives a single order across all importers of what a pull stored.
 * Tests queue answers on `fetcher` before driving the service; each fetch uses up one answer, and
 * an empty queue throws.
 */
#pragma once
// Shared by the pull tests: importers that keep what they are handed in memory (and can
// be told to fail), a fetcher that plays back scripted answers, and a fixture that holds
// them with a real mirror store in a temporary home.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notify/QuotaSameAccountSyncV2NotifyEventImporting.h"
#include "persistence/QuotaSameAccountSyncV2SourceSnapshotImporting.h"
#include "sessions/QuotaSameAccountSyncV2SessionCatalogImporting.h"
#include "sessions/QuotaSameAccountSyncV2SessionTranscriptImporting.h"
#include "SameAccountRecordTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"
#include "sync/same_account/QuotaSameAccountSyncV2ZoneChangeFetching.h"

namespace brinkvault::testsupport {

// What every memory importer shares: the order of the writes they saw, and a switch
// that makes the next writes fail.
struct PullImportJournal {
    // Entries read "snapshot", "descriptors:<sourceID>", "replace", "transcript:<bundle id>" and
    // "notify". Each is appended only after the matching fail check passes, so a failed write
    // leaves no entry.
    std::vector<std::string> writes;
    bool failSnapshots = false;
    bool failTranscriptSaves = false;
    bool failNotify = false;
    // This flag gates only upsertBatch; replaceDescriptorsForSource checks no flag.
    bool failDescriptorBatches = false;
};

class MemorySnapshotImporter final : public QuotaSameAccountSyncV2SourceSnapshotImporting {
public:
    explicit MemorySnapshotImporter(std::shared_ptr<PullImportJournal> journal) : journal_(std::move(journal)) {}
    void upsert(const QuotaSnapshot& snapshot, const std::optional<std::string>& pairingToken,
                QuotaSourceSyncChannel channel) const override {
        // Throws before journaling or storing, so a failing upsert leaves both `writes` and
        // `upserted` unchanged.
        if (journal_->failSnapshots) throw TwoTextError("disk full", "snapshotStoreFull");
        journal_->writes.push_back("snapshot");
        upserted.push_back({snapshot, pairingToken, channel});
    }
    struct Upsert {
        QuotaSnapshot snapshot;
        std::optional<std::string> pairingToken;
        QuotaSourceSyncChannel channel;
    };
    // Mutable because upsert is const in the interface; it holds one copy per successful call, in
    // call order.
    mutable std::vector<Upsert> upserted;

private:
    std::shared_ptr<PullImportJournal> journal_;
};

class MemoryCatalogImporter final : public QuotaSameAccountSyncV2SessionCatalogImporting {
public:
    explicit MemoryCatalogImporter(std::shared_ptr<PullImportJournal> journal) : journal_(std::move(journal)) {}
    void upsertBatch(const std::vector<QuotaSessionDescriptor>& descriptors, const std::string& sourceID) const override {
        if (journal_->failDescriptorBatches) throw TwoTextError("catalog locked", "catalogLocked");
        journal_->writes.push_back("descriptors:" + sourceID);
        // Each batch keeps its source ID; a call for source "mac" adds ("mac", descriptors) and
        // journals "descriptors:mac".
        batches.emplace_back(sourceID, descriptors);
    }
    // Journals a bare "replace" and drops both arguments, so nothing reaches `batches`.
    void replaceDescriptorsForSource(const std::string&, const std::vector<QuotaSessionDescriptor>&) const override {
        journal_->writes.push_back("replace");
    }
    mutable std::vector<std::pair<std::string, std::vector<QuotaSessionDescriptor>>> batches;

private:
    std::shared_ptr<PullImportJournal> journal_;
};

class MemoryTranscriptImporter final : public QuotaSameAccountSyncV2SessionTranscriptImporting {
public:
    explicit MemoryTranscriptImporter(std::shared_ptr<PullImportJournal> journal) : journal_(std::move(journal)) {}
    std::optional<QuotaSessionTranscriptBundle> loadTranscript(const std::string& sourceID,
                                                               const std::string& sessionID) const override {
        // The lookup key (sourceID, sessionID) matches the (bundle.sourceID, bundle.id) key that
        // saveTranscript writes, so a saved bundle is found by its source and id.
        const auto found = stored.find({sourceID, sessionID});
        if (found == stored.end()) return std::nullopt;
        return found->second;
    }
    std::optional<QuotaSessionTranscriptBundle> loadTranscriptForWrite(const std::string& sourceID,
                                                                       const std::string& sessionID) const override {
        // Uses the same lookup as loadTranscript, so reads for writing see exactly what was saved.
        return loadTranscript(sourceID, sessionID);
    }
    void saveTranscript(const QuotaSessionTranscriptBundle& bundle) const override {
        if (journal_->failTranscriptSaves) throw TwoTextError("disk full", "transcriptStoreFull");
        journal_->writes.push_back("transcript:" + bundle.id);
        // insert_or_assign replaces an earlier bundle with the same source and id. Saving the same
        // bundle twice therefore keeps one stored entry but journals two "transcript:" writes.
        stored.insert_or_assign({bundle.sourceID, bundle.id}, bundle);
    }
    mutable std::map<std::pair<std::string, std::string>, QuotaSessionTranscriptBundle> stored;

private:
    std::shared_ptr<PullImportJournal> journal_;
};

class MemoryNotifyImporter final : public QuotaSameAccountSyncV2NotifyEventImporting {
public:
    explicit MemoryNotifyImporter(std::shared_ptr<PullImportJournal> journal) : journal_(std::move(journal)) {}
    QuotaNotifyArchiveEntry upsert(const QuotaNotifyEnvelope& envelope, QuotaNotifyArchiveOrigin origin,
                                   const std::vector<std::string>& deliveredVia,
                                   const std::optional<std::string>& pairingToken,
                                   const std::optional<std::string>& mailboxRecordName) override {
        // Unlike the other importers, this upsert is non-const and `entries` is not mutable.
        if (journal_->failNotify) throw TwoTextError("inbox full", "inboxFull");
        journal_->writes.push_back("notify");
        QuotaNotifyArchiveEntry entry;
        entry.envelope = envelope;
        entry.origin = origin;
        entry.deliveredVia = deliveredVia;
        entry.pairingToken = pairingToken;
        entry.mailboxRecordName = mailboxRecordName;
        entries.push_back(entry);
        // Returns the entry just appended, built only from the passed arguments.
        return entry;
    }
    std::vector<QuotaNotifyArchiveEntry> entries;

private:
    std::shared_ptr<PullImportJournal> journal_;
};

// Answers each fetch with the next scripted answer (changes or an error) and notes what
// it was asked.
class ScriptedZoneChangeFetcher final : public QuotaSameAccountSyncV2ZoneChangeFetching {
public:
    using Answer = std::function<QuotaSameAccountSyncV2FetchedZoneChanges()>;
    struct Request {
        std::optional<platform::Data> token;
        std::string caller;
    };
    QuotaSameAccountSyncV2FetchedZoneChanges fetchChanges(const std::optional<platform::Data>& token,
                                                          const std::string& caller) const override {
        // The lock guards both `requests` and `answers`, so concurrent fetches each take a
        // different answer.
        const std::lock_guard guard(mutex_);
        // The request is noted before the empty check, so a fetch that finds no answer still shows
        // up in `requests`.
        requests.push_back({token, caller});
        if (answers.empty()) throw std::runtime_error("no scripted answer left");
        Answer answer = std::move(answers.front());
        answers.erase(answers.begin());
        // The answer is popped before it runs, so one that throws is still used up. A script can
        // therefore model a failed fetch followed by a successful one.
        return answer();
    }
    mutable std::vector<Answer> answers;
    mutable std::vector<Request> requests;

private:
    mutable std::mutex mutex_;
};

// A fetch of these records with this token.
inline QuotaSameAccountSyncV2FetchedZoneChanges fetchedChanges(std::vector<platform::cloudkit::Record> records,
                                                               std::optional<platform::Data> token = std::nullopt,
                                                               std::vector<QuotaSameAccountSyncV2DeletedRecord>
                                                                   deleted = {}) {
    // Token comes second in the parameters but last in the braces.
    return {std::move(records), std::move(deleted), std::move(token)};
}

// The pull tests' app group, which names their container and defaults suite.
inline constexpr const char* pullTestAppGroupID = "group.org.brinkvault.pulltests";

class SameAccountPullTest : public SameAccountSyncTest {
protected:
    // Set in the constructor body, so the mirror store built from `configuration` uses the pull
    // test group.
    SameAccountPullTest() { configuration.appGroupID = pullTestAppGroupID; }

    // Builds a new store on each call from the current configuration, so changes a test makes to
    // `configuration` show up in the next store and service.
    QuotaSameAccountSyncV2MirrorStore mirrorStore() const { return QuotaSameAccountSyncV2MirrorStore(configuration); }
    QuotaSameAccountSyncV2PullService service(std::shared_ptr<QuotaSameAccountSyncV2RepairService> repair = nullptr) {
        // Each service gets the fixture's own fetcher and importers. Queued answers, journal
        // entries and captured writes therefore carry over between services in one test.
        return QuotaSameAccountSyncV2PullService(configuration, mirrorStore(), std::move(repair), fetcher, snapshots,
                                                 catalog, transcripts, notify);
    }
    // A full import of `changes` under the test epoch, as a full pull makes it.
    QuotaSameAccountSyncV2PullReport importFull(const QuotaSameAccountSyncV2FetchedZoneChanges& changes,
                                                const std::string& caller = "test") {
        // Builds a fresh service without repair on each call. It imports at the fixed `now`, so
        // reports depend only on `changes` and `caller`.
        return service().importChanges(changes, recordEpoch, false, false, true, true, now, caller);
    }

    QuotaSyncConfiguration configuration;
    // A fixed instant keeps time-dependent results in imports the same from run to run.
    platform::Date now = instant("2026-03-02T10:00:00Z");
    // Declared before the importers because members are initialized in declaration order and each
    // importer copies this pointer.
    std::shared_ptr<PullImportJournal> journal = std::make_shared<PullImportJournal>();
    std::shared_ptr<MemorySnapshotImporter> snapshots = std::make_shared<MemorySnapshotImporter>(journal);
    std::shared_ptr<MemoryCatalogImporter> catalog = std::make_shared<MemoryCatalogImporter>(journal);
    std::shared_ptr<MemoryTranscriptImporter> transcripts = std::make_shared<MemoryTranscriptImporter>(journal);
    std::shared_ptr<MemoryNotifyImporter> notify = std::make_shared<MemoryNotifyImporter>(journal);
    std::shared_ptr<ScriptedZoneChangeFetcher> fetcher = std::make_shared<ScriptedZoneChangeFetcher>();
};

} // namespace brinkvault::testsupport
