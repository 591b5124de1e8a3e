/*
 * Tests how QuotaWidgetStateLoader picks the snapshot to show and loads widget state from its
 * stores. selectedSnapshot is checked with tables. The locked source comes first, then a provider
 * selection that names a source, then the preferences' target source, then an automatic choice
 * made by page among the records. loadResolvedState is checked against real files under a
 * TemporaryHome: the fallback snapshot, a corrupt local file, and preferences in the key-value
 * store. refreshInterval is checked against enabled paired sources. Each snapshot carries a single
 * provider whose id is a marker, so the choice can be read from providers.front().id.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "support/TemporaryHome.h"
#include "widget/QuotaWidgetPageStore.h"
#include "widget/QuotaWidgetStateLoader.h"
#include "WidgetTestRecords.h"

namespace quota_widget_state_loader_tests {

using namespace brinkvault;
using namespace brinkvault::widgettest;
using platform::widgetkit::WidgetFamily;

// A snapshot marked by the id of its only provider, so a test can tell equal-dated
// snapshots apart.
QuotaSnapshot marked(const std::string& marker, double generatedAt, const std::string& sourceID = "") {
    // An empty sourceID yields a snapshot without a source, which is how candidates with no source
    // are written in the tables.
    std::optional<QuotaSnapshotSource> source;
    if (!sourceID.empty()) source = QuotaSnapshotSource{sourceID, sourceID, "", ""};
    return snapshot(platform::Date(generatedAt), source, {provider(marker)});
}

struct RecordRow {
    const char* marker;
    const char* sourceID;
    double generatedAt;
    double receivedAt;
};

// The record id and its single provider id are both the marker, so a selected record names itself.
QuotaSourceSnapshotRecord record(const RecordRow& row) {
    return Record()
        .id(row.marker)
        .sourceID(row.sourceID)
        .generatedAt(platform::Date(row.generatedAt))
        .receivedAt(platform::Date(row.receivedAt))
        .providers({provider(row.marker)});
}

struct CandidateRow {
    const char* marker;
    double generatedAt;
    const char* sourceID;
};

// Taken together the rows show the order of precedence. Without records, the newest candidate
// wins, and a tie keeps the earlier one in the list. A lock that is empty or equal to the
// automatic value counts as no lock. A lock without data falls through to the automatic choice.
// With one record, a preferences target picks a candidate of that source. With two or more
// records, the target is ignored and page 0 shows the newest record.
TEST(QuotaWidgetStateLoaderTests, SelectsTheSnapshotByLockSelectionsPreferencesAndPage) {
    testsupport::TemporaryHome home;
    const struct {
        const char* name;
        std::vector<CandidateRow> candidates;
        std::vector<RecordRow> records;
        std::optional<std::string> lock;
        std::vector<std::string> selections;
        std::optional<std::string> preferredInPreferences;
        std::optional<std::string> expected;
    } cases[] = {
        {"nothing at all", {}, {}, std::nullopt, {}, std::nullopt, std::nullopt},
        {"no record: equal candidates keep the local one",
         {{"local", 100, ""}, {"kv", 100, ""}}, {}, std::nullopt, {}, std::nullopt, "local"},
        {"no record: a newer key-value copy wins, nothing merged",
         {{"local", 100, ""}, {"kv", 200, ""}}, {}, std::nullopt, {}, std::nullopt, "kv"},
        {"locked source: record and candidate equal, the record wins",
         {{"local", 100, "A"}}, {{"recA", "A", 100, 100}, {"recB", "B", 900, 900}}, "A", {}, std::nullopt, "recA"},
        {"locked source: a newer candidate beats the record",
         {{"local", 150, "A"}}, {{"recA", "A", 100, 100}, {"recB", "B", 900, 900}}, "A", {}, std::nullopt, "local"},
        {"locked source without data falls through to the automatic choice",
         {{"local", 500, ""}}, {{"recA", "A", 100, 100}}, "Z", {}, std::nullopt, "recA"},
        {"empty lock text is no lock",
         {}, {{"recA", "A", 100, 100}}, "", {}, "A", "recA"},
        {"the lock beats a selection that names another source",
         {}, {{"recA", "A", 100, 100}, {"recB", "B", 900, 900}}, "A", {"B||codex"}, std::nullopt, "recA"},
        {"a selected source beats the preferences target",
         {{"local", 50, "C"}}, {{"recA", "A", 100, 100}}, std::nullopt, {"A||codex"}, "C", "recA"},
        {"automatic lock value is no lock",
         {}, {{"recA", "A", 100, 100}}, "__brinkvault_auto_source__", {}, "A", "recA"},
        {"bare provider selection is passed over for the next one with a source",
         {}, {{"recA", "A", 100, 100}, {"recB", "B", 50, 50}}, std::nullopt, {"codex", "B||claude"}, std::nullopt, "recB"},
        {"one record and no preferences target: the record even when a candidate is newer",
         {{"local", 999, ""}}, {{"recA", "A", 100, 100}}, std::nullopt, {}, std::nullopt, "recA"},
        {"one record: the preferences target picks a candidate of that source",
         {{"local", 50, "C"}}, {{"recA", "A", 100, 100}}, std::nullopt, {}, "C", "local"},
        {"two records: the preferences target is not consulted, page 0 is shown",
         {{"local", 50, "C"}}, {{"recA", "A", 100, 100}, {"recB", "B", 200, 200}}, std::nullopt, {}, "C", "recB"},
    };
    // The case name is traced so a failing row can be found in the table.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<QuotaSnapshot> candidates;
        for (const CandidateRow& row : testCase.candidates) {
            candidates.push_back(marked(row.marker, row.generatedAt, row.sourceID));
        }
        std::vector<QuotaSourceSnapshotRecord> records;
        for (const RecordRow& row : testCase.records) records.push_back(record(row));
        QuotaWidgetConfigurationIntent configuration;
        configuration.targetSourceID = testCase.lock;
        // Fills the first selection slot and the second one only as far as the row has entries.
        if (testCase.selections.size() > 0) configuration.targetProviderSelection = testCase.selections[0];
        if (testCase.selections.size() > 1) configuration.targetProviderSelection2 = testCase.selections[1];
        QuotaUserPreferences preferences = QuotaUserPreferences::empty();
        preferences.widgetTargetSourceID = testCase.preferredInPreferences;

        const std::optional<QuotaSnapshot> selected = QuotaWidgetStateLoader::selectedSnapshot(
            candidates, records, preferences, configuration, WidgetFamily::systemLarge);
        // Checking presence first covers the "nothing at all" row, where no snapshot is expected.
        ASSERT_EQ(selected.has_value(), testCase.expected.has_value());
        if (selected) {
            ASSERT_EQ(selected->providers.size(), 1u);
            EXPECT_EQ(selected->providers.front().id, *testCase.expected);
        }
    }
}

// Only records of the locked source "A" compete. A newer generatedAt wins first, then a later
// receivedAt. On a full tie, the record listed first is kept.
TEST(QuotaWidgetStateLoaderTests, RecordsOfTheLockedSourceTieOnGenerationThenReceipt) {
    testsupport::TemporaryHome home;
    QuotaWidgetConfigurationIntent configuration;
    configuration.targetSourceID = std::string("A");
    const QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    const struct {
        const char* name;
        std::vector<RecordRow> records;
        const char* expected;
    } cases[] = {
        {"later receipt wins", {{"first", "A", 100, 10}, {"second", "A", 100, 20}}, "second"},
        {"full tie keeps the first", {{"first", "A", 100, 10}, {"second", "A", 100, 10}}, "first"},
        {"newer generation wins", {{"first", "A", 200, 10}, {"second", "A", 100, 90}}, "first"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<QuotaSourceSnapshotRecord> records;
        for (const RecordRow& row : testCase.records) records.push_back(record(row));
        const auto selected =
            QuotaWidgetStateLoader::selectedSnapshot({}, records, preferences, configuration, WidgetFamily::systemSmall);
        ASSERT_TRUE(selected.has_value());
        EXPECT_EQ(selected->providers.front().id, testCase.expected);
    }
}

// The automatic order is newest generatedAt first: recB (300), recC (200), recA (100). A pinned
// source moves ahead of that order. The page count wraps at 3, so 4 presses land on page 1, which
// is recC.
TEST(QuotaWidgetStateLoaderTests, AutomaticChoiceShowsTheVisibleRecordAtTheStoredPage) {
    testsupport::TemporaryHome home;
    const std::vector<QuotaSourceSnapshotRecord> records = {
        record({"recA", "A", 100, 100}), record({"recB", "B", 300, 300}), record({"recC", "C", 200, 200})};
    const QuotaWidgetPageStore pageStore{QuotaSyncDefaults::shared()};
    const struct {
        const char* name;
        WidgetFamily family;
        std::int64_t nextPresses; // on the large pager
        std::vector<std::string> pinned;
        const char* expected;
    } cases[] = {
        {"page 0 is the newest", WidgetFamily::systemLarge, 0, {}, "recB"},
        {"page 1", WidgetFamily::systemLarge, 1, {}, "recC"},
        {"page 2", WidgetFamily::systemLarge, 2, {}, "recA"},
        {"a pinned source comes first", WidgetFamily::systemLarge, 0, {"A"}, "recA"},
        {"pages wrap", WidgetFamily::systemLarge, 4, {}, "recC"},
        {"another family has its own page", WidgetFamily::systemMedium, 2, {}, "recB"},
    };
    const QuotaWidgetConfigurationIntent configuration;
    // Only the large family's key is advanced, so the medium case stays on page 0 and shows recB.
    const std::string largeKey = QuotaWidgetPageStore::sourcePagerKey(configuration, WidgetFamily::systemLarge);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh home for each case, so presses from earlier rows do not carry over. Without it,
        // "page 2" would reach 3 presses and wrap to recB.
        testsupport::TemporaryHome pages;
        for (std::int64_t press = 0; press < testCase.nextPresses; ++press) {
            // 3 is the page count, matching the three records.
            pageStore.advancePage(largeKey, QuotaWidgetPageDirectionIntent::next, 3);
        }
        QuotaUserPreferences preferences = QuotaUserPreferences::empty();
        preferences.pinnedSourceIDs = testCase.pinned;
        const auto selected =
            QuotaWidgetStateLoader::selectedSnapshot({}, records, preferences, configuration, testCase.family);
        ASSERT_TRUE(selected.has_value());
        EXPECT_EQ(selected->providers.front().id, testCase.expected);
    }
}

// Uses the shared defaults with a new account key-value store, so its state lives under the test's
// TemporaryHome.
QuotaWidgetStateLoader loaderForDefaults() {
    return QuotaWidgetStateLoader::standard(QuotaSyncDefaults::shared(),
                                            std::make_shared<platform::AccountKeyValueStore>());
}

// Covers no files, a local file that does not parse, a saved local snapshot, and the fallback
// given as a function. The function must only be called when nothing else can be shown.
TEST(QuotaWidgetStateLoaderTests, EmptyStoresGiveTheFallbackAndCorruptFilesAreIgnored) {
    testsupport::TemporaryHome home;
    const QuotaWidgetStateLoader loader = loaderForDefaults();
    const QuotaSnapshot fallback = marked("fallback", 42);

    WidgetResolvedState state =
        loader.loadResolvedState(QuotaWidgetConfigurationIntent(), WidgetFamily::systemMedium, fallback);
    ASSERT_EQ(state.snapshot.providers.size(), 1u);
    EXPECT_EQ(state.snapshot.providers.front().id, "fallback");
    EXPECT_TRUE(state.sourceRecords.empty());

    const std::filesystem::path local = loader.snapshotStore->localSnapshotURL();
    // The directory may not exist yet in a fresh home, so it is created before the corrupt text is
    // written.
    std::filesystem::create_directories(local.parent_path());
    std::ofstream(local) << "{x";
    state = loader.loadResolvedState(QuotaWidgetConfigurationIntent(), WidgetFamily::systemMedium, fallback);
    EXPECT_EQ(state.snapshot.providers.front().id, "fallback");

    // After saving, the local snapshot replaces the fallback.
    loader.snapshotStore->saveLocal(marked("local", 100));
    state = loader.loadResolvedState(QuotaWidgetConfigurationIntent(), WidgetFamily::systemMedium, fallback);
    EXPECT_EQ(state.snapshot.providers.front().id, "local");

    // A fallback given as a function is made only when it is shown.
    int fallbacksMade = 0;
    const auto makeFallback = [&] {
        ++fallbacksMade;
        return fallback;
    };
    state = loader.loadResolvedState(QuotaWidgetConfigurationIntent(), WidgetFamily::systemMedium, makeFallback);
    EXPECT_EQ(state.snapshot.providers.front().id, "local");
    EXPECT_EQ(fallbacksMade, 0);
    // Once the local file is removed, the function is called exactly once.
    std::filesystem::remove(local);
    state = loader.loadResolvedState(QuotaWidgetConfigurationIntent(), WidgetFamily::systemMedium, makeFallback);
    EXPECT_EQ(state.snapshot.providers.front().id, "fallback");
    EXPECT_EQ(fallbacksMade, 1);
}

// The local preferences always target "local", and the key-value copy targets "cloud". The
// key-value copy must be strictly newer to win; equal times keep the local copy.
TEST(QuotaWidgetStateLoaderTests, KeyValuePreferencesWinOnlyWhenStrictlyNewer) {
    testsupport::TemporaryHome home;
    const QuotaWidgetStateLoader loader = loaderForDefaults();
    const struct {
        const char* name;
        double localUpdatedAt;
        std::optional<double> cloudUpdatedAt;
        const char* expectedTarget;
    } cases[] = {
        {"no key-value copy", 100, std::nullopt, "local"},
        {"equal times keep the local copy", 100, 100, "local"},
        {"a newer key-value copy wins", 100, 200, "cloud"},
        {"an older key-value copy loses", 300, 200, "local"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuotaUserPreferences local = QuotaUserPreferences::empty();
        local.updatedAt = platform::Date(testCase.localUpdatedAt);
        local.widgetTargetProviderID = std::string("local");
        loader.preferencesStore->save(local);
        // Both keys are removed each time, so a copy pushed for an earlier row cannot leak into
        // the next one.
        loader.cloudStore->removeObject("quota_preferences_v1");
        loader.cloudStore->removeObject("quota_preferences_v1.encoding");
        if (testCase.cloudUpdatedAt) {
            QuotaUserPreferences cloud = QuotaUserPreferences::empty();
            cloud.updatedAt = platform::Date(*testCase.cloudUpdatedAt);
            cloud.widgetTargetProviderID = std::string("cloud");
            loader.preferencesStore->pushToUbiquitousStore(cloud, *loader.cloudStore);
        }
        const WidgetResolvedState state =
            loader.loadResolvedState(QuotaWidgetConfigurationIntent(), WidgetFamily::systemSmall, marked("f", 1));
        EXPECT_EQ(state.preferences.widgetTargetProviderID, std::optional<std::string>(testCase.expectedTarget));
    }
}

// The interval is 600 seconds with no paired sources or with all of them disabled, and 300 seconds
// once one is enabled. Replacing the paired-source file with text that does not parse brings it
// back to 600.
TEST(QuotaWidgetStateLoaderTests, RefreshIntervalFollowsEnabledPairedSources) {
    testsupport::TemporaryHome home;
    const QuotaWidgetStateLoader loader = loaderForDefaults();
    EXPECT_EQ(loader.refreshInterval(), 600.0);

    loader.pairedSourceStore->registerToken("token-1", "Studio");
    loader.pairedSourceStore->registerToken("token-2", "Laptop");
    loader.pairedSourceStore->setEnabled("token-1", false);
    loader.pairedSourceStore->setEnabled("token-2", false);
    EXPECT_EQ(loader.refreshInterval(), 600.0);

    loader.pairedSourceStore->setEnabled("token-2", true);
    EXPECT_EQ(loader.refreshInterval(), 300.0);

    std::ofstream(loader.pairedSourceStore->fileURL(), std::ios::trunc) << "no";
    EXPECT_EQ(loader.refreshInterval(), 600.0);
}

}  // namespace quota_widget_state_loader_tests
