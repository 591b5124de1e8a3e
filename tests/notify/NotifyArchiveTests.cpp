/*
 * Checks how notify envelopes, wrapped as archive entries, are decoded, keyed and grouped into
 * threads. An entry derives a source filter key and a display name from its trimmed pairing token
 * and source fields. The inbox document orders entries and mutations newest first when it is
 * built, but keeps the given order when decoded. The archive builder turns entries into thread ids
 * for the provider, event or group grouping, then into thread summaries with title, detail,
 * preview and entries in time order. A summary in turn adapts to a session descriptor and
 * transcript bundle and picks a dominant category from its messages.
 */
#include <gtest/gtest.h>

#include "NotifyTestSupport.h"
#include "notify/QuotaNotifyArchiveBuilder.h"
#include "notify/QuotaNotifyArchiveEntry.h"
#include "notify/QuotaNotifyInbox.h"
#include "platform/Clock.h"
#include "platform/JSON.h"

namespace brinkvault {
namespace notify_archive_tests {

using testsupport::archiveEntry;
using testsupport::notifyEnvelope;
using testsupport::isoDecoder;
using testsupport::notifyInstant;

TEST(NotifyArchiveEntry, SourceFilterKeyAndDisplayName) {
    struct Case {
        std::optional<std::string> token;
        std::optional<std::string> sourceID;
        std::optional<std::string> expected;
    };
    // A trimmed token wins; a blank one falls back to "source:" plus the trimmed source id; with
    // no token and a blank or absent source id there is no key.
    const Case cases[] = {
        {"  tok  ", " mac-1 ", "tok"},
        {" \n ", " mac-1 ", "source:mac-1"},
        {std::nullopt, "  ", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        auto entry = archiveEntry(notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z")));
        entry.pairingToken = testCase.token;
        entry.envelope.sourceID = testCase.sourceID;
        // Streams the token, or "-" when absent, so a failing row can be told apart.
        EXPECT_EQ(entry.sourceFilterKey(), testCase.expected) << testCase.token.value_or("-");
    }
    auto entry = archiveEntry(notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z")));
    // A blank source name gives way to the trimmed source line; when that is empty too there is no
    // display name.
    entry.envelope.sourceName = "  ";
    entry.envelope.sourceLine = " Studio · macOS ";
    EXPECT_EQ(entry.sourceDisplayName(), "Studio · macOS");
    entry.envelope.sourceLine = "";
    EXPECT_EQ(entry.sourceDisplayName(), std::nullopt);
}

TEST(NotifyArchiveEntry, Decoding) {
    const std::string envelope = R"({"id":"a","createdAt":"2025-03-01T09:00:00Z","title":"t","body":"b"})";
    const std::string head = R"({"envelope":)" + envelope + R"(,"archivedAt":"2025-03-01T09:01:00Z")";
    // The shared head has neither origin nor deliveredVia; each call completes it differently.
    EXPECT_THROW((void)isoDecoder().decode<QuotaNotifyArchiveEntry>(head + R"(,"origin":"localAPI"})"),
                 platform::DecodingError);
    // Both shapes are refused: one has no deliveredVia key, the other spells the origin "localapi"
    // although deliveredVia is present.
    EXPECT_THROW((void)isoDecoder().decode<QuotaNotifyArchiveEntry>(head +
                                                                   R"(,"origin":"localapi","deliveredVia":[]})"),
                 platform::DecodingError);
    const auto entry = isoDecoder().decode<QuotaNotifyArchiveEntry>(
        head + R"(,"origin":"iOSMailbox","deliveredVia":[],"pairingToken":null})");
    // An explicit null pairingToken decodes as absent, and encoding then omits the key instead of
    // writing null.
    EXPECT_TRUE(entry.deliveredVia.empty());
    EXPECT_FALSE(entry.pairingToken);
    EXPECT_EQ(testsupport::isoEncoder().encodeToString(entry).find("pairingToken"), std::string::npos);

    auto later = entry;
    // Moving archivedAt by one second breaks equality but not id(), so id() does not depend on
    // archivedAt.
    later.archivedAt = later.archivedAt.addingTimeInterval(1);
    EXPECT_NE(later, entry);
    EXPECT_EQ(later.id(), entry.id());
}

TEST(NotifyInboxDocument, SortsOnBuildNotOnDecode) {
    const auto t0 = notifyInstant("2025-03-01T09:00:00Z");
    // "x" and "y" share a time 60 s after "old"; the constructor puts the newest first and keeps x
    // before y as given. Of the mutations, m1 is 5 s newer than m0 and so comes first.
    QuotaNotifyInbox inbox(1,
                           {archiveEntry(notifyEnvelope("old", t0)), archiveEntry(notifyEnvelope("x", t0.addingTimeInterval(60))),
                            archiveEntry(notifyEnvelope("y", t0.addingTimeInterval(60)))},
                           {QuotaNotifyInboxMutation{"m0", t0, QuotaNotifyInboxMutationType::inboxClear, {}, {}},
                            QuotaNotifyInboxMutation{"m1", t0.addingTimeInterval(5),
                                                     QuotaNotifyInboxMutationType::threadDelete, {}, "provider.x"}});
    std::vector<std::string> order;
    for (const auto& entry : inbox.entries) order.push_back(entry.id());
    EXPECT_EQ(order, (std::vector<std::string>{"x", "y", "old"}));
    EXPECT_EQ(inbox.mutations.front().id, "m1");

    // A document without a mutations array is refused.
    EXPECT_THROW((void)isoDecoder().decode<QuotaNotifyInbox>(R"({"version":1,"entries":[]})"), platform::DecodingError);
    // An unknown mutation type is refused.
    EXPECT_THROW((void)isoDecoder().decode<QuotaNotifyInbox>(
                     R"({"version":1,"entries":[],"mutations":[{"id":"m","createdAt":"2025-03-01T09:00:00Z","type":"purge"}]})"),
                 platform::DecodingError);
    // Decoding keeps the given order: the older "a" stays in front, where building would have put
    // "b" first.
    const auto decoded = isoDecoder().decode<QuotaNotifyInbox>(
        R"({"version":1,"entries":[],"mutations":[{"id":"a","createdAt":"2025-03-01T09:00:00Z","type":"inboxClear"},)"
        R"({"id":"b","createdAt":"2025-03-02T09:00:00Z","type":"inboxClear"}]})");
    EXPECT_EQ(decoded.mutations.front().id, "a");
    EXPECT_EQ(QuotaNotifyInbox::empty().version, 1);
}

TEST(NotifyArchiveBuilder, ThreadIdentifiers) {
    auto envelope = notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z"));
    envelope.providerID = "acme-ai";
    // The expected ids use whatever normalizedProviderID makes of "acme-ai", not the raw provider
    // id.
    const std::string provider = envelope.normalizedProviderID();
    constexpr auto event = QuotaNotifyArchiveGrouping::event;
    EXPECT_EQ(QuotaNotifyArchiveBuilder::threadID(envelope, QuotaNotifyArchiveGrouping::provider), "provider." + provider);
    EXPECT_EQ(QuotaNotifyArchiveBuilder::defaultThreadID(envelope), "provider." + provider);

    // The event grouping maps the canonical event kind: "Turn_Completed" becomes "task_complete",
    // "quota_low" stays as given, and with no kind an "urgent" level gives "time_sensitive".
    envelope.extras["canonical_event_kind"] = "Turn_Completed";
    EXPECT_EQ(QuotaNotifyArchiveBuilder::threadID(envelope, event), "event." + provider + ".task_complete");
    envelope.extras["canonical_event_kind"] = "quota_low";
    EXPECT_EQ(QuotaNotifyArchiveBuilder::threadID(envelope, event), "event." + provider + ".quota_low");
    envelope.extras.clear();
    envelope.level = "urgent";
    EXPECT_EQ(QuotaNotifyArchiveBuilder::threadID(envelope, event), "event." + provider + ".time_sensitive");

    // A group id is trimmed and used as "group.team-a"; a blank one falls back to "group." plus
    // the provider, unlike the "provider." form used when no group id is set.
    envelope.groupID = " team-a ";
    EXPECT_EQ(QuotaNotifyArchiveBuilder::defaultThreadID(envelope), "group.team-a");
    envelope.groupID = "  ";
    EXPECT_EQ(QuotaNotifyArchiveBuilder::defaultThreadID(envelope), "group." + provider);
}

TEST(NotifyArchiveBuilder, LatestOfEqualTimesIsTheLastGiven) {
    auto first = notifyEnvelope("m1", notifyInstant("2025-03-01T09:00:00Z"), "First", "one");
    auto second = notifyEnvelope("m2", notifyInstant("2025-03-01T09:05:00Z"), "Second", "two");
    auto third = notifyEnvelope("m3", notifyInstant("2025-03-01T09:05:00Z"), "Third", " three ");
    // All three share one provider, so a single thread results; m2 and m3 tie at the later time.
    for (auto* envelope : {&first, &second, &third}) envelope->providerID = "acme";
    third.providerDisplayName = "Acme Third";
    // Given out of order on purpose: second, first, third.
    const auto threads = QuotaNotifyArchiveBuilder::threadSummaries(
        {archiveEntry(second), archiveEntry(first), archiveEntry(third)}, QuotaNotifyArchiveGrouping::provider);
    ASSERT_EQ(threads.size(), 1u);
    const auto& thread = threads.front();
    EXPECT_EQ(thread.messageCount, 3);
    EXPECT_EQ(thread.latestAt, notifyInstant("2025-03-01T09:05:00Z"));
    // Of the tied latest entries, the title and provider name come from m3, the last given, and
    // the preview is its trimmed body; the thread's entries are listed oldest first.
    EXPECT_EQ(thread.title, "Acme Third");
    EXPECT_EQ(thread.provider.displayName, "Acme Third");
    EXPECT_EQ(thread.previewText, "three");
    std::vector<std::string> order;
    for (const auto& entry : thread.entries) order.push_back(entry.id());
    EXPECT_EQ(order, (std::vector<std::string>{"m1", "m2", "m3"}));
}

TEST(NotifyArchiveBuilder, TitlesAndDetailsByGrouping) {
    // A blank title, so each grouping has to take its title from elsewhere.
    auto envelope = notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z"), "  ", "Body");
    envelope.providerDisplayName = "Acme";
    envelope.subtitle = "Acme";
    envelope.sourceName = " Studio ";
    envelope.groupID = "team-a";
    const std::vector<QuotaNotifyArchiveEntry> entries{archiveEntry(envelope)};
    const auto byProvider = QuotaNotifyArchiveBuilder::threadSummaries(entries, QuotaNotifyArchiveGrouping::provider);
    EXPECT_EQ(byProvider.front().title, "Acme");
    // Provider grouping: the title is the provider display name and the detail the source name,
    // untrimmed.
    EXPECT_EQ(byProvider.front().detail, " Studio ");
    const auto byEvent = QuotaNotifyArchiveBuilder::threadSummaries(entries, QuotaNotifyArchiveGrouping::event);
    EXPECT_EQ(byEvent.front().title, "Acme");
    // Event grouping: the detail joins the subtitle and the trimmed source name with a separator.
    EXPECT_EQ(byEvent.front().detail, "Acme \xC2\xB7 Studio");
    const auto byGroup = QuotaNotifyArchiveBuilder::threadSummaries(entries, QuotaNotifyArchiveGrouping::group);
    // Group grouping: the id comes from the group id, the title is made from "team-a" as "Team A",
    // and the detail is the provider name.
    EXPECT_EQ(byGroup.front().id, "group.team-a");
    EXPECT_EQ(byGroup.front().title, "Team A");
    EXPECT_EQ(byGroup.front().detail, "Acme");

    // With a blank subtitle and no source name, the event detail is just "Acme".
    envelope.subtitle = " ";
    envelope.sourceName.reset();
    const auto plain = QuotaNotifyArchiveBuilder::threadSummaries({archiveEntry(envelope)}, QuotaNotifyArchiveGrouping::event);
    EXPECT_EQ(plain.front().detail, "Acme");
}

TEST(NotifyArchiveBuilder, SelectionOrderAndArchiveFlag) {
    auto hidden = notifyEnvelope("h", notifyInstant("2025-03-01T09:00:00Z"));
    // An envelope marked as not for the archive is left out of the summaries.
    hidden.isArchive = false;
    EXPECT_TRUE(QuotaNotifyArchiveBuilder::threadSummaries({archiveEntry(hidden)}, QuotaNotifyArchiveGrouping::provider).empty());

    auto older = notifyEnvelope("o", notifyInstant("2025-03-01T08:00:00Z"));
    older.providerID = "beta";
    auto newer = notifyEnvelope("n", notifyInstant("2025-03-01T10:00:00Z"));
    newer.providerID = "alpha";
    // The hidden entry sits between the two visible ones and is dropped; "alpha", whose entry is
    // newer, comes first.
    const std::vector<QuotaNotifyArchiveEntry> entries{archiveEntry(older), archiveEntry(hidden), archiveEntry(newer)};
    const auto threads = QuotaNotifyArchiveBuilder::threadSummaries(entries, QuotaNotifyArchiveGrouping::provider);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0].id, "provider.alpha");
    EXPECT_EQ(threads[1].id, "provider.beta");

    // Lookup by selection matches the id exactly: "provider.BETA" finds nothing.
    EXPECT_TRUE(QuotaNotifyArchiveBuilder::threadSummary(entries, {"provider.beta", QuotaNotifyArchiveGrouping::provider}));
    EXPECT_FALSE(QuotaNotifyArchiveBuilder::threadSummary(entries, {"provider.BETA", QuotaNotifyArchiveGrouping::provider}));
    // A selection's own id puts the grouping name and a colon before the thread id.
    EXPECT_EQ((QuotaNotifyThreadSelection{"provider.beta", QuotaNotifyArchiveGrouping::event}.id()), "event:provider.beta");
}

TEST(NotifyThreadSummary, AdaptersAndDominantCategory) {
    auto approval = notifyEnvelope("a", notifyInstant("2025-03-01T09:00:00Z"));
    approval.category = QuotaNotifyMessageCategory::approval;
    approval.sourceName = "Studio";
    auto failure = notifyEnvelope("b", notifyInstant("2025-03-01T09:01:00Z"));
    failure.level = "error";
    auto failure2 = failure;
    failure2.id = "c";
    // Two entries with level "error" and one approval give taskFail as the dominant category; the
    // message count 3 is passed in, not counted.
    QuotaNotifyThreadSummary thread("provider.x", "X", std::nullopt, {"x", "X"}, "p", std::nullopt, 3,
                                    {archiveEntry(failure2, QuotaNotifyArchiveOrigin::iOSMailbox), archiveEntry(approval),
                                     archiveEntry(failure)});
    EXPECT_EQ(thread.dominantCategory(), QuotaNotifyMessageCategory::taskFail);

    // The descriptor starts at the approval, the earliest entry.
    const auto descriptor = thread.sessionDescriptor();
    EXPECT_EQ(descriptor.sourceID, "notify.archive");
    EXPECT_EQ(descriptor.startedAt, approval.createdAt);
    EXPECT_EQ(descriptor.syncMode, QuotaSessionSyncMode::fullTranscript);

    platform::ScopedManualClock clock(notifyInstant("2026-01-01T00:00:00Z"));
    // exportedAt comes from the manual clock; messages run oldest first, so "a" leads.
    const auto bundle = thread.transcriptBundle();
    EXPECT_EQ(bundle.exportedAt, clock.now());
    ASSERT_EQ(bundle.messages.size(), 3u);
    EXPECT_EQ(bundle.messages[0].id, "a");
    EXPECT_EQ(bundle.messages[0].role, QuotaSessionRole::assistant);
    // The interaction mode is the source name where one is set; the second message has none and
    // shows "iOSMailbox".
    EXPECT_EQ(bundle.messages[0].metadata->interactionMode, "Studio");
    EXPECT_EQ(bundle.messages[1].metadata->interactionMode, "iOSMailbox");

    QuotaNotifyThreadSummary generalOnly("t", "T", std::nullopt, {"x", "X"}, "p", std::nullopt, 1,
                                         {archiveEntry(notifyEnvelope("g", notifyInstant("2025-03-01T09:00:00Z")))});
    // With only general messages the dominant category is general.
    EXPECT_EQ(generalOnly.dominantCategory(), QuotaNotifyMessageCategory::general);
    auto tie = approval;
    tie.id = "t2";
    tie.category = QuotaNotifyMessageCategory::compacting;
    // One compacting and one approval at equal times: approval wins although the compacting entry
    // is listed first.
    QuotaNotifyThreadSummary tied("t", "T", std::nullopt, {"x", "X"}, "p", std::nullopt, 2,
                                  {archiveEntry(tie), archiveEntry(approval)});
    EXPECT_EQ(tied.dominantCategory(), QuotaNotifyMessageCategory::approval);
}

}  // namespace notify_archive_tests
} // namespace brinkvault
