/*
 * Tests for the notify outbox store, a JSON file in the app group container that holds failed
 * pushes (upserts of envelopes and tombstones) under a sync epoch until they succeed or expire.
 * Most tests record failures through the fail and failTombstone helpers, then inspect the returned
 * state, load(), pendingEntries() and the raw file text. The fixture's ledger base supplies the
 * store, file access, an injectable file manager and the logged observations. Its manual clock
 * fixes "now" for reads of a missing or undecodable file. Later tests cover quarantine of bad
 * files, failed writes, a missing container, and writers racing across threads and across
 * processes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/QuotaSnapshotStoreError.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "SameAccountSyncTestSupport.h"
#include "support/FreshProcess.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxStore.h"

namespace brinkvault {
namespace same_account_notify_outbox_tests {

using testsupport::instant;
using testsupport::TwoTextError;
using Store = QuotaSameAccountSyncV2NotifyOutboxStore;
using Operation = QuotaSameAccountSyncV2NotifyOutboxOperation;

// The same app group is used by the fixture and by each child process of failingProcess, so all of
// them open one outbox file.
constexpr const char* outboxAppGroupID = "group.test.notifyoutbox";
// Half of these rounds record upserts (even rounds) and half tombstones (odd rounds); two
// processes should therefore leave 2 × 60 = 120 entries.
constexpr int failuresPerProcess = 60;

// When the tests' envelopes were made (t0), and their first failed push (t1).
platform::Date envelopesMadeAt() { return instant("2026-02-20T08:00:00Z"); }
// The 0.75 s fraction lets tests show that sub-second parts are dropped once written: t1 reads
// back as 10:00:00Z.
platform::Date firstPushAt() { return instant("2026-03-01T10:00:00Z", 0.75); }

// The body is derived from the id, so two envelopes with different ids never compare equal;
// provider and source are left unset.
QuotaNotifyEnvelope envelope(const std::string& id, platform::Date createdAt, const std::string& title = "Quota low") {
    QuotaNotifyEnvelope result;
    result.id = id;
    result.createdAt = createdAt;
    result.title = title;
    result.body = "Body of " + id;
    return result;
}
// Records a failed upsert of an envelope created at t0. Most tests read back the default epoch
// "v2-e1". Returns the state as written, at full time precision.
Store::State fail(Store& outbox, const std::string& id, platform::Date at, const std::string& epoch = "v2-e1",
                  const std::string& message = "offline") {
    return outbox.recordFailure(epoch, envelope(id, envelopesMadeAt()), std::runtime_error(message), at);
}
// The tombstone's created time is always t0 and its updated time always t1, whatever the failure
// time `at`.
Store::State failTombstone(Store& outbox, const std::string& id, platform::Date at,
                           const std::string& epoch = "v2-e1") {
    return outbox.recordTombstoneFailure(epoch, id, envelopesMadeAt(), firstPushAt(),
                                         std::runtime_error("gone offline"), at);
}

// One of the processes of TwoProcessesLoseNoFailure (argument: its index): records failed
// pushes of envelopes and tombstones of its own, in turn.
const testsupport::FreshProcessRole failingProcess(
    "SameAccountNotifyOutboxTests.failingProcess", [](const std::vector<std::string>& arguments) {
        QuotaSyncConfiguration configuration;
        configuration.appGroupID = outboxAppGroupID;
        Store outbox(configuration);
        for (int round = 0; round < failuresPerProcess; ++round) {
            // The process index in the id keeps the two processes' ids apart, so no entry replaces
            // one from the other process.
            const std::string id = "p" + arguments.at(0) + "-" + std::to_string(round);
            if (round % 2 == 0) {
                (void)fail(outbox, id, firstPushAt());
            } else {
                (void)failTombstone(outbox, id, firstPushAt());
            }
        }
        // Exit status 0 is what allExited expects from each child.
        return 0;
    });

class SameAccountNotifyOutboxTests : public testsupport::SameAccountLedgerTest<Store> {
protected:
    SameAccountNotifyOutboxTests() : SameAccountLedgerTest(outboxAppGroupID) {}

    // Entry ids have the form "epoch|operation|envelopeID".
    static std::vector<std::string> ids(const std::vector<Store::Entry>& entries) {
        std::vector<std::string> result;
        for (const auto& entry : entries) result.push_back(entry.id());
        return result;
    }

    // Reads of a missing or undecodable file stamp the empty state with this clock's time, which
    // starts at 09:00.
    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    const platform::Date t0 = envelopesMadeAt();
    const platform::Date t1 = firstPushAt();
    // The instants are ordered t0 < t1 < t2 < t3, and t2 and t3 fall on whole seconds.
    const platform::Date t2 = instant("2026-03-01T11:00:00Z");
    const platform::Date t3 = instant("2026-03-01T12:00:00Z");
};

// A missing file loads as the empty state: schema 2, the default zone and no entries. Neither load
// nor pendingEntries creates the file.
TEST_F(SameAccountNotifyOutboxTests, NoFileReadsAsTheEmptyStateAndCreatesNothing) {
    const auto state = store().load();
    EXPECT_EQ(state, Store::State::empty(instant("2026-03-01T09:00:00Z")));
    EXPECT_EQ(state.schemaVersion, 2);
    EXPECT_EQ(state.zoneName, "BrinkvaultSameAccountV2");
    EXPECT_EQ(state.pendingEntryCount(), 0);
    EXPECT_TRUE(store().pendingEntries("v2-e1", 10).empty());
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
}

TEST_F(SameAccountNotifyOutboxTests, StateWithoutOptionalsWritesFourKeysAndReadsBack) {
    auto outbox = store();
    outbox.save(Store::State::empty(t1));
    // Only the four required keys are written; absent optionals leave no key at all.
    const auto json = platform::JSONDecoder::parse(fileText());
    std::set<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"pendingEntries", "schemaVersion", "updatedAt", "zoneName"}));
    EXPECT_EQ(json.at("updatedAt").get<std::string>(), "2026-03-01T10:00:00Z");
    // Sub-second parts do not survive the file.
    EXPECT_EQ(outbox.load(), Store::State::empty(instant("2026-03-01T10:00:00Z")));
}

TEST_F(SameAccountNotifyOutboxTests, EntriesRoundTripWithEveryFieldAndWholeSecondTimes) {
    auto outbox = store();
    (void)fail(outbox, "env-1", t1);
    (void)failTombstone(outbox, "env-2", instant("2026-03-01T10:00:00Z", 0.25));
    // A limit of 5 is more than the two entries, so both come back.
    const auto read = outbox.pendingEntries("v2-e1", 5);
    ASSERT_EQ(read.size(), 2u);
    // Both were created within one second: equal once written, then ordered by id.
    EXPECT_EQ(read[0].createdAt, read[1].createdAt);
    // "tombstone" sorts before "upsert" by code point, so env-2 comes first.
    EXPECT_EQ(ids(read), (std::vector<std::string>{"v2-e1|tombstone|env-2", "v2-e1|upsert|env-1"}));
    const auto& tombstone = read[0];
    EXPECT_FALSE(tombstone.envelope);
    EXPECT_EQ(tombstone.tombstoneCreatedAt, t0);
    // The tombstone's updated time is t1 cut to the whole second.
    EXPECT_EQ(tombstone.tombstoneUpdatedAt, instant("2026-03-01T10:00:00Z"));
    const auto& upsert = read[1];
    EXPECT_EQ(upsert.envelope, envelope("env-1", t0));
    EXPECT_FALSE(upsert.tombstoneCreatedAt);
    // The state-level error message is that of the latest failure, the tombstone's.
    EXPECT_EQ(outbox.load().lastPushErrorMessage, "gone offline");
    // The file holds no null and no key of an absent optional.
    EXPECT_EQ(fileText().find("null"), std::string::npos);
    // Equal first and last positions mean the key occurs once, in the tombstone's entry, and not
    // in the upsert's.
    EXPECT_EQ(fileText().find("tombstoneCreatedAt"), fileText().rfind("tombstoneCreatedAt"));
}

TEST_F(SameAccountNotifyOutboxTests, OperationTextsAndIdentities) {
    // Parsing is exact: a change of case, a leading space or empty text yields no operation.
    const std::pair<const char*, std::optional<Operation>> texts[] = {
        {"upsert", Operation::upsert}, {"tombstone", Operation::tombstone}, {"Upsert", std::nullopt},
        {" upsert", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(makeNotifyOutboxOperation(text), expected) << text;

    // A default entry's operation is upsert, as its id below shows.
    Store::Entry entry;
    entry.syncEpoch = "v2-e1";
    entry.envelopeID = "env";
    auto tombstone = entry;
    tombstone.operation = Operation::tombstone;
    auto otherEpoch = entry;
    otherEpoch.syncEpoch = "v2-e2";
    EXPECT_EQ(entry.id(), "v2-e1|upsert|env");
    EXPECT_EQ(tombstone.id(), "v2-e1|tombstone|env");
    EXPECT_NE(otherEpoch.id(), entry.id());
}

TEST_F(SameAccountNotifyOutboxTests, FirstFailureCreatesAnEntryStampedNow) {
    auto outbox = store();
    const auto state = fail(outbox, "env-1", t1);
    ASSERT_EQ(state.pendingEntryCount(), 1);
    const auto& entry = state.pendingEntries[0];
    EXPECT_EQ(entry.operation, Operation::upsert);
    EXPECT_EQ(entry.envelopeID, "env-1");
    EXPECT_EQ(entry.attemptCount, 1);
    // The returned state carries t1 with its fraction, because it is the state just built, not one
    // read back from the file.
    for (const auto& stamp : {entry.createdAt, entry.updatedAt, *entry.lastAttemptAt, *entry.lastFailureAt}) {
        EXPECT_EQ(stamp, t1);
    }
    EXPECT_EQ(entry.lastFailureMessage, "offline");
    EXPECT_EQ(state.lastPushErrorAt, t1);
    EXPECT_EQ(state.lastPushErrorMessage, "offline");
    EXPECT_EQ(state.updatedAt, t1);
    // No success has been recorded yet, so lastPushAt stays absent.
    EXPECT_FALSE(state.lastPushAt);
}

TEST_F(SameAccountNotifyOutboxTests, RepeatedFailureUpdatesInPlace) {
    auto outbox = store();
    (void)fail(outbox, "env-1", t1);
    (void)fail(outbox, "env-0", t2);
    const auto state =
        outbox.recordFailure("v2-e1", envelope(" env-1\n", t0, "Newer title"), std::runtime_error("second"), t3);
    ASSERT_EQ(state.pendingEntryCount(), 2);
    // The updated entry keeps its first position; env-0 stays second.
    const auto& entry = state.pendingEntries[0];
    EXPECT_EQ(entry.envelopeID, "env-1"); // the stored text stays as first given
    EXPECT_EQ(entry.attemptCount, 2);
    // The entry was read back from the file, so its created time has lost t1's fraction.
    EXPECT_EQ(entry.createdAt, instant("2026-03-01T10:00:00Z")); // as read back from the file
    EXPECT_EQ(entry.updatedAt, t3);
    EXPECT_EQ(entry.lastFailureAt, t3);
    EXPECT_EQ(entry.envelope->title, "Newer title");
    EXPECT_EQ(entry.lastFailureMessage, "second");
}

TEST_F(SameAccountNotifyOutboxTests, UpsertAndTombstoneReplaceEachOtherWhateverTheIdentifierPadding) {
    // Matching compares trimmed identifiers on both sides.
    struct Case {
        const char* label;
        std::string stored;
        std::string given;
    };
    const Case cases[] = {
        {"exact", "env-1", "env-1"},
        {"given padded", "env-1", "  env-1\t"},
        {"stored padded", " env-1\n", "env-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto outbox = store();
        outbox.clear();
        (void)fail(outbox, c.stored, t1);
        (void)fail(outbox, "other", t1);
        // A tombstone failure removes the matching upsert and appends a tombstone after "other",
        // at attempt 1 rather than counting on. Its id shows the trimmed "env-1" in every case.
        auto state = failTombstone(outbox, c.given, t2);
        ASSERT_EQ(ids(state.pendingEntries), (std::vector<std::string>{"v2-e1|upsert|other", "v2-e1|tombstone|env-1"}));
        EXPECT_EQ(state.pendingEntries[1].attemptCount, 1);

        // A further tombstone failure replaces the entry: attempt 1 again, created anew.
        state = failTombstone(outbox, c.stored, t3);
        ASSERT_EQ(state.pendingEntryCount(), 2);
        EXPECT_EQ(state.pendingEntries[1].createdAt, t3);
        EXPECT_EQ(state.pendingEntries[1].attemptCount, 1);

        // An upsert failure of the same envelope drops the tombstone and starts an upsert.
        state = outbox.recordFailure("v2-e1", envelope(c.given, t0), std::runtime_error("again"), t3);
        ASSERT_EQ(state.pendingEntryCount(), 2);
        EXPECT_EQ(state.pendingEntries[1].operation, Operation::upsert);
        // The new upsert keeps the envelope id exactly as given, padding included, unlike the
        // tombstone's id above.
        EXPECT_EQ(state.pendingEntries[1].envelopeID, c.given);
    }
}

// recordFailure, recordTombstoneFailure and recordSuccess rewrite the file with only the entries
// of their own epoch. pendingEntries filters by epoch without writing, and pruneExpired leaves
// other epochs alone.
TEST_F(SameAccountNotifyOutboxTests, RecordOperationsKeepOnlyTheirEpochButReadsAndPruneDoNot) {
    using Operate = std::function<Store::State(Store&)>;
    const std::pair<const char*, Operate> operations[] = {
        {"upsert failure", [&](Store& outbox) { return fail(outbox, "new", t2, "v2-e2"); }},
        {"tombstone failure", [&](Store& outbox) { return failTombstone(outbox, "new", t2, "v2-e2"); }},
        {"success", [&](Store& outbox) { return outbox.recordSuccess("v2-e2", {"nothing"}, 1, t2); }},
    };
    for (const auto& [label, operate] : operations) {
        SCOPED_TRACE(label);
        auto outbox = store();
        outbox.clear();
        (void)fail(outbox, "a", t1, "v2-e1");
        // This builds a two-epoch file by copying the v2-e1 entry into v2-e2 under the id "kept".
        auto mixed = outbox.load();
        auto other = mixed.pendingEntries[0];
        other.syncEpoch = "v2-e2";
        other.envelopeID = "kept";
        mixed.pendingEntries.push_back(other);
        outbox.save(mixed);

        EXPECT_EQ(outbox.pendingEntries("v2-e1", 10).size(), 1u);
        // Both envelopes were created at t0, which equals the cutoff, so both survive: the cutoff
        // is inclusive.
        EXPECT_EQ(outbox.pruneExpired(t0, t2).pendingEntryCount(), 2);
        const auto state = operate(outbox);
        for (const auto& entry : state.pendingEntries) EXPECT_EQ(entry.syncEpoch, "v2-e2");
        EXPECT_EQ(ids(state.pendingEntries), ids(outbox.load().pendingEntries));
    }
}

TEST_F(SameAccountNotifyOutboxTests, SuccessRemovesNamedEntriesAndClearsStampsOnlyWhenEmpty) {
    struct Case {
        const char* label;
        std::vector<std::string> saved;
        std::vector<std::string> left;
        std::optional<std::string> lastPushed;
        bool stampsKept;
    };
    // Saved names match stored ids after trimming on both sides. lastPushedEnvelopeID is the last
    // name given, untrimmed and even when blank. The error stamps are cleared only when no entries
    // remain.
    const Case cases[] = {
        {"nothing named", {}, {"a", " b ", "c"}, std::nullopt, true},
        {"one, padded", {"  a"}, {" b ", "c"}, "  a", true},
        {"stored padded matches trimmed", {"b"}, {"a", "c"}, "b", true},
        {"blank last kept as given", {"c", "   "}, {"a", " b "}, "   ", true},
        {"all", {"a", "b", "c"}, {}, "c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto outbox = store();
        outbox.clear();
        (void)fail(outbox, "a", t1);
        (void)fail(outbox, " b ", t1);
        (void)failTombstone(outbox, "c", t1);
        // The order before success is captured so the expected survivors can be listed in the
        // file's order.
        const auto before = outbox.load().pendingEntries;
        const auto state = outbox.recordSuccess("v2-e1", c.saved, 7, t3);
        std::vector<std::string> left;
        for (const auto& entry : state.pendingEntries) left.push_back(entry.envelopeID);
        std::vector<std::string> expectedLeft;
        for (const auto& entry : before) {
            if (std::find(c.left.begin(), c.left.end(), entry.envelopeID) != c.left.end()) {
                expectedLeft.push_back(entry.envelopeID);
            }
        }
        EXPECT_EQ(left, expectedLeft); // the file's order is kept
        EXPECT_EQ(state.lastPushAt, t3);
        EXPECT_EQ(state.lastPushedEnvelopeID, c.lastPushed);
        // The saved record count is the number passed in, 7, not the number of entries removed.
        EXPECT_EQ(state.lastSavedRecordCount, 7);
        EXPECT_EQ(state.updatedAt, t3);
        EXPECT_EQ(state.lastPushErrorAt.has_value(), c.stampsKept);
        EXPECT_EQ(state.lastPushErrorMessage.has_value(), c.stampsKept);
    }
}

TEST_F(SameAccountNotifyOutboxTests, PendingEntriesComeInOutboxOrderUpToTheLimit) {
    auto outbox = store();
    (void)fail(outbox, "late", t3);
    (void)fail(outbox, "b", t2);
    (void)failTombstone(outbox, "z", t2);
    (void)fail(outbox, "a", t2);
    (void)fail(outbox, "early", t1, "v2-e1");
    // Equal createdAt: id by code point, "tombstone" before "upsert".
    const std::vector<std::string> ordered = {"v2-e1|upsert|early", "v2-e1|tombstone|z", "v2-e1|upsert|a",
                                              "v2-e1|upsert|b", "v2-e1|upsert|late"};
    const std::string before = fileText();
    // Limits of zero or below return nothing, and limits above the count return every entry; the
    // 64-bit extremes behave the same way.
    const std::pair<std::int64_t, std::size_t> limits[] = {{INT64_MIN, 0}, {-1, 0}, {0, 0}, {2, 2}, {5, 5}, {INT64_MAX, 5}};
    for (const auto& [limit, count] : limits) {
        const auto entries = outbox.pendingEntries("v2-e1", limit);
        EXPECT_EQ(ids(entries), std::vector<std::string>(ordered.begin(), ordered.begin() + count)) << limit;
    }
    // An epoch with no entries gives an empty list.
    EXPECT_TRUE(outbox.pendingEntries("v2-e0", 10).empty());
    // Reading pending entries never rewrites the file.
    EXPECT_EQ(fileText(), before);
}

TEST_F(SameAccountNotifyOutboxTests, PendingEntriesSortWhatTheFileHoldsUnsorted) {
    auto outbox = store();
    (void)fail(outbox, "b", t2);
    (void)fail(outbox, "a", t1);
    auto state = outbox.load();
    std::reverse(state.pendingEntries.begin(), state.pendingEntries.end());
    outbox.save(state); // save writes as given
    // The file holds "b" first, yet pendingEntries returns entries ordered by created time, then
    // id.
    EXPECT_EQ(outbox.load().pendingEntries[0].envelopeID, "b");
    EXPECT_EQ(ids(outbox.pendingEntries("v2-e1", 5)), (std::vector<std::string>{"v2-e1|upsert|a", "v2-e1|upsert|b"}));
}

// Each entry is kept when its reference time is at or after the cutoff. The reference is the
// envelope's createdAt for an upsert with an envelope, otherwise the tombstoneCreatedAt, otherwise
// the entry's own createdAt.
TEST_F(SameAccountNotifyOutboxTests, PruneJudgesEachEntryByItsReferenceTime) {
    const platform::Date cutoff = instant("2026-02-25T00:00:00Z");
    struct Case {
        const char* label;
        std::optional<platform::Date> envelopeCreatedAt;
        std::optional<platform::Date> tombstoneCreatedAt;
        platform::Date createdAt;
        bool kept;
    };
    const Case cases[] = {
        {"envelope at the cutoff", cutoff, std::nullopt, t0, true},
        {"envelope a second before, entry new", instant("2026-02-24T23:59:59Z"), std::nullopt, t3, false},
        {"envelope new, entry old", t1, std::nullopt, t0, true},
        {"tombstone before", std::nullopt, t0, t3, false},
        {"tombstone at the cutoff", std::nullopt, cutoff, t0, true},
        {"neither, entry before", std::nullopt, std::nullopt, t0, false},
        {"neither, entry after", std::nullopt, std::nullopt, t3, true},
    };
    // A non-default schema, zone and error stamp show that pruning keeps them as they are while
    // entries remain.
    Store::State state = Store::State::empty(t0);
    state.schemaVersion = 7;
    state.zoneName = "OtherZone";
    state.lastPushErrorAt = t1;
    state.lastPushErrorMessage = "offline";
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        Store::Entry entry;
        // The epoch follows the expected outcome only as a marker; pruning ignores epochs, so the
        // times alone decide.
        entry.syncEpoch = c.kept ? "v2-e1" : "v2-e0";
        entry.envelopeID = c.label;
        if (c.envelopeCreatedAt) {
            entry.envelope = envelope(c.label, *c.envelopeCreatedAt);
        } else {
            entry.operation = Operation::tombstone;
            entry.tombstoneCreatedAt = c.tombstoneCreatedAt;
        }
        entry.createdAt = c.createdAt;
        entry.updatedAt = c.createdAt;
        state.pendingEntries.push_back(entry);
        if (c.kept) expected.push_back(c.label);
    }
    auto outbox = store();
    outbox.save(state);
    const auto pruned = outbox.pruneExpired(cutoff, t3);
    std::vector<std::string> left;
    for (const auto& entry : pruned.pendingEntries) left.push_back(entry.envelopeID);
    EXPECT_EQ(left, expected);
    // Three of the seven cases are expired.
    EXPECT_EQ(pruned.lastPrunedCount, 3);
    EXPECT_EQ(pruned.lastPrunedAt, t3);
    EXPECT_EQ(pruned.schemaVersion, 7);
    EXPECT_EQ(pruned.zoneName, "OtherZone");
    EXPECT_EQ(pruned.lastPushErrorMessage, "offline"); // entries remain

    // Nothing to remove: still written, count 0.
    const auto again = outbox.pruneExpired(cutoff, instant("2026-03-02T00:00:00Z"));
    EXPECT_EQ(again.lastPrunedCount, 0);
    EXPECT_EQ(outbox.load().lastPrunedAt, instant("2026-03-02T00:00:00Z"));

    // Everything removed: the error stamps go.
    const auto emptied = outbox.pruneExpired(instant("2030-01-01T00:00:00Z"), t3);
    EXPECT_EQ(emptied.pendingEntryCount(), 0);
    EXPECT_EQ(emptied.lastPrunedCount, 4);
    EXPECT_FALSE(emptied.lastPushErrorAt);
    EXPECT_FALSE(emptied.lastPushErrorMessage);
}

// The message is the first text trimmed. If that is blank, it is the second text trimmed. If both
// are blank, a fixed fallback is used. A plain exception has only its what() text.
TEST_F(SameAccountNotifyOutboxTests, FailureMessageFallsBackThroughTheErrorTexts) {
    struct Case {
        const char* label;
        std::function<std::string()> message;
        std::string expected;
    };
    const Case cases[] = {
        {"description trimmed", [] { return Store::failureMessage(TwoTextError(" Offline.\n", "x")); }, "Offline."},
        {"blank description", [] { return Store::failureMessage(TwoTextError(" \n", " code(4) ")); }, "code(4)"},
        {"both blank", [] { return Store::failureMessage(TwoTextError("", "\t")); },
         "Unknown same-account sync v2 notify push error"},
        {"plain exception", [] { return Store::failureMessage(std::runtime_error(" boom ")); }, "boom"},
        {"plain exception blank", [] { return Store::failureMessage(std::runtime_error("")); },
         "Unknown same-account sync v2 notify push error"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message(), c.expected) << c.label;
}

TEST_F(SameAccountNotifyOutboxTests, UndecodableFileReadsEmptyAndIsSetAsideByTheNextWrite) {
    auto outbox = store();
    (void)fail(outbox, "env-1", t1);
    (void)fail(outbox, "env-2", t2);
    const std::string good = fileText();
    auto replace = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
    const std::pair<const char*, std::string> files[] = {
        {"one entry without attemptCount", replace("\"attemptCount\" : 1,", "")},
        {"unknown operation", replace("\"operation\" : \"upsert\"", "\"operation\" : \"delete\"")},
        {"fractional date", replace("\"createdAt\" : \"2026-03-01T11:00:00Z\"", "\"createdAt\" : \"2026-03-01T11:00:00.5Z\"")},
        {"numeric date", replace("\"lastFailureAt\" : \"2026-03-01T10:00:00Z\"", "\"lastFailureAt\" : 796000000")},
        {"null required key", replace("\"zoneName\" : \"BrinkvaultSameAccountV2\"", "\"zoneName\" : null")},
        {"not JSON", "{\"schemaVersion\": 2,"},
    };
    int expectedCopies = 0;
    for (const auto& [label, text] : files) {
        SCOPED_TRACE(label);
        writeFile(text);
        // An undecodable file reads as the empty state stamped with the clock's time, rather than
        // throwing.
        EXPECT_EQ(outbox.load(), Store::State::empty(platform::Clock::now()));
        EXPECT_EQ(fileText(), text); // reading changes nothing

        clock.advance(1); // each copy gets its own second
        // The next write sets the bad file aside and starts a new file holding only env-3.
        const auto written = fail(outbox, "env-3", t3);
        EXPECT_EQ(ids(written.pendingEntries), (std::vector<std::string>{"v2-e1|upsert|env-3"}));
        // The number of quarantine copies grows by one per bad file, up to keptCopies.
        expectedCopies = std::min<int>(expectedCopies + 1, int(platform::FileQuarantine::keptCopies));
        EXPECT_EQ(platform::FileQuarantine::copiesOf(fileURL()).size(), std::size_t(expectedCopies));
    }
    // Each quarantine logs exactly one observation naming the notify outbox store.
    const auto logged = observations();
    ASSERT_EQ(logged.size(), std::size(files));
    for (const auto& observation : logged) {
        EXPECT_EQ(observation.action, "store_quarantined");
        EXPECT_EQ(observation.component, "same_account_sync_v2");
        EXPECT_EQ(observation.details, (std::map<std::string, std::string>{{"store", "notify_outbox"}}));
    }
    // clear removes both the file and its quarantine copies.
    outbox.clear();
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
    EXPECT_TRUE(platform::FileQuarantine::copiesOf(fileURL()).empty());
}

TEST_F(SameAccountNotifyOutboxTests, UnknownKeysAndNullOptionalsAreRead) {
    auto outbox = store();
    (void)fail(outbox, "env-1", t2);
    const auto expected = outbox.load();
    // An unknown key is ignored and an explicit null optional reads as absent, so the loaded state
    // is unchanged.
    writeFile(replaced(fileText(), "\"schemaVersion\" : 2,",
                       "\"schemaVersion\" : 2,\n  \"future\" : [1],\n  \"lastPushAt\" : null,"));
    EXPECT_EQ(outbox.load(), expected);
}

TEST_F(SameAccountNotifyOutboxTests, FileThatCannotBeReadIsNeverOverwritten) {
    std::filesystem::create_directories(fileURL().parent_path());
    // A FIFO at the file's path cannot be read as a regular file.
    ASSERT_EQ(::mkfifo(fileURL().c_str(), 0600), 0);
    auto outbox = store();
    // Loading reports no entries, but writes throw FileError and leave the FIFO in place. No
    // quarantine is logged, because the path is never judged to be a bad file.
    EXPECT_EQ(outbox.load().pendingEntryCount(), 0);
    EXPECT_THROW((void)fail(outbox, "env-1", t1), platform::FileError);
    EXPECT_THROW((void)outbox.pruneExpired(t0, t1), platform::FileError);
    EXPECT_TRUE(std::filesystem::is_fifo(fileURL()));
    EXPECT_TRUE(observations().empty());
}

TEST_F(SameAccountNotifyOutboxTests, FailedWriteKeepsTheFile) {
    auto outbox = store();
    (void)fail(outbox, "env-1", t1);
    const std::string before = fileText();
    for (const auto operation : {platform::FileManagerOperation::writeAtomically,
                                 platform::FileManagerOperation::createDirectory}) {
        // Each injected failure, of the atomic write or of directory creation, surfaces as
        // FileError from both kinds of write; passing false lifts it again.
        fileManager->fail(operation);
        EXPECT_THROW((void)fail(outbox, "env-2", t2), platform::FileError);
        EXPECT_THROW((void)outbox.recordSuccess("v2-e1", {"env-1"}, 1, t2), platform::FileError);
        fileManager->fail(operation, false);
    }
    EXPECT_EQ(fileText(), before);
}

TEST_F(SameAccountNotifyOutboxTests, WithoutAContainerWritesFailAndReadsAreEmpty) {
    // Without a container, every write and clear throws missingAppGroupContainer naming the group,
    // while reads quietly give empty results.
    fileManager->setHasNoContainer();
    auto outbox = store();
    const std::function<void()> operations[] = {
        [&] { (void)fail(outbox, "env-1", t1); },
        [&] { (void)failTombstone(outbox, "env-1", t1); },
        [&] { (void)outbox.recordSuccess("v2-e1", {"env-1"}, 1, t1); },
        [&] { (void)outbox.pruneExpired(t0, t1); },
        [&] { outbox.save(Store::State::empty(t1)); },
        [&] { outbox.clear(); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const QuotaSnapshotStoreError& error) {
            EXPECT_EQ(error, QuotaSnapshotStoreError::missingAppGroupContainer("group.test.notifyoutbox"));
        }
    }
    EXPECT_EQ(outbox.load().pendingEntryCount(), 0);
    EXPECT_TRUE(outbox.pendingEntries("v2-e1", 5).empty());
}

TEST_F(SameAccountNotifyOutboxTests, BaseDirectoryReplacesTheContainer) {
    fileManager->setHasNoContainer();
    const auto base = home.path() / "elsewhere";
    // An explicit base directory stands in for the missing container, and the file name stays
    // fixed.
    Store outbox(configuration, fileManager, base);
    EXPECT_EQ(outbox.stateURL(), base / "quota-same-account-sync-v2-notify-outbox.json");
    (void)fail(outbox, "env-1", t1);
    EXPECT_EQ(outbox.load().pendingEntryCount(), 1);
    outbox.clear();
    outbox.clear(); // a missing file is no error
    EXPECT_FALSE(std::filesystem::exists(outbox.stateURL()));
}

// Eight threads each use their own store instance. Every round adds one upsert and one tombstone
// under unique ids. The success names no stored id, and the prune's cutoff t0 keeps every entry,
// since all are created at t0. So 2 × 8 × 3 = 48 entries must remain.
TEST_F(SameAccountNotifyOutboxTests, ThreadsMixingEveryWriteLoseNothing) {
    constexpr int threads = 8;
    constexpr int rounds = 3;
    std::atomic<int> failures{0};
    std::vector<std::thread> running;
    for (int index = 0; index < threads; ++index) {
        running.emplace_back([&, index] {
            auto outbox = store();
            try {
                for (int round = 0; round < rounds; ++round) {
                    const std::string id = "t" + std::to_string(index) + "-" + std::to_string(round);
                    (void)fail(outbox, id, t1);
                    (void)failTombstone(outbox, id + "-gone", t1);
                    (void)outbox.recordSuccess("v2-e1", {"never-stored"}, 1, t2);
                    (void)outbox.pruneExpired(t0, t2);
                    (void)outbox.pendingEntries("v2-e1", 3);
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    for (auto& thread : running) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store().load().pendingEntryCount(), 2 * threads * rounds);
}

TEST_F(SameAccountNotifyOutboxTests, TwoProcessesLoseNoFailure) {
    // Well under the limit of the test's CTest entry, so a hung writer is reported as
    // timed out rather than ended with the entry.
    const auto statuses = testsupport::runInFreshProcesses(2, 120, failingProcess);
    EXPECT_EQ(statuses, testsupport::allExited(2));
    // Both processes' 60 failures each must survive the shared file, 120 entries in all.
    EXPECT_EQ(store().load().pendingEntryCount(), 2 * failuresPerProcess);
}

}  // namespace same_account_notify_outbox_tests
} // namespace brinkvault
