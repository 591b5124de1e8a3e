/*
 * Checks the per-scope store that keeps a notify cloud-event cursor, the latest sort key seen plus
 * an update time, as a JSON file. The scope name is normalised into the file name, so differently
 * written scopes share one file; save stamps the cursor with the clock's time and load reads it
 * back. A file that does not load as a full cursor, a missing container or a refused scope all
 * give the empty cursor on load, while save throws for the last two.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "NotifyTestSupport.h"
#include "core/QuotaSnapshotStoreError.h"
#include "notify/QuotaNotifyCloudEventCursorStore.h"
#include "core/QuotaScopedFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/Fixtures.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace notify_cloud_event_cursor_store_tests {

using testsupport::notifyInstant;

// Reads the file's bytes unchanged, so the comparisons see the exact formatting and whitespace
// save wrote.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

TEST(NotifyCloudEventCursorStore, ScopesShareFilesByNormalisedName) {
    testsupport::TemporaryHome home;
    const QuotaSyncConfiguration configuration;
    // The scope is trimmed and lower-cased, and its space becomes a hyphen; an empty scope still
    // makes a file name ending in "-".
    EXPECT_EQ(QuotaNotifyCloudEventCursorStore(configuration, "  Mac Events ").fileURL().filename(),
              "quota-notify-cloud-event-cursor-mac-events.json");
    EXPECT_EQ(QuotaNotifyCloudEventCursorStore(configuration, "").fileURL().filename(),
              "quota-notify-cloud-event-cursor-.json");

    platform::ScopedManualClock clock(notifyInstant("2026-03-01T10:05:00Z"));
    // Saved under one spelling, loaded under another that normalises to the same file.
    QuotaNotifyCloudEventCursorStore(configuration, "MAC events").save("0001767261900000:evt-1");
    EXPECT_EQ(QuotaNotifyCloudEventCursorStore(configuration, " mac events\n").load().latestSortKey,
              "0001767261900000:evt-1");
}

TEST(NotifyCloudEventCursorStore, SavesAndLoads) {
    testsupport::TemporaryHome home;
    platform::ScopedManualClock clock(notifyInstant("2026-03-01T10:05:00Z", 0.4));
    const QuotaNotifyCloudEventCursorStore store(QuotaSyncConfiguration{}, "events");
    store.save("k-1");
    // The saved file must match the fixture byte for byte, and the loaded updatedAt is the
    // whole-second instant.
    EXPECT_EQ(fileText(store.fileURL()),
              platform::stringFromData(testsupport::readFixture("notify/cloud-event-cursor.json")));
    EXPECT_EQ(store.load(), (QuotaNotifyCloudEventCursor{1, "k-1", notifyInstant("2026-03-01T10:05:00Z")}));

    // With no key the latestSortKey field is left out entirely; the remaining keys are written
    // sorted and pretty-printed.
    store.save(std::nullopt);
    EXPECT_EQ(fileText(store.fileURL()), "{\n  \"updatedAt\" : \"2026-03-01T10:05:00Z\",\n  \"version\" : 1\n}");
    EXPECT_FALSE(store.load().latestSortKey);
}

TEST(NotifyCloudEventCursorStore, BadFilesLoadTheEmptyCursor) {
    testsupport::TemporaryHome home;
    const QuotaNotifyCloudEventCursorStore store(QuotaSyncConfiguration{}, "bad");
    // Two loads in one process share the empty cursor's time.
    EXPECT_EQ(store.load().updatedAt, QuotaNotifyCloudEventCursor::empty().updatedAt);
    struct Case {
        std::string text;
        std::optional<std::int64_t> loadedVersion; // none: the empty cursor
    };
    // Version 3 still loads, so the version is not checked; a missing, fractional or non-ISO
    // updatedAt, a numeric sort key and broken JSON each give the empty cursor.
    const std::vector<Case> cases = {
        {R"({"version":3,"updatedAt":"2026-03-01T10:00:00Z"})", 3},
        {R"({"version":1})", std::nullopt},
        {R"({"version":1,"updatedAt":"2026-03-01T10:00:00.250Z"})", std::nullopt},
        {R"({"version":1,"updatedAt":"01/03/2026"})", std::nullopt},
        {R"({"version":1,"updatedAt":"2026-03-01T10:00:00Z","latestSortKey":5})", std::nullopt},
        {"[", std::nullopt},
    };
    for (const auto& testCase : cases) {
        // Overwrites the file with the raw text for each row.
        std::ofstream(store.fileURL(), std::ios::binary | std::ios::trunc) << testCase.text;
        const auto loaded = store.load();
        if (testCase.loadedVersion) {
            EXPECT_EQ(loaded.version, *testCase.loadedVersion) << testCase.text;
        } else {
            EXPECT_EQ(loaded, QuotaNotifyCloudEventCursor::empty()) << testCase.text;
        }
    }
}

TEST(NotifyCloudEventCursorStore, NoContainerOrRefusedScope) {
    testsupport::TemporaryHome home;
    QuotaSyncConfiguration noContainer;
    // An empty app group id leaves no container: load falls back to the empty cursor, save throws.
    noContainer.appGroupID = "";
    const QuotaNotifyCloudEventCursorStore missing(noContainer, "events");
    EXPECT_EQ(missing.load(), QuotaNotifyCloudEventCursor::empty());
    EXPECT_THROW(missing.save("k"), QuotaSnapshotStoreError);

    // "../x" is refused as a scope: load gives the empty cursor and save throws the file-name
    // error.
    const QuotaNotifyCloudEventCursorStore refused(QuotaSyncConfiguration{}, "../x");
    EXPECT_EQ(refused.load(), QuotaNotifyCloudEventCursor::empty());
    EXPECT_THROW(refused.save("k"), QuotaScopedFileNameError);
}

}  // namespace notify_cloud_event_cursor_store_tests
} // namespace brinkvault
