/*
 * Exercises the file-based transcript store under quota-session-transcripts, with one folder per
 * source. appendTranscriptDelta adds messages to a session folder that holds manifest.json and
 * numbered shard files under shards/. Before appending, it converts a single plain <session>.json
 * file into shards. The manifest records shard count, title, project path, sync mode, the caller's
 * summary and an exportedAt time taken from the fixture's clock_, and loadTranscript reads the
 * shards back in order. removeTranscripts, removeSource and transcriptCountsBySourceID then
 * maintain and inspect the per-source folders.
 */
#include <gtest/gtest.h>

#include "SessionStoreTestSupport.h"

namespace session_store_maintenance_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

class SessionStoreMaintenanceTests : public SessionStoreTest {
protected:
    // Every append goes to source mac and provider claude, with project path /work in promptsOnly
    // mode, so tests vary only the session, messages, summary and title.
    void append(const std::string& session, const std::vector<QuotaSessionMessage>& messages,
                const QuotaSessionTranscriptSummary& summary = {}, const std::string& title = "Title") const {
        store().appendTranscriptDelta("mac", "Mac", {"claude", "Claude"}, session, title, "/work",
                                      QuotaSessionSyncMode::promptsOnly, messages, summary);
    }
    // A summary recognizable by its lastModelID, so tests can check that the manifest keeps
    // exactly what the caller passed.
    static QuotaSessionTranscriptSummary callerSummary(std::int64_t messageCount) {
        QuotaSessionTranscriptSummary summary;
        summary.messageCount = messageCount;
        summary.lastModelID = "from-the-caller";
        return summary;
    }
};

TEST_F(SessionStoreMaintenanceTests, FirstAppendWritesShardOneAndTheManifest) {
    // Moving the clock first shows that exportedAt is the store's current time and not a fixed
    // value.
    clock_.advance(90);
    append("s", numberedMessages(2), callerSummary(2));
    EXPECT_EQ(tree(), (std::vector<std::string>{"quota-session-transcripts/", "quota-session-transcripts/mac/",
                                                "quota-session-transcripts/mac/s/",
                                                "quota-session-transcripts/mac/s/manifest.json",
                                                "quota-session-transcripts/mac/s/shards/",
                                                "quota-session-transcripts/mac/s/shards/shard-00001.json"}));
    const auto manifest = manifestOf("s");
    EXPECT_EQ(manifest.shardCount, 1);
    EXPECT_EQ(manifest.exportedAt, clock_.now());
    EXPECT_EQ(manifest.summary, callerSummary(2));
    EXPECT_EQ(manifest.projectPath, "/work");
    EXPECT_EQ(manifest.syncMode, QuotaSessionSyncMode::promptsOnly);
}

TEST_F(SessionStoreMaintenanceTests, AppendToAPlainTranscriptConvertsItFirst) {
    store().saveTranscript(transcriptOf("s", numberedMessages(500)));
    ASSERT_TRUE(std::filesystem::exists(sourceFolder() / "s.json"));
    append("s", numberedMessages(7, 501), callerSummary(507));
    // Conversion removes the plain file and cuts its 500 messages into 240 + 240 + 20 over shards
    // 1 to 3. The seven new messages then start shard 4 rather than topping up shard 3, giving a
    // manifest count of 4.
    EXPECT_FALSE(std::filesystem::exists(sourceFolder() / "s.json"));
    EXPECT_EQ(shardMessages("s", 1).size(), 240u);
    EXPECT_EQ(shardMessages("s", 2).size(), 240u);
    EXPECT_EQ(shardMessages("s", 3).size(), 20u);
    EXPECT_EQ(shardMessages("s", 4).size(), 7u);
    EXPECT_EQ(manifestOf("s").shardCount, 4);
    EXPECT_EQ(manifestOf("s").summary, callerSummary(507));
    EXPECT_EQ(store().loadTranscript("mac", "s")->messages, numberedMessages(507));
}

TEST_F(SessionStoreMaintenanceTests, EmptyDeltas) {
    // A first append with no messages still writes a manifest, with a shard count of 0 and no
    // shard file, and the session loads as empty.
    append("new", {});
    EXPECT_EQ(manifestOf("new").shardCount, 0);
    EXPECT_FALSE(std::filesystem::exists(shardFile("new", 1)));
    EXPECT_TRUE(store().loadTranscript("mac", "new")->messages.empty());

    // With one message per shard, the three messages fill shards 1 to 3. An empty append then
    // updates title, exportedAt and summary without writing a shard 4.
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(3)), std::nullopt, 1);
    clock_.advance(30);
    append("s", {}, callerSummary(3), "Renamed");
    const auto manifest = manifestOf("s");
    EXPECT_EQ(manifest.shardCount, 3);
    EXPECT_EQ(manifest.sessionTitle, "Renamed");
    EXPECT_EQ(manifest.exportedAt, clock_.now());
    EXPECT_EQ(manifest.summary, callerSummary(3));
    EXPECT_FALSE(std::filesystem::exists(shardFile("s", 4)));
}

TEST_F(SessionStoreMaintenanceTests, DeltasAreAppendedAsTheyCome) {
    const auto delta = numberedMessages(2);
    // The same delta appended twice is stored twice, because appends do not drop messages already
    // present, giving 4.
    append("s", delta);
    append("s", delta);
    EXPECT_EQ(store().loadTranscript("mac", "s")->messages.size(), 4u);

    // This delta is not split. All 1000 messages go into shard 1, unlike the 240-per-shard cut
    // made when converting a plain file.
    append("big", numberedMessages(1000));
    EXPECT_EQ(manifestOf("big").shardCount, 1);
    EXPECT_EQ(shardMessages("big", 1).size(), 1000u);
}

TEST_F(SessionStoreMaintenanceTests, ShardsWithoutAReadableManifestAreNeverOverwritten) {
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(2)), std::nullopt, 1);
    // Deleting the manifest leaves two shard files with nothing on disk recording their count.
    std::filesystem::remove(sourceFolder() / "s" / "manifest.json");
    const std::string shardTwo = readText(shardFile("s", 2));

    // Without a readable manifest, the append works from the shard files already present and
    // writes after them. The new message becomes shard 3, shard 2 keeps its exact bytes, and all
    // three messages load in order.
    append("s", numberedMessages(1, 3));
    EXPECT_EQ(manifestOf("s").shardCount, 3);
    EXPECT_EQ(readText(shardFile("s", 2)), shardTwo);
    EXPECT_EQ(store().loadTranscript("mac", "s")->messages, numberedMessages(3));

    // Undecodable counts as missing, too.
    writeText(sourceFolder() / "s" / "manifest.json", "garbage");
    // An empty append over a garbage manifest still reports 3 shards, taken from the files on
    // disk.
    append("s", {});
    EXPECT_EQ(manifestOf("s").shardCount, 3);
}

TEST_F(SessionStoreMaintenanceTests, AnUndecodablePlainTranscriptStaysBesideTheNewShards) {
    writeText(sourceFolder() / "s.json", "not a bundle");
    // The undecodable plain file is left untouched, and the appended message goes into new shards,
    // which loadTranscript reads instead.
    append("s", numberedMessages(1));
    EXPECT_EQ(readText(sourceFolder() / "s.json"), "not a bundle");
    EXPECT_EQ(store().loadTranscript("mac", "s")->messages.size(), 1u);

    // Nothing to convert: no error.
    EXPECT_NO_THROW(store().migratePlainTranscriptToShards("mac", "absent"));
    // Converting a transcript that does not exist also creates no session folder.
    EXPECT_FALSE(std::filesystem::exists(sourceFolder() / "absent"));
}

TEST_F(SessionStoreMaintenanceTests, ProviderRemovalTakesOnlyThatProvider) {
    // The setup covers several cases for removal by provider: plain and sharded transcripts of two
    // providers in mac, a claude transcript under a dot-file name, a truncated file whose provider
    // cannot be read, a loose manifest copy, and a claude transcript in source pc.
    store().saveTranscript(transcriptOf("c-plain", numberedMessages(1), "mac", "claude"));
    store().saveTranscript(transcriptOf("x-plain", numberedMessages(1), "mac", "codex"));
    store().saveTranscriptSharded(transcriptOf("c-split", numberedMessages(2), "mac", "claude"), std::nullopt, 1);
    store().saveTranscriptSharded(transcriptOf("x-split", numberedMessages(2), "mac", "codex"), std::nullopt, 1);
    writeText(sourceFolder() / ".hidden.json",
              store().encoder().encodeToString(transcriptOf("h", numberedMessages(1), "mac", "claude")));
    writeText(sourceFolder() / "corrupt.json", "{\"provider\":{\"id\":\"claude\"");
    // A manifest lying loose in the source folder must not take the folder with it.
    writeText(sourceFolder() / "manifest.json", readText(sourceFolder() / "c-split" / "manifest.json"));
    store().saveTranscript(transcriptOf("other-source", numberedMessages(1), "pc", "claude"));

    // Only the claude transcripts in mac go, plain and sharded alike. The truncated corrupt.json,
    // the loose manifest.json, every codex file and the pc source all remain.
    store().removeTranscripts("mac", "claude");
    EXPECT_EQ(tree(), (std::vector<std::string>{
                          "quota-session-transcripts/",
                          "quota-session-transcripts/mac/",
                          "quota-session-transcripts/mac/corrupt.json",
                          "quota-session-transcripts/mac/manifest.json",
                          "quota-session-transcripts/mac/x-plain.json",
                          "quota-session-transcripts/mac/x-split/",
                          "quota-session-transcripts/mac/x-split/manifest.json",
                          "quota-session-transcripts/mac/x-split/shards/",
                          "quota-session-transcripts/mac/x-split/shards/shard-00001.json",
                          "quota-session-transcripts/mac/x-split/shards/shard-00002.json",
                          "quota-session-transcripts/pc/",
                          "quota-session-transcripts/pc/other-source.json",
                      }));

    store().removeTranscripts("mac", "codex");
    EXPECT_TRUE(std::filesystem::is_directory(sourceFolder())); // the source folder stays
    // Removing transcripts of a source that has no folder raises no error.
    EXPECT_NO_THROW(store().removeTranscripts("absent", "claude"));
}

TEST_F(SessionStoreMaintenanceTests, RemoveSourceTakesRowsAndTranscripts) {
    auto macRow = sessionDescriptor("s1", Date(10));
    // The same session id s1 exists in two sources, so removeSource must pick rows by source and
    // not by id.
    auto pcRow = sessionDescriptor("s1", Date(20));
    pcRow.sourceID = "pc";
    store().upsertCatalog({macRow, pcRow}, {});
    store().saveTranscript(transcriptOf("s1", numberedMessages(1), "mac"));
    store().saveTranscript(transcriptOf("s1", numberedMessages(1), "pc"));

    // removeSource deletes the mac catalog rows and the mac transcript folder together, while pc's
    // row and transcript stay. A later removeTranscripts for mac finds nothing and does not throw.
    store().removeSource("mac");
    const auto catalog = store().loadCatalog();
    ASSERT_EQ(catalog.descriptors.size(), 1u);
    EXPECT_EQ(catalog.descriptors[0].sourceID, "pc");
    EXPECT_FALSE(std::filesystem::exists(sourceFolder("mac")));
    EXPECT_TRUE(store().loadTranscript("pc", "s1"));
    EXPECT_NO_THROW(store().removeTranscripts("mac"));
}

TEST_F(SessionStoreMaintenanceTests, CountsPerSource) {
    EXPECT_TRUE(store().transcriptCountsBySourceID().empty()); // no transcript folder yet

    // Three entries are counted in mac. These are top-level .json files whether or not they decode
    // (a, b), plus a folder holding a manifest.json whose content is not checked (sharded). A
    // folder without a manifest, other extensions and dot-files are skipped.
    writeText(sourceFolder() / "a.json", "{}");
    writeText(sourceFolder() / "b.json", "not even json");
    writeText(sourceFolder() / "sharded" / "manifest.json", "{}");
    std::filesystem::create_directories(sourceFolder() / "no-manifest");
    writeText(sourceFolder() / "notes.txt", "x");
    writeText(sourceFolder() / ".hidden.json", "{}");
    // The empty source, the dot-named source, the loose file directly under the transcripts root
    // and the symlinked source all leave no entry, so the map holds only mac.
    std::filesystem::create_directories(sourceFolder("empty"));
    writeText(transcripts() / "loose.json", "{}");
    writeText(sourceFolder(".hidden-source") / "a.json", "{}");
    // A linked source folder is not followed.
    std::filesystem::create_directory_symlink(sourceFolder(), sourceFolder("linked"));

    EXPECT_EQ(store().transcriptCountsBySourceID(), (std::map<std::string, std::int64_t>{{"mac", 3}}));

    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "";
    // A store built with an empty appGroupID returns an empty map even with all these files in
    // place.
    EXPECT_TRUE(QuotaSessionStore(configuration).transcriptCountsBySourceID().empty());
}

}  // namespace session_store_maintenance_tests
