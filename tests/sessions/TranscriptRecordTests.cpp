/*
 * Tests the ordering rules and JSON form of the transcript records. A bundle's constructor sorts
 * messages by time, untimed first, keeping input order among ties, while transcript() and decoding
 * are expected to keep the given order. An envelope sorts bundles newest first, and a summary
 * sorts its models, tools and day breakdowns. Encoded forms leave out absent optional keys and are
 * rejected when a required key is missing. The shared empty envelope is built once per process,
 * even when eight threads ask for it at the same time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "SessionTestSupport.h"
#include "platform/Clock.h"
#include "sessions/QuotaSessionDayBreakdown.h"
#include "sessions/QuotaSessionTranscriptEnvelope.h"
#include "sessions/QuotaSessionTranscriptShardManifest.h"
#include "sessions/QuotaSessionTranscriptSummary.h"

namespace transcript_record_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

// Reduces messages to their ids, so an order check compares and prints plain strings.
std::vector<std::string> messageIDs(const std::vector<QuotaSessionMessage>& messages) {
    std::vector<std::string> result;
    for (const auto& item : messages) result.push_back(item.id);
    return result;
}

// An empty bundle that differs from its siblings only in id and export time, so envelope order
// rests on exportedAt alone.
QuotaSessionTranscriptBundle bundleExportedAt(std::string id, Date exportedAt) {
    return QuotaSessionTranscriptBundle(std::move(id), "mac", "Mac", {"claude", "Claude"}, "T", std::nullopt,
                                        QuotaSessionSyncMode::lite, exportedAt, {});
}

TEST(TranscriptBundleTests, ConstructorOrdersByTimeWithUntimedFirst) {
    // Times are seconds: 36060 and 36120 are a minute apart, two messages tie at 36060 and two
    // have no time.
    const std::vector<QuotaSessionMessage> given{
        message("10:02", QuotaSessionRole::user, "a", Date(36120)),
        message("untimed-1", QuotaSessionRole::user, "b"),
        message("10:01", QuotaSessionRole::user, "c", Date(36060)),
        message("untimed-2", QuotaSessionRole::user, "d"),
        message("10:01-again", QuotaSessionRole::user, "e", Date(36060)),
    };
    const QuotaSessionTranscriptBundle sorted("s1", "mac", "Mac", {"claude", ""}, "T", std::nullopt,
                                              QuotaSessionSyncMode::lite, Date(0), given);
    // Untimed messages lead in input order, and the tie keeps 10:01 before 10:01-again as given,
    // so the sort is stable.
    EXPECT_EQ(messageIDs(sorted.messages),
              (std::vector<std::string>{"untimed-1", "untimed-2", "10:01", "10:01-again", "10:02"}));
    // transcript(given) is expected to keep the unsorted input order, which the decoding check
    // below depends on.
    EXPECT_EQ(messageIDs(transcript(given).messages), messageIDs(given));

    // Decoding keeps the stored order.
    const auto decodedBundle = decoded<QuotaSessionTranscriptBundle>(encoded(transcript(given)));
    ASSERT_TRUE(decodedBundle);
    EXPECT_EQ(messageIDs(decodedBundle->messages), messageIDs(given));
}

TEST(TranscriptBundleTests, RequiredKeys) {
    const auto bundle = transcript({});
    const std::string json = encoded(bundle);
    EXPECT_EQ(json.find("projectPath"), std::string::npos);
    EXPECT_EQ(decoded<QuotaSessionTranscriptBundle>(json), bundle);
    std::string withoutMessages = json;
    // Removes the 14 characters of the messages key with its leading comma, so the text stays
    // valid JSON and only the missing key can cause the failure.
    withoutMessages.replace(withoutMessages.find(R"(,"messages":[])"), 14, "");
    EXPECT_FALSE(decoded<QuotaSessionTranscriptBundle>(withoutMessages));
    // One bad message makes the whole bundle unreadable.
    std::string badMessage = json;
    // Replaces the 13-character empty array with one message that carries only an id and a role.
    badMessage.replace(badMessage.find(R"("messages":[])"), 13, R"("messages":[{"id":"m","role":"user"}])");
    EXPECT_FALSE(decoded<QuotaSessionTranscriptBundle>(badMessage));
}

TEST(TranscriptEnvelopeTests, NewestFirstAndStableTies) {
    // Given 09, 11, 10, 10-again, the expected order is 11, 10, 10-again, 09: descending by export
    // time, with the tie at 10 kept in input order.
    const QuotaSessionTranscriptEnvelope envelope(
        1, Date(0),
        {bundleExportedAt("09", Date(9)), bundleExportedAt("11", Date(11)), bundleExportedAt("10", Date(10)),
         bundleExportedAt("10-again", Date(10))});
    std::vector<std::string> order;
    for (const auto& bundle : envelope.bundles) order.push_back(bundle.id);
    EXPECT_EQ(order, (std::vector<std::string>{"11", "10", "10-again", "09"}));
    EXPECT_FALSE(decoded<QuotaSessionTranscriptEnvelope>(R"({"updatedAt":0,"bundles":[]})"));
}

TEST(TranscriptEnvelopeTests, EmptyIsMadeOncePerProcess) {
    const platform::ScopedManualClock clock(Date(5000));
    std::vector<const QuotaSessionTranscriptEnvelope*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own preallocated slot, so nothing reallocates the referenced
    // elements while the threads run.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &QuotaSessionTranscriptEnvelope::empty(); });
    for (auto& thread : threads) thread.join();
    // Compared with the first value instead of 5000, since an earlier test in the same process may
    // already have built the envelope under another clock.
    const Date first = seen.front()->updatedAt;
    for (const auto* envelope : seen) EXPECT_EQ(envelope, seen.front());
    EXPECT_EQ(QuotaSessionTranscriptEnvelope::empty().version, 1);
    EXPECT_TRUE(QuotaSessionTranscriptEnvelope::empty().bundles.empty());
    // Asking again gives the same moment.
    EXPECT_EQ(QuotaSessionTranscriptEnvelope::empty().updatedAt, first);
}

TEST(TranscriptSummaryTests, OrdersAndOptionalKeys) {
    // Models come in as small 1 and big 9, tools as read 1, bash 3, edit 1, and days as 86400 then
    // 0, each out of its sorted order.
    const QuotaSessionTranscriptSummary summary(
        std::nullopt, std::nullopt, 2, 1, usage(1), {modelSummary("small", 1), modelSummary("big", 9)},
        {{"read", "Read", 1, 0}, {"bash", "Bash", 3, 1}, {"edit", "Edit", 1, 0}},
        {QuotaSessionDayBreakdown(Date(86400), 0, 0, {}, {}, {}), QuotaSessionDayBreakdown(Date(0), 0, 0, {}, {}, {})},
        std::nullopt);
    EXPECT_EQ(summary.topModels.front().id, "big");
    // bash has the highest count; read stays ahead of edit in their tie at 1.
    EXPECT_EQ(summary.toolUsage[0].id, "bash");
    EXPECT_EQ(summary.toolUsage[1].id, "read");
    EXPECT_EQ(summary.dayBreakdowns.front().bucketStart, Date(0));
    const std::string json = encoded(summary);
    // The three absent optionals must leave no key at all, not a null.
    for (const auto* key : {"startedAt", "endedAt", "lastModelID"}) EXPECT_EQ(json.find(key), std::string::npos);
    EXPECT_EQ(decoded<QuotaSessionTranscriptSummary>(json), summary);
}

TEST(DayBreakdownTests, IdentityIsWholeSecondsSince1970) {
    struct Case {
        double secondsSince1970;
        std::string id;
    };
    // id() truncates toward zero: 1.75 gives 1, -0.5 gives 0 and -43200.9 gives -43200, where
    // rounding down would give -1 and -43201.
    for (const auto& [seconds, id] : std::vector<Case>{{86400, "86400"},
                                                      {1.75, "1"},
                                                      {-0.5, "0"},
                                                      {-43200, "-43200"},
                                                      {-43200.9, "-43200"}}) {
        const QuotaSessionDayBreakdown breakdown(Date::fromTimeIntervalSince1970(seconds), 0, 0, {}, {}, {});
        EXPECT_EQ(breakdown.id(), id) << seconds;
    }
    const QuotaSessionDayBreakdown whole(Date::fromTimeIntervalSince1970(100), 0, 0, {}, {}, {});
    const QuotaSessionDayBreakdown fraction(Date::fromTimeIntervalSince1970(100.25), 0, 0, {}, {}, {});
    // Two breakdowns can share an id yet differ, since equality compares the full date; the id
    // itself is never written to JSON.
    EXPECT_EQ(whole.id(), fraction.id());
    EXPECT_NE(whole, fraction);
    EXPECT_EQ(encoded(whole).find(R"("id")"), std::string::npos);
}

TEST(ShardManifestTests, VersionIsRequired) {
    QuotaSessionTranscriptShardManifest manifest;
    manifest.id = "s1";
    manifest.shardCount = 2;
    const std::string json = encoded(manifest);
    EXPECT_EQ(decoded<QuotaSessionTranscriptShardManifest>(json), manifest);
    std::string withoutVersion = json;
    // Cuts the 12 characters of the version key, value and comma, which keeps the JSON valid only
    // while version is not the last key.
    withoutVersion.replace(withoutVersion.find(R"("version":1,)"), 12, "");
    EXPECT_FALSE(decoded<QuotaSessionTranscriptShardManifest>(withoutVersion));
}

}  // namespace transcript_record_tests
