/*
 * These tests cover the push outbox store, which keeps one pending entry per sync epoch and source
 * for push work that failed. It persists that state as a JSON file in the app-group container, or
 * in a base directory given to the store. The fixture's fail() and report() build the usual
 * failure calls and success reports, a manual clock fixes "now", and an observer counts the
 * store's update notifications. The tests check the file's exact format, that undecodable files
 * are quarantined on the next write, and that unreadable files, a missing container or failed
 * writes leave the file alone and post nothing. They also cover how failures and successes merge,
 * clear and drop entries, and the text normalisation and sorting rules.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/QuotaSnapshotStoreError.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "platform/NotificationCenter.h"
#include "SameAccountSyncTestSupport.h"
#include "support/FailingStatusChecks.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"

namespace brinkvault {
namespace same_account_push_outbox_tests {

using testsupport::instant;
using testsupport::TwoTextError;
using Store = QuotaSameAccountSyncV2PushOutboxStore;

// store(), fileURL(), fileText(), writeFile(), fileManager, home and configuration are inherited
// from the ledger test base, set up here for the app group "group.test.outbox".
class SameAccountPushOutboxTests : public testsupport::SameAccountLedgerTest<Store> {
protected:
    SameAccountPushOutboxTests() : SameAccountLedgerTest("group.test.outbox") {}

    platform::JSONValue fileJSON() { return platform::JSONDecoder::parse(fileText()); }

    // Wraps recordFailure with defaults: epoch v2-e1, a pending snapshot, no tombstones, no
    // descriptors or transcript bundles, no source name, and an "offline" runtime_error. The two
    // fixed false arguments are the session-descriptor and transcript-bundle flags.
    Store::State fail(Store& outbox, const std::string& source, platform::Date at, bool snapshot = true,
                      std::vector<std::string> tombstones = {}, std::int64_t descriptors = 0,
                      const std::string& epoch = "v2-e1", std::optional<std::string> name = std::nullopt) {
        return outbox.recordFailure(epoch, source, name, descriptors, tombstones, 0, snapshot, false, false,
                                    std::runtime_error("offline"), at);
    }
    // Fixed saved counts that later tests read back as the lastSaved* summary fields of the state.
    static QuotaSameAccountSyncV2PushReport report(const std::string& epoch, const std::string& source) {
        QuotaSameAccountSyncV2PushReport result;
        result.syncEpoch = epoch;
        result.sourceID = source;
        result.savedRecordCount = 6;
        result.savedSourceDeviceCount = 1;
        result.savedHotSnapshotCount = 1;
        result.savedSessionDescriptorCount = 2;
        result.savedDescriptorTombstoneCount = 1;
        result.savedTranscriptBundleCount = 1;
        return result;
    }

    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    // t1 carries a fractional second, so tests can see that written dates are cut to whole
    // seconds.
    const platform::Date t1 = instant("2026-03-01T10:00:00Z", 0.75);
    const platform::Date t2 = instant("2026-03-01T11:00:00Z");
    int posts = 0;
    // Counts each didUpdateNotification, so tests can assert how many writes posted.
    platform::ScopedNotificationObserver observer{platform::NotificationCenter::defaultCenter(),
                                                  Store::didUpdateNotification, [this] { ++posts; }};
};

// With no file, load returns the empty state stamped with the clock's now, at schema 2 and with
// the fixed zone name, and it creates no file.
TEST_F(SameAccountPushOutboxTests, NoFileReadsAsTheEmptyStateAndCreatesNothing) {
    const auto state = store().load();
    EXPECT_EQ(state, Store::State::empty(instant("2026-03-01T09:00:00Z")));
    EXPECT_EQ(state.schemaVersion, 2);
    EXPECT_EQ(state.zoneName, "BrinkvaultSameAccountV2");
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
}

// Unset optionals such as lastPushAt are left out rather than written as null, so the key set is
// exact. The tombstones " b" and "a" are saved trimmed and sorted, and t1's 10:00:00.75 is written
// as 10:00:00Z.
TEST_F(SameAccountPushOutboxTests, FileHoldsExactKeysWholeSecondDatesAndNoNulls) {
    auto outbox = store();
    (void)fail(outbox, "mac", t1, true, {" b", "a"}, 3);
    const auto json = fileJSON();
    std::set<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.insert(key);
        EXPECT_FALSE(value.is_null()) << key;
    }
    EXPECT_EQ(keys, (std::set<std::string>{"schemaVersion", "zoneName", "pendingEntries", "lastPushErrorAt",
                                           "lastPushErrorMessage", "updatedAt"}));
    const auto& entry = json.at("pendingEntries").at(0);
    std::set<std::string> entryKeys;
    for (const auto& [key, value] : entry.items()) entryKeys.insert(key);
    EXPECT_EQ(entryKeys, (std::set<std::string>{"syncEpoch", "sourceID", "pendingSourceRemoval", "pendingSnapshot",
                                                "pendingSessionDescriptors", "pendingDescriptorTombstoneIDs",
                                                "pendingTranscriptBundles", "descriptorCount", "transcriptBundleCount",
                                                "attemptCount", "createdAt", "updatedAt", "lastAttemptAt",
                                                "lastFailureAt", "lastFailureMessage"}));
    EXPECT_EQ(entry.at("createdAt"), "2026-03-01T10:00:00Z");
    EXPECT_EQ(json.at("updatedAt"), "2026-03-01T10:00:00Z");
    EXPECT_EQ(entry.at("pendingDescriptorTombstoneIDs"), platform::JSONValue::parse(R"(["a","b"])"));
    // Pretty-printed with sorted keys.
    EXPECT_NE(fileText().find("{\n  \"lastPushErrorAt\" : "), std::string::npos) << fileText();
    // Read back, the dates have lost their fraction.
    EXPECT_EQ(outbox.load().pendingEntries.at(0).createdAt, instant("2026-03-01T10:00:00Z"));
}

// Each variant of a once-good file has one defect. Each one must load as the empty state, and the
// next write must move the bad file aside as a quarantine copy before writing the new state.
TEST_F(SameAccountPushOutboxTests, UndecodableFileReadsEmptyAndIsSetAsideByTheNextWrite) {
    auto outbox = store();
    (void)fail(outbox, "mac", t1);
    const std::string good = fileText();
    // Variants are built from the saved good text, so each one differs from a valid file in only
    // one place.
    auto replace = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
    const std::pair<const char*, std::string> files[] = {
        {"no updatedAt", replace("\"updatedAt\" : \"2026-03-01T10:00:00Z\",\n  \"zoneName\"", "\"zoneName\"")},
        {"fractional date", replace("\"createdAt\" : \"2026-03-01T10:00:00Z\"", "\"createdAt\" : \"2026-03-01T10:00:00.5Z\"")},
        {"null in a required key", replace("\"pendingSnapshot\" : true", "\"pendingSnapshot\" : null")},
        {"a count as text", replace("\"attemptCount\" : 1", "\"attemptCount\" : \"1\"")},
        {"not JSON", "{\"schemaVersion\": 2,"},
    };
    int expectedCopies = 0;
    for (const auto& [label, text] : files) {
        SCOPED_TRACE(label);
        writeFile(text);
        const auto loaded = outbox.load();
        EXPECT_TRUE(loaded.pendingEntries.empty());
        EXPECT_EQ(loaded.updatedAt, platform::Clock::now()); // the empty state is made now

        clock.advance(1); // each copy gets its own second
        const auto written = fail(outbox, "ipad", t2);
        ASSERT_EQ(written.pendingEntries.size(), 1u);
        EXPECT_EQ(written.pendingEntries[0].sourceID, "ipad");
        // The number of kept copies grows by one per variant until it reaches keptCopies, then
        // stays there.
        expectedCopies = std::min<int>(expectedCopies + 1, int(platform::FileQuarantine::keptCopies));
        EXPECT_EQ(platform::FileQuarantine::copiesOf(fileURL()).size(), std::size_t(expectedCopies));
    }
    // Exactly one store_quarantined observation per variant, each tagged with the push_outbox
    // store.
    const auto logged = observations();
    ASSERT_EQ(logged.size(), std::size(files));
    for (const auto& observation : logged) {
        EXPECT_EQ(observation.action, "store_quarantined");
        EXPECT_EQ(observation.details, (std::map<std::string, std::string>{{"store", "push_outbox"}}));
    }
    // The set-aside copies go with their file.
    outbox.clear();
    EXPECT_TRUE(platform::FileQuarantine::copiesOf(fileURL()).empty());
}

TEST_F(SameAccountPushOutboxTests, AClearWhoseCopyCouldNotBeRemovedFailsAndNamesIt) {
    // Runs the shared check from the base, with the outbox's clear as the operation.
    expectAClearWhoseCopyStaysToFail([&] { store().clear(); });
}

// A FIFO at the file's path cannot be read as a regular file. Load reports it as empty, but writes
// throw FileError instead of replacing it, and nothing is posted or logged.
TEST_F(SameAccountPushOutboxTests, FileThatCannotBeReadIsNeverOverwritten) {
    std::filesystem::create_directories(fileURL().parent_path());
    ASSERT_EQ(::mkfifo(fileURL().c_str(), 0600), 0);
    auto outbox = store();
    EXPECT_TRUE(outbox.load().pendingEntries.empty());
    EXPECT_THROW((void)fail(outbox, "mac", t1), platform::FileError);
    EXPECT_THROW(outbox.save(Store::State::empty(t1)), platform::FileError);
    EXPECT_TRUE(std::filesystem::is_fifo(fileURL()));
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(observations().empty());
}

// Without a container, every mutating call throws missingAppGroupContainer naming the group, while
// load still returns empty and no file appears under the home's GroupContainers.
TEST_F(SameAccountPushOutboxTests, WithoutAContainerWritesFailAndReadsAreEmpty) {
    fileManager->setHasNoContainer();
    auto outbox = store();
    auto expectMissing = [&](const std::function<void()>& operation) {
        try {
            operation();
            // Reached only when the operation returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const QuotaSnapshotStoreError& error) {
            EXPECT_EQ(error, QuotaSnapshotStoreError::missingAppGroupContainer("group.test.outbox"));
        }
    };
    expectMissing([&] { (void)fail(outbox, "mac", t1); });
    expectMissing([&] { (void)outbox.recordSourceRemovalFailure("v2-e1", "mac", std::nullopt, std::runtime_error("x"), t1); });
    expectMissing([&] { (void)outbox.recordSuccess(report("v2-e1", "mac"), true, true, true, true, std::nullopt, t1); });
    expectMissing([&] { (void)outbox.recordSourceRemovalSuccess("v2-e1", "mac", 1, t1); });
    expectMissing([&] { outbox.save(Store::State::empty(t1)); });
    expectMissing([&] { outbox.clear(); });
    EXPECT_TRUE(outbox.load().pendingEntries.empty());
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "GroupContainers" / "group.test.outbox" / Store::defaultFilename));
}

// Atomic write and directory creation are each made to fail in turn. Each failure makes the write
// throw and leaves the earlier file text and the post count untouched.
TEST_F(SameAccountPushOutboxTests, FailedWriteKeepsTheFileAndPostsNothing) {
    auto outbox = store();
    (void)fail(outbox, "mac", t1);
    const std::string before = fileText();
    // Resets the count, because the setup write above has already posted once.
    posts = 0;
    for (const auto operation : {platform::FileManagerOperation::writeAtomically, platform::FileManagerOperation::createDirectory}) {
        fileManager->fail(operation);
        EXPECT_THROW((void)fail(outbox, "ipad", t2), platform::FileError);
        // Turns the injected failure off, so each pass has only one operation failing.
        fileManager->fail(operation, false);
    }
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(posts, 0);
}

// The same epoch and source, with " mac\n" trimmed to "mac", merge into one entry. The attempt
// count rises to 2, pending flags combine with OR, and the larger counts remain (3 over 1, 2 over
// 0). The tombstones join as the trimmed, sorted set {"a", "b"}, createdAt keeps the first time
// cut to whole seconds, and the latest error message wins.
TEST_F(SameAccountPushOutboxTests, RepeatedFailuresMergeIntoOneEntry) {
    auto outbox = store();
    (void)outbox.recordFailure("v2-e1", "mac", "Mac", 3, {" b", "a"}, 0, true, false, false, std::runtime_error("first"), t1);
    const auto state =
        outbox.recordFailure("v2-e1", " mac\n", std::nullopt, 1, {"a ", ""}, 2, false, false, true, std::runtime_error("second"), t2);
    ASSERT_EQ(state.pendingEntries.size(), 1u);
    const auto& entry = state.pendingEntries[0];
    EXPECT_EQ(entry.sourceID, "mac");
    EXPECT_EQ(entry.sourceName, "Mac"); // none given: the stored name stays
    EXPECT_EQ(entry.attemptCount, 2);
    EXPECT_TRUE(entry.pendingSnapshot);
    EXPECT_TRUE(entry.pendingTranscriptBundles);
    EXPECT_FALSE(entry.pendingSessionDescriptors);
    EXPECT_EQ(entry.descriptorCount, 3);
    EXPECT_EQ(entry.transcriptBundleCount, 2);
    EXPECT_EQ(entry.pendingDescriptorTombstoneIDs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(entry.createdAt, instant("2026-03-01T10:00:00Z"));
    EXPECT_EQ(entry.updatedAt, t2);
    EXPECT_EQ(entry.lastAttemptAt, t2);
    EXPECT_EQ(entry.lastFailureAt, t2);
    EXPECT_EQ(entry.lastFailureMessage, "second");
    EXPECT_EQ(state.lastPushErrorMessage, "second");
    // The entry's id joins epoch and source with a bar.
    EXPECT_EQ(entry.id(), "v2-e1|mac");
}

// An empty name replaces the stored one, unlike an absent name. A blank source ID becomes
// "unknown", which sorts after "mac", and a removal success for a blank source removes that entry.
TEST_F(SameAccountPushOutboxTests, SourceNamesAndBlankSources) {
    auto outbox = store();
    (void)fail(outbox, "mac", t1, true, {}, 0, "v2-e1", "Office Mac");
    EXPECT_EQ(fail(outbox, "mac", t2, true, {}, 0, "v2-e1", "").pendingEntries[0].sourceName, "");

    const auto blank = fail(outbox, " \t ", t1);
    EXPECT_EQ(blank.pendingEntries[1].sourceID, "unknown");
    const auto removed = outbox.recordSourceRemovalSuccess("v2-e1", "   ", 0, t2);
    ASSERT_EQ(removed.pendingEntries.size(), 1u);
    EXPECT_EQ(removed.pendingEntries[0].sourceID, "mac");
    EXPECT_EQ(removed.lastPushSourceID, "unknown");
}

// Each of the four operations runs for epoch v2-e2 after a v2-e1 failure and must leave only v2-e2
// entries. A success may leave none at all, hence the guard around the attempt check.
TEST_F(SameAccountPushOutboxTests, EveryRecordOperationDropsOtherEpochs) {
    auto outbox = store();
    using Operation = std::function<Store::State()>;
    const std::pair<const char*, Operation> operations[] = {
        {"failure", [&] { return fail(outbox, "ipad", t2, true, {}, 0, "v2-e2"); }},
        {"removal failure", [&] { return outbox.recordSourceRemovalFailure("v2-e2", "ipad", std::nullopt, std::runtime_error("x"), t2); }},
        {"success", [&] { return outbox.recordSuccess(report("v2-e2", "ipad"), true, false, false, false, std::nullopt, t2); }},
        {"removal success", [&] { return outbox.recordSourceRemovalSuccess("v2-e2", "ipad", 1, t2); }},
    };
    for (const auto& [label, operation] : operations) {
        SCOPED_TRACE(label);
        outbox.clear();
        (void)fail(outbox, "mac", t1, true, {}, 0, "v2-e1");
        const auto state = operation();
        for (const auto& entry : state.pendingEntries) EXPECT_EQ(entry.syncEpoch, "v2-e2");
        // Every state written keeps schema version 2.
        EXPECT_EQ(state.schemaVersion, 2);
        if (!state.pendingEntries.empty()) {
            // An entry newly made for the new epoch starts at one attempt.
            EXPECT_EQ(state.pendingEntries[0].attemptCount, 1);
        }
    }
}

// A content failure on an entry waiting for removal cancels the removal and counts a second
// attempt. A later removal failure does the reverse: it clears all content work and both counts,
// makes a third attempt, and keeps the name "Mac" stored by the first call.
TEST_F(SameAccountPushOutboxTests, FailuresTurnContentWorkAndRemovalsIntoEachOther) {
    auto outbox = store();
    (void)outbox.recordSourceRemovalFailure("v2-e1", "mac", "Mac", std::runtime_error("gone"), t1);
    const auto content = outbox.recordFailure("v2-e1", "mac", std::nullopt, 4, {"x"}, 5, true, true, true,
                                              std::runtime_error("content"), t2);
    EXPECT_FALSE(content.pendingEntries[0].pendingSourceRemoval);
    EXPECT_EQ(content.pendingEntries[0].attemptCount, 2);

    const auto removal = outbox.recordSourceRemovalFailure("v2-e1", "mac", std::nullopt, std::runtime_error("gone"), t2);
    const auto& entry = removal.pendingEntries[0];
    EXPECT_TRUE(entry.pendingSourceRemoval);
    EXPECT_FALSE(entry.pendingSnapshot || entry.pendingSessionDescriptors || entry.pendingTranscriptBundles);
    EXPECT_TRUE(entry.pendingDescriptorTombstoneIDs.empty());
    EXPECT_EQ(entry.descriptorCount, 0);
    EXPECT_EQ(entry.transcriptBundleCount, 0);
    EXPECT_EQ(entry.attemptCount, 3);
    EXPECT_EQ(entry.sourceName, "Mac");

    // A snapshot that reached the zone ends the pending removal too.
    const auto success = outbox.recordSuccess(report("v2-e1", "mac"), true, false, false, false, std::nullopt, t2);
    EXPECT_TRUE(success.pendingEntries.empty());
}

// Success flags clear only their own kinds of work. A success neither adds an attempt nor changes
// lastFailureAt, but it does set lastAttemptAt.
TEST_F(SameAccountPushOutboxTests, SuccessClearsOnlyTheNamedWork) {
    auto outbox = store();
    (void)outbox.recordFailure("v2-e1", "mac", std::nullopt, 2, {"t1"}, 1, true, true, false, std::runtime_error("x"), t1);
    const auto partial = outbox.recordSuccess(report("v2-e1", "mac"), true, false, false, false, std::nullopt, t2);
    ASSERT_EQ(partial.pendingEntries.size(), 1u);
    const auto& entry = partial.pendingEntries[0];
    EXPECT_FALSE(entry.pendingSnapshot);
    EXPECT_FALSE(entry.pendingSourceRemoval);
    EXPECT_TRUE(entry.pendingSessionDescriptors);
    EXPECT_EQ(entry.attemptCount, 1);
    EXPECT_EQ(entry.lastAttemptAt, t2);
    EXPECT_EQ(entry.lastFailureAt, instant("2026-03-01T10:00:00Z"));
    EXPECT_TRUE(partial.lastPushErrorAt.has_value()); // an entry is left

    // With the descriptor and tombstone work cleared too, nothing is left pending. The entry goes,
    // the push error fields clear, and the report's counts become the summary.
    const auto done = outbox.recordSuccess(report("v2-e1", "mac"), false, true, true, false, std::nullopt, t2);
    EXPECT_TRUE(done.pendingEntries.empty());
    EXPECT_FALSE(done.lastPushErrorAt.has_value());
    EXPECT_FALSE(done.lastPushErrorMessage.has_value());
    EXPECT_EQ(done.lastPushAt, t2);
    EXPECT_EQ(done.lastPushSourceID, "mac");
    EXPECT_EQ(done.lastSavedRecordCount, 6);
    EXPECT_EQ(done.lastSavedSourceDeviceCount, 1);
    EXPECT_EQ(done.lastSavedHotSnapshotCount, 1);
    EXPECT_EQ(done.lastSavedSessionDescriptorCount, 2);
    EXPECT_EQ(done.lastSavedDescriptorTombstoneCount, 1);
    EXPECT_EQ(done.lastSavedTranscriptBundleCount, 1);
}

// A success with no matching entry still writes the file, records the summary and posts once.
TEST_F(SameAccountPushOutboxTests, SuccessWithoutAnEntryStillWritesTheSummary) {
    auto outbox = store();
    const auto state = outbox.recordSuccess(report("v2-e1", "mac"), false, false, false, false, std::nullopt, t1);
    EXPECT_TRUE(platform::FileSystem::fileExists(fileURL()));
    EXPECT_EQ(state.lastPushSourceID, "mac");
    EXPECT_EQ(posts, 1);
}

// Given signatures overwrite stored ones with the same key and keep the rest. An absent or empty
// map changes nothing, and an empty map with none stored stays absent, both in the returned state
// and after reloading.
TEST_F(SameAccountPushOutboxTests, SignaturesMergeAndAreNeverRemoved) {
    using Signatures = std::map<std::string, std::string>;
    struct SignatureCase {
        const char* label;
        std::optional<Signatures> stored;
        std::optional<Signatures> given;
        std::optional<Signatures> expected;
    };
    const SignatureCase cases[] = {
        {"merge", Signatures{{"k1", "s0"}, {"k2", "s2"}}, Signatures{{"k1", "s1"}}, Signatures{{"k1", "s1"}, {"k2", "s2"}}},
        {"none given", Signatures{{"k1", "s0"}}, std::nullopt, Signatures{{"k1", "s0"}}},
        {"empty given", Signatures{{"k1", "s0"}}, Signatures{}, Signatures{{"k1", "s0"}}},
        {"empty given, none stored", std::nullopt, Signatures{}, std::nullopt},
        {"first ones", std::nullopt, Signatures{{"k3", "s3"}}, Signatures{{"k3", "s3"}}},
    };
    auto outbox = store();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto state = Store::State::empty(t1);
        state.lastPushedRecordSignatures = c.stored;
        outbox.save(state);
        EXPECT_EQ(outbox.recordSuccess(report("v2-e1", "mac"), true, true, true, true, c.given, t2).lastPushedRecordSignatures,
                  c.expected);
        EXPECT_EQ(outbox.load().lastPushedRecordSignatures, c.expected);
    }
}

// A removal success for v2-e1 drops its own entry and the v2-old one. The given count of 5 is
// reported both as saved records and as saved source-device records, and every other count is
// zero.
TEST_F(SameAccountPushOutboxTests, RemovalSuccessCountsSourceDeviceRecords) {
    auto outbox = store();
    (void)fail(outbox, "ipad", t1, true, {}, 0, "v2-old");
    (void)fail(outbox, "mac", t1, true, {}, 0, "v2-e1");
    const auto state = outbox.recordSourceRemovalSuccess("v2-e1", "mac", 5, t2);
    EXPECT_TRUE(state.pendingEntries.empty());
    EXPECT_EQ(state.lastSavedRecordCount, 5);
    EXPECT_EQ(state.lastSavedSourceDeviceCount, 5);
    EXPECT_EQ(state.lastSavedHotSnapshotCount, 0);
    EXPECT_EQ(state.lastSavedSessionDescriptorCount, 0);
    EXPECT_EQ(state.lastSavedDescriptorTombstoneCount, 0);
    EXPECT_EQ(state.lastSavedTranscriptBundleCount, 0);
}

// The first text of a two-text error is trimmed and used. If it is blank, the trimmed second text
// is used, and if both are blank the fixed unknown-error message is. Plain errors use their
// trimmed what().
TEST_F(SameAccountPushOutboxTests, FailureTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {Store::pushFailureMessage(TwoTextError("  Upload failed.\n", "code 4")), "Upload failed."},
        {Store::pushFailureMessage(TwoTextError(" \n", " code 4 ")), "code 4"},
        {Store::pushFailureMessage(TwoTextError("", "\t")), "Unknown same-account sync v2 push error"},
        {Store::pushFailureMessage(std::runtime_error(" plain ")), "plain"},
        {Store::pushFailureMessage(std::runtime_error("")), "Unknown same-account sync v2 push error"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);

    auto outbox = store();
    // Two blank texts store the fallback message on the entry as well.
    const auto state = outbox.recordFailure("v2-e1", "mac", std::nullopt, 0, {}, 0, true, false, false, TwoTextError(" ", ""), t1);
    EXPECT_EQ(state.pendingEntries[0].lastFailureMessage, "Unknown same-account sync v2 push error");
}

TEST_F(SameAccountPushOutboxTests, NormalisedTombstoneIdentifiers) {
    // IDs are trimmed, blanks are dropped, duplicates after trimming collapse, and the rest sort
    // by byte value. So "B" comes before "a", and the multi-byte "é" comes after "z".
    EXPECT_EQ(Store::normalizedTombstoneIDs({" b", "a", "a ", "", "  ", "B", "é", "z"}),
              (std::vector<std::string>{"B", "a", "b", "z", "é"}));
    // An empty input gives an empty result.
    EXPECT_TRUE(Store::normalizedTombstoneIDs({}).empty());
}

// Two "mac" entries are saved out of order. The next write sorts by source ID and then by
// createdAt, putting "b-mac" first and the 08:00 entry before the t2 one.
TEST_F(SameAccountPushOutboxTests, FailuresSortBySourceThenCreation) {
    auto outbox = store();
    auto state = Store::State::empty(t1);
    Store::Entry later;
    later.syncEpoch = "v2-e1";
    later.sourceID = "mac";
    later.createdAt = t2;
    later.updatedAt = t2;
    later.pendingSnapshot = true;
    Store::Entry earlier = later;
    earlier.createdAt = instant("2026-03-01T08:00:00Z");
    state.pendingEntries = {later, earlier}; // two entries of one source: only another writer makes these
    outbox.save(state);

    const auto sorted = fail(outbox, "b-mac", t2);
    ASSERT_EQ(sorted.pendingEntries.size(), 3u);
    EXPECT_EQ(sorted.pendingEntries[0].sourceID, "b-mac");
    EXPECT_EQ(sorted.pendingEntries[1].createdAt, instant("2026-03-01T08:00:00Z"));
    EXPECT_EQ(sorted.pendingEntries[2].createdAt, t2);
    // The first entry of the source is the one that was found and changed.
    const auto again = fail(outbox, "mac", t2);
    // A sum of one shows that only one of the two "mac" entries was bumped, not both.
    EXPECT_EQ(again.pendingEntries[1].attemptCount + again.pendingEntries[2].attemptCount, 1);
}

// Each save and each of the four record operations posts exactly once, giving 1 + 4 = 5. clear
// posts nothing, whether or not a file exists, and removes the file.
TEST_F(SameAccountPushOutboxTests, EachWritePostsOnceAndClearPostsNothing) {
    auto outbox = store();
    outbox.clear(); // no file: success
    EXPECT_EQ(posts, 0);
    outbox.save(Store::State::empty(t1));
    EXPECT_EQ(posts, 1);
    (void)fail(outbox, "mac", t1);
    (void)outbox.recordSourceRemovalFailure("v2-e1", "mac", std::nullopt, std::runtime_error("x"), t1);
    (void)outbox.recordSuccess(report("v2-e1", "mac"), true, true, true, true, std::nullopt, t1);
    (void)outbox.recordSourceRemovalSuccess("v2-e1", "mac", 1, t1);
    EXPECT_EQ(posts, 5);
    outbox.clear();
    EXPECT_EQ(posts, 5);
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
    EXPECT_TRUE(outbox.load().pendingEntries.empty());
}

TEST_F(SameAccountPushOutboxTests, AClearWhoseLookFailsFailsAndKeepsTheFile) {
    // Taken for "nothing there", either look would make the clear return with the file in place.
    for (const bool folder : {false, true}) {
        // Each pass makes one status check fail: the parent folder's or the file's own. clear must
        // throw and leave the file as it was.
        SCOPED_TRACE(folder ? "the folder's look" : "the file's look");
        auto outbox = store();
        (void)fail(outbox, "mac", t1);
        const std::string before = fileText();
        {
            // The failing check lasts only for this block, so the plain clear after it succeeds
            // and removes the file.
            testsupport::FailingStatusChecks failingLook(folder ? fileURL().parent_path() : fileURL(), 0, 1);
            EXPECT_THROW(outbox.clear(), platform::FileError);
        }
        EXPECT_EQ(fileText(), before);
        outbox.clear();
        EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
    }
}

// A given base directory takes the place of the missing container: the nested folders are created,
// and the file is written and read back there.
TEST_F(SameAccountPushOutboxTests, BaseDirectoryReplacesTheContainer) {
    fileManager->setHasNoContainer();
    const auto base = home.path() / "elsewhere" / "deeper";
    Store outbox(configuration, fileManager, base);
    (void)fail(outbox, "mac", t1);
    EXPECT_TRUE(platform::FileSystem::fileExists(base / Store::defaultFilename));
    EXPECT_EQ(outbox.load().pendingEntries.size(), 1u);
}

}  // namespace same_account_push_outbox_tests
} // namespace brinkvault
