// Every failure text of the three SQLite stores of this folder, one line per statement and
// fault. Each case first runs its operation on a healthy database, so the statements it
// uses are already prepared on the store's connection (a statement cache must not change
// what a failure says), then breaks the file from another connection, as another process
// would, and runs the operation again.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "persistence/QuotaHistoryStore.h"
#include "persistence/QuotaSessionTokenLedger.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"

namespace store_failure_text_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

// Checks that each SQLite store in this folder reports the exact failure text for each statement
// when its database file is broken. Each entry in the case table names a store, a fault, a step
// that seeds rows, the operation to run and the expected text. The test loop gives each case a
// fresh home, a fixed clock and a fixed locale. Unless the fault replaces the file itself, it runs
// the operation once on a healthy database, advances the round, seeds rows again and damages the
// file. It then compares the caught text with the expected text, after putting the real file path
// in for the placeholder.
enum class Store { history, ledger, sourceSnapshots };

// The first three faults change the schema over a second connection, so the store's file stays a
// valid database. The last two replace the file itself, and the loop skips the healthy run for
// them.
enum class Fault {
    droppedTable,     // another connection dropped the store's table
    refusedInsert,    // a trigger refuses every insert with the message "refused"
    refusedDelete,    // a trigger refuses every delete with the message "refused"
    directoryInPlace, // a folder stands where the database file belongs
    notADatabase,     // the file holds text
};

// The three stores over one device home; `round` moves every snapshot forward so a second
// run writes again instead of finding its rows up to date.
struct Stores {
    // Members are built in declaration order, so the configuration must come first: each store is
    // built from it.
    QuotaSyncConfiguration configuration;
    QuotaHistoryStore history{configuration};
    QuotaSessionTokenLedger ledger{configuration};
    QuotaSourceSnapshotStore sourceSnapshots{configuration};
    // This is 0 during the healthy run and 1 after it, which shifts every instant one hour later.
    // With no shift, an upsert or append of the same snapshot could find nothing to write, and no
    // INSERT trigger would fire.
    int round = 0;

    // For example, at(0) is 09:00Z on March 10 in round 0 and 10:00Z in round 1. at(-240) in round
    // 0 is 864000 seconds earlier, which is 09:00Z on February 28.
    Date at(double hours) const { return instant("2025-03-10T09:00:00Z").addingTimeInterval(3600 * (hours + round)); }

    // Every snapshot comes from source "mac-1", the same id that the remove cases delete by.
    QuotaSnapshot historySnapshot(double hours) const { return snapshot(at(hours), snapshotSource("mac-1")); }

    // The day key is fixed by the caller and does not move with the round. Only the snapshot time
    // does.
    QuotaSnapshot ledgerSnapshot(const char* dayKey) const {
        return snapshot(at(0), snapshotSource("mac-1"), {provider("claude", "Claude", {{dailyEntry(dayKey, 5, 1.5)}})});
    }

    // This is the one upsert shape used both to seed rows and as the upsert case itself, so the
    // healthy and broken runs write the same kind of record.
    void upsertSource() const { sourceSnapshots.upsert(historySnapshot(0), std::nullopt, QuotaSourceSyncChannel::kvs); }
};

// The history and ledger paths come from static functions of the configuration; the source
// snapshot path comes from the store instance. An empty path is returned only for a value outside
// the enum.
std::filesystem::path fileOf(const Stores& stores, Store store) {
    switch (store) {
    case Store::history:
        return QuotaHistoryStore::databaseURL(stores.configuration);
    case Store::ledger:
        return QuotaSessionTokenLedger::databaseURL(stores.configuration);
    case Store::sourceSnapshots:
        return stores.sourceSnapshots.databaseURL();
    }
    return {};
}

// These names must match the tables the stores create, since breakFile drops them or adds triggers
// to them. They also match the "no such table" suffixes in the expected texts.
std::string tableOf(Store store) {
    switch (store) {
    case Store::history:
        return "snapshot_history";
    case Store::ledger:
        return "provider_token_snapshot";
    case Store::sourceSnapshots:
        return "source_snapshots";
    }
    return {};
}

// The store's sqliteFailure text, or what else happened.
std::string failureText(const std::function<void(Stores&)>& operation, Stores& stores) {
    try {
        operation(stores);
    } catch (const QuotaHistoryStoreError& error) {
        return error.kind() == QuotaHistoryStoreError::Kind::sqliteFailure ? error.message() : "other history error";
    } catch (const QuotaSessionTokenLedgerError& error) {
        return error.kind() == QuotaSessionTokenLedgerError::Kind::sqliteFailure ? error.text() : "other ledger error";
    } catch (const QuotaSourceSnapshotStoreError& error) {
        return error.kind() == QuotaSourceSnapshotStoreError::Kind::sqliteFailure ? error.text()
                                                                                  : "other source store error";
    }
    return "no failure";
}

// The first two faults return before any connection is opened, because the file is not a database
// the second connection could use.
void breakFile(const std::filesystem::path& file, const std::string& table, Fault fault) {
    switch (fault) {
    case Fault::directoryInPlace:
        // This also creates any missing parent folders, so a directory sits at the exact path the
        // store will try to open.
        std::filesystem::create_directories(file);
        return;
    case Fault::notADatabase:
        std::filesystem::create_directories(file.parent_path());
        platform::FileSystem::writeAtomically(
            file, platform::dataFromString("this is no database, only some text that fills more than a header would"));
        return;
    default:
        break;
    }
    // This second connection acts like another process. The store's own connection, already opened
    // in the healthy run, sees the changed schema on its next statement.
    auto other = openRaw(file);
    if (fault == Fault::droppedTable) other.execute("DROP TABLE " + table);
    // The event is worked out even for droppedTable, but it is only used when a trigger is
    // created.
    const std::string event = fault == Fault::refusedInsert ? "INSERT" : "DELETE";
    if (fault != Fault::droppedTable) {
        // RAISE(ABORT, 'refused') fails the statement that fired the trigger, which is why
        // "refused" follows the colon in the expected texts.
        other.execute("CREATE TRIGGER refuse BEFORE " + event + " ON " + table +
                      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
}

struct FailureTextCase {
    Store store;
    Fault fault;
    // This runs once before the healthy run and once after round is set to 1. The delete cases
    // need it because a per-row DELETE trigger fires only when a row actually matches.
    std::function<void(Stores&)> populate; // rows the operation needs to meet; run before each round
    std::function<void(Stores&)> operation;
    // Only the first "<path>" is replaced.
    std::string expected; // "<path>" stands for the database file's path
};

TEST(StoreFailureTexts, EveryStatementReportsItsOwnStepText) {
    using F = Fault;
    // Cases whose operation writes or reads without needing existing rows use this no-op seeding
    // step.
    const auto nothing = [](Stores&) {};
    // The snapshot is placed 240 hours back so it lies well before the clock's instant and cannot
    // clash with the snapshot that the operation writes at hour 0.
    const auto historyRow = [](Stores& s) { s.history.append(s.historySnapshot(-240), -1); };
    const auto ledgerRow = [](Stores& s) { s.ledger.upsert(s.ledgerSnapshot("2025-01-01")); };
    const auto sourceRow = [](Stores& s) { s.upsertSource(); };
    // These suffixes follow the step name after a colon, as SQLite's own message for a table that
    // is missing.
    const std::string noHistory = ": no such table: snapshot_history";
    const std::string noLedger = ": no such table: provider_token_snapshot";
    const std::string noSources = ": no such table: source_snapshots";

    const std::vector<FailureTextCase> cases{
        // History store.
        {Store::history, F::directoryInPlace, nothing, [](Stores& s) { s.history.clear(); },
         "Unable to open history database at <path>"},
        {Store::history, F::notADatabase, nothing, [](Stores& s) { s.history.clear(); },
         "set journal mode: file is not a database"},
        {Store::history, F::droppedTable, nothing, [](Stores& s) { s.history.loadTimeline(); },
         "prepare loadTimeline" + noHistory},
        {Store::history, F::droppedTable, nothing, [](Stores& s) { s.history.loadTimeline(7); },
         "prepare loadTimeline(days)" + noHistory},
        {Store::history, F::droppedTable, nothing, [](Stores& s) { s.history.append(s.historySnapshot(0), 0); },
         "prepare append" + noHistory},
        {Store::history, F::refusedInsert, nothing, [](Stores& s) { s.history.append(s.historySnapshot(0), 0); },
         "execute append: refused"},
        {Store::history, F::refusedDelete, historyRow, [](Stores& s) { s.history.append(s.historySnapshot(0), 1); },
         "execute retention trim: refused"},
        {Store::history, F::droppedTable, nothing,
         [](Stores& s) { s.history.saveTimeline(QuotaHistoryTimeline(1, {s.historySnapshot(0)})); },
         "prepare saveTimeline" + noHistory},
        {Store::history, F::refusedInsert, nothing,
         [](Stores& s) { s.history.saveTimeline(QuotaHistoryTimeline(1, {s.historySnapshot(0)})); },
         "execute saveTimeline: refused"},
        {Store::history, F::droppedTable, nothing, [](Stores& s) { s.history.removeSnapshots("mac-1"); },
         "prepare removeSnapshots" + noHistory},
        {Store::history, F::refusedDelete, historyRow, [](Stores& s) { s.history.removeSnapshots("mac-1"); },
         "execute removeSnapshots: refused"},
        {Store::history, F::droppedTable, nothing, [](Stores& s) { s.history.trimOlderThan(1); },
         "prepare trimOlderThan" + noHistory},
        {Store::history, F::refusedDelete, historyRow, [](Stores& s) { s.history.trimOlderThan(1); },
         "execute trimOlderThan: refused"},
        {Store::history, F::droppedTable, nothing, [](Stores& s) { s.history.clear(); }, "prepare clear" + noHistory},
        {Store::history, F::refusedDelete, historyRow, [](Stores& s) { s.history.clear(); }, "execute clear: refused"},

        // Token ledger.
        {Store::ledger, F::directoryInPlace, nothing, [](Stores& s) { s.ledger.clear(); },
         "Unable to open token ledger database at <path>"},
        {Store::ledger, F::notADatabase, nothing, [](Stores& s) { s.ledger.clear(); },
         "set journal mode: file is not a database"},
        {Store::ledger, F::droppedTable, nothing, [](Stores& s) { s.ledger.upsert(s.ledgerSnapshot("2025-03-10")); },
         "prepare upsert" + noLedger},
        {Store::ledger, F::refusedInsert, nothing, [](Stores& s) { s.ledger.upsert(s.ledgerSnapshot("2025-03-10")); },
         "execute upsert: refused"},
        {Store::ledger, F::droppedTable, nothing, [](Stores& s) { s.ledger.trimOldEntries(86400); },
         "prepare trimOldEntries" + noLedger},
        {Store::ledger, F::refusedDelete, ledgerRow, [](Stores& s) { s.ledger.trimOldEntries(86400); },
         "execute trimOldEntries: refused"},
        {Store::ledger, F::droppedTable, nothing, [](Stores& s) { s.ledger.clear(); }, "prepare clear" + noLedger},
        {Store::ledger, F::refusedDelete, ledgerRow, [](Stores& s) { s.ledger.clear(); }, "execute clear: refused"},
        {Store::ledger, F::droppedTable, nothing, [](Stores& s) { s.ledger.deleteAll(); }, "prepare deleteAll"},
        {Store::ledger, F::refusedDelete, ledgerRow, [](Stores& s) { s.ledger.deleteAll(); }, "step deleteAll"},

        // Source snapshot database.
        {Store::sourceSnapshots, F::directoryInPlace, nothing, [](Stores& s) { s.sourceSnapshots.clear(); },
         "Unable to open source snapshot database at <path>"},
        {Store::sourceSnapshots, F::notADatabase, nothing, [](Stores& s) { s.sourceSnapshots.clear(); },
         "set journal mode: file is not a database"},
        {Store::sourceSnapshots, F::droppedTable, nothing, [](Stores& s) { s.upsertSource(); },
         "prepare upsert" + noSources},
        {Store::sourceSnapshots, F::refusedInsert, nothing, [](Stores& s) { s.upsertSource(); },
         "execute upsert: refused"},
        {Store::sourceSnapshots, F::droppedTable, nothing,
         [](Stores& s) { s.sourceSnapshots.save(QuotaSourceSnapshotRegistry::empty()); },
         "clear for save" + noSources},
        {Store::sourceSnapshots, F::refusedInsert, sourceRow,
         [](Stores& s) { s.sourceSnapshots.save(s.sourceSnapshots.load()); }, "execute save: refused"},
        {Store::sourceSnapshots, F::droppedTable, nothing, [](Stores& s) { s.sourceSnapshots.remove("mac-1"); },
         "prepare remove by id" + noSources},
        {Store::sourceSnapshots, F::refusedDelete, sourceRow, [](Stores& s) { s.sourceSnapshots.remove("mac-1"); },
         "execute remove by id: refused"},
        {Store::sourceSnapshots, F::droppedTable, nothing,
         [](Stores& s) { s.sourceSnapshots.removeRecordsForPairingToken("token"); },
         "prepare removeRecords(pairingToken:)" + noSources},
        {Store::sourceSnapshots, F::droppedTable, nothing,
         [](Stores& s) { s.sourceSnapshots.removeRecordsForSourceID("mac-1"); },
         "prepare removeRecords(sourceID:)" + noSources},
        {Store::sourceSnapshots, F::refusedDelete, sourceRow,
         [](Stores& s) { s.sourceSnapshots.removeRecordsForSourceID("mac-1"); },
         "execute removeRecords(sourceID:): refused"},
        {Store::sourceSnapshots, F::droppedTable, nothing, [](Stores& s) { s.sourceSnapshots.clear(); },
         "clear" + noSources},
    };

    // Each case gets its own home, clock, locale and stores, so a file broken by one case never
    // reaches the next.
    for (const auto& testCase : cases) {
        // A failing expectation is labelled with the expected text, which names the store's step.
        SCOPED_TRACE(testCase.expected);
        const TemporaryHome home;
        const platform::ScopedManualClock clock{instant("2025-03-10T09:00:00Z")};
        const platform::ScopedLocaleOverride locale{platform::LocaleOverride{"en_US", "Europe/Berlin", std::nullopt}};
        Stores stores;
        const std::filesystem::path file = fileOf(stores, testCase.store);
        // For these two faults the store has not opened a connection yet, so the failure comes
        // from opening the file or setting the journal mode.
        const bool breaksBeforeOpening = testCase.fault == Fault::directoryInPlace || testCase.fault == Fault::notADatabase;
        if (!breaksBeforeOpening) {
            testCase.populate(stores);
            // ASSERT_EQ leaves the whole test if the healthy run fails, because a broken setup
            // would make the later comparison meaningless.
            ASSERT_EQ(failureText(testCase.operation, stores), "no failure");
            // In round 1 the seeding step writes a row one hour newer. For example, historyRow
            // then appends at hour -239, which is 10:00Z on February 28.
            stores.round = 1;
            testCase.populate(stores);
        }
        breakFile(file, tableOf(testCase.store), testCase.fault);

        std::string expected = testCase.expected;
        // 6 is the length of "<path>". For example, "Unable to open history database at <path>"
        // becomes that sentence with the case's database path at the end.
        if (const auto at = expected.find("<path>"); at != std::string::npos) expected.replace(at, 6, file.string());
        // EXPECT_EQ records a mismatch but lets the loop go on, so one run reports every case
        // whose text differs.
        EXPECT_EQ(failureText(testCase.operation, stores), expected);
    }
}

}  // namespace store_failure_text_tests
