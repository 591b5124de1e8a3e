// Import checkpoints: the file's JSON form, lenient reading of older files, in-place
// replacement, and damaged files set aside by the next write.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "core/QuotaSnapshotStoreError.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "sessions/QuotaSessionImportStateStore.h"

namespace brinkvault {
namespace session_import_state_store_tests {

// Fills every field except the fingerprints, so tests vary only the source, the provider and the
// signature. The (`sourceID`, `providerID`) pair is what the store matches entries on.
QuotaSessionImportCheckpoint checkpointOf(std::string sourceID, std::string providerID, std::string signature = "sig") {
    QuotaSessionImportCheckpoint checkpoint;
    checkpoint.sourceID = std::move(sourceID);
    checkpoint.providerID = std::move(providerID);
    checkpoint.scanSignature = std::move(signature);
    checkpoint.syncMode = QuotaSessionSyncMode::promptsOnly;
    checkpoint.rangePresetID = "30d";
    checkpoint.depthPresetID = "deep";
    checkpoint.parserVersion = 3;
    checkpoint.updatedAt = platform::Date::fromTimeIntervalSince1970(1741064767); // 2025-03-04T05:06:07Z
    return checkpoint;
}

class SessionImportStateStoreTest : public testsupport::SessionStoreKeyValueTest {
protected:
    // Builds a new store over the test container on each call.
    QuotaSessionImportStateStore checkpoints() const {
        return QuotaSessionImportStateStore(QuotaSyncConfiguration{}, container());
    }
    std::filesystem::path file() const { return container() / "quota-session-import-checkpoints.json"; }
    std::vector<std::string> entryIDs() const {
        std::vector<std::string> ids;
        // Produces strings such as `a|x=second`, so one comparison checks both the entry order and
        // which save's signature is kept.
        for (const auto& entry : checkpoints().loadCatalog().entries) ids.push_back(entry.id() + "=" + entry.scanSignature);
        return ids;
    }
};

TEST_F(SessionImportStateStoreTest, WritesTheGoldenForm) {
    QuotaSessionImportCheckpoint checkpoint = checkpointOf("mac", "codex");
    checkpoint.candidateFileFingerprints = {
        {"/logs/a.jsonl", 120, platform::Date::fromTimeIntervalSince1970(1741064767)},
        {"/logs/b.jsonl", std::nullopt, std::nullopt},
    };
    checkpoints().saveCheckpoint(checkpoint);
    // The golden text shows sorted keys, escaped slashes, and a fingerprint with no size or date
    // written as just its path. The top-level `updatedAt` comes from the fixture clock, not from
    // the checkpoint.
    EXPECT_EQ(readText(file()), R"({
  "entries" : [
    {
      "candidateFileFingerprints" : [
        {
          "modifiedAt" : "2025-03-04T05:06:07Z",
          "path" : "\/logs\/a.jsonl",
          "size" : 120
        },
        {
          "path" : "\/logs\/b.jsonl"
        }
      ],
      "depthPresetID" : "deep",
      "parserVersion" : 3,
      "providerID" : "codex",
      "rangePresetID" : "30d",
      "scanSignature" : "sig",
      "sourceID" : "mac",
      "syncMode" : "promptsOnly",
      "updatedAt" : "2025-03-04T05:06:07Z"
    }
  ],
  "updatedAt" : "2026-01-01T00:00:00Z",
  "version" : 1
})");
    EXPECT_EQ(checkpoints().loadCheckpoint("mac", "codex"), checkpoint);
}

// Loading with no file returns an empty version 1 catalog and does not create the file.
TEST_F(SessionImportStateStoreTest, WithoutAFileTheCatalogIsEmpty) {
    const auto catalog = checkpoints().loadCatalog();
    EXPECT_EQ(catalog.version, 1);
    EXPECT_TRUE(catalog.entries.empty());
    EXPECT_FALSE(checkpoints().loadCheckpoint("mac", "codex"));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SessionImportStateStoreTest, OlderEntriesReadWithDefaults) {
    // The empty string leaves the two keys out entirely, and the second string sets them to null.
    // Both spellings must read as `parserVersion` 1 with no fingerprints, even in a version 2
    // file.
    for (const char* missing : {"", R"("parserVersion" : null, "candidateFileFingerprints" : null,)"}) {
        writeText(file(), std::string(R"({"version": 2, "updatedAt": "2025-03-04T05:06:07Z", "entries": [{)") + missing +
                              R"("sourceID": "mac", "providerID": "codex", "scanSignature": "s", "syncMode": "lite",
                              "rangePresetID": "r", "depthPresetID": "d", "updatedAt": "2025-03-04T05:06:07Z"}]})");
        const auto checkpoint = checkpoints().loadCheckpoint("mac", "codex");
        ASSERT_TRUE(checkpoint) << missing;
        EXPECT_EQ(checkpoint->parserVersion, 1);
        EXPECT_TRUE(checkpoint->candidateFileFingerprints.empty());
    }
}

TEST_F(SessionImportStateStoreTest, SaveReplacesInPlaceAndAppendsNewPairs) {
    checkpoints().saveCheckpoint(checkpointOf("a", "x", "first"));
    checkpoints().saveCheckpoint(checkpointOf("a", "y", "other"));
    checkpoints().saveCheckpoint(checkpointOf("a", "x", "second"));
    // The second save of `a`/`x` replaces the entry where it stands instead of moving it after
    // `a`/`y`.
    EXPECT_EQ(entryIDs(), (std::vector<std::string>{"a|x=second", "a|y=other"}));
    EXPECT_EQ(checkpoints().loadCheckpoint("a", "y")->scanSignature, "other");
}

TEST_F(SessionImportStateStoreTest, VersionIsKeptAsLoaded) {
    writeText(file(), R"({"version": 7, "updatedAt": "2025-03-04T05:06:07Z", "entries": []})");
    checkpoints().saveCheckpoint(checkpointOf("a", "x"));
    // The store keeps the version it loaded (7) instead of writing back 1.
    EXPECT_EQ(checkpoints().loadCatalog().version, 7);
}

TEST_F(SessionImportStateStoreTest, RemoveRewritesTheFileEvenWhenNothingWasRemoved) {
    checkpoints().removeCheckpoint("a", "x");
    // Removing from a missing file still writes one, stamped with the clock's current time.
    EXPECT_EQ(checkpoints().loadCatalog().updatedAt, clock_.now());
    checkpoints().saveCheckpoint(checkpointOf("a", "x"));
    checkpoints().saveCheckpoint(checkpointOf("a", "y"));
    clock_.advance(60);
    // After the clock advances 60 seconds, removing a pair that is not present still restamps
    // `updatedAt`.
    checkpoints().removeCheckpoint("b", "x");
    EXPECT_EQ(checkpoints().loadCatalog().updatedAt, clock_.now());
    checkpoints().removeCheckpoint("a", "x");
    EXPECT_EQ(entryIDs(), (std::vector<std::string>{"a|y=sig"}));
}

TEST_F(SessionImportStateStoreTest, AFractionalDateEmptiesTheCatalogAndTheNextSaveSetsTheFileAside) {
    // The fractional seconds in the top-level `updatedAt` make the whole file undecodable, so its
    // one entry is lost on load rather than read.
    const std::string damaged = R"({"version": 1, "updatedAt": "2025-03-04T05:06:07.5Z", "entries": [{
        "sourceID": "a", "providerID": "x", "scanSignature": "s", "syncMode": "lite", "rangePresetID": "r",
        "depthPresetID": "d", "updatedAt": "2025-03-04T05:06:07Z"}]})";
    writeText(file(), damaged);
    EXPECT_TRUE(checkpoints().loadCatalog().entries.empty());
    EXPECT_FALSE(checkpoints().loadCheckpoint("a", "x"));

    // The save copies the damaged file aside and then writes a fresh catalog holding only the new
    // entry.
    checkpoints().saveCheckpoint(checkpointOf("b", "y"));
    EXPECT_EQ(entryIDs(), (std::vector<std::string>{"b|y=sig"}));
    const auto copies = platform::FileQuarantine::copiesOf(file());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readText(copies[0]), damaged);

    // The loads above record nothing, so exactly one observation is expected, and it comes from
    // the save.
    const auto recorded = observations();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].action, "store_quarantined");
    EXPECT_EQ(recorded[0].detail("store"), "import_checkpoints");
}

TEST_F(SessionImportStateStoreTest, AFileThatCannotBeReadFailsTheWriteAndStays) {
    // A file that cannot be read is neither set aside nor overwritten. Both writes throw
    // `FileError`, the FIFO is left in place, and a load still returns empty.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_THROW(checkpoints().saveCheckpoint(checkpointOf("a", "x")), platform::FileError);
    EXPECT_THROW(checkpoints().removeCheckpoint("a", "x"), platform::FileError);
    EXPECT_TRUE(std::filesystem::is_fifo(file()));
    EXPECT_TRUE(checkpoints().loadCatalog().entries.empty());
}

TEST_F(SessionImportStateStoreTest, TheContainerIsNeitherFoundNorCreated) {
    QuotaSyncConfiguration configuration;
    // With an empty group ID and no explicit container, writes throw `QuotaSnapshotStoreError`
    // while loads fall back to an empty catalog.
    configuration.appGroupID = "";
    EXPECT_THROW(QuotaSessionImportStateStore(configuration).saveCheckpoint(checkpointOf("a", "x")),
                 QuotaSnapshotStoreError);
    EXPECT_TRUE(QuotaSessionImportStateStore(configuration).loadCatalog().entries.empty());

    // An explicit container path that does not exist makes the remove throw `FileError`, and the
    // folder is not created.
    const auto missingFolder = container() / "missing";
    EXPECT_THROW(QuotaSessionImportStateStore(QuotaSyncConfiguration{}, missingFolder).removeCheckpoint("a", "x"),
                 platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
}

}  // namespace session_import_state_store_tests
} // namespace brinkvault
