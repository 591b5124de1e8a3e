/*
 * Tests for how QuotaSessionCatalog orders, builds and decodes its data. The constructor sorts
 * descriptors and aggregates, while decoding keeps whatever order was stored. resolvedAggregates
 * either hands back the stored aggregates or rebuilds them through dailyAggregates, which groups
 * dated descriptors into local-day buckets per source and provider. Tests that compute buckets
 * first pin the time zone with zone(), since day boundaries depend on it. The last test checks
 * that decoding of catalogs, patches and aggregates rejects missing keys, nulls and negative
 * versions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "SessionTestSupport.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionCatalogPatch.h"

namespace session_catalog_document_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

Date utc(double secondsSince1970) { return Date::fromTimeIntervalSince1970(secondsSince1970); }

// Pins the current time zone for one test.
platform::ScopedLocaleOverride zone(std::string identifier) {
    // The returned override is bound to a local by each caller below, so the zone stays pinned for
    // the rest of that test while buckets are computed.
    return platform::ScopedLocaleOverride(platform::LocaleOverride{"en_US", std::move(identifier), {{"en-US"}}});
}

// Builds an aggregate for source "mac" and provider "claude" with all counts zero and empty
// collections, so a test varies only its id and bucket start.
QuotaSessionAggregateSnapshot bucketAt(std::string id, Date start) {
    return QuotaSessionAggregateSnapshot(std::move(id), "mac", "Mac", {"claude", ""}, start,
                                         QuotaSessionGranularity::day, 0, 0, 0, {}, {}, {});
}

// Descriptors with an end date come first, latest end first, and ties such as the two 11:00
// entries keep their input order. Undated descriptors follow in input order. Aggregates sort the
// same way by bucket start.
TEST(SessionCatalogTests, ConstructorOrdersLatestFirstStably) {
    const QuotaSessionCatalog catalog(
        1,
        {sessionDescriptor("09:00", Date(9)), sessionDescriptor("no-end"), sessionDescriptor("11:00", Date(11)),
         sessionDescriptor("11:00-again", Date(11)), sessionDescriptor("no-end-2")},
        {bucketAt("early", Date(1)), bucketAt("late", Date(5)), bucketAt("late-again", Date(5))}, Date(0));
    std::vector<std::string> order;
    for (const auto& descriptor : catalog.descriptors) order.push_back(descriptor.id);
    EXPECT_EQ(order, (std::vector<std::string>{"11:00", "11:00-again", "09:00", "no-end", "no-end-2"}));
    EXPECT_EQ(catalog.aggregates[0].id, "late");
    EXPECT_EQ(catalog.aggregates[1].id, "late-again");

    // Decoding keeps the stored order.
    QuotaSessionCatalog stored = catalog;
    // Reversing gives an order the constructor would never produce, so equality after the round
    // trip shows that decoding does not re-sort.
    std::reverse(stored.descriptors.begin(), stored.descriptors.end());
    const auto decodedCatalog = decoded<QuotaSessionCatalog>(encoded(stored));
    ASSERT_TRUE(decodedCatalog);
    EXPECT_EQ(decodedCatalog->descriptors, stored.descriptors);
}

TEST(SessionCatalogTests, EmptyAndResolvedAggregates) {
    const auto& empty = QuotaSessionCatalog::empty();
    EXPECT_EQ(empty.version, 1);
    EXPECT_TRUE(empty.descriptors.empty());
    EXPECT_TRUE(empty.resolvedAggregates().empty());
    // empty() hands out one shared instance, so two calls compare equal by address.
    EXPECT_EQ(&QuotaSessionCatalog::empty(), &empty);

    const auto utcZone = zone("UTC");
    // Stored aggregates are returned as they are even when they no longer match the descriptors:
    // the one at Date(0) comes back although the session ended at Date(100).
    const QuotaSessionCatalog stale(1, {sessionDescriptor("s1", Date(100))}, {bucketAt("stored", Date(0))}, Date(0));
    ASSERT_EQ(stale.resolvedAggregates().size(), 1u);
    EXPECT_EQ(stale.resolvedAggregates().front().id, "stored");

    // With nothing stored, aggregates are rebuilt from the descriptors. An end at 86405 s falls in
    // the UTC day starting at 86400, so the id joins provider "claude" and that start:
    // "claude-86400".
    const QuotaSessionCatalog rebuilt(1, {sessionDescriptor("s1", utc(86400 + 5))}, {}, Date(0));
    ASSERT_EQ(rebuilt.resolvedAggregates().size(), 1u);
    EXPECT_EQ(rebuilt.resolvedAggregates().front().id, "claude-86400");
}

TEST(SessionCatalogTests, DailyAggregatesFollowTheLocalDay) {
    const auto plusOne = zone("GMT+01:00");
    // Ended 2026-03-01 10:00 local: the day starts 2026-02-28 23:00 UTC.
    auto ended = sessionDescriptor("s1", utc(1772355600));
    const auto buckets = QuotaSessionCatalog::dailyAggregates({ended});
    ASSERT_EQ(buckets.size(), 1u);
    // 1772355600 lies ten hours after 1772319600, the 23:00 UTC start of that local day, so both
    // the id and bucketStart use 1772319600.
    EXPECT_EQ(buckets[0].id, "claude-1772319600");
    EXPECT_EQ(buckets[0].bucketStart, utc(1772319600));
    EXPECT_EQ(buckets[0].granularity, QuotaSessionGranularity::day);
    EXPECT_TRUE(buckets[0].toolUsage.empty());

    // 00:30 local and 23:59 the evening before fall on different days.
    const auto split = QuotaSessionCatalog::dailyAggregates(
        {sessionDescriptor("after", utc(1772319600 + 1800)), sessionDescriptor("before", utc(1772319600 - 60))});
    ASSERT_EQ(split.size(), 2u);
    // 1772319600 + 1800 is 00:30 local and stays in the day starting at 1772319600; 1772319600 -
    // 60 is 23:59 the evening before and falls in the day starting 86400 s earlier.
    EXPECT_EQ(split[0].bucketStart, utc(1772319600)); // latest first
    EXPECT_EQ(split[1].bucketStart, utc(1772319600 - 86400));
}

TEST(SessionCatalogTests, DailyAggregatesWhereDaylightSavingStartsAtMidnight) {
    // Santiago moved from -04:00 to -03:00 at 2023-09-03 00:00, so that day starts at 01:00.
    const auto santiago = zone("America/Santiago");
    // 1693711800 is 23:30 at -04:00 on the Saturday, in the day that began at 1693627200 (00:00
    // -04:00). 1693746000 is 10:00 -03:00 on the Sunday, whose day starts at 1693713600, 01:00
    // -03:00, because local midnight never occurred.
    const auto buckets = QuotaSessionCatalog::dailyAggregates(
        {sessionDescriptor("sunday", utc(1693746000)), sessionDescriptor("saturday-night", utc(1693711800))});
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].id, "claude-1693713600");
    EXPECT_EQ(buckets[1].id, "claude-1693627200");
}

TEST(SessionCatalogTests, DailyAggregatesSumPerSourceAndProvider) {
    const auto utcZone = zone("UTC");
    auto first = sessionDescriptor("a", utc(3600));
    first.sourceName = "First Mac";
    first.provider.displayName = "Claude One";
    first.topModels = {{"opus", "Opus", 1, 4, usage(10)}, {"solo", "Solo", 0, 2, usage(1)}};
    auto second = sessionDescriptor("b", std::nullopt, utc(7200)); // only a start
    second.sourceName = "Renamed";
    second.provider.displayName = "Claude Two";
    second.topModels = {{"opus", "Opus 2", 0, 6, usage(5, 0, 0, 0, 0.25)}};
    auto onlyTranscript = sessionDescriptor("c", std::nullopt, std::nullopt, utc(9000));
    auto otherSource = sessionDescriptor("d", utc(100));
    otherSource.sourceID = "phone";
    const auto undated = sessionDescriptor("e");

    // The undated "e" lands nowhere, while "b" with only a start and "c" with only a transcript
    // date still count in the mac bucket. "d" shares the day but forms its own bucket because
    // buckets split by source.
    const auto buckets = QuotaSessionCatalog::dailyAggregates({first, second, onlyTranscript, otherSource, undated});
    ASSERT_EQ(buckets.size(), 2u);
    // The order of the two same-day buckets is not asserted, so each is picked by its source id.
    const auto& mac = buckets[0].sourceID == "mac" ? buckets[0] : buckets[1];
    const auto& phone = buckets[0].sourceID == "mac" ? buckets[1] : buckets[0];
    EXPECT_EQ(mac.id, phone.id); // the source is not part of the id
    EXPECT_EQ(mac.sessionCount, 3);
    EXPECT_EQ(mac.promptCount, 3);
    EXPECT_EQ(mac.messageCount, 9);
    EXPECT_EQ(mac.tokenUsage, usage(30, 60, 90, 120, 1.5));
    // Names come from the first mac descriptor in input order; "Renamed" and "Claude Two" from "b"
    // are not used.
    EXPECT_EQ(mac.sourceName, "First Mac");
    EXPECT_EQ(mac.provider.displayName, "Claude One");
    ASSERT_EQ(mac.modelUsage.size(), 2u);
    // The two "opus" entries merge into one under the first display name seen, "Opus", and their
    // usages add: 10 plus 5 input tokens gives 15, with the 0.25 carried over.
    EXPECT_EQ(mac.modelUsage[0], (QuotaSessionModelUsageSummary{"opus", "Opus", 2, 4, usage(15, 0, 0, 0, 0.25)}));
    EXPECT_EQ(mac.modelUsage[1], (QuotaSessionModelUsageSummary{"solo", "Solo", 0, 2, usage(1)}));
    EXPECT_EQ(phone.sessionCount, 1);
    EXPECT_TRUE(QuotaSessionCatalog::dailyAggregates({}).empty());
    // Empty input, or input whose only descriptor has no date at all, yields no buckets.
    EXPECT_TRUE(QuotaSessionCatalog::dailyAggregates({undated}).empty());
}

TEST(SessionCatalogTests, DailyAggregateCountsSaturate) {
    const auto utcZone = zone("UTC");
    auto huge = sessionDescriptor("a", utc(10));
    huge.messageCount = std::numeric_limits<std::int64_t>::max();
    huge.tokenUsage = usage(std::numeric_limits<std::int64_t>::max());
    // Adding two int64 maxima stays at the maximum instead of wrapping, for counts and token usage
    // alike.
    const auto buckets = QuotaSessionCatalog::dailyAggregates({huge, huge});
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].messageCount, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(buckets[0].tokenUsage.inputTokens, std::numeric_limits<std::int64_t>::max());
}

TEST(SessionCatalogTests, PatchAndStrictDecoding) {
    QuotaSessionCatalogPatch patch;
    patch.patchVersion = 7;
    // Setting only patchVersion leaves the patch empty; a removal makes it non-empty.
    EXPECT_TRUE(patch.isEmpty());
    patch.removedDescriptorIDs = {"mac|s1"};
    EXPECT_FALSE(patch.isEmpty());

    // Decoding is strict: a missing removedDescriptorIDs or aggregates key fails, as do a negative
    // patchVersion and a null updatedAt.
    EXPECT_TRUE(decoded<QuotaSessionCatalogPatch>(
        R"({"patchVersion":0,"upsertedDescriptors":[],"removedDescriptorIDs":[],"patchedAt":0})"));
    EXPECT_FALSE(decoded<QuotaSessionCatalogPatch>(
        R"({"patchVersion":-1,"upsertedDescriptors":[],"removedDescriptorIDs":[],"patchedAt":0})"));
    EXPECT_FALSE(decoded<QuotaSessionCatalogPatch>(R"({"patchVersion":0,"upsertedDescriptors":[],"patchedAt":0})"));
    EXPECT_FALSE(decoded<QuotaSessionCatalog>(R"({"version":1,"descriptors":[],"updatedAt":0})"));
    EXPECT_FALSE(decoded<QuotaSessionCatalog>(R"({"version":1,"descriptors":[],"aggregates":[],"updatedAt":null})"));

    const std::string aggregate = encoded(bucketAt("b", Date(0)));
    EXPECT_TRUE(decoded<QuotaSessionAggregateSnapshot>(aggregate));
    std::string withoutToolUsage = aggregate;
    // 15 is the length of the text ,"toolUsage":[] which the encoder wrote for the empty tool
    // usage; with that key cut out, decoding refuses the aggregate.
    withoutToolUsage.replace(withoutToolUsage.find(R"(,"toolUsage":[])"), 15, "");
    EXPECT_FALSE(decoded<QuotaSessionAggregateSnapshot>(withoutToolUsage));
}

}  // namespace session_catalog_document_tests
