/*
 * Runs one typed test suite against the three LAN sync stores, each described by a traits struct
 * that supplies the store and document types, a fixture path, the quarantine label, an entry
 * counter and one mutation the tests expect to add one entry. The base fixture from the support
 * header builds each store over a temporary home and a file manager that can be told to fail an
 * operation or to report no container. Tests plant file text, call load, save, the mutation or
 * clear, and then compare file bytes, decoded documents, quarantine copies and observations.
 * Stores without clear() skip those steps through the hasClear check.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "core/QuotaSnapshotStoreError.h"
#include "platform/FileQuarantine.h"
#include "support/Fixtures.h"
#include "sync/lan/LANSyncStoreTestSupport.h"
#include "sync/lan/QuotaLANSyncAckStore.h"
#include "sync/lan/QuotaLANSyncProgressStore.h"
#include "sync/lan/QuotaLANSyncStatusStore.h"

namespace lan_sync_store_file_tests {
using namespace brinkvault;
using testsupport::instant;

// What differs between the three stores: their document, one mutation, the label of
// their quarantine observation and their populated fixture.
struct AckStoreTraits {
    using Store = QuotaLANSyncAckStore;
    using Document = QuotaLANSyncAckList;
    // Compared with the "store" detail of the quarantine observation in the quarantine test.
    static constexpr const char* label = "lan_acknowledgements";
    // The fixture must hold version 7, at least two entries and at least one date ending in Z",
    // because the broken variants are made by replacing that text and replacedText throws when it
    // is missing.
    static constexpr const char* fixture = "lan/file-acks.json";
    // Records an ack for token "tok" whose cursor "c" is new to the fixture; every test that uses
    // the result expects QuotaLANSyncChange::applied.
    static QuotaLANSyncChange mutate(const Store& store) {
        QuotaLANSyncAckRequest request;
        request.cursor = "c";
        request.appliedAt = instant("2026-03-04T10:00:00Z");
        return store.recordAck("tok", request, instant("2026-03-04T10:00:01Z"));
    }
    // Lets the tests check that a mutation adds exactly one entry without naming the document's
    // member.
    static std::size_t entries(const Document& document) { return document.records.size(); }
};

struct ProgressStoreTraits {
    using Store = QuotaLANSyncProgressStore;
    using Document = QuotaLANSyncProgressList;
    static constexpr const char* label = "lan_progress";
    static constexpr const char* fixture = "lan/file-progress.json";
    // Only latestCursor is set; every other manifest field keeps its default value.
    static QuotaLANSyncChange mutate(const Store& store) {
        QuotaLANSyncManifest manifest;
        manifest.latestCursor = "c";
        return store.recordManifest("tok", manifest, instant("2026-03-04T10:00:01Z"));
    }
    static std::size_t entries(const Document& document) { return document.records.size(); }
};

struct StatusStoreTraits {
    using Store = QuotaLANSyncStatusStore;
    using Document = QuotaLANSyncStatusList;
    static constexpr const char* label = "lan_peer_status";
    static constexpr const char* fixture = "lan/file-status.json";
    static QuotaLANSyncChange mutate(const Store& store) {
        return store.markSyncing("tok", instant("2026-03-04T10:00:01Z"));
    }
    // The status document counts peers rather than records.
    static std::size_t entries(const Document& document) { return document.peers.size(); }
};

// The status store has no clear(): its file goes only with the deep reset.
template <typename Store>
constexpr bool hasClear = requires(const Store& store) { store.clear(); };

template <typename Traits>
class LANSyncStoreFileTests : public testsupport::LANSyncStoreTest<typename Traits::Store> {
protected:
    // Reads the fixture as raw text so tests can compare bytes, not just decoded values.
    std::string fixture() const { return platform::stringFromData(testsupport::readFixture(Traits::fixture)); }
    typename Traits::Document decoded(const std::string& text) const {
        return QuotaLANSyncStoreFile::decoder().template decode<typename Traits::Document>(text);
    }
};

using StoreKinds = ::testing::Types<AckStoreTraits, ProgressStoreTraits, StatusStoreTraits>;
// Each TYPED_TEST below runs once per traits type, with TypeParam bound to that traits struct.
TYPED_TEST_SUITE(LANSyncStoreFileTests, StoreKinds);

TYPED_TEST(LANSyncStoreFileTests, PopulatedFileRoundTripsByteExactly) {
    const auto text = this->fixture();
    this->writeFile(text);
    const auto loaded = this->store().load();
    // Version 7 comes from the fixture, so load keeps the stored version as it is.
    EXPECT_EQ(loaded.version, 7);
    EXPECT_GE(TypeParam::entries(loaded), 2u);
    // The store-file encoder must reproduce the fixture byte for byte, including its key order and
    // its " : " spacing.
    EXPECT_EQ(QuotaLANSyncStoreFile::encoder().encodeToString(loaded), text);
    this->store().save(loaded);
    EXPECT_EQ(this->fileText(), text);
    EXPECT_EQ(this->store().load(), loaded);
    // A mutation keeps the version and every entry it does not touch.
    ASSERT_EQ(TypeParam::mutate(this->store()), QuotaLANSyncChange::applied);
    // Compare this with the quarantine test, where a mutation on an unreadable file leaves version
    // 1.
    EXPECT_EQ(this->store().load().version, 7);
    EXPECT_EQ(TypeParam::entries(this->store().load()), TypeParam::entries(loaded) + 1);
}

// Covers fractional seconds, a date with no zone, a version written as a string, a top-level array
// and text that is not JSON; load returns the empty document for each instead of throwing. Only
// the first match is replaced, so one bad field is enough.
TYPED_TEST(LANSyncStoreFileTests, UnreadableDatesAndShapesReadAsEmpty) {
    const auto text = this->fixture();
    const std::string broken[] = {
        testsupport::replacedText(text, "Z\"", ".5Z\""),
        testsupport::replacedText(text, "Z\"", "\""),
        testsupport::replacedText(text, "\"version\" : 7", "\"version\" : \"7\""),
        "[]",
        "not json",
    };
    for (const auto& brokenText : broken) {
        // Labels any failure with the first 40 characters of the variant that caused it.
        SCOPED_TRACE(brokenText.substr(0, 40));
        this->writeFile(brokenText);
        EXPECT_EQ(this->store().load(), TypeParam::Document::empty());
    }
}

// With an undecodable file, the mutation starts from the empty document. The broken text goes into
// exactly one quarantine copy, and exactly one observation is emitted.
TYPED_TEST(LANSyncStoreFileTests, UndecodableFileIsQuarantinedOnTheNextMutation) {
    const auto broken = testsupport::replacedText(this->fixture(), "Z\"", ".5Z\"");
    this->writeFile(broken);
    ASSERT_EQ(TypeParam::mutate(this->store()), QuotaLANSyncChange::applied);
    const auto after = this->store().load();
    // Version 1 and a single entry show that the document was rebuilt from empty and the old
    // entries were not merged back in.
    EXPECT_EQ(after.version, 1);
    EXPECT_EQ(TypeParam::entries(after), 1u);
    const auto copies = platform::FileQuarantine::copiesOf(this->fileURL());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(copies[0])), broken);
    const auto seen = this->observations();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].component, "lan_sync");
    EXPECT_EQ(seen[0].action, "store_quarantined");
    EXPECT_EQ(seen[0].details.at("store"), TypeParam::label);
}

// Without a container, load still returns empty, but every write path must throw a
// missingAppGroupContainer error that carries the configured app group ID.
TYPED_TEST(LANSyncStoreFileTests, NoContainerFailsWritesAndReadsEmpty) {
    this->fileManager->setHasNoContainer();
    const auto store = this->store();
    EXPECT_EQ(store.load(), TypeParam::Document::empty());
    // The lambdas capture store by reference. The mutation's return value is discarded because
    // only the throw is checked.
    std::vector<std::function<void()>> attempts{[&] { TypeParam::mutate(store); },
                                                [&] { store.save(TypeParam::Document::empty()); }};
    if constexpr (hasClear<typename TypeParam::Store>) attempts.push_back([&] { store.clear(); });
    for (const auto& attempt : attempts) {
        try {
            attempt();
            // Reached only when the attempt returned normally. Exceptions of any type other than
            // QuotaSnapshotStoreError escape the catch and fail the test.
            ADD_FAILURE() << "no error";
        } catch (const QuotaSnapshotStoreError& error) {
            EXPECT_EQ(error.kind(), QuotaSnapshotStoreError::Kind::missingAppGroupContainer);
            EXPECT_EQ(error.value(), this->configuration.appGroupID);
        }
    }
    // Restores the container before the check so that fileURL resolves to the normal location, and
    // so confirms that nothing was written there.
    this->fileManager->setHasNoContainer(false);
    EXPECT_FALSE(this->fileExists());
}

// Each failing step is tried on its own. Both the mutation and save must throw and leave the
// planted bytes untouched.
TYPED_TEST(LANSyncStoreFileTests, FailedStepsKeepTheOldFile) {
    const auto text = this->fixture();
    this->writeFile(text);
    for (const auto operation : {platform::FileManagerOperation::writeAtomically,
                                 platform::FileManagerOperation::createDirectory}) {
        this->fileManager->fail(operation);
        EXPECT_ANY_THROW(TypeParam::mutate(this->store()));
        EXPECT_ANY_THROW(this->store().save(TypeParam::Document::empty()));
        // Turns the failure off before the next iteration, so each round has exactly one failing
        // operation.
        this->fileManager->fail(operation, false);
        EXPECT_EQ(this->fileText(), text);
    }
    // A failed remove must throw from clear and keep the file.
    if constexpr (hasClear<typename TypeParam::Store>) {
        this->fileManager->fail(platform::FileManagerOperation::removeItem);
        EXPECT_ANY_THROW(this->store().clear());
        this->fileManager->fail(platform::FileManagerOperation::removeItem, false);
        EXPECT_EQ(this->fileText(), text);
    }
}

TYPED_TEST(LANSyncStoreFileTests, FilesArePrivateAndClearIsQuiet) {
    const auto store = this->store();
    if constexpr (hasClear<typename TypeParam::Store>) {
        // Clearing when no file exists must not throw.
        EXPECT_NO_THROW(store.clear());
        EXPECT_FALSE(this->fileExists());
    }
    ASSERT_EQ(TypeParam::mutate(store), QuotaLANSyncChange::applied);
    struct stat fileStatus {};
    struct stat folderStatus {};
    ASSERT_EQ(::stat(this->fileURL().c_str(), &fileStatus), 0);
    ASSERT_EQ(::stat(this->fileURL().parent_path().c_str(), &folderStatus), 0);
    // Masks to the permission bits and expects owner read and write only.
    EXPECT_EQ(fileStatus.st_mode & 0777, 0600u);
    if constexpr (hasClear<typename TypeParam::Store>) {
        store.clear();
        EXPECT_FALSE(this->fileExists());
        EXPECT_EQ(store.load(), TypeParam::Document::empty());
    }
    // Removes the container file so the last check sees only what the base-folder store wrote.
    std::filesystem::remove(this->fileURL());

    // A base folder replaces the container, and new folders are private.
    const auto base = this->home.path() / "lan-base" / "nested";
    // Passes an explicit base folder instead of nullopt. Neither "lan-base" nor "nested" exists
    // yet, so the store has to create both.
    const typename TypeParam::Store based(this->configuration, base, this->fileManager);
    ASSERT_EQ(TypeParam::mutate(based), QuotaLANSyncChange::applied);
    EXPECT_EQ(based.fileURL().parent_path(), base);
    EXPECT_TRUE(std::filesystem::exists(based.fileURL()));
    ASSERT_EQ(::stat(base.c_str(), &folderStatus), 0);
    // The folder the store created must be owner-only.
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
    // No container file appears, so the base folder replaces the container location rather than
    // adding a second copy.
    EXPECT_FALSE(this->fileExists());
}

} // namespace lan_sync_store_file_tests
