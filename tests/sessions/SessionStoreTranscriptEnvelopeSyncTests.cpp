// Pushing, loading and importing the transcript envelope through the key-value store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "core/QuotaKeyValueStoreError.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "sessions/QuotaSessionStoreError.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"

namespace brinkvault {
namespace session_store_transcript_envelope_sync_tests {

using namespace testsupport;

// Returns minute n after the base instant that numberedMessages uses, so at(3) is the base plus
// 180 seconds.
platform::Date at(int minuteNumber) { return platform::Date::fromTimeIntervalSince1970(1767225600.0 + 60.0 * minuteNumber); }

class SessionStoreEnvelopeSyncTest : public SessionStoreKeyValueTest {
protected:
    // This is the account-store key that holds the envelope. Both the synchronize error text and
    // the push_skip key detail name it.
    static constexpr const char* key = "quota_session_transcripts_v1";

    // The export time is set separately from the message times, because import decides by
    // comparing export times.
    static QuotaSessionTranscriptBundle bundle(std::string id, int exportedMinute, int messages = 3,
                                               std::string text = "hello") {
        auto result = transcriptOf(std::move(id), numberedMessages(messages, 1, std::move(text)));
        result.exportedAt = at(exportedMinute);
        return result;
    }

};

// Storage starts with 1000 bytes under "other" and 5000 bytes of filler under the envelope key.
// The first push therefore finds a different value and writes once and synchronizes once. The
// second push finds the same encoded bytes already stored, so it neither writes nor synchronizes.
TEST_F(SessionStoreEnvelopeSyncTest, PushWritesOnceThenSkips) {
    const QuotaSessionTranscriptEnvelope envelope(1, at(0), {bundle("a", 1), bundle("b", 2)});
    memory_->setStorage({{"other", platform::Data(1000, 'x')}, {key, platform::Data(5000, 'y')}});
    store().pushTranscriptEnvelopeToUbiquitousStore(envelope, *memory_, "test");
    EXPECT_EQ(memory_->setDataCount(), 1);
    EXPECT_EQ(memory_->synchronizeCount(), 1);
    const auto pushed = *memory_->data(key);
    // The pushed value equals the store's encoding of the whole envelope, so these two small
    // bundles went out unreduced.
    EXPECT_EQ(pushed, store().encoder().encode(envelope));

    store().pushTranscriptEnvelopeToUbiquitousStore(envelope, *memory_, "test");
    EXPECT_EQ(memory_->setDataCount(), 1);
    EXPECT_EQ(memory_->synchronizeCount(), 1);

    const auto recorded = observations();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].component, "session_transcript_kvs");
    EXPECT_EQ(recorded[0].action, "push");
    EXPECT_EQ(recorded[0].bytes, static_cast<std::int64_t>(pushed.size()));
    EXPECT_EQ(recorded[0].detail("other_store_bytes"), "1000"); // the key's own value does not count
    // 949272 is 950272, the budget that transcriptEnvelopeBudget(0) gives in the envelope tests,
    // less the 1000 bytes stored under "other".
    EXPECT_EQ(recorded[0].detail("budget_bytes"), "949272");
    EXPECT_EQ(recorded[0].detail("original_bytes"), std::to_string(pushed.size()));
    EXPECT_EQ(recorded[0].detail("bundle_count"), "2");
    EXPECT_EQ(recorded[1].action, "push_skip");
    EXPECT_EQ(recorded[1].detail("key"), key);
    // The skip line names the key but carries no bundle count.
    EXPECT_EQ(recorded[1].detail("bundle_count"), "<absent>");
}

TEST_F(SessionStoreEnvelopeSyncTest, NoRoomPushesNoBundlesAndRefusedSyncThrows) {
    // The "big" entry alone takes 950272 bytes, which leaves a budget of 0, so the envelope goes
    // out with no bundles. Synchronize is made to return false, so the push throws after the value
    // has been set.
    memory_->setStorage({{"big", platform::Data(950272, 'x')}});
    memory_->setSynchronizeResult(false);
    const QuotaSessionTranscriptEnvelope envelope(1, at(0), {bundle("a", 1)});
    try {
        store().pushTranscriptEnvelopeToUbiquitousStore(envelope, *memory_, "test");
        FAIL() << "expected a refused synchronisation";
    } catch (const QuotaKeyValueStoreError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "NSUbiquitousKeyValueStore synchronize returned false for quota_session_transcripts_v1.");
    }
    // The throw came after the write, since the stored value decodes as an envelope with zero
    // bundles.
    const auto stored = store().decoder().decode<QuotaSessionTranscriptEnvelope>(*memory_->data(key));
    EXPECT_TRUE(stored.bundles.empty());
    auto recorded = observations();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].action, "push_sync_failed");
    EXPECT_EQ(recorded[0].detail("budget_bytes"), "0");
    EXPECT_EQ(recorded[0].detail("bundle_count"), "0");
    // original_bytes records the size before fitting. With one bundle that size is not "0", unlike
    // the fitted bundle count.
    EXPECT_NE(recorded[0].detail("original_bytes"), recorded[0].detail("bundle_count"));

    // The value stayed set: a second push skips without synchronising.
    store().pushTranscriptEnvelopeToUbiquitousStore(envelope, *memory_, "test");
    EXPECT_EQ(memory_->synchronizeCount(), 1);
    // observations() accumulates, so the newest line is the last one.
    EXPECT_EQ(observations().back().action, "push_skip");
}

// A missing key throws missingCloudValue and records nothing. A value that is present but cannot
// be decoded records a "load" line first and then throws.
TEST_F(SessionStoreEnvelopeSyncTest, LoadRecordsBeforeDecoding) {
    try {
        // No store is passed, so this call reads the default account store, which the fixture set
        // to memory_.
        store().loadTranscriptEnvelopeFromUbiquitousStore("test");
        FAIL() << "expected a missing value";
    } catch (const QuotaSnapshotStoreError& error) {
        EXPECT_EQ(error.kind(), QuotaSnapshotStoreError::Kind::missingCloudValue);
    }
    EXPECT_TRUE(observations().empty());

    memory_->setStorage({{key, platform::dataFromString("{\"not\":\"an envelope\"}")}});
    EXPECT_ANY_THROW(store().loadTranscriptEnvelopeFromUbiquitousStore("test"));
    ASSERT_EQ(observations().size(), 1u);
    EXPECT_EQ(observations()[0].action, "load");

    // Version 7, the update time and the bundles go through encode and load unchanged.
    const QuotaSessionTranscriptEnvelope envelope(7, at(3), {bundle("a", 1)});
    memory_->setStorage({{key, store().encoder().encode(envelope)}});
    const auto loaded = store().loadTranscriptEnvelopeFromUbiquitousStore("test");
    EXPECT_EQ(loaded.version, 7);
    EXPECT_EQ(loaded.bundles, envelope.bundles);
}

// Local copies exported at minutes 5, 9 and 1, each with ten messages, meet incoming copies
// exported at 5, 8 and 4. An equal time (5 and 5) or a newer local copy (9 against 8) keeps the
// local ten messages. An older local copy (1 against 4) is replaced, even by zero messages.
// "fresh" has no local copy, so it is saved with its two messages.
TEST_F(SessionStoreEnvelopeSyncTest, ImportKeepsEqualOrNewerLocalCopiesAndReplacesOlder) {
    const auto s = store();
    s.saveTranscript(bundle("same", 5, 10));
    s.saveTranscript(bundle("newer-local", 9, 10));
    s.saveTranscript(bundle("older-local", 1, 10));
    const QuotaSessionTranscriptEnvelope envelope(1, at(0),
        {bundle("same", 5, 2), bundle("newer-local", 8, 2), bundle("older-local", 4, 0), bundle("fresh", 4, 2)});
    s.importTranscriptEnvelope(envelope);
    EXPECT_EQ(s.loadTranscript("mac", "same")->messages.size(), 10u);
    EXPECT_EQ(s.loadTranscript("mac", "newer-local")->messages.size(), 10u);
    // A newer reduced bundle replaces a fuller local one, even an empty one.
    EXPECT_TRUE(s.loadTranscript("mac", "older-local")->messages.empty());
    EXPECT_EQ(s.loadTranscript("mac", "fresh")->messages.size(), 2u);
}

// The source "../x" resolves to container/x, outside the transcripts folder, so its save fails.
// The test expects the bundles before and after it to be saved, nothing created at container/x,
// the import to throw QuotaSessionStoreError, and one import_bundle_failed observation that
// carries an error text.
TEST_F(SessionStoreEnvelopeSyncTest, ImportSkipsABundleThatCannotBeSaved) {
    auto escaping = bundle("escape", 2);
    escaping.sourceID = "../x";
    const QuotaSessionTranscriptEnvelope envelope(1, at(0), {bundle("first", 3), escaping, bundle("last", 1)});
    const auto s = store();
    EXPECT_THROW(s.importTranscriptEnvelope(envelope), QuotaSessionStoreError);
    EXPECT_TRUE(s.loadTranscript("mac", "first"));
    EXPECT_TRUE(s.loadTranscript("mac", "last"));
    EXPECT_FALSE(std::filesystem::exists(container() / "x"));
    const auto recorded = observations();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].action, "import_bundle_failed");
    EXPECT_EQ(recorded[0].component, "session_transcript_kvs");
    EXPECT_NE(recorded[0].detail("error"), "<absent>");
}

TEST_F(SessionStoreEnvelopeSyncTest, TwoDevicesShareOneAccountStore) {
    // Both devices sign into the same account of one cloud home.
    platform::AccountKeyValueStore::setDefaultStore(std::make_shared<platform::AccountKeyValueStore>());
    auto account = platform::AccountKeyValueStore::defaultStore();
    // Two stores over separate device folders in one home stand for two devices, and only the
    // account store is shared between them.
    const QuotaSessionStore deviceA(QuotaSyncConfiguration{}, home_.path() / "deviceA");
    const QuotaSessionStore deviceB(QuotaSyncConfiguration{}, home_.path() / "deviceB");
    std::filesystem::create_directories(home_.path() / "deviceA");
    std::filesystem::create_directories(home_.path() / "deviceB");

    // One bundle large enough to be saved sharded on arrival.
    const std::string longText(2000, 'q');
    // 300 messages of 2000 characters make "big" qualify for sharding, and the assertion checks
    // this on device B before the test relies on it.
    const QuotaSessionTranscriptEnvelope envelope(1, at(0), {bundle("small", 2), bundle("big", 1, 300, longText)});
    ASSERT_TRUE(deviceB.shouldShardTranscript(envelope.bundles[1]));
    // Device A pushes through the explicit account. Device B then loads with no store passed, so
    // it reads the same default account.
    deviceA.pushTranscriptEnvelopeToUbiquitousStore(envelope, *account, "deviceA");

    const auto loaded = deviceB.loadTranscriptEnvelopeFromUbiquitousStore("deviceB");
    deviceB.importTranscriptEnvelope(loaded);
    EXPECT_EQ(deviceB.loadTranscript("mac", "small"), envelope.bundles[0]);
    EXPECT_EQ(deviceB.loadTranscript("mac", "big"), envelope.bundles[1]);
    // A manifest.json under the session folder shows that B saved "big" in the sharded layout, yet
    // it loads back equal to the pushed bundle.
    EXPECT_TRUE(std::filesystem::exists(home_.path() / "deviceB" / "quota-session-transcripts" / "mac" / "big" /
                                        "manifest.json"));
    // Importing the same envelope again meets equal export times, which keep the local copy. The
    // manifest is therefore not rewritten and its write time stays the same.
    const auto before = std::filesystem::last_write_time(home_.path() / "deviceB" / "quota-session-transcripts" /
                                                         "mac" / "big" / "manifest.json");
    deviceB.importTranscriptEnvelope(loaded);
    EXPECT_EQ(std::filesystem::last_write_time(home_.path() / "deviceB" / "quota-session-transcripts" / "mac" / "big" /
                                               "manifest.json"),
              before);
}

}  // namespace session_store_transcript_envelope_sync_tests
} // namespace brinkvault
