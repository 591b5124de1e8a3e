// Choosing, reducing and shrinking the transcript envelope.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "platform/Text.h"

namespace brinkvault {
namespace session_store_transcript_envelope_tests {

using namespace testsupport;

// Uses the same base as numberedMessages, so minute(n) is the timestamp of message "mn".
platform::Date minute(int number) { return platform::Date::fromTimeIntervalSince1970(1767225600.0 + 60.0 * number); }

std::vector<std::string> idsOf(const std::vector<QuotaSessionMessage>& messages) {
    std::vector<std::string> ids;
    for (const auto& each : messages) ids.push_back(each.id);
    return ids;
}

// The range is inclusive: numberedIDs(1, 3) gives m1, m2 and m3, and a first number above the last
// gives an empty list.
std::vector<std::string> numberedIDs(int first, int last) {
    std::vector<std::string> ids;
    for (int number = first; number <= last; ++number) ids.push_back("m" + std::to_string(number));
    return ids;
}

// The source, names, title and the last flag are fixed. The mode, messages, export time and
// project path vary per test, because the reductions depend on them.
QuotaSessionTranscriptBundle bundleWith(std::string id, QuotaSessionSyncMode mode, std::vector<QuotaSessionMessage> messages,
                                        platform::Date exportedAt = minute(0),
                                        std::optional<std::string> projectPath = std::nullopt) {
    return QuotaSessionTranscriptBundle(std::move(id), "mac", "Mac", {"claude", "Claude"}, "Title",
                                        std::move(projectPath), mode, exportedAt, std::move(messages), true);
}

TEST(SessionStoreBalancedSelection, CapsGroupsThenFillsInOrder) {
    // Each item's group is its first letter, so the items fall into groups a and b.
    const auto group = [](const std::string& value) { return value.substr(0, 1); };
    const std::vector<std::string> items{"a1", "a2", "a3", "b1", "a4", "b2"};
    struct Case {
        std::int64_t limit;
        std::int64_t maxPerGroup;
        std::vector<std::string> expected;
    };
    // Tracing {3, 1}: one item per group picks a1 and b1, and the rest go to the overflow in input
    // order. The one free slot takes a2, and the result keeps input order: a1, a2, b1. With {4,
    // 2}, the capped pass alone reaches four items.
    const Case cases[] = {
        {6, 1, items},                                // limit >= count: unchanged, no cap
        {0, 2, {}},                                   // nothing
        {-1, 2, {}},
        {3, 1, {"a1", "a2", "b1"}},                   // one per group, then a skipped one; input order kept
        {4, 2, {"a1", "a2", "b1", "b2"}},
        {2, 0, {"a1", "a2"}},                         // a cap below 1 sends everything to the overflow
    };
    // The limit and cap are streamed with each failure, so the failing case can be identified.
    for (const Case& each : cases)
        EXPECT_EQ(QuotaSessionStore::balancedSelection(items, each.limit, each.maxPerGroup, group), each.expected)
            << each.limit << " " << each.maxPerGroup;
}

// There are 400 items in group a and 10 in b, with a limit of 360 and a cap of 40. The capped pass
// takes 0–39 plus all ten of b, which makes 50. The 310 free slots take 40–349 from the overflow,
// and input order gives 0–349 followed by 1000–1009.
TEST(SessionStoreBalancedSelection, FortyOfTheBigGroupThenTheSmallThenTheRest) {
    std::vector<int> items;
    for (int index = 0; index < 400; ++index) items.push_back(index);
    for (int index = 1000; index < 1010; ++index) items.push_back(index);
    const auto selected = QuotaSessionStore::balancedSelection(items, 360, 40,
                                                               [](int value) { return std::string(value >= 1000 ? "b" : "a"); });
    ASSERT_EQ(selected.size(), 360u);
    std::vector<int> expected;
    for (int index = 0; index < 350; ++index) expected.push_back(index);
    for (int index = 1000; index < 1010; ++index) expected.push_back(index);
    EXPECT_EQ(selected, expected);
}

TEST(SessionStoreTranscriptEnvelope, ProjectGroupNames) {
    // Each expected name is the last path component, lowercased, after trimming outer whitespace,
    // newlines and a trailing slash; non-ASCII letters are lowercased too. Absent or blank paths
    // give "unknown", and the root "/" stays "/".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"  /Users/a/Work/App/ ", "app"}, {" /tmp/app\n", "app"}, {std::nullopt, "unknown"},
        {"   ", "unknown"},               {"/", "/"},            {"App", "app"},
        {"/x/ Ünïcode /", "ünïcode"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(QuotaSessionStore::projectGroupName(path), expected);
}

// A limit of 8 out of 10 keeps the first three and the last five messages. A limit at or above the
// count keeps all of them, and 0 keeps none.
TEST(SessionStoreTranscriptEnvelope, HeadAndTail) {
    const auto messages = numberedMessages(10);
    EXPECT_EQ(idsOf(QuotaSessionStore::headAndTailTranscriptMessages(messages, 10)), numberedIDs(1, 10));
    EXPECT_EQ(idsOf(QuotaSessionStore::headAndTailTranscriptMessages(messages, 8)),
              (std::vector<std::string>{"m1", "m2", "m3", "m6", "m7", "m8", "m9", "m10"}));
    EXPECT_TRUE(QuotaSessionStore::headAndTailTranscriptMessages(messages, 0).empty());
    // A repeated id in the picked list goes; the first stays.
    auto repeated = numberedMessages(10);
    // The last tail message now repeats m1, so the eight picked messages become seven once the
    // repeat is dropped.
    repeated[9].id = "m1";
    EXPECT_EQ(QuotaSessionStore::headAndTailTranscriptMessages(repeated, 8).size(), 7u);
}

TEST(SessionStoreTranscriptEnvelope, TruncatedTextCountsCharactersAndTrims) {
    // Trimming happens before counting. "short" fits within 10 and gets no marker, while "abcdef"
    // is over 3, so it keeps three characters plus the U+2026 ellipsis.
    EXPECT_EQ(QuotaSessionStore::truncatedTranscriptText("  short\n", 10), "short");
    EXPECT_EQ(QuotaSessionStore::truncatedTranscriptText("abcdef", 3), "abc\u2026");
    // A family emoji is one character.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Two family sequences count as two characters, so a limit of 1 keeps one whole sequence and
    // never a part of one.
    EXPECT_EQ(QuotaSessionStore::truncatedTranscriptText(family + family, 1), family + "\u2026");
}

TEST(SessionStoreTranscriptEnvelope, FirstReductionByMode) {
    // promptsOnly: 300 user messages keep 1–65 and 106–300; system and user only.
    std::vector<QuotaSessionMessage> prompts;
    for (int number = 1; number <= 300; ++number)
        prompts.push_back(message("m" + std::to_string(number), QuotaSessionRole::user, "p", minute(number)));
    // The 300 prompts reduce to 65 + 195 = 260 messages, a head and a tail with m66–m105 dropped.
    auto reduced = QuotaSessionStore::reducedTranscriptBundleForSync(bundleWith("s", QuotaSessionSyncMode::promptsOnly, prompts));
    auto expected = numberedIDs(1, 65);
    const auto tail = numberedIDs(106, 300);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(idsOf(reduced.messages), expected);

    std::vector<QuotaSessionMessage> roles;
    const QuotaSessionRole all[] = {QuotaSessionRole::system, QuotaSessionRole::user, QuotaSessionRole::assistant,
                                    QuotaSessionRole::tool, QuotaSessionRole::toolResult, QuotaSessionRole::meta};
    for (int index = 0; index < 6; ++index) roles.push_back(message("r" + std::to_string(index), all[index], "x", minute(index)));
    // promptsOnly keeps system and user messages (r0, r1), promptsAndAnswers adds assistant (r2),
    // and lite keeps none. Tool, toolResult and meta messages are dropped in all three modes.
    reduced = QuotaSessionStore::reducedTranscriptBundleForSync(bundleWith("s", QuotaSessionSyncMode::promptsOnly, roles));
    EXPECT_EQ(idsOf(reduced.messages), (std::vector<std::string>{"r0", "r1"}));
    reduced = QuotaSessionStore::reducedTranscriptBundleForSync(bundleWith("s", QuotaSessionSyncMode::promptsAndAnswers, roles));
    EXPECT_EQ(idsOf(reduced.messages), (std::vector<std::string>{"r0", "r1", "r2"}));
    reduced = QuotaSessionStore::reducedTranscriptBundleForSync(bundleWith("s", QuotaSessionSyncMode::lite, roles));
    EXPECT_TRUE(reduced.messages.empty());

    // promptsAndAnswers: 5,000 characters keep 2,800 and the marker; one tool call; no metadata.
    auto long_ = message("a", QuotaSessionRole::assistant, std::string(5000, 'x'), minute(1));
    long_.metadata = QuotaSessionMessageMetadata{};
    for (int index = 0; index < 3; ++index)
        long_.toolCalls.push_back({"t" + std::to_string(index), "Read", std::nullopt, std::string(241, 'y'), std::nullopt});
    auto short_ = message("b", QuotaSessionRole::user, "  hi there\n", minute(2));
    short_.toolCalls.push_back({"u", "Read", std::nullopt, std::string(240, 'z'), true});
    // The messages are passed in the order short_, long_, but long_ is at minute 1 and short_ at
    // minute 2.
    reduced = QuotaSessionStore::reducedTranscriptBundleForSync(
        bundleWith("s", QuotaSessionSyncMode::promptsAndAnswers, {short_, long_}));
    ASSERT_EQ(reduced.messages.size(), 2u);
    EXPECT_EQ(reduced.messages[0].id, "a"); // sorted by timestamp
    // 2801 is the 2800 kept characters plus the marker.
    EXPECT_EQ(platform::graphemeCount(reduced.messages[0].text), 2801u);
    EXPECT_FALSE(reduced.messages[0].metadata);
    ASSERT_EQ(reduced.messages[0].toolCalls.size(), 1u);
    // Only the first tool call survives, and its 241-character summary is cut to 240 characters
    // plus the marker.
    EXPECT_EQ(*reduced.messages[0].toolCalls[0].inputSummary, std::string(240, 'y') + "\u2026");
    EXPECT_EQ(reduced.messages[1].text, "hi there");
    // A summary of exactly 240 characters is at the limit, so it stays as it is with no marker.
    EXPECT_EQ(*reduced.messages[1].toolCalls[0].inputSummary, std::string(240, 'z'));
}

TEST(SessionStoreTranscriptEnvelope, FurtherReductions) {
    // Thirty messages of 1000 characters each, where the last one carries five 200-character tool
    // summaries so that each reduction's tool-call rule shows.
    auto messages = numberedMessages(30, 1, std::string(1000, 'w'));
    messages[29].toolCalls.assign(5, QuotaSessionToolCall{"t", "Bash", std::nullopt, std::string(200, 'c'), std::nullopt});
    const auto bundle = bundleWith("s", QuotaSessionSyncMode::fullTranscript, messages, minute(0), "/p/App");

    const auto tightened = QuotaSessionStore::tightenedTranscriptBundle(bundle);
    EXPECT_EQ(tightened.messages.size(), 21u); // max(trunc(0.7 × 30), 20)
    // 751 is the 750 kept characters plus the marker. The tool calls on the last message drop to
    // three, and their summaries to 160 characters plus the marker.
    EXPECT_EQ(platform::graphemeCount(tightened.messages[0].text), 751u);
    EXPECT_EQ(tightened.messages.back().toolCalls.size(), 3u);
    EXPECT_EQ(*tightened.messages.back().toolCalls[0].inputSummary, std::string(160, 'c') + "\u2026");
    EXPECT_EQ(tightened.projectPath, "/p/App");

    // The minimal form keeps the first three and the last five messages, each cut to 240
    // characters plus the marker, with no tool calls and no project path. Applying it to its own
    // output changes nothing.
    const auto minimal = QuotaSessionStore::minimalTranscriptBundle(bundle);
    EXPECT_EQ(idsOf(minimal.messages), (std::vector<std::string>{"m1", "m2", "m3", "m26", "m27", "m28", "m29", "m30"}));
    EXPECT_EQ(platform::graphemeCount(minimal.messages[0].text), 241u);
    EXPECT_TRUE(minimal.messages.back().toolCalls.empty());
    EXPECT_FALSE(minimal.projectPath);
    EXPECT_EQ(QuotaSessionStore::minimalTranscriptBundle(minimal), minimal);

    // The header-only form keeps the bundle's identity, with no messages and no project path.
    const auto header = QuotaSessionStore::headerOnlyTranscriptBundle(bundle);
    EXPECT_TRUE(header.messages.empty());
    EXPECT_FALSE(header.projectPath);
    EXPECT_EQ(header.id, "s");
}

class SessionStoreEnvelopeCompactionTest : public SessionStoreTest {
protected:
    // Builds a descriptor through sessionDescriptor with minute(endedMinute), then sets the mode,
    // project path and source, all of which the selection reads.
    QuotaSessionDescriptor candidate(std::string id, QuotaSessionSyncMode mode, int endedMinute,
                                     std::optional<std::string> projectPath = "/w/app", std::string sourceID = "mac") {
        auto descriptor = sessionDescriptor(std::move(id), minute(endedMinute));
        descriptor.syncMode = mode;
        descriptor.projectPath = std::move(projectPath);
        descriptor.sourceID = std::move(sourceID);
        return descriptor;
    }
    // Saves a bundle whose id, source, provider, project and mode mirror the descriptor, exported
    // at minute(exportedMinute), so compaction finds a transcript on disk for it.
    void saveFor(const QuotaSessionDescriptor& descriptor, int exportedMinute, int messageCount = 2,
                 std::string text = "hello") {
        store().saveTranscript(QuotaSessionTranscriptBundle(descriptor.id, descriptor.sourceID, "Mac", descriptor.provider,
                                                            "Title", descriptor.projectPath, descriptor.syncMode,
                                                            minute(exportedMinute), numberedMessages(messageCount, 1, text),
                                                            true));
    }
    static std::vector<std::string> bundleIDs(const QuotaSessionTranscriptEnvelope& envelope) {
        std::vector<std::string> ids;
        for (const auto& bundle : envelope.bundles) ids.push_back(bundle.id);
        return ids;
    }
};

// f1–f5 are fullTranscript sessions in /w/app, p is promptsOnly in /w/other and l is lite. The
// save loop exports them at minutes 0–6 in that order, so f5 is exported at minute 4, p at 5 and l
// at 6.
TEST_F(SessionStoreEnvelopeCompactionTest, ChoosesByModeThenEndAtMostTwoPerProject) {
    std::vector<QuotaSessionDescriptor> descriptors;
    for (int index = 1; index <= 5; ++index)
        descriptors.push_back(candidate("f" + std::to_string(index), QuotaSessionSyncMode::fullTranscript, index));
    descriptors.push_back(candidate("p", QuotaSessionSyncMode::promptsOnly, 100, "/w/other"));
    descriptors.push_back(candidate("l", QuotaSessionSyncMode::lite, 200));
    for (std::size_t index = 0; index < descriptors.size(); ++index) saveFor(descriptors[index], static_cast<int>(index));
    const QuotaSessionCatalog catalog(1, descriptors, {}, minute(500));

    // With a limit of 3, lite is not picked and /w/app gives at most two sessions in the capped
    // pass. The result is p, f5 and f4, by export minutes 5, 4 and 3.
    auto envelope = store().compactedTranscriptEnvelopeForSync(catalog, 3, 920000);
    EXPECT_EQ(bundleIDs(envelope), (std::vector<std::string>{"p", "f5", "f4"})); // newest export first
    EXPECT_EQ(envelope.updatedAt, minute(500));
    EXPECT_EQ(envelope.version, 1);
    // With a limit of 4, the per-project cap turns out to be only a first pass, because the free
    // slot is filled with f3, a third session from /w/app.
    envelope = store().compactedTranscriptEnvelopeForSync(catalog, 4, 920000);
    EXPECT_EQ(bundleIDs(envelope), (std::vector<std::string>{"p", "f5", "f4", "f3"}));

    // A missing transcript is skipped and nothing takes its place.
    store().removeTranscript("mac", "f5");
    // f5 still uses one of the three slots even though its transcript is gone, so the result has
    // two bundles.
    envelope = store().compactedTranscriptEnvelopeForSync(catalog, 3, 920000);
    EXPECT_EQ(bundleIDs(envelope), (std::vector<std::string>{"p", "f4"}));
    // A limit of 0 gives no bundles.
    EXPECT_TRUE(store().compactedTranscriptEnvelopeForSync(catalog, 0, 920000).bundles.empty());

    const QuotaSessionCatalog liteOnly(1, {descriptors.back()}, {}, minute(7));
    envelope = store().compactedTranscriptEnvelopeForSync(liteOnly, 18, 920000);
    EXPECT_TRUE(envelope.bundles.empty());
    // updatedAt comes from the catalog even when no bundle is chosen.
    EXPECT_EQ(envelope.updatedAt, minute(7));
}

TEST_F(SessionStoreEnvelopeCompactionTest, ShrinksOldestFirstAndStopsWhenTighteningDoesNothing) {
    // The two sessions are in different projects, so the per-project cap plays no part. Each has
    // ten messages of 1500 characters.
    const auto older = candidate("old", QuotaSessionSyncMode::fullTranscript, 1, "/a");
    const auto newer = candidate("new", QuotaSessionSyncMode::fullTranscript, 2, "/b");
    saveFor(older, 1, 10, std::string(1500, 'o'));
    saveFor(newer, 2, 10, std::string(1500, 'n'));
    const QuotaSessionCatalog catalog(1, {older, newer}, {}, minute(9));
    const auto whole = store().compactedTranscriptEnvelopeForSync(catalog, 18, 920000);
    ASSERT_EQ(whole.bundles.size(), 2u);
    const auto size = store().encodedTranscriptEnvelopeSize(whole);

    // One byte under the size of the whole pair leaves only "new", so "old" is the one that goes.
    auto cut = store().compactedTranscriptEnvelopeForSync(catalog, 18, size - 1);
    EXPECT_EQ(bundleIDs(cut), (std::vector<std::string>{"new"}));

    // Ten short messages: tightening changes neither count nor last text, so the envelope
    // comes back over the limit with the fourth tool call still there.
    auto single = candidate("one", QuotaSessionSyncMode::fullTranscript, 3, "/c");
    // Tightening ten messages keeps max(trunc(0.7 × 10), 20) = 20 messages, which is more than
    // ten. "hello" is also far under 750 characters, so the stop check sees no change.
    auto messages = numberedMessages(10);
    messages.back().toolCalls.assign(4, QuotaSessionToolCall{"t", "Bash", std::nullopt, std::nullopt, std::nullopt});
    store().saveTranscript(QuotaSessionTranscriptBundle("one", "mac", "Mac", single.provider, "Title", single.projectPath,
                                                        single.syncMode, minute(3), messages, true));
    // A 10-byte limit cannot be met. The result is the untightened bundle, which shows in its four
    // tool calls where tightening would keep three.
    cut = store().compactedTranscriptEnvelopeForSync(QuotaSessionCatalog(1, {single}, {}, minute(9)), 18, 10);
    ASSERT_EQ(cut.bundles.size(), 1u);
    EXPECT_EQ(cut.bundles[0].messages.back().toolCalls.size(), 4u);
}

TEST_F(SessionStoreEnvelopeCompactionTest, FittingToTheBudget) {
    // The budget is 950272 less the other bytes, clamped at zero: 0 other bytes leave 950272, and
    // 950272 or more leave 0.
    EXPECT_EQ(QuotaSessionStore::transcriptEnvelopeBudget(0), 950272);
    EXPECT_EQ(QuotaSessionStore::transcriptEnvelopeBudget(950272), 0);
    EXPECT_EQ(QuotaSessionStore::transcriptEnvelopeBudget(2000000), 0);

    std::vector<QuotaSessionTranscriptBundle> bundles;
    // Three bundles of 60 messages with 3000-character texts, all in one project and exported at
    // minutes 0, 1 and 2.
    for (int index = 0; index < 3; ++index)
        bundles.push_back(bundleWith("s" + std::to_string(index), QuotaSessionSyncMode::fullTranscript,
                                     numberedMessages(60, 1, std::string(3000, 'x')), minute(index), "/p"));
    const QuotaSessionTranscriptEnvelope envelope(1, minute(0), bundles);
    const auto s = store();
    // The second argument is the other bytes, so 0 leaves room for all three bundles and 950272
    // leaves none.
    EXPECT_EQ(s.fittedTranscriptEnvelope(envelope, 0).bundles.size(), 3u);
    EXPECT_TRUE(s.fittedTranscriptEnvelope(envelope, 950272).bundles.empty());

    // The cascade on one bundle: tightened until stable, then minimal, then header only.
    const std::int64_t size = s.encodedTranscriptEnvelopeSize(envelope);
    const QuotaSessionTranscriptEnvelope one(1, minute(0), {bundles[0]});
    const std::int64_t oneSize = s.encodedTranscriptEnvelopeSize(one);
    ASSERT_LT(oneSize, size);
    const std::int64_t room = 950272;
    // The budget is half of one bundle's encoding. Only the latest export, s2, is kept, tightened
    // to fewer than 60 messages.
    auto fitted = s.fittedTranscriptEnvelope(envelope, room - oneSize / 2);
    ASSERT_EQ(fitted.bundles.size(), 1u);
    EXPECT_EQ(fitted.bundles[0].id, "s2");
    EXPECT_LT(fitted.bundles[0].messages.size(), 60u);
    EXPECT_TRUE(fitted.bundles[0].projectPath); // tightening keeps the project

    const QuotaSessionTranscriptEnvelope header(1, minute(0), {QuotaSessionStore::headerOnlyTranscriptBundle(bundles[2])});
    const std::int64_t headerSize = s.encodedTranscriptEnvelopeSize(header);
    // A budget of the header size plus 300 bytes pushes s2 past tightening into the minimal form,
    // with at most eight messages and no project path.
    fitted = s.fittedTranscriptEnvelope(envelope, room - headerSize - 300);
    ASSERT_EQ(fitted.bundles.size(), 1u);
    EXPECT_LE(fitted.bundles[0].messages.size(), 8u);
    EXPECT_FALSE(fitted.bundles[0].projectPath);
    // With exactly the header size, the header-only form fits. With one byte less, no bundle fits
    // at all.
    fitted = s.fittedTranscriptEnvelope(envelope, room - headerSize);
    ASSERT_EQ(fitted.bundles.size(), 1u);
    EXPECT_TRUE(fitted.bundles[0].messages.empty());
    fitted = s.fittedTranscriptEnvelope(envelope, room - headerSize + 1);
    EXPECT_TRUE(fitted.bundles.empty());
}

}  // namespace session_store_transcript_envelope_tests
} // namespace brinkvault
