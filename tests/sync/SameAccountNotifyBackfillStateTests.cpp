/*
 * Exercises the notify-backfill state store through a per-test ledger fixture. The tests cover
 * loading with no file and recording runs that overwrite the last-run fields while adding up a
 * lifetime pushed total. They also check that a stored schema version is kept, that the total
 * saturates, that undecodable files are set aside, and that a file which cannot be read or written
 * is left in place. Each test gets its store from store() and inspects the JSON on disk through
 * fileURL() and fileText(). A manual clock makes the empty state's timestamp predictable, so tests
 * compare against State::empty at the clock's current instant.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillStateStore.h"

namespace brinkvault {
namespace same_account_notify_backfill_state_tests {

using testsupport::instant;
using Store = QuotaSameAccountSyncV2NotifyBackfillStateStore;
using Report = QuotaSameAccountSyncV2NotifyBackfillRunReport;

// Hands the app group identifier to the ledger base fixture. The tests below rely on the fixture
// for store(), fileURL(), fileText(), writeFile(), observations(), home, configuration and the
// fault-injecting fileManager.
class SameAccountNotifyBackfillStateTests : public testsupport::SameAccountLedgerTest<Store> {
protected:
    SameAccountNotifyBackfillStateTests() : SameAccountLedgerTest("group.test.notifybackfill") {}

    // Builds a report with fixed counts: 6 examined, 2 skipped and 1.5 s elapsed. A given error
    // sets the failed count to 1, otherwise it is 0, so each field can be traced into the matching
    // last-run field.
    static Report report(std::int64_t pushed, std::optional<std::string> error = std::nullopt) {
        Report result;
        result.examinedEntryCount = 6;
        result.pushedEntryCount = pushed;
        result.skippedAlreadyPushedCount = 2;
        result.failedEntryCount = error ? 1 : 0;
        result.lastError = std::move(error);
        result.elapsedSeconds = 1.5;
        return result;
    }

    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    // t1 is built with an extra 0.75 passed to instant, yet the JSON check below expects
    // whole-second text for lastRunAt.
    const platform::Date t1 = instant("2026-03-01T10:00:00Z", 0.75);
    const platform::Date t2 = instant("2026-03-01T11:00:00Z");
};

TEST_F(SameAccountNotifyBackfillStateTests, NoFileReadsAsTheEmptyStateAndCreatesNothing) {
    const auto state = store().load();
    EXPECT_EQ(state, Store::State::empty(instant("2026-03-01T09:00:00Z")));
    EXPECT_EQ(state.schemaVersion, 2);
    EXPECT_FALSE(state.lastRunAt);
    // Loading alone must not create the state file.
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
    EXPECT_EQ(fileURL().filename(), "quota-same-account-sync-v2-notify-backfill.json");
}

TEST_F(SameAccountNotifyBackfillStateTests, RunsReplaceTheLastRunAndAddUpTheTotal) {
    auto backfill = store();
    // On the first run every last-run field comes from the report, and the lifetime total starts
    // at that run's pushed count, 3.
    const auto first = backfill.recordRun(report(3, "CKError(4) The network failed."), t1);
    EXPECT_EQ(first.schemaVersion, 2);
    EXPECT_EQ(first.lastRunAt, t1);
    EXPECT_EQ(first.updatedAt, t1);
    EXPECT_EQ(first.lastExaminedEntryCount, 6);
    EXPECT_EQ(first.lastPushedEntryCount, 3);
    EXPECT_EQ(first.lastSkippedAlreadyPushedCount, 2);
    EXPECT_EQ(first.lastFailedEntryCount, 1);
    EXPECT_EQ(first.lastElapsedSeconds, 1.5);
    EXPECT_EQ(first.totalLifetimePushedCount, 3);
    // On disk the error text is stored verbatim, and lastRunAt and updatedAt are written as the
    // same second-precision text.
    const auto json = platform::JSONDecoder::parse(fileText());
    EXPECT_EQ(json.at("lastError").get<std::string>(), "CKError(4) The network failed.");
    EXPECT_EQ(json.at("lastElapsedSeconds").get<double>(), 1.5);
    EXPECT_EQ(json.at("lastRunAt"), json.at("updatedAt"));
    EXPECT_EQ(json.at("lastRunAt").get<std::string>(), "2026-03-01T10:00:00Z");

    // A run without an error makes the total 3 + 4 = 7 and removes lastError from the file instead
    // of keeping the first run's value.
    const auto second = backfill.recordRun(report(4), t2);
    EXPECT_EQ(second.totalLifetimePushedCount, 7);
    EXPECT_FALSE(second.lastError);
    EXPECT_FALSE(platform::JSONDecoder::parse(fileText()).contains("lastError"));
    EXPECT_EQ(backfill.load(), second);

    // Cleared: the total starts again.
    backfill.clear();
    // After clear(), load gives the empty state again and the next total restarts at this run's 5.
    EXPECT_EQ(backfill.load(), Store::State::empty(platform::Clock::now()));
    EXPECT_EQ(backfill.recordRun(report(5), t2).totalLifetimePushedCount, 5);
}

TEST_F(SameAccountNotifyBackfillStateTests, SchemaVersionAndTotalsAsReadAreKept) {
    auto backfill = store();
    auto planted = Store::State::empty(t1);
    planted.schemaVersion = 1;
    // One below the maximum, so a plain 64-bit sum with the next run's 5 would overflow.
    planted.totalLifetimePushedCount = INT64_MAX - 1;
    backfill.save(planted);
    // recordRun builds on the saved state, so schemaVersion stays 1 instead of becoming 2.
    const auto state = backfill.recordRun(report(5), t2);
    EXPECT_EQ(state.schemaVersion, 1);
    EXPECT_EQ(state.totalLifetimePushedCount, INT64_MAX); // saturates, never wraps
}

TEST_F(SameAccountNotifyBackfillStateTests, UndecodableFileReadsEmptyAndIsSetAsideByTheNextRun) {
    auto backfill = store();
    (void)backfill.recordRun(report(3, "boom"), t1);
    const std::string good = fileText();
    // Each case edits one spot of a valid file written by a real run, so that edit alone makes the
    // file undecodable.
    auto replace = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
    const std::pair<const char*, std::string> files[] = {
        {"no lifetime total", replace("\"totalLifetimePushedCount\" : 3,", "")},
        {"fractional date", replace("\"updatedAt\" : \"2026-03-01T10:00:00Z\"", "\"updatedAt\" : \"2026-03-01T10:00:00.250Z\"")},
        {"count as text", replace("\"lastFailedEntryCount\" : 1", "\"lastFailedEntryCount\" : \"1\"")},
        {"null required", replace("\"lastExaminedEntryCount\" : 6", "\"lastExaminedEntryCount\" : null")},
        {"an array", "[]"},
    };
    int expectedCopies = 0;
    for (const auto& [label, text] : files) {
        SCOPED_TRACE(label);
        writeFile(text);
        // An undecodable file loads as the empty state; it does not throw.
        EXPECT_EQ(backfill.load(), Store::State::empty(platform::Clock::now()));
        // Advances the clock one second so each case runs at a distinct clock time.
        clock.advance(1);
        // The next run does not build on the bad file: its total is only this run's 5.
        EXPECT_EQ(backfill.recordRun(report(5), t2).totalLifetimePushedCount, 5);
        // Quarantine keeps at most keptCopies copies, so the expected count grows by one per case
        // and then stays at that cap.
        expectedCopies = std::min<int>(expectedCopies + 1, int(platform::FileQuarantine::keptCopies));
        EXPECT_EQ(platform::FileQuarantine::copiesOf(fileURL()).size(), std::size_t(expectedCopies));
    }
    // Each bad file yields exactly one store_quarantined observation that names this store.
    const auto logged = observations();
    ASSERT_EQ(logged.size(), std::size(files));
    for (const auto& observation : logged) {
        EXPECT_EQ(observation.action, "store_quarantined");
        EXPECT_EQ(observation.details, (std::map<std::string, std::string>{{"store", "notify_backfill_state"}}));
    }
}

TEST_F(SameAccountNotifyBackfillStateTests, NullOptionalsAndUnknownKeysAreRead) {
    auto backfill = store();
    const auto expected = backfill.recordRun(report(2), t2);
    writeFile(replaced(fileText(), "\"schemaVersion\" : 2",
                       "\"lastError\" : null,\n  \"later\" : {\"x\" : 1},\n  \"schemaVersion\" : 2"));
    // An explicit null for the optional lastError and an unknown nested key are both accepted: the
    // edited file loads equal to the state the run returned.
    EXPECT_EQ(backfill.load(), expected);
}

TEST_F(SameAccountNotifyBackfillStateTests, FileThatCannotBeReadIsNeverOverwritten) {
    std::filesystem::create_directories(fileURL().parent_path());
    // Places a FIFO where the state file goes. load still gives a zero total, but recordRun must
    // throw FileError instead of replacing the FIFO.
    ASSERT_EQ(::mkfifo(fileURL().c_str(), 0600), 0);
    auto backfill = store();
    EXPECT_EQ(backfill.load().totalLifetimePushedCount, 0);
    EXPECT_THROW((void)backfill.recordRun(report(1), t1), platform::FileError);
    EXPECT_TRUE(std::filesystem::is_fifo(fileURL()));
}

TEST_F(SameAccountNotifyBackfillStateTests, FailedWriteKeepsTheFormerFile) {
    auto backfill = store();
    (void)backfill.recordRun(report(3), t1);
    const std::string before = fileText();
    // Makes atomic writes fail; the failed run must leave the earlier file byte for byte.
    fileManager->fail(platform::FileManagerOperation::writeAtomically);
    EXPECT_THROW((void)backfill.recordRun(report(4), t2), platform::FileError);
    // Lifts the injected failure, so the next write fails only because of the infinite duration.
    fileManager->fail(platform::FileManagerOperation::writeAtomically, false);
    EXPECT_EQ(fileText(), before);
    // A duration that JSON cannot hold fails the write too.
    auto broken = report(4);
    broken.elapsedSeconds = std::numeric_limits<double>::infinity();
    // This failure is expected as the general Error type, not FileError, and the file again stays
    // as it was.
    EXPECT_THROW((void)backfill.recordRun(broken, t2), Error);
    EXPECT_EQ(fileText(), before);
}

TEST_F(SameAccountNotifyBackfillStateTests, WithoutAContainerWritesFailWithTheStoreError) {
    fileManager->setHasNoContainer();
    auto backfill = store();
    // Every operation that needs the file path, stateURL included, must throw the store error with
    // code 1 when there is no container.
    const std::function<void()> operations[] = {
        [&] { (void)backfill.stateURL(); },
        [&] { (void)backfill.recordRun(report(1), t1); },
        [&] { backfill.save(Store::State::empty(t1)); },
        [&] { backfill.clear(); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const QuotaSameAccountSyncV2NotifyBackfillStateStoreError& error) {
            EXPECT_EQ(error.domain(), "QuotaSameAccountSyncV2NotifyBackfillStateStore");
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(error.description(), "App Group container unavailable");
        }
    }
    // load is the exception: without a container it gives the empty state instead of throwing.
    EXPECT_EQ(backfill.load(), Store::State::empty(platform::Clock::now()));
}

TEST_F(SameAccountNotifyBackfillStateTests, BaseDirectoryNeverConsultsTheContainer) {
    // Container lookups are made to fail, so the calls below succeed only if the explicit base
    // directory is used.
    fileManager->fail(platform::FileManagerOperation::containerURL);
    const auto base = home.path() / "elsewhere";
    Store backfill(configuration, fileManager, base);
    EXPECT_EQ(backfill.stateURL(), base / "quota-same-account-sync-v2-notify-backfill.json");
    (void)backfill.recordRun(report(2), t1);
    EXPECT_EQ(backfill.load().totalLifetimePushedCount, 2);
    backfill.clear();
    backfill.clear(); // a missing file is no error
    EXPECT_FALSE(std::filesystem::exists(backfill.stateURL()));
}

}  // namespace same_account_notify_backfill_state_tests
} // namespace brinkvault
