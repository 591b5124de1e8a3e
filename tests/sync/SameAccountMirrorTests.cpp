/*
 * Tests the mirror metadata store: where its file lives, its exact JSON form against fixture text,
 * what it accepts when decoding, and how save, resetForEpoch, clear and loadForUpdate behave when
 * the file is bad or the file manager fails. store(), fileURL(), fileText(), writeFile(),
 * fileManager, home and observations() come from the base fixture, and a manual clock pins now.
 * Plain loads are lenient: anything that does not decode or cannot be opened loads as none and is
 * left alone. Save sets such an entry aside as a quarantined copy and logs it, while a
 * file-manager read error makes every write throw and keeps the file as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "core/QuotaSnapshotStoreError.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"

namespace brinkvault {
namespace same_account_mirror_tests {

using testsupport::instant;
using Mirror = QuotaSameAccountSyncV2MirrorMetadata;
using Store = QuotaSameAccountSyncV2MirrorStore;

// Reads a named fixture from the test data folder's same-account subfolder as text; a read error
// propagates and fails the test.
std::string fixtureText(const char* name) {
    return platform::stringFromData(
        platform::FileSystem::readFile(std::filesystem::path(BV_TEST_DATA_DIR) / "same-account" / name));
}

// The value of the fixture "mirror-full.json": every field set.
Mirror fullMirror() {
    Mirror mirror;
    mirror.schemaVersion = 2;
    mirror.zoneName = "BrinkvaultSameAccountV2";
    mirror.syncEpoch = "v2-1740821400000-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    // The token holds a NUL and a 0xff byte, so the round trip checks that binary data survives
    // encoding, not just text.
    const std::string token = std::string("token-archive") + '\0' + '\xff';
    mirror.zoneChangeTokenData = platform::Data(token.begin(), token.end());
    mirror.lastFullPullAt = instant("2025-03-01T09:30:00Z");
    mirror.lastIncrementalPullAt = instant("2025-03-01T10:00:00Z");
    mirror.lastRepairAt = instant("2025-03-01T09:00:00Z");
    mirror.lastPullErrorAt = instant("2025-03-01T10:05:00Z");
    mirror.lastPullErrorMessage = "fetch failed: zone/changes";
    mirror.repairStatus = QuotaSameAccountSyncV2RepairStatus::ready;
    // Count maps with several record types; the comparisons with fullMirror check that both keys
    // and values come back.
    mirror.lastFullCloudRecordCounts = {{"BVSourceDevice", 2}, {"BVSnapshotHot", 3}, {"BVSessionDescriptor", 12}};
    mirror.lastIncrementalFetchedRecordCounts = {{"BVNotifyEvent", 1}};
    mirror.lastRemoteDeletedRecordCount = 4;
    mirror.lastRemoteTombstoneCount = 5;
    // Set to zero rather than left absent, so the fixture tells a zero count apart from a missing
    // one.
    mirror.lastRemoteSourceDeviceTombstoneCount = 0;
    mirror.lastRemoteDescriptorTombstoneCount = 2;
    mirror.lastRemoteTranscriptBundleTombstoneCount = 3;
    mirror.lastRemoteNotifyEventTombstoneCount = 1;
    mirror.schemaHealthStatus = QuotaSameAccountSyncV2SchemaHealthStatus::degraded;
    mirror.lastSchemaCheckAt = instant("2025-03-01T10:00:00Z");
    mirror.lastSchemaIssueCount = 2;
    // Non-ASCII text, so the byte-for-byte check also covers how it is encoded.
    mirror.lastSchemaIssueSummary = "BVSnapshotHot \u2014 missing payloadBlob";
    mirror.updatedAt = instant("2025-03-01T10:05:00Z");
    // Cycle order, not sorted.
    mirror.pendingEpochCleanupStores = std::vector<std::string>{"push_outbox_store", "file_registry"};
    return mirror;
}

// The keys every file must hold, with values of the right kind.
const char* const requiredKeysOnly = R"({"lastFullCloudRecordCounts":{},"lastIncrementalFetchedRecordCounts":{},
  "lastSchemaIssueCount":0,"repairStatus":"idle","schemaHealthStatus":"unknown","schemaVersion":2,
  "updatedAt":"2025-03-01T09:30:00Z","zoneName":"BrinkvaultSameAccountV2"})";

// The base fixture is bound to the mirror store and to its own app group, which the location test
// expects to find in the path.
class SameAccountMirrorTests : public testsupport::SameAccountLedgerTest<Store> {
protected:
    SameAccountMirrorTests() : SameAccountLedgerTest("group.test.mirror") {}

    // Returns the top-level keys in the order the parser yields them; tests use it to check which
    // keys were written and in what order.
    std::vector<std::string> fileKeys() {
        std::vector<std::string> keys;
        const auto json = platform::JSONDecoder::parse(fileText());
        for (const auto& [key, value] : json.items()) keys.push_back(key);
        return keys;
    }

    // Fixes the now passed to Mirror::empty and to the resets and saves below.
    platform::ScopedManualClock clock{instant("2025-03-01T12:00:00Z")};
};

TEST_F(SameAccountMirrorTests, FileLivesInTheAppGroupContainerUnderItsFixedName) {
    EXPECT_STREQ(Store::defaultFilename, "quota-same-account-sync-v2-mirror.json");
    // The default location is the app group's container folder under the fixed file name.
    EXPECT_EQ(fileURL(), home.path() / "GroupContainers" / "group.test.mirror" / "quota-same-account-sync-v2-mirror.json");
    const std::filesystem::path override = home.path() / "elsewhere";
    // An override folder replaces the container folder but keeps the same file name.
    EXPECT_EQ(Store(configuration, fileManager, override).metadataURL(), override / Store::defaultFilename);
}

TEST_F(SameAccountMirrorTests, FullMirrorIsWrittenByteForByteAsTheFixtureAndReadsBack) {
    store().save(fullMirror());
    // A byte-for-byte match fixes the whole layout: spacing, key order and the text form of dates,
    // token and counts.
    EXPECT_EQ(fileText(), fixtureText("mirror-full.json"));
    EXPECT_EQ(store().load(), fullMirror());
    const auto keys = fileKeys();
    // Only the first and last keys are checked here; the empty-mirror test checks a full key list.
    EXPECT_EQ(keys.front(), "lastFullCloudRecordCounts");
    EXPECT_EQ(keys.back(), "zoneName");
}

TEST_F(SameAccountMirrorTests, ReadingAcceptsAnyLayout) {
    // dump() re-serializes without the fixture's indentation, so decoding must not depend on
    // layout.
    auto compact = platform::JSONDecoder::parse(fixtureText("mirror-full.json")).dump();
    writeFile(compact);
    EXPECT_EQ(store().load(), fullMirror());
}

TEST_F(SameAccountMirrorTests, FileWithOnlyTheRequiredKeysReadsWithEveryOptionalAbsent) {
    writeFile(requiredKeysOnly);
    const auto loaded = store().load();
    ASSERT_TRUE(loaded);
    // A default Mirror plus the one timestamp must equal the load, so each optional field is
    // absent and the rest take their default values.
    Mirror expected;
    expected.updatedAt = instant("2025-03-01T09:30:00Z");
    EXPECT_EQ(*loaded, expected);
    // Optional counts left out of the file stay absent, not zero.
    EXPECT_FALSE(loaded->lastRemoteDeletedRecordCount);
    EXPECT_FALSE(loaded->lastRemoteNotifyEventTombstoneCount);
    EXPECT_FALSE(loaded->pendingEpochCleanupStores);
}

TEST_F(SameAccountMirrorTests, FilesThatDoNotDecodeReadAsNoneAndStayUntouched) {
    const std::string full = fixtureText("mirror-full.json");
    auto replace = [&](const std::string& from, const std::string& to) { return replaced(full, from, to); };
    // Each case changes one thing in the full fixture, with from-strings written in the fixture's
    // exact formatting. Enum names must match case-sensitively, dates must be whole-second text,
    // counts must be integers, and no required key may be missing or null.
    const std::pair<const char*, std::string> files[] = {
        {"unknown repair status", replace("\"ready\"", "\"repairing\"")},
        {"repair status in another case", replace("\"ready\"", "\"Ready\"")},
        {"unknown schema health", replace("\"degraded\"", "\"broken\"")},
        {"no updatedAt", replace("\"updatedAt\" : \"2025-03-01T10:05:00Z\",\n", "")},
        {"no count map", replace("\"lastIncrementalFetchedRecordCounts\" : {\n    \"BVNotifyEvent\" : 1\n  },\n", "")},
        {"fractional date", replace("\"2025-03-01T09:30:00Z\"", "\"2025-03-01T09:30:00.5Z\"")},
        {"date as a number", replace("\"2025-03-01T09:30:00Z\"", "762514200")},
        {"token not Base64", replace("\"dG9rZW4tYXJjaGl2ZQD\\/\"", "\"not base64!\"")},
        {"count as text", replace("\"lastSchemaIssueCount\" : 2", "\"lastSchemaIssueCount\" : \"2\"")},
        {"fractional count", replace("\"lastSchemaIssueCount\" : 2", "\"lastSchemaIssueCount\" : 2.5")},
        {"null in a required key", replace("\"schemaVersion\" : 2", "\"schemaVersion\" : null")},
        {"cleanup labels not a list", replace("[\n    \"push_outbox_store\",\n    \"file_registry\"\n  ]", "\"file_registry\"")},
        {"not an object", "[]"},
        {"cut short", full.substr(0, full.size() / 2)},
        {"empty file", ""},
    };
    for (const auto& [label, text] : files) {
        SCOPED_TRACE(label);
        writeFile(text);
        // Loading returns none without rewriting the file, so the text read back must equal what
        // was written.
        EXPECT_FALSE(store().load());
        EXPECT_EQ(fileText(), text);
    }
    // Loading never sets an entry aside; only save does, so no copy may exist after these loads.
    EXPECT_TRUE(platform::FileQuarantine::copiesOf(fileURL()).empty());
}

TEST_F(SameAccountMirrorTests, UnreadableLocationsReadAsNoneWithoutBlocking) {
    EXPECT_FALSE(store().load()); // no file yet
    std::filesystem::create_directories(fileURL().parent_path());
    // A FIFO would block an ordinary open until a writer appears; the load must return none
    // instead of waiting.
    ASSERT_EQ(::mkfifo(fileURL().c_str(), 0600), 0);
    EXPECT_FALSE(store().load());
    std::filesystem::remove(fileURL());
    // A folder at the file's path also reads as none.
    std::filesystem::create_directory(fileURL());
    EXPECT_FALSE(store().load());
}

TEST_F(SameAccountMirrorTests, WaitingForEpochReadsAndIsWrittenBackUnchanged) {
    std::string text = requiredKeysOnly;
    // 6 is the length of "\"idle\"", quotes included.
    text.replace(text.find("\"idle\""), 6, "\"waitingForEpoch\"");
    writeFile(text);
    auto loaded = store().load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->repairStatus, QuotaSameAccountSyncV2RepairStatus::waitingForEpoch);
    store().save(*loaded);
    // Saving writes the status back under its own case name, not a mapped or default one.
    EXPECT_NE(fileText().find("\"repairStatus\" : \"waitingForEpoch\""), std::string::npos);
    EXPECT_EQ(store().load(), loaded);
}

TEST_F(SameAccountMirrorTests, AbsentCleanupListIsLeftOutAndAnEmptyOneIsKept) {
    // An absent list must leave the key out of the file, while an empty list must write the key.
    const std::pair<std::optional<std::vector<std::string>>, bool> cases[] = {
        {std::nullopt, false},
        {std::vector<std::string>{}, true},
    };
    for (const auto& [labels, keyWritten] : cases) {
        auto mirror = Mirror::empty(clock.now());
        mirror.pendingEpochCleanupStores = labels;
        store().save(mirror);
        // Either layout of an empty array is accepted, so this does not depend on how the encoder
        // prints empty lists.
        EXPECT_EQ(fileText().find("\"pendingEpochCleanupStores\" : [\n\n  ]") != std::string::npos ||
                      fileText().find("\"pendingEpochCleanupStores\" : []") != std::string::npos,
                  keyWritten);
        // Loading gives back the same optional, so an empty list and an absent one stay distinct.
        EXPECT_EQ(store().load()->pendingEpochCleanupStores, labels);
    }
}

TEST_F(SameAccountMirrorTests, EmptyMirrorWritesZeroCountsAndNoEpochRepairOrToken) {
    const auto mirror = Mirror::empty(instant("2025-03-01T09:30:00Z"));
    EXPECT_EQ(mirror.repairStatus, QuotaSameAccountSyncV2RepairStatus::idle);
    EXPECT_EQ(mirror.schemaHealthStatus, QuotaSameAccountSyncV2SchemaHealthStatus::unknown);
    store().save(mirror);
    const auto json = platform::JSONDecoder::parse(fileText());
    // Every count is written even at zero, while syncEpoch, lastRepairAt, the token and the pull
    // dates are left out; keys appear in the listed order.
    EXPECT_EQ(fileKeys(), (std::vector<std::string>{
                              "lastFullCloudRecordCounts", "lastIncrementalFetchedRecordCounts",
                              "lastRemoteDeletedRecordCount", "lastRemoteDescriptorTombstoneCount",
                              "lastRemoteNotifyEventTombstoneCount", "lastRemoteSourceDeviceTombstoneCount",
                              "lastRemoteTombstoneCount", "lastRemoteTranscriptBundleTombstoneCount",
                              "lastSchemaIssueCount", "repairStatus", "schemaHealthStatus", "schemaVersion",
                              "updatedAt", "zoneName"}));
    for (const char* key : {"lastRemoteDeletedRecordCount", "lastRemoteDescriptorTombstoneCount",
                            "lastRemoteNotifyEventTombstoneCount", "lastRemoteSourceDeviceTombstoneCount",
                            "lastRemoteTombstoneCount", "lastRemoteTranscriptBundleTombstoneCount",
                            "lastSchemaIssueCount"}) {
        EXPECT_EQ(json.at(key), 0) << key;
    }
    EXPECT_EQ(json.at("repairStatus"), "idle");
    EXPECT_EQ(json.at("schemaHealthStatus"), "unknown");
    EXPECT_EQ(json.at("updatedAt"), "2025-03-01T09:30:00Z");
    EXPECT_EQ(store().load(), mirror);
}

TEST_F(SameAccountMirrorTests, ResetForEpochBindsTheEpochAndStampsRepairAtTheSameInstant) {
    store().save(fullMirror());
    const auto now = instant("2025-03-02T08:00:00Z");
    // The reset replaces the whole mirror rather than merging with the full one saved before: only
    // the epoch, the repair time and the status differ from an empty mirror.
    const auto written = store().resetForEpoch("v2-2", now);
    auto expected = Mirror::empty(now);
    expected.syncEpoch = "v2-2";
    expected.lastRepairAt = now;
    expected.repairStatus = QuotaSameAccountSyncV2RepairStatus::resetForEpoch;
    EXPECT_EQ(written, expected);
    // Both stamps come from the one now passed in.
    EXPECT_EQ(written.lastRepairAt, written.updatedAt);
    EXPECT_EQ(store().load(), expected);
    const auto json = platform::JSONDecoder::parse(fileText());
    EXPECT_EQ(json.at("repairStatus"), "resetForEpoch");
    EXPECT_EQ(json.at("lastRepairAt"), json.at("updatedAt"));
    EXPECT_FALSE(json.contains("zoneChangeTokenData")); // a reset forgets the token
}

TEST_F(SameAccountMirrorTests, ClearRemovesTheFileAndSucceedsAgainWhenItIsGone) {
    store().save(fullMirror());
    store().clear();
    EXPECT_FALSE(std::filesystem::exists(fileURL()));
    // Clearing when the file is already gone must not throw.
    EXPECT_NO_THROW(store().clear());
    EXPECT_FALSE(store().load());
}

TEST_F(SameAccountMirrorTests, SaveCreatesAMissingOverrideFolder) {
    const auto folder = home.path() / "deep" / "er" / "mirror";
    // The store is const, so save and load must be callable on a const instance.
    const Store overridden(configuration, fileManager, folder);
    // None of the three nested folders exist yet; save must create all of them.
    overridden.save(fullMirror());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / Store::defaultFilename));
    EXPECT_EQ(overridden.load(), fullMirror());
}

TEST_F(SameAccountMirrorTests, WithoutAContainerWritesFailAndLoadIsNone) {
    fileManager->setHasNoContainer();
    const auto missing = QuotaSnapshotStoreError::missingAppGroupContainer("group.test.mirror");
    // metadataURL and every writing operation must throw the missing-container error for this app
    // group.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"metadataURL", [&] { (void)store().metadataURL(); }},
        {"save", [&] { store().save(fullMirror()); }},
        {"resetForEpoch", [&] { (void)store().resetForEpoch("v2-1", clock.now()); }},
        {"clear", [&] { store().clear(); }},
    };
    for (const auto& [label, operation] : operations) {
        SCOPED_TRACE(label);
        try {
            operation();
            // Reached only when the operation returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const QuotaSnapshotStoreError& error) {
            EXPECT_EQ(error, missing);
        }
    }
    // Load answers none rather than throwing when there is no container.
    EXPECT_FALSE(store().load());
    // No operation may create the container folder while it is missing.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "GroupContainers" / "group.test.mirror"));
}

TEST_F(SameAccountMirrorTests, FailedWritesLeaveThePreviousFileWhole) {
    store().save(fullMirror());
    const std::string before = fileText();
    // A read error is no failed write: the mirror is a cache, and an entry that cannot be
    // read is set aside (EntryThatCannotBeReadIsSetAsideByTheNextSave).
    for (const auto operation : {platform::FileManagerOperation::writeAtomically,
                                 platform::FileManagerOperation::createDirectory}) {
        // Traced by number because the enum has no text form here.
        SCOPED_TRACE(static_cast<int>(operation));
        // A failing writeAtomically breaks the final write, and a failing createDirectory breaks
        // the step before it; both must throw FileError and leave the earlier file whole.
        fileManager->fail(operation);
        EXPECT_THROW(store().save(Mirror::empty(clock.now())), platform::FileError);
        EXPECT_THROW((void)store().resetForEpoch("v2-9", clock.now()), platform::FileError);
        // Failure is switched off before fileText reads the file back.
        fileManager->fail(operation, false);
        EXPECT_EQ(fileText(), before);
    }
    // A failed removal must throw and leave the file in place.
    fileManager->fail(platform::FileManagerOperation::removeItem);
    EXPECT_THROW(store().clear(), platform::FileError);
    EXPECT_EQ(fileText(), before);
}

TEST_F(SameAccountMirrorTests, DateThatCannotBeWrittenFailsTheSaveAndKeepsTheFile) {
    store().save(fullMirror());
    const std::string before = fileText();
    auto mirror = fullMirror();
    mirror.lastFullPullAt = platform::Date(1e12); // beyond year 9999
    // The throw comes before anything is written, so the file still holds the earlier mirror.
    EXPECT_THROW(store().save(mirror), Error);
    EXPECT_EQ(fileText(), before);
}

TEST_F(SameAccountMirrorTests, UndecodableFileIsSetAsideByTheNextSave) {
    // Cut short and also carrying an unknown status, so it cannot decode.
    writeFile("{\"repairStatus\": \"repairing\"");
    store().save(fullMirror());
    EXPECT_EQ(store().load(), fullMirror());
    const auto copies = platform::FileQuarantine::copiesOf(fileURL());
    // Exactly one copy, holding the old bytes unchanged.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(copies.front())), "{\"repairStatus\": \"repairing\"");
    const auto logged = observations();
    // Setting the file aside logs one observation naming the action, the save caller and the
    // mirror store.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].action, "store_quarantined");
    EXPECT_EQ(logged[0].caller, "QuotaSameAccountSyncV2MirrorStore.save");
    EXPECT_EQ(logged[0].details, (std::map<std::string, std::string>{{"store", "mirror"}}));
    // The set-aside copy goes with its file.
    store().clear();
    EXPECT_TRUE(platform::FileQuarantine::copiesOf(fileURL()).empty());
}

TEST_F(SameAccountMirrorTests, AClearWhoseCopyCouldNotBeRemovedFailsAndNamesIt) {
    // The base fixture's shared check, given this store's clear.
    expectAClearWhoseCopyStaysToFail([&] { store().clear(); });
}

// The mirror is a cache: an entry that cannot be read at all is renamed aside, whatever
// its kind and without following a link, and the new mirror is written.
TEST_F(SameAccountMirrorTests, EntryThatCannotBeReadIsSetAsideByTheNextSave) {
    namespace fs = std::filesystem;
    // A target outside the container, so the link case can check that what a link names is left
    // alone.
    const fs::path outside = home.path() / "outside";
    fs::create_directories(outside);
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        std::function<bool(const fs::path&)> isStillIt;
    } cases[] = {
        {"a file over the 64 MiB cap",
         [](const fs::path& url) {
             std::ofstream(url) << "{}";
             // One byte over maximumFileBytes; resize_file pads with zero bytes, so the file's
             // size alone must make the load refuse it.
             fs::resize_file(url, QuotaSameAccountSyncV2LedgerFile::maximumFileBytes + 1);
         },
         [](const fs::path& copy) {
             // The copy keeps its full size because it is renamed aside, not re-read and
             // rewritten.
             return fs::is_regular_file(copy) && fs::file_size(copy) == QuotaSameAccountSyncV2LedgerFile::maximumFileBytes + 1;
         }},
        {"a FIFO", [](const fs::path& url) { ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0); },
         [](const fs::path& copy) { return fs::is_fifo(fs::symlink_status(copy)); }},
        {"a folder",
         [](const fs::path& url) {
             // A non-empty folder, so the check shows it is moved whole with its contents.
             fs::create_directories(url / "inside");
             std::ofstream(url / "inside" / "kept.txt") << "kept";
         },
         [](const fs::path& copy) { return fs::is_regular_file(copy / "inside" / "kept.txt"); }},
        {"a link to a FIFO",
         [&](const fs::path& url) {
             // Mode 0644 is checked again at the end to show the target was not touched.
             ASSERT_EQ(::mkfifo((outside / "fifo").c_str(), 0644), 0);
             fs::create_symlink(outside / "fifo", url);
         },
         [&](const fs::path& copy) {
             // The copy must still be a link naming the same target, which must still be a FIFO.
             return fs::is_symlink(copy) && fs::read_symlink(copy) == outside / "fifo" && fs::is_fifo(outside / "fifo");
         }},
    };
    // Observations accumulate across cases; each case must add exactly one.
    int expectedObservations = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Removes the previous case's mirror and its copies, so each case sees exactly one copy.
        store().clear();
        // Ensures the container folder exists before the entry is planted in it.
        fs::create_directories(fileURL().parent_path());
        testCase.plant(fileURL());
        // Each kind of entry loads as none before the save.
        EXPECT_EQ(store().load(), std::nullopt);

        store().save(fullMirror());

        EXPECT_EQ(store().load(), fullMirror());
        const auto copies = platform::FileQuarantine::copiesOf(fileURL());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(testCase.isStillIt(copies[0]));
        const auto logged = observations();
        ASSERT_EQ(logged.size(), static_cast<std::size_t>(++expectedObservations));
        EXPECT_EQ(logged.back().action, "store_quarantined");
        EXPECT_EQ(logged.back().caller, "QuotaSameAccountSyncV2MirrorStore.save");
        EXPECT_EQ(logged.back().details, (std::map<std::string, std::string>{{"store", "mirror"}}));
    }
    // What a link named is never touched; the copies go with the file, folders too.
    EXPECT_TRUE(fs::is_fifo(outside / "fifo"));
    // The target still has mode 0644 after quarantine and clear, so no step followed the link.
    EXPECT_EQ(fs::status(outside / "fifo").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    store().clear();
    EXPECT_TRUE(platform::FileQuarantine::copiesOf(fileURL()).empty());
    // Clearing removed the link copy but not the FIFO it named.
    EXPECT_TRUE(fs::is_fifo(outside / "fifo"));

}

// A read error is no kind of entry: it hides what is stored, so save, resetForEpoch and
// the read for an update fail and the file stays as it was, not set aside; once the file
// reads again, the update starts from it.
TEST_F(SameAccountMirrorTests, ReadErrorFailsTheWriteAndKeepsTheFile) {
    store().save(fullMirror());
    const std::string before = fileText();
    fileManager->fail(platform::FileManagerOperation::contents);
    EXPECT_EQ(store().load(), std::nullopt); // a plain read still shows nothing
    // loadForUpdate tells a read error apart from no file by throwing.
    EXPECT_THROW(store().loadForUpdate(), platform::FileError);
    EXPECT_THROW(store().save(Mirror::empty(clock.now())), platform::FileError);
    // Both writes read the stored file first and so fail on the read error.
    EXPECT_THROW(store().resetForEpoch("v2-1", clock.now()), platform::FileError);
    fileManager->fail(platform::FileManagerOperation::contents, false);
    EXPECT_EQ(fileText(), before);
    EXPECT_TRUE(platform::FileQuarantine::copiesOf(fileURL()).empty());
    // Nothing was set aside and nothing was logged during the read errors.
    EXPECT_TRUE(observations().empty());
    // Once reads work again, the update starts from the stored mirror.
    EXPECT_EQ(store().loadForUpdate(), fullMirror());

    // What loadForUpdate answers for what save sets aside, and for nothing stored.
    writeFile("{\"repairStatus\": \"repairing\"");
    EXPECT_EQ(store().loadForUpdate(), std::nullopt);
    store().clear();
    EXPECT_EQ(store().loadForUpdate(), std::nullopt);
    // A folder, which save would set aside, also gives none rather than an error.
    std::filesystem::create_directory(fileURL());
    EXPECT_EQ(store().loadForUpdate(), std::nullopt);
}

TEST_F(SameAccountMirrorTests, StatusTextsAreTheCaseNames) {
    const std::pair<QuotaSameAccountSyncV2RepairStatus, const char*> repairs[] = {
        {QuotaSameAccountSyncV2RepairStatus::idle, "idle"},
        {QuotaSameAccountSyncV2RepairStatus::ready, "ready"},
        {QuotaSameAccountSyncV2RepairStatus::waitingForEpoch, "waitingForEpoch"},
        {QuotaSameAccountSyncV2RepairStatus::resetForEpoch, "resetForEpoch"},
    };
    for (const auto& [status, text] : repairs) {
        EXPECT_EQ(toString(status), text);
        // Starting at idle means only the true return proves the idle case; for the others the
        // equality shows fromString wrote the value.
        auto parsed = QuotaSameAccountSyncV2RepairStatus::idle;
        EXPECT_TRUE(fromString(text, parsed));
        EXPECT_EQ(parsed, status);
    }
    const std::pair<QuotaSameAccountSyncV2SchemaHealthStatus, const char*> healths[] = {
        {QuotaSameAccountSyncV2SchemaHealthStatus::unknown, "unknown"},
        {QuotaSameAccountSyncV2SchemaHealthStatus::healthy, "healthy"},
        {QuotaSameAccountSyncV2SchemaHealthStatus::degraded, "degraded"},
        {QuotaSameAccountSyncV2SchemaHealthStatus::needsDestructiveReset, "needsDestructiveReset"},
    };
    for (const auto& [status, text] : healths) {
        EXPECT_EQ(toString(status), text);
        auto parsed = QuotaSameAccountSyncV2SchemaHealthStatus::unknown;
        EXPECT_TRUE(fromString(text, parsed));
        EXPECT_EQ(parsed, status);
    }
    // An unrecognized text makes fromString return false and leave its output unchanged.
    auto untouched = QuotaSameAccountSyncV2SchemaHealthStatus::healthy;
    EXPECT_FALSE(fromString("", untouched));
    EXPECT_EQ(untouched, QuotaSameAccountSyncV2SchemaHealthStatus::healthy);
}

} // namespace same_account_mirror_tests
} // namespace brinkvault
