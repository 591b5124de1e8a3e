/*
 * Tests how snapshot records are keyed by source, reduced to the newest record of each source, and
 * ordered with pinned sources first. `widgetSourceKey` gives the key that `latestRecordPerSource`
 * groups by. `sortedByPinnedSources` orders records by the preference's pin list and then by
 * recency. `sortedLatestRecordsOf` is checked to equal those two value functions run in sequence,
 * while returning pointers into the caller's vector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "widget/SourceRecordGrouping.h"
#include "WidgetTestRecords.h"

namespace source_record_grouping_tests {

using namespace brinkvault;
using namespace brinkvault::widgettest;

// Per these cases, a non-empty record `sourceID` wins, then the snapshot's identifier, and
// otherwise the key is "host||name". An empty record name falls back to the snapshot's name and
// then to "source". A record host that is set, even to "", beats the snapshot's host.
TEST(SourceRecordGroupingTests, WidgetSourceKey) {
    const struct {
        const char* name;
        QuotaSourceSnapshotRecord fields;
        std::string expected;
    } cases[] = {
        {"record identifier", Record().sourceID("mac-1").source(QuotaSnapshotSource{"other", "", "", ""}), "mac-1"},
        // Here the option lists would key by host and name instead.
        {"an empty record identifier falls back to the snapshot's",
         Record().sourceID("").sourceName("Studio").hostName("studio.local").source(
             QuotaSnapshotSource{"mac-studio", "Studio", "studio.local", ""}),
         "mac-studio"},
        {"snapshot identifier", Record().source(QuotaSnapshotSource{"mac-2", "", "", ""}), "mac-2"},
        {"no identity, no host: the source name twice", Record().sourceName("Work"), "Work||Work"},
        {"no identity, no name", Record().sourceName(""), "||source"},
        {"an empty snapshot name also gives source",
         Record().sourceName("").hostName("h").source(QuotaSnapshotSource{"", "", "x", ""}), "h||source"},
        {"the snapshot's name and host fill in",
         Record().sourceName("").source(QuotaSnapshotSource{"", "Mini", "mini.local", ""}), "mini.local||Mini"},
        {"an empty record host counts",
         Record().sourceName("Work").hostName("").source(QuotaSnapshotSource{"", "", "mini.local", ""}),
         "||Work"},
    };
    // The case name is streamed into each failure so a mismatch says which rule broke.
    for (const auto& testCase : cases) {
        EXPECT_EQ(widgetSourceKey(testCase.fields), testCase.expected) << testCase.name;
    }
}

TEST(SourceRecordGroupingTests, LatestRecordPerSource) {
    // Two instants an hour apart, crossed between generatedAt and receivedAt, so each source's
    // case proves which timestamp decides.
    const auto early = at("2025-03-01T08:00:00Z");
    const auto late = at("2025-03-01T09:00:00Z");
    // Empty input must give an empty result, not a default record.
    EXPECT_TRUE(latestRecordPerSource({}).empty());
    // a: the later generatedAt wins despite the earlier receipt. b: generatedAt ties, so the later
    // receipt wins. c: a full tie keeps the first in input order. "c-via-snapshot" is grouped
    // under "c" but is older, so it loses. "work" is keyed by its name alone.
    const std::vector<QuotaSourceSnapshotRecord> records = {
        Record().id("a-old").sourceID("a").generatedAt(early).receivedAt(late),
        Record().id("a-new").sourceID("a").generatedAt(late).receivedAt(early),
        Record().id("b-early-receipt").sourceID("b").generatedAt(late).receivedAt(early),
        Record().id("b-late-receipt").sourceID("b").generatedAt(late).receivedAt(late),
        Record().id("c-first").sourceID("c").generatedAt(late).receivedAt(late),
        Record().id("c-second").sourceID("c").generatedAt(late).receivedAt(late),
        // An empty record identifier joins its snapshot's source.
        Record().id("c-via-snapshot").sourceID("").source(QuotaSnapshotSource{"c", "", "", ""}).generatedAt(early)
            .receivedAt(late),
        Record().id("work").sourceName("Work"),
    };
    // The result's order is not part of this contract, so the IDs are sorted before comparing.
    auto latest = recordIDs(latestRecordPerSource(records));
    std::sort(latest.begin(), latest.end());
    EXPECT_EQ(latest, (std::vector<std::string>{"a-new", "b-late-receipt", "c-first", "work"}));
}

TEST(SourceRecordGroupingTests, PinnedSourcesFirstThenNewest) {
    // One preferences value is reused, and each case overwrites its pin list before sorting.
    auto preferences = QuotaUserPreferences::empty();
    const auto time = [](const char* clock) { return at((std::string("2025-03-01T") + clock + "Z").c_str()); };
    // Generation times run 13:00 (no-identifier), 12:00, two 10:00 ties split by receipt (11:00
    // before 10:30), then 02:00 and 01:00. This fixes the unpinned order as newest first.
    const std::vector<QuotaSourceSnapshotRecord> records = {
        Record().id("newest").sourceID("n").generatedAt(time("12:00:00")),
        Record().id("pinned-second").sourceID("p2").generatedAt(time("01:00:00")),
        Record().id("no-identifier").source(QuotaSnapshotSource{"p1", "", "", ""}).generatedAt(time("13:00:00")),
        Record().id("pinned-first").sourceID("p1").generatedAt(time("02:00:00")),
        Record().id("tie-late-receipt").sourceID("t1").generatedAt(time("10:00:00")).receivedAt(time("11:00:00")),
        Record().id("tie-early-receipt").sourceID("t2").generatedAt(time("10:00:00")).receivedAt(time("10:30:00")),
    };
    const struct {
        const char* name;
        std::vector<std::string> pins;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing pinned: newest first",
         {},
         {"no-identifier", "newest", "tie-late-receipt", "tie-early-receipt", "pinned-first", "pinned-second"}},
        // A record without its own sourceID is never pinned, even when its snapshot's is.
        {"pin order, then newest",
         {"p1", "p2"},
         {"pinned-first", "pinned-second", "no-identifier", "newest", "tie-late-receipt", "tie-early-receipt"}},
        {"a repeated pin counts at its first position; unknown pins are ignored",
         {"gone", "p2", "p1", "p2"},
         {"pinned-second", "pinned-first", "no-identifier", "newest", "tie-late-receipt", "tie-early-receipt"}},
    };
    // In the third case "gone" matches no record and is skipped. p2 ranks before p1 because it
    // appears first, and its second occurrence adds no slot.
    for (const auto& testCase : cases) {
        preferences.pinnedSourceIDs = testCase.pins;
        EXPECT_EQ(recordIDs(sortedByPinnedSources(records, preferences)), testCase.expected) << testCase.name;
    }
    // Runs with the last case's pins still set, so pins that match nothing still give an empty
    // result on empty input.
    EXPECT_TRUE(sortedByPinnedSources({}, preferences).empty());
}

// The widget pages through pointers into its entry's records; they must give the records,
// and the order, of the two value functions together.
TEST(SourceRecordGroupingTests, SortedLatestRecordsPointIntoTheRecords) {
    const auto early = at("2025-03-01T08:00:00Z");
    const auto late = at("2025-03-01T09:00:00Z");
    const std::vector<QuotaSourceSnapshotRecord> records = {
        Record().id("a-old").sourceID("a").generatedAt(early).receivedAt(late),
        Record().id("a-new").sourceID("a").generatedAt(late).receivedAt(early),
        Record().id("b-early-receipt").sourceID("b").generatedAt(late).receivedAt(early),
        Record().id("b-late-receipt").sourceID("b").generatedAt(late).receivedAt(late),
        Record().id("c").sourceID("c").generatedAt(early).receivedAt(early),
    };
    auto preferences = QuotaUserPreferences::empty();
    // Pinning the oldest source, "c", checks that pins outrank recency even in the pointer
    // variant.
    preferences.pinnedSourceIDs = {"c"};

    std::vector<std::string> ids;
    for (const QuotaSourceSnapshotRecord* record : sortedLatestRecordsOf(records, preferences)) {
        // Each pointer must lie inside `records`' own storage, so the result refers to the
        // caller's elements rather than copies. The vector must therefore outlive the pointers.
        EXPECT_TRUE(record >= records.data() && record < records.data() + records.size());
        ids.push_back(record->id);
    }
    // "c" comes first by pin. "b-late-receipt" and "a-new" are both generated late, and b's later
    // receipt puts it ahead of "a-new", whose receipt is early.
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "b-late-receipt", "a-new"}));
    EXPECT_EQ(ids, recordIDs(sortedByPinnedSources(latestRecordPerSource(records), preferences)));
    EXPECT_TRUE(sortedLatestRecordsOf({}, preferences).empty());
}

}  // namespace source_record_grouping_tests
