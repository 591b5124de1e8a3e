/*
 * Checks the quota widget's timeline provider against a manual clock and a temporary home. It
 * covers when a timeline asks to reload, what entries hold with and without stored data, how
 * gallery previews drop locked selections, what the placeholder picks, the fixed recommendations
 * and an entry's JSON round trip. Each test builds its stores through loaderForDefaults, writes
 * snapshots into them, then reads the provider's timeline, snapshot or placeholder.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/JSON.h"
#include "platform/KeyValueStore.h"
#include "support/TemporaryHome.h"
#include "widget/DialkiteQuotaProvider.h"
#include "WidgetTestRecords.h"

namespace quota_timeline_provider_tests {

using namespace brinkvault;
using namespace brinkvault::widgettest;
using platform::widgetkit::TimelineProviderContext;
using platform::widgetkit::TimelineReloadPolicy;
using platform::widgetkit::WidgetFamily;

// A loader over the shared sync defaults and a new account key-value store; inside a TemporaryHome
// its stores start with nothing saved.
QuotaWidgetStateLoader loaderForDefaults() {
    return QuotaWidgetStateLoader::standard(QuotaSyncDefaults::shared(),
                                            std::make_shared<platform::AccountKeyValueStore>());
}

TEST(QuotaTimelineProviderTests, ReloadsAtTheEarlierOfIntervalAndNextReset) {
    const platform::Date now(700000000);
    // The reload date is the earlier of now plus the interval and the earliest reset across every
    // window of every provider. Without a paired source the interval is 600 seconds: a reset at
    // 120 wins, one at 7200 loses, and one at 600 ties. A past reset is not clamped, so -3600
    // gives a reload date an hour ago. With a paired source registered, the interval drops to 300.
    const struct {
        const char* name;
        bool pairedSourceEnabled;
        std::vector<std::optional<double>> resetOffsets; // one window each; none without reset
        double expectedOffset;
    } cases[] = {
        {"no reset anywhere", false, {std::nullopt}, 600},
        {"reset later than the interval", false, {7200}, 600},
        {"reset earlier than the interval", false, {120}, 120},
        {"reset exactly at the interval", false, {600}, 600},
        {"stale reset stays in the past", false, {-3600}, -3600},
        {"earliest over every window of every provider", false, {9000, 200, std::nullopt}, 200},
        {"paired source: a reset in two minutes", true, {120}, 120},
        {"paired source: no reset", true, {std::nullopt}, 300},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case gets its own home and clock, so snapshots and registered tokens from one case
        // cannot carry into the next.
        testsupport::TemporaryHome home;
        platform::ScopedManualClock clock(now);
        const QuotaWidgetStateLoader loader = loaderForDefaults();
        // Registering a token enables the paired source, which is what switches the interval from
        // 600 to 300 seconds.
        if (testCase.pairedSourceEnabled) loader.pairedSourceStore->registerToken("token", "Studio");

        std::vector<ProviderQuota> providers;
        for (std::size_t index = 0; index < testCase.resetOffsets.size(); ++index) {
            const auto& offset = testCase.resetOffsets[index];
            std::optional<platform::Date> resetsAt;
            if (offset) resetsAt = now.addingTimeInterval(*offset);
            // One provider per offset, each with a single window, so the three-offset case spreads
            // its resets across three providers.
            providers.push_back(provider("p" + std::to_string(index), {window("w", 10, 300, 0, resetsAt)}));
        }
        loader.snapshotStore->saveLocal(snapshot(now, std::nullopt, providers));

        const DialkiteQuotaProvider timelineProvider(loader);
        const auto timeline =
            timelineProvider.timeline(QuotaWidgetConfigurationIntent(), TimelineProviderContext::make(WidgetFamily::systemLarge));
        // One entry dated now and carrying every saved provider; no extra entries are added at
        // reset times.
        ASSERT_EQ(timeline.entries.size(), 1u);
        EXPECT_EQ(timeline.entries.front().date, now);
        EXPECT_EQ(timeline.entries.front().snapshot.providers.size(), providers.size());
        EXPECT_EQ(timeline.policy.kind, TimelineReloadPolicy::Kind::after);
        EXPECT_EQ(timeline.policy.date, now.addingTimeInterval(testCase.expectedOffset));
    }
}

// With nothing saved, the entry shows the built-in six-provider sample and reloads 600 seconds
// out.
TEST(QuotaTimelineProviderTests, NoDataShowsTheSampleAndReloadsAtTheInterval) {
    testsupport::TemporaryHome home;
    const platform::Date now(700000000);
    platform::ScopedManualClock clock(now);
    const DialkiteQuotaProvider timelineProvider(loaderForDefaults());
    const auto timeline = timelineProvider.timeline(QuotaWidgetConfigurationIntent(),
                                                    TimelineProviderContext::make(WidgetFamily::systemMedium));
    ASSERT_EQ(timeline.entries.size(), 1u);
    const QuotaSnapshot& shown = timeline.entries.front().snapshot;
    ASSERT_EQ(shown.providers.size(), 6u);
    EXPECT_EQ(shown.providers.front().id, "claude");
    EXPECT_EQ(timeline.policy.date, now.addingTimeInterval(600));
}

TEST(QuotaTimelineProviderTests, GalleryPreviewClearsLocksOnACopyAndTimelineKeepsThem) {
    testsupport::TemporaryHome home;
    QuotaWidgetConfigurationIntent configuration;
    configuration.layoutStyle = QuotaWidgetLayoutStyleIntent::ringFocus;
    configuration.targetSourceID = std::string("mac-1");
    configuration.targetProviderSelection = std::string("mac-1||codex");
    configuration.targetProviderSelection4 = std::string("claude");

    const DialkiteQuotaProvider timelineProvider(loaderForDefaults());
    // The second argument to make marks a gallery preview. Its snapshot drops the source lock and
    // the first and fourth provider locks but keeps the layout. It works on a copy, so the
    // caller's configuration still holds its source ID.
    const DialkiteQuotaEntry preview =
        timelineProvider.snapshot(configuration, TimelineProviderContext::make(WidgetFamily::systemSmall, true));
    EXPECT_FALSE(preview.configuration.targetSourceID.value.has_value());
    EXPECT_FALSE(preview.configuration.targetProviderSelection.value.has_value());
    EXPECT_FALSE(preview.configuration.targetProviderSelection4.value.has_value());
    EXPECT_EQ(preview.configuration.layoutStyle.value, QuotaWidgetLayoutStyleIntent::ringFocus);
    EXPECT_EQ(configuration.targetSourceID.value, std::optional<std::string>("mac-1"));

    // Outside a preview, the same configuration keeps its lock.
    const DialkiteQuotaEntry live =
        timelineProvider.snapshot(configuration, TimelineProviderContext::make(WidgetFamily::systemSmall, false));
    EXPECT_EQ(live.configuration.targetSourceID.value, std::optional<std::string>("mac-1"));

    // timeline keeps the locks even for a preview context; only snapshot clears them.
    const auto timeline =
        timelineProvider.timeline(configuration, TimelineProviderContext::make(WidgetFamily::systemSmall, true));
    EXPECT_EQ(timeline.entries.front().configuration.targetProviderSelection.value,
              std::optional<std::string>("mac-1||codex"));
}

TEST(QuotaTimelineProviderTests, PlaceholderPrefersALocalSnapshotWithProvidersWithoutComparingDates) {
    testsupport::TemporaryHome home;
    const QuotaWidgetStateLoader loader = loaderForDefaults();
    const DialkiteQuotaProvider timelineProvider(loader);

    // With nothing stored, the placeholder falls back to the sample: six providers, four provider
    // profiles and no source records.
    DialkiteQuotaEntry entry = timelineProvider.placeholder(TimelineProviderContext::make(WidgetFamily::systemSmall));
    EXPECT_EQ(entry.snapshot.providers.size(), 6u);
    EXPECT_EQ(entry.preferences.providerProfiles.size(), 4u);
    EXPECT_TRUE(entry.sourceRecords.empty());

    auto cloud = platform::AccountKeyValueStore::defaultStore();
    // A cloud snapshot dated 900 with one provider, against a local one dated 100 with none: the
    // empty local snapshot is passed over for the cloud one.
    loader.snapshotStore->pushToUbiquitousStore(snapshot(platform::Date(900), std::nullopt, {provider("cloud")}), *cloud,
                                                "test");
    loader.snapshotStore->saveLocal(snapshot(platform::Date(100), std::nullopt, {}));
    entry = timelineProvider.placeholder(TimelineProviderContext::make(WidgetFamily::systemSmall));
    ASSERT_EQ(entry.snapshot.providers.size(), 1u);
    EXPECT_EQ(entry.snapshot.providers.front().id, "cloud");

    // Once the local snapshot has a provider, it wins even though its date of 100 is older than
    // the cloud's 900, so dates are not compared here.
    loader.snapshotStore->saveLocal(snapshot(platform::Date(100), std::nullopt, {provider("local")}));
    entry = timelineProvider.placeholder(TimelineProviderContext::make(WidgetFamily::systemSmall));
    ASSERT_EQ(entry.snapshot.providers.size(), 1u);
    EXPECT_EQ(entry.snapshot.providers.front().id, "local");
}

TEST(QuotaTimelineProviderTests, RecommendationsAndEntryRoundTrip) {
    // Recommendations come back from a default-built loader: four of them, the first equal to a
    // default intent, the second in ring focus and the fourth with four providers per page.
    const DialkiteQuotaProvider timelineProvider(QuotaWidgetStateLoader{});
    const auto recommendations = timelineProvider.recommendations();
    ASSERT_EQ(recommendations.size(), 4u);
    EXPECT_EQ(recommendations[0].intent.parameterValuesJSON(), QuotaWidgetConfigurationIntent().parameterValuesJSON());
    EXPECT_EQ(recommendations[1].intent.layoutStyle.value, QuotaWidgetLayoutStyleIntent::ringFocus);
    EXPECT_EQ(recommendations[3].intent.providerCount.value, QuotaWidgetProviderCountIntent::four);

    // The manual clock pins now to the entry's own date of 5000.
    platform::ScopedManualClock clock(platform::Date(5000));
    QuotaWidgetConfigurationIntent configuration;
    configuration.targetSourceID = std::string("mac-1");
    const DialkiteQuotaEntry entry{platform::Date(5000), DialkiteQuotaProvider::sampleSnapshot(), {},
                                   DialkiteQuotaProvider::samplePreferences(), configuration};
    // Compares re-encoded text rather than entries, so every encoded field, including the sample
    // snapshot and preferences, must survive decoding unchanged.
    const platform::JSONEncoder encoder;
    const DialkiteQuotaEntry decoded =
        platform::JSONDecoder().decode<DialkiteQuotaEntry>(encoder.encodeToString(entry));
    EXPECT_EQ(encoder.encodeToString(decoded), encoder.encodeToString(entry));
    EXPECT_EQ(decoded.configuration.targetSourceID.value, std::optional<std::string>("mac-1"));
}

}  // namespace quota_timeline_provider_tests
