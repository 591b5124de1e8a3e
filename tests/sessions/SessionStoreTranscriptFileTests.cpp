/*
 * Tests how the session store lays transcripts out below the `mac` source folder: one plain JSON
 * file per session, or, from a size threshold on, a session folder holding a manifest and numbered
 * shard files. Each test saves, appends, removes or loads through `store()` and then checks the
 * file tree, the exact bytes against fixtures, or what loads back. The tests also pin the
 * identifier rules: `/` and `:` in session names become underscores, names that would leave their
 * folder are refused, and writes refuse to go through a linked folder. Loads answer empty rather
 * than throw on missing, undecodable or oversized files.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/QuotaSnapshotStoreError.h"
#include "support/Fixtures.h"
#include "SessionStoreTestSupport.h"
#include "platform/FileError.h"
#include "sessions/QuotaSessionStoreError.h"

namespace session_store_transcript_file_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

// Adds to the shared store fixture a helper that builds bundles of an exact encoded size, so the
// tests can sit on either side of the sharding threshold.
class SessionStoreTranscriptFileTests : public SessionStoreTest {
protected:
    // A one-message bundle whose encoded form is exactly `bytes` long.
    QuotaSessionTranscriptBundle bundleOfSize(std::size_t bytes) const {
        // The size of an empty-text message is the fixed overhead. Padding the text by the
        // difference assumes each `x` encodes as one byte, and needs `bytes` to be at least that
        // overhead, since the subtraction is unsigned.
        auto bundle = transcriptOf("sized", numberedMessages(1, 1, ""));
        const std::size_t base = store().encoder().encode(bundle).size();
        bundle.messages[0].text = std::string(bytes - base, 'x');
        // Fails the calling test if the one-byte-per-character assumption does not hold.
        EXPECT_EQ(store().encoder().encode(bundle).size(), bytes);
        return bundle;
    }
};

TEST_F(SessionStoreTranscriptFileTests, GoldenBytesOfThePlainAndTheShardedForm) {
    auto messages = numberedMessages(2);
    messages[1].model = QuotaSessionModelIdentity{"sonnet", "Sonnet"};
    messages[1].tokenUsage = usage(10, 20, 0, 0, 0.25);
    store().saveTranscript(transcriptOf("plain", messages));
    // A shard size of 1 puts each of the two messages in its own shard, so shards 00001 and 00002
    // appear. Numbers are zero-padded to five digits.
    store().saveTranscriptSharded(transcriptOf("split", messages), std::nullopt, 1);

    // The tree lists every entry below the container in path order, with folders marked by a
    // trailing slash.
    EXPECT_EQ(tree(), (std::vector<std::string>{
                          "quota-session-transcripts/", "quota-session-transcripts/mac/",
                          "quota-session-transcripts/mac/plain.json", "quota-session-transcripts/mac/split/",
                          "quota-session-transcripts/mac/split/manifest.json",
                          "quota-session-transcripts/mac/split/shards/",
                          "quota-session-transcripts/mac/split/shards/shard-00001.json",
                          "quota-session-transcripts/mac/split/shards/shard-00002.json"}));
    // These comparisons are byte for byte, so any change to key order, spacing or field names in
    // the encoder breaks them. Shard 2 holds the message carrying the model and token usage.
    EXPECT_EQ(readText(sourceFolder() / "plain.json"),
              platform::stringFromData(readFixture("sessions/store/plain-transcript.json")));
    EXPECT_EQ(readText(sourceFolder() / "split" / "manifest.json"),
              platform::stringFromData(readFixture("sessions/store/manifest.json")));
    EXPECT_EQ(readText(shardFile("split", 2)), platform::stringFromData(readFixture("sessions/store/shard.json")));

    // Both forms must load back to the very bundle that was saved.
    EXPECT_EQ(store().loadTranscript("mac", "plain"), transcriptOf("plain", messages));
    EXPECT_EQ(store().loadTranscript("mac", "split"), transcriptOf("split", messages));
}

// The threshold is 524288 bytes (512 × 1024): a bundle encoding to 524287 bytes stays plain, and
// one byte more shards it.
TEST_F(SessionStoreTranscriptFileTests, ShardsFromTheThresholdOn) {
    EXPECT_FALSE(store().shouldShardTranscript(bundleOfSize(524287)));
    EXPECT_TRUE(store().shouldShardTranscript(bundleOfSize(524288)));

    // `saveTranscript` chooses the form itself, so this save writes a plain file of exactly the
    // bundle's encoded size.
    store().saveTranscript(bundleOfSize(524287));
    EXPECT_TRUE(std::filesystem::is_regular_file(sourceFolder() / "sized.json"));
    EXPECT_FALSE(std::filesystem::exists(sourceFolder() / "sized"));
    EXPECT_EQ(std::filesystem::file_size(sourceFolder() / "sized.json"), 524287u);

    // Sharding removes the plain file, whatever form was there.
    store().saveTranscript(bundleOfSize(524288));
    // The sharded save removes the plain file, which would otherwise be left beside the manifest.
    // One message gives one shard.
    EXPECT_FALSE(std::filesystem::exists(sourceFolder() / "sized.json"));
    EXPECT_EQ(manifestOf("sized").shardCount, 1);
    EXPECT_EQ(manifestOf("sized").summary, QuotaSessionStore::summarizeTranscript(bundleOfSize(524288)));
    EXPECT_EQ(store().loadTranscript("mac", "sized"), bundleOfSize(524288));
}

TEST_F(SessionStoreTranscriptFileTests, ShardSizes) {
    struct Case {
        int messages;
        std::int64_t shardSize;
        std::vector<std::size_t> shardLengths;
    };
    // 241 messages at 240 per shard give 240 and then 1. A shard size of 0 or below falls back to
    // one message per shard. No messages give no shards.
    const std::vector<Case> cases = {
        {241, 240, {240, 1}}, {480, 240, {240, 240}}, {3, 0, {1, 1, 1}}, {2, -5, {1, 1}}, {0, 240, {}},
    };
    // All cases save into the same session `s`, so each save must clear shards left by the
    // previous case. For example, the three shards of the shard-size-0 case must drop to two for
    // the next case.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.messages);
        const auto bundle = transcriptOf("s", numberedMessages(testCase.messages));
        store().saveTranscriptSharded(bundle, std::nullopt, testCase.shardSize);
        EXPECT_EQ(manifestOf("s").shardCount, static_cast<std::int64_t>(testCase.shardLengths.size()));
        for (std::size_t index = 0; index < testCase.shardLengths.size(); ++index) {
            EXPECT_EQ(shardMessages("s", static_cast<int>(index) + 1).size(), testCase.shardLengths[index]);
        }
        // The shard one past the count must not exist, which shows that no stale shard survives.
        EXPECT_FALSE(std::filesystem::exists(shardFile("s", static_cast<int>(testCase.shardLengths.size()) + 1)));
        // An empty sharded save reads back as a transcript without messages.
        EXPECT_EQ(store().loadTranscript("mac", "s"), bundle);
    }
}

// Shard numbers are padded to five digits but never cut, so shard 100000 keeps all six digits.
TEST_F(SessionStoreTranscriptFileTests, ShardNumbersOfSixDigitsAreWrittenInFull) {
    store().saveTranscriptSharded(transcriptOf("many", numberedMessages(1)), std::nullopt, 1);
    auto manifest = manifestOf("many");
    manifest.shardCount = 99999;
    // The edited manifest is re-encoded with the store's own encoder, so it still decodes and the
    // append trusts its count of 99999.
    writeText(sourceFolder() / "many" / "manifest.json", store().encoder().encodeToString(manifest));
    store().appendTranscriptDelta("mac", "Mac", {"claude", "Claude"}, "many", "Title", std::nullopt,
                                  QuotaSessionSyncMode::lite, numberedMessages(1, 2), {});
    EXPECT_TRUE(std::filesystem::exists(sourceFolder() / "many" / "shards" / "shard-100000.json"));
    EXPECT_EQ(manifestOf("many").shardCount, 100000);
}

// When a decodable manifest and a plain file both exist, the manifest decides. A missing shard
// then makes the full load fail, while the summary still comes from the manifest.
TEST_F(SessionStoreTranscriptFileTests, AManifestWinsOverAPlainFileEvenWithAShardMissing) {
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(3)), std::nullopt, 1);
    writeText(sourceFolder() / "s.json", store().encoder().encodeToString(transcriptOf("s", numberedMessages(1))));
    std::filesystem::remove(shardFile("s", 2));

    EXPECT_FALSE(store().loadTranscript("mac", "s"));
    const auto summary = store().loadTranscriptSummary("mac", "s");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->messageCount, 3);

    // An undecodable manifest is no manifest: the plain file answers.
    writeText(sourceFolder() / "s" / "manifest.json", "{}");
    // With the manifest undecodable, loads fall back to the plain file and its single message.
    ASSERT_TRUE(store().loadTranscript("mac", "s"));
    EXPECT_EQ(store().loadTranscript("mac", "s")->messages.size(), 1u);
    EXPECT_EQ(store().loadTranscriptSummary("mac", "s")->messageCount, 1);
}

// Shards keep the messages in the order they were saved. The reversed list shows nothing re-sorts
// them by time.
TEST_F(SessionStoreTranscriptFileTests, ShardPathsComeFromTheManifestAndOrderIsKept) {
    auto messages = numberedMessages(4);
    std::reverse(messages.begin(), messages.end()); // not chronological
    store().saveTranscriptSharded(transcriptOf("s", messages), std::nullopt, 3);
    auto manifest = manifestOf("s");
    EXPECT_EQ(store().loadShardedTranscript(manifest)->messages, messages);

    // A manifest copied under another session still names its own shards.
    std::filesystem::create_directories(sourceFolder() / "copy");
    // The copied manifest still names session `s`, so the load under `copy` reads the shards of
    // `s` and returns its id.
    std::filesystem::copy_file(sourceFolder() / "s" / "manifest.json", sourceFolder() / "copy" / "manifest.json");
    EXPECT_EQ(store().loadTranscript("mac", "copy")->id, "s");

    // A summary claiming 2^60 messages reserves no more than the reader's bound.
    manifest.summary.messageCount = std::int64_t{1} << 60;
    EXPECT_EQ(store().loadShardedTranscript(manifest)->messages.size(), 4u);
    manifest.summary.messageCount = -1;
    EXPECT_EQ(store().loadShardedTranscript(manifest)->messages.size(), 4u);
    manifest.shardCount = -3;
    EXPECT_TRUE(store().loadShardedTranscript(manifest)->messages.empty());
}

TEST_F(SessionStoreTranscriptFileTests, SafeSessionNames) {
    // Session names map `/` and `:` to `_`, so different ids can collide on one file.
    EXPECT_EQ(QuotaSessionStore::safeSessionName("a/b:c_d"), "a_b_c_d");
    const auto bundle = transcriptOf("proj/2026:01", numberedMessages(2));
    store().saveTranscript(bundle);
    EXPECT_TRUE(std::filesystem::exists(sourceFolder() / "proj_2026_01.json"));
    // IDs that differ only by "/", ":" or "_" share the files.
    EXPECT_EQ(store().loadTranscript("mac", "proj:2026/01"), bundle);
    store().removeTranscript("mac", "proj_2026_01");
    EXPECT_FALSE(std::filesystem::exists(sourceFolder() / "proj_2026_01.json"));
    // Removing a session that has no files is a quiet no-op.
    EXPECT_NO_THROW(store().removeTranscript("mac", "never-saved"));
}

TEST_F(SessionStoreTranscriptFileTests, ShardedSaveLeavesNoStaleShard) {
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(3)), std::nullopt, 1);
    // Shrinking from three shards to one must delete shards 2 and 3, or a later load could pick
    // them up.
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(1)), std::nullopt, 1);
    EXPECT_FALSE(std::filesystem::exists(shardFile("s", 2)));
    EXPECT_EQ(store().loadTranscript("mac", "s")->messages.size(), 1u);
}

TEST_F(SessionStoreTranscriptFileTests, PlainSaveOverAShardedTranscriptIsSeen) {
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(5)), std::nullopt, 2);
    const auto smaller = transcriptOf("s", numberedMessages(1));
    store().saveTranscript(smaller);
    // The plain save deletes the session folder; otherwise its manifest would still win on load.
    EXPECT_FALSE(std::filesystem::exists(sourceFolder() / "s"));
    EXPECT_EQ(store().loadTranscript("mac", "s"), smaller);
    EXPECT_EQ(store().loadTranscriptSummary("mac", "s")->messageCount, 1);
}

TEST_F(SessionStoreTranscriptFileTests, ABundleThatCannotBeEncodedLeavesTheStoredTranscript) {
    const auto stored = transcriptOf("s", numberedMessages(3));
    store().saveTranscriptSharded(stored, std::nullopt, 1);
    auto broken = transcriptOf("s", numberedMessages(3));
    // A NaN cost cannot be encoded. Encoding fails before any file changes, so the stored sharded
    // copy survives both save calls.
    broken.messages[2].tokenUsage = usage(1, 0, 0, 0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(store().saveTranscriptSharded(broken, std::nullopt, 1), platform::EncodingError);
    EXPECT_THROW(store().saveTranscript(broken), platform::EncodingError);
    // `shouldShardTranscript` answers false for a bundle it cannot encode instead of throwing.
    EXPECT_FALSE(store().shouldShardTranscript(broken));
    EXPECT_EQ(store().loadTranscript("mac", "s"), stored);
}

// Empty, `.` and `..` names, and names with an embedded NUL, are refused for both the source and
// the session. A `/` is refused only in the source, because session names have it mapped to `_`.
TEST_F(SessionStoreTranscriptFileTests, IdentifiersThatLeaveTheirFolderAreRefused) {
    store().saveTranscript(transcriptOf("keep", numberedMessages(1)));
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "s"},   {".", "s"},    {"..", "s"},   {"a/b", "s"}, {std::string("a\0b", 3), "s"},
        {"mac", ""}, {"mac", "."}, {"mac", ".."}, {"mac", std::string("x\0y", 3)},
    };
    for (const auto& [sourceID, sessionID] : refused) {
        SCOPED_TRACE(sourceID + " / " + sessionID);
        const auto bundle = transcriptOf(sessionID, numberedMessages(1), sourceID);
        EXPECT_THROW(store().saveTranscript(bundle), QuotaSessionStoreError);
        EXPECT_THROW(store().saveTranscriptSharded(bundle, std::nullopt, 1), QuotaSessionStoreError);
        EXPECT_THROW(store().removeTranscript(sourceID, sessionID), QuotaSessionStoreError);
        EXPECT_THROW(store().appendTranscriptDelta(sourceID, "Mac", {"claude", "Claude"}, sessionID, "T",
                                                   std::nullopt, QuotaSessionSyncMode::lite, {}, {}),
                     QuotaSessionStoreError);
        EXPECT_THROW(store().migratePlainTranscriptToShards(sourceID, sessionID), QuotaSessionStoreError);
        // Loads with refused names answer empty instead of throwing, like every other failed load.
        EXPECT_FALSE(store().loadTranscript(sourceID, sessionID));
        EXPECT_FALSE(store().loadTranscriptSummary(sourceID, sessionID));
    }
    // Operations on a whole source reject the same unsafe source names.
    for (const std::string sourceID : {"..", ".", "", "a/b"}) {
        EXPECT_THROW(store().removeTranscripts(sourceID), QuotaSessionStoreError);
        EXPECT_THROW(store().removeTranscripts(sourceID, "claude"), QuotaSessionStoreError);
        EXPECT_THROW(store().removeSource(sourceID), QuotaSessionStoreError);
        EXPECT_THROW(store().ensureTranscriptSourceDirectory(sourceID), QuotaSessionStoreError);
    }
    EXPECT_TRUE(store().loadTranscript("mac", "keep"));
    // Names that only look odd stay usable.
    store().saveTranscript(transcriptOf("...", numberedMessages(1), "..mac"));
    EXPECT_TRUE(std::filesystem::exists(transcripts() / "..mac" / "....json"));
}

TEST_F(SessionStoreTranscriptFileTests, WritesNeverGoThroughALinkedFolder) {
    const auto elsewhere = home_.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(transcripts());
    // The source folder is a symlink to a folder outside the container.
    std::filesystem::create_directory_symlink(elsewhere, transcripts() / "mac");
    // Saves detect the link and throw instead of writing through it, which leaves the target
    // empty.
    EXPECT_THROW(store().saveTranscript(transcriptOf("s", numberedMessages(1))), platform::FileError);
    EXPECT_THROW(store().saveTranscriptSharded(transcriptOf("s", numberedMessages(1)), std::nullopt, 1),
                 platform::FileError);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    // Removal takes the link, never what it points at.
    std::filesystem::create_directories(elsewhere / "kept");
    // Removal deletes the link entry itself and leaves the target folder and its contents in
    // place.
    store().removeTranscripts("mac");
    EXPECT_FALSE(std::filesystem::exists(transcripts() / "mac"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "kept"));
}

TEST_F(SessionStoreTranscriptFileTests, LoadsNeverThrow) {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "";
    // An empty app group id gives a store with no container. Its loads answer empty, but its save
    // throws the snapshot store's error.
    const QuotaSessionStore noContainer(configuration);
    EXPECT_FALSE(noContainer.loadTranscript("mac", "s"));
    EXPECT_FALSE(noContainer.loadTranscriptSummary("mac", "s"));
    EXPECT_THROW(noContainer.saveTranscript(transcriptOf("s", numberedMessages(1))), QuotaSnapshotStoreError);

    // `[]` is valid JSON but not a bundle, so the load answers empty.
    writeText(sourceFolder() / "bad.json", "[]");
    writeText(sourceFolder() / "huge.json", "");
    // Resizing fills the file with zero bytes up to one byte over the read limit, so the load
    // refuses it on size alone.
    std::filesystem::resize_file(sourceFolder() / "huge.json", QuotaSessionStore::transcriptReadLimitBytes + 1);
    EXPECT_FALSE(store().loadTranscript("mac", "bad"));
    EXPECT_FALSE(store().loadTranscript("mac", "huge"));
    EXPECT_FALSE(store().loadTranscriptSummary("mac", "missing"));
}

}  // namespace session_store_transcript_file_tests
