/*
 * Tests for the on-device progress files of the notify path: the scope-to-file-name rule of
 * QuotaScopedFile, the delivery-state store that keeps a bounded, ordered list of delivered
 * envelope ids, and the envelope cursor store with QuotaNotifyEnvelopeCursor::isNewer. Store tests
 * run inside a testsupport::TemporaryHome. The file text is compared with fixtures and reread
 * through fresh instances. Files are also broken on purpose, to check that loads fall back to
 * empty values while writes either set the bad file aside or throw.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "NotifyTestSupport.h"
#include "core/QuotaScopedFile.h"
#include "core/QuotaSnapshotStoreError.h"
#include "notify/QuotaNotifyDeliveryStateStore.h"
#include "notify/QuotaNotifyEnvelopeCursorStore.h"
#include "platform/Clock.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "support/Fixtures.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace notify_progress_store_tests {

using testsupport::notifyEnvelope;
using testsupport::notifyInstant;
using IDs = std::vector<std::string>;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Replaces the file's contents with exactly the given text, adding no newline.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An appGroupID made only of spaces; the stores below treat it as having no container: loads are
// empty and writes throw missingAppGroupContainer carrying the same "  ".
QuotaSyncConfiguration configurationWithoutContainer() {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "  ";
    return configuration;
}

// The scope is trimmed of surrounding whitespace and lowercased, and inner spaces become "-",
// though a tab is kept. Separators, NUL and a bare "." or ".." are refused, while "..." is
// allowed.
TEST(NotifyScopedFile, NormalisesAndRefusesScopes) {
    struct Case {
        std::string scope;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"Mac Inbox ", "p-mac-inbox.json"},
        {"  A B\tC\n", "p-a-b\tc.json"},
        {"", "p-.json"},
        {"../x", std::nullopt},
        {"a/b", std::nullopt},
        {"a\\b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {" . ", std::nullopt},
        {"..", std::nullopt},
        {"...", "p-....json"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaScopedFile::fileName("p-", testCase.scope), testCase.expected) << testCase.scope;
    }
}

TEST(NotifyDeliveryStateStore, MarksInOrderAndKeepsTheNewest) {
    testsupport::TemporaryHome home;
    const QuotaSyncConfiguration configuration;
    QuotaNotifyDeliveryStateStore store(configuration, "Inbox");
    // The file name is built from the lowercased scope, so "Inbox" and "inbox" share one file.
    EXPECT_EQ(store.fileURL().filename(), "quota-notify-delivery-state-inbox.json");

    // An empty call touches nothing.
    store.markDelivered({}, 10);
    // Marking no ids writes nothing, so no file is created.
    EXPECT_FALSE(platform::FileSystem::fileExists(store.fileURL()));

    store.markDelivered({"a", "b", "c"}, 10);
    struct Case {
        IDs given;
        std::int64_t maxEntries;
        IDs expected;
    };
    // Re-marking an existing id moves it to the end. A cap keeps the newest entries ({a,c,b,d,e}
    // capped at 3 gives {b,d,e}). A repeated id within one call is kept twice. A cap of 0 or below
    // empties the list.
    const std::vector<Case> steps = {
        {{"b"}, 10, {"a", "c", "b"}},
        {{"d", "e"}, 3, {"b", "d", "e"}},
        {{"e", "e"}, 10, {"b", "d", "e", "e"}},
        {{"f"}, 0, {}},
        {{"g"}, -1, {}},
    };
    for (const auto& step : steps) {
        store.markDelivered(step.given, step.maxEntries);
        EXPECT_EQ(store.load().deliveredEnvelopeIDs, step.expected);
        // A fresh instance reads what was written.
        QuotaNotifyDeliveryStateStore reader(configuration, "inbox");
        EXPECT_EQ(reader.load().deliveredEnvelopeIDs, step.expected);
    }
}

// A new instance loads the file before its first mark, so it builds on the ids already written;
// contains() is case-sensitive.
TEST(NotifyDeliveryStateStore, FreshInstanceBuildsOnTheFileAndCachesIt) {
    testsupport::TemporaryHome home;
    const QuotaSyncConfiguration configuration;
    QuotaNotifyDeliveryStateStore writer(configuration, "scope");
    writer.markDelivered({"a", "b"}, 10);

    QuotaNotifyDeliveryStateStore other(configuration, "scope");
    other.markDelivered({"c"}, 10);
    EXPECT_EQ(other.load().deliveredEnvelopeIDs, (IDs{"a", "b", "c"}));
    EXPECT_TRUE(other.contains("a"));
    EXPECT_FALSE(other.contains("A"));

    // The first instance keeps its own copy.
    EXPECT_FALSE(writer.contains("c"));
}

TEST(NotifyDeliveryStateStore, FileMatchesFixture) {
    testsupport::TemporaryHome home;
    QuotaNotifyDeliveryStateStore store(QuotaSyncConfiguration{}, "iOS Mailbox");
    store.markDelivered({"env-1", "env-2", "env-3"}, 32);
    EXPECT_EQ(fileText(store.fileURL()),
              platform::stringFromData(testsupport::readFixture("notify/delivery-state.json")));
}

// Thirty-two ids at a cap of 32 are all kept; the thirty-third pushes out the oldest, id-0.
TEST(NotifyDeliveryStateStore, ThirtyTwoEntriesAtTheMaximum) {
    testsupport::TemporaryHome home;
    QuotaNotifyDeliveryStateStore store(QuotaSyncConfiguration{}, "s");
    IDs ids;
    for (int index = 0; index < 33; ++index) ids.push_back("id-" + std::to_string(index));
    store.markDelivered(IDs(ids.begin(), ids.begin() + 32), 32);
    EXPECT_EQ(store.load().deliveredEnvelopeIDs.size(), 32u);
    store.markDelivered({ids[32]}, 32);
    EXPECT_EQ(store.load().deliveredEnvelopeIDs, IDs(ids.begin() + 1, ids.end()));
}

TEST(NotifyDeliveryStateStore, BadFilesLoadEmptyAndLoseNothingReadable) {
    testsupport::TemporaryHome home;
    const QuotaSyncConfiguration configuration;
    {
        // Undecodable: empty and cached; the next write sets the file aside first.
        QuotaNotifyDeliveryStateStore store(configuration, "corrupt");
        // Valid JSON without the id list counts as undecodable. The load returns empty and caches
        // it, and the next mark quarantines exactly one copy before writing.
        writeText(store.fileURL(), "{\"version\":1}");
        EXPECT_TRUE(store.load().deliveredEnvelopeIDs.empty());
        store.markDelivered({"x"}, 5);
        EXPECT_EQ(QuotaNotifyDeliveryStateStore(configuration, "corrupt").load().deliveredEnvelopeIDs, IDs{"x"});
        EXPECT_EQ(platform::FileQuarantine::copiesOf(store.fileURL()).size(), 1u);
    }
    {
        // Unreadable (a FIFO): empty, never cached, and never overwritten.
        QuotaNotifyDeliveryStateStore store(configuration, "fifo");
        ASSERT_EQ(::mkfifo(store.fileURL().c_str(), 0600), 0);
        EXPECT_TRUE(store.load().deliveredEnvelopeIDs.empty());
        // The FIFO is never cached as empty. The mark throws a FileError rather than replacing it,
        // and the path is still not a regular file afterwards.
        EXPECT_THROW(store.markDelivered({"x"}, 5), platform::FileError);
        EXPECT_FALSE(platform::FileSystem::attributesOfItem(store.fileURL()).isRegularFile);
        // Once the file is readable again, its ids are kept.
        std::filesystem::remove(store.fileURL());
        QuotaNotifyDeliveryStateStore(configuration, "fifo").markDelivered({"a"}, 5);
        // Because nothing was cached, this mark rereads the file written by another instance and
        // keeps "a" ahead of "b".
        store.markDelivered({"b"}, 5);
        EXPECT_EQ(store.load().deliveredEnvelopeIDs, (IDs{"a", "b"}));
    }
}

TEST(NotifyDeliveryStateStore, NoContainerOrRefusedScope) {
    testsupport::TemporaryHome home;
    QuotaNotifyDeliveryStateStore noContainer(configurationWithoutContainer(), "s");
    EXPECT_TRUE(noContainer.load().deliveredEnvelopeIDs.empty());
    try {
        // Without a container the load is empty, but a write must fail with the error carrying the
        // configured appGroupID.
        noContainer.markDelivered({"a"}, 3);
        FAIL() << "expected missingAppGroupContainer";
    } catch (const QuotaSnapshotStoreError& error) {
        EXPECT_EQ(error, QuotaSnapshotStoreError::missingAppGroupContainer("  "));
    }
    // Refused scopes load empty values from both stores, and every save throws the file-name error
    // instead of writing.
    for (const char* scope : {"../x", "a/b"}) {
        QuotaNotifyDeliveryStateStore refused(QuotaSyncConfiguration{}, scope);
        EXPECT_TRUE(refused.load().deliveredEnvelopeIDs.empty());
        EXPECT_THROW(refused.markDelivered({"a"}, 3), QuotaScopedFileNameError);
        QuotaNotifyEnvelopeCursorStore cursorStore(QuotaSyncConfiguration{}, scope);
        EXPECT_EQ(cursorStore.load(), QuotaNotifyEnvelopeCursor::empty());
        EXPECT_THROW(cursorStore.save(std::nullopt), QuotaScopedFileNameError);
    }
    const auto container = platform::FileSystem::appGroupContainer(QuotaSyncConfiguration{}.appGroupID);
    // The scope "../x" must not have escaped into the container's parent directory.
    EXPECT_FALSE(platform::FileSystem::fileExists(container->parent_path() / "quota-notify-delivery-state-x.json"));
}

// Four threads each mark 25 distinct ids on one instance under a cap of 1000. No id may be lost,
// either from the cache or from the file a fresh instance reads.
TEST(NotifyDeliveryStateStore, ConcurrentMarksOnOneInstanceKeepEveryID) {
    testsupport::TemporaryHome home;
    QuotaNotifyDeliveryStateStore store(QuotaSyncConfiguration{}, "threads");
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (int index = 0; index < 25; ++index) {
                store.markDelivered({std::to_string(thread) + "-" + std::to_string(index)}, 1000);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store.load().deliveredEnvelopeIDs.size(), 100u);
    EXPECT_EQ(QuotaNotifyDeliveryStateStore(QuotaSyncConfiguration{}, "threads").load().deliveredEnvelopeIDs.size(),
              100u);
}

// A missing cursor, or one with no date, makes any envelope newer. A later second is newer and an
// earlier one is not, whatever the id. Within the same second, the id must compare above the
// cursor's id, ignoring case and after NFC ("m-3" beats "M-2"; "m-2" equals it). With no cursor
// id, a non-empty id is newer and an empty one is not.
TEST(NotifyEnvelopeCursor, IsNewer) {
    const auto second = notifyInstant("2026-03-01T10:00:00Z");
    const QuotaNotifyEnvelopeCursor cursor{1, "M-2", second, second};
    const QuotaNotifyEnvelopeCursor noID{1, std::nullopt, second, second};
    const QuotaNotifyEnvelopeCursor noDate{1, "M-2", std::nullopt, second};
    struct Case {
        std::string id;
        double offset;
        std::optional<QuotaNotifyEnvelopeCursor> cursor;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"a", -100, std::nullopt, true},
        {"a", -100, noDate, true},
        {"m-3", 0, cursor, true},
        {"M-1", 0, cursor, false},
        {"m-2", 0, cursor, false},
        {"M-2", 0, cursor, false},
        {"m-1", 1, cursor, true},
        {"z", -1, cursor, false},
        {"x", 0, noID, true},
        {"", 0, noID, false},
        // Decomposed "é" equals the composed one after NFC.
        {"e\xCC\x81", 0, QuotaNotifyEnvelopeCursor{1, "\xC3\xA9", second, second}, false},
        {"\xC3\xA9", 0, QuotaNotifyEnvelopeCursor{1, "e\xCC\x81", second, second}, false},
        {"\xC3\xA9", 0, QuotaNotifyEnvelopeCursor{1, "f", second, second}, true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaNotifyEnvelopeCursor::isNewer(notifyEnvelope(testCase.id, second.addingTimeInterval(testCase.offset)),
                                                     testCase.cursor),
                  testCase.expected)
            << testCase.id << " " << testCase.offset;
    }
}

TEST(NotifyEnvelopeCursorStore, SavesLoadsAndMatchesFixture) {
    testsupport::TemporaryHome home;
    // The manual clock fixes now, so the file's updatedAt matches the fixture byte for byte.
    platform::ScopedManualClock clock(notifyInstant("2026-03-01T10:05:00Z"));
    const QuotaNotifyEnvelopeCursorStore store(QuotaSyncConfiguration{}, "iOS Mailbox");
    EXPECT_EQ(store.fileURL().filename(), "quota-notify-envelope-cursor-ios-mailbox.json");
    EXPECT_EQ(store.load(), QuotaNotifyEnvelopeCursor::empty());

    // The envelope has a 0.75 s fraction, which the saved file drops.
    store.save(notifyEnvelope("Env-3", notifyInstant("2026-03-01T10:00:00Z", 0.75)));
    EXPECT_EQ(fileText(store.fileURL()),
              platform::stringFromData(testsupport::readFixture("notify/envelope-cursor.json")));
    const auto loaded = store.load();
    EXPECT_EQ(loaded.latestEnvelopeID, "Env-3");
    // The file keeps whole seconds.
    EXPECT_EQ(loaded.latestCreatedAt, notifyInstant("2026-03-01T10:00:00Z"));

    // An older envelope overwrites too.
    store.save(notifyEnvelope("old", notifyInstant("2026-01-01T00:00:00Z")));
    EXPECT_EQ(store.load().latestEnvelopeID, "old");

    // Saving no envelope writes a file without id or date; the loaded cursor then counts even a
    // very old envelope as newer.
    store.save(std::nullopt);
    const std::string text = fileText(store.fileURL());
    EXPECT_EQ(text.find("latestEnvelopeID"), std::string::npos);
    EXPECT_EQ(text.find("latestCreatedAt"), std::string::npos);
    EXPECT_TRUE(QuotaNotifyEnvelopeCursor::isNewer(notifyEnvelope("a", notifyInstant("2000-01-01T00:00:00Z")),
                                                   store.load()));
}

TEST(NotifyEnvelopeCursorStore, BadFilesLoadTheEmptyCursor) {
    testsupport::TemporaryHome home;
    const QuotaNotifyEnvelopeCursorStore store(QuotaSyncConfiguration{}, "bad");
    // Text that is not JSON, a missing updatedAt, a fractional, numeric or otherwise malformed
    // updatedAt, and a string version each load as the empty cursor.
    for (const std::string& text : {
             std::string("not json"),
             std::string(R"({"version":1})"),
             std::string(R"({"version":1,"updatedAt":"2026-03-01T10:00:00.5Z"})"),
             std::string(R"({"version":1,"updatedAt":12})"),
             std::string(R"({"version":"1","updatedAt":"2026-03-01T10:00:00Z"})"),
         }) {
        writeText(store.fileURL(), text);
        EXPECT_EQ(store.load(), QuotaNotifyEnvelopeCursor::empty()) << text;
    }
    writeText(store.fileURL(), R"({"version":7,"updatedAt":"2026-03-01T10:00:00Z"})");
    // An unknown version number with a valid updatedAt still loads and keeps that number.
    EXPECT_EQ(store.load().version, 7);

    const QuotaNotifyEnvelopeCursorStore noContainer(configurationWithoutContainer(), "bad");
    EXPECT_EQ(noContainer.load(), QuotaNotifyEnvelopeCursor::empty());
    // The cursor store also loads empty without a container but throws QuotaSnapshotStoreError on
    // save.
    EXPECT_THROW(noContainer.save(std::nullopt), QuotaSnapshotStoreError);
}

}  // namespace notify_progress_store_tests
} // namespace brinkvault
