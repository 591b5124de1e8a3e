// The calendar widgets' timeline provider and their place in the widget bundle.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "calendar/CalendarHeatmapMonthState.h"
#include "calendar/CalendarHeatmapTimelineProvider.h"
#include "calendar/CalendarHeatmapWidgets.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/JSON.h"
#include "platform/KeyValueStore.h"
#include "platform/Locale.h"
#include "platform/widgetkit/WidgetHost.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace calendar_heatmap_timeline_provider_tests {

namespace fs = std::filesystem;
using platform::Date;
using platform::widgetkit::TimelineProviderContext;
using platform::widgetkit::WidgetFamily;

const Date decemberNow = Date::fromTimeIntervalSince1970(1796571000);  // 2026-12-06T15:30:00Z
// The hero widget's kind, also passed as its month-state key, so offsets written under it reach
// hero_.
constexpr const char* heroKind = "brinkvault.calendar.hero";

class CalendarHeatmapTimelineProviderTests : public ::testing::Test {
protected:
    // Builds the standard loader over the shared sync defaults and the default account store; its
    // pairedSourceStore is where the refresh-interval cases register sources.
    QuotaWidgetStateLoader loader() const {
        return QuotaWidgetStateLoader::standard(QuotaSyncDefaults::shared(),
                                                platform::AccountKeyValueStore::defaultStore());
    }

    // Counts regular files anywhere under the temporary home, so an unchanged count shows that no
    // store file was created.
    std::size_t filesInHome() const {
        std::size_t count = 0;
        // The bool from is_regular_file adds 1 for each file and 0 for each directory.
        for (const auto& entry : fs::recursive_directory_iterator(home_.path())) count += entry.is_regular_file();
        return count;
    }

    testsupport::TemporaryHome home_;
    // English locale, UTC zone and a fixed clock make titles such as "NOV 2026" and the day of
    // month 6 come out the same on every run.
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{decemberNow};
    const CalendarHeatmapTimelineProvider hero_{QuotaWidgetLayoutStyleIntent::calendarHero, heroKind};
    const TimelineProviderContext medium_ = TimelineProviderContext::make(WidgetFamily::systemMedium);
    // Same family as medium_; the true flag makes this the preview context, which the tests below
    // expect to show the sample month.
    const TimelineProviderContext preview_ = TimelineProviderContext::make(WidgetFamily::systemMedium, true);
};

TEST_F(CalendarHeatmapTimelineProviderTests, OneEntryReloadedAfterTheRefreshInterval) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        double interval;
    };
    // The cases share one home and run in order, so the third starts with the two tokens from the
    // second before overwriting their file.
    const Case cases[] = {
        {"no paired sources", [] {}, 600},
        {"one enabled paired source",
         [this] {
             loader().pairedSourceStore->registerToken("token-1", "Studio");
             loader().pairedSourceStore->registerToken("token-2", "Laptop");
             loader().pairedSourceStore->setEnabled("token-2", false);
         },
         300},
        {"unreadable paired sources",
         [this] { std::ofstream(loader().pairedSourceStore->fileURL(), std::ios::trunc) << "{"; }, 600},
    };
    for (const Case& testCase : cases) {
        testCase.prepare();
        const auto timeline = hero_.timeline(CalendarHeatmapConfigurationIntent(), medium_);
        ASSERT_EQ(timeline.entries.size(), 1u) << testCase.name;
        const auto& entry = timeline.entries.front();
        // The single entry is stamped with the clock's time, and the reload date is that time plus
        // the interval.
        EXPECT_EQ(entry.date, decemberNow);
        EXPECT_EQ(timeline.policy.kind, platform::widgetkit::TimelineReloadPolicy::Kind::after);
        EXPECT_EQ(timeline.policy.date, entry.date.addingTimeInterval(testCase.interval)) << testCase.name;
        EXPECT_EQ(entry.layoutStyle, QuotaWidgetLayoutStyleIntent::calendarHero);
        EXPECT_EQ(entry.widgetKey, heroKind);
        EXPECT_EQ(entry.palette, CalendarHeatmapPalette::fillLine);
        // No snapshot anywhere: the month of now, built from the empty fallback.
        EXPECT_TRUE(entry.data.isCurrentMonth);
        // decemberNow falls on day 6 when read in the UTC override.
        EXPECT_EQ(entry.data.todayDayOfMonth, 6);
        EXPECT_TRUE(entry.data.providerRows.empty());
    }
}

TEST_F(CalendarHeatmapTimelineProviderTests, PaletteComesFromTheConfigurationButNeverForThePlaceholder) {
    CalendarHeatmapConfigurationIntent thermal;
    thermal.palette = CalendarHeatmapPaletteAppEnum::thermal;
    CalendarHeatmapConfigurationIntent unset;
    unset.palette.value.reset();
    // The configuration's palette reaches both timeline entries and snapshots.
    EXPECT_EQ(hero_.timeline(thermal, medium_).entries.front().palette, CalendarHeatmapPalette::thermal);
    EXPECT_EQ(hero_.snapshot(thermal, preview_).palette, CalendarHeatmapPalette::thermal);
    // A palette left unset falls back to fillLine.
    EXPECT_EQ(hero_.snapshot(unset, preview_).palette, CalendarHeatmapPalette::fillLine);
    // placeholder takes no configuration, so it always uses fillLine.
    EXPECT_EQ(hero_.placeholder(medium_).palette, CalendarHeatmapPalette::fillLine);
}

TEST_F(CalendarHeatmapTimelineProviderTests, PlaceholderAndPreviewShowTheSampleMonthAndReadNoStore) {
    // A month offset that a store read would pick up.
    CalendarHeatmapMonthState::write(-4, heroKind);
    // Taken after the write, so only files created by the calls below would change it.
    const std::size_t filesBefore = filesInHome();

    const auto placeholder = hero_.placeholder(medium_);
    EXPECT_EQ(placeholder.data.monthAnchor, CalendarHeatmapData::placeholder().monthAnchor);
    EXPECT_EQ(placeholder.data.costFeed, CalendarHeatmapData::placeholder().costFeed);
    const auto snapshot = hero_.snapshot(CalendarHeatmapConfigurationIntent(), preview_);
    EXPECT_EQ(snapshot.data.costFeed, CalendarHeatmapData::placeholder().costFeed);
    // loadData with true also yields the sample month's cost feed.
    EXPECT_EQ(hero_.loadData(true, heroKind).costFeed, CalendarHeatmapData::placeholder().costFeed);
    // Neither opened the session catalog nor any other store.
    EXPECT_EQ(filesInHome(), filesBefore);

    // A full timeline in the preview context carries the sample month too.
    const auto previewTimeline = hero_.timeline(CalendarHeatmapConfigurationIntent(), preview_);
    ASSERT_EQ(previewTimeline.entries.size(), 1u);
    EXPECT_EQ(previewTimeline.entries.front().data.costFeed, CalendarHeatmapData::placeholder().costFeed);
}

TEST_F(CalendarHeatmapTimelineProviderTests, EachKindKeepsItsOwnMonthOffset) {
    CalendarHeatmapMonthState::write(-1, heroKind);
    // A second kind with its own key and nothing stored under it, so it shows the current month.
    const CalendarHeatmapTimelineProvider cost{QuotaWidgetLayoutStyleIntent::calendarCost, "brinkvault.calendar.cost"};
    const auto heroMonth = hero_.snapshot(CalendarHeatmapConfigurationIntent(), medium_).data;
    const auto costMonth = cost.snapshot(CalendarHeatmapConfigurationIntent(), medium_).data;
    EXPECT_FALSE(heroMonth.isCurrentMonth);
    // The hero offset of -1 moves December 2026 back to November.
    EXPECT_EQ(heroMonth.monthTitle(), "NOV 2026");
    EXPECT_TRUE(costMonth.isCurrentMonth);
    // Two copies of one widget read the same stored offset.
    const CalendarHeatmapTimelineProvider secondHero{QuotaWidgetLayoutStyleIntent::calendarHero, heroKind};
    // Offsets are keyed by the widget key alone, so a second provider built with the same key
    // loads the same month.
    EXPECT_EQ(secondHero.loadData(false, heroKind).monthAnchor, heroMonth.monthAnchor);
}

TEST_F(CalendarHeatmapTimelineProviderTests, BundleListsTheQuotaWidgetThenTheFiveCalendarWidgets) {
    const auto bundle = BrinkvaultQuotaWidgetBundle::body();
    struct Expected {
        const char* kind;
        const char* name;
        const char* description;
    };
    const Expected expected[] = {
        {"brinkvault.calendar.hero", "Calendar \u00B7 Hero", "Month heatmap + today's spend in one big number."},
        {"brinkvault.calendar.providers", "Calendar \u00B7 Providers", "Month heatmap + all 5 providers at a glance."},
        {"brinkvault.calendar.donut", "Calendar \u00B7 Donut", "Month heatmap + today's spend split by model."},
        {"brinkvault.calendar.peaks", "Calendar \u00B7 Peaks", "Month heatmap + top-3 biggest days this month."},
        {"brinkvault.calendar.cost", "Calendar \u00B7 Cost", "Month heatmap + latest model charges ticker."},
    };
    // The quota widget comes first and keeps its content margins; the five calendar widgets follow
    // in the listed order.
    ASSERT_EQ(bundle.widgets.size(), 6u);
    EXPECT_EQ(bundle.widgets[0].kind, QuotaSyncDefaults::shared().widgetKind);
    EXPECT_FALSE(bundle.widgets[0].contentMarginsDisabled);
    for (std::size_t index = 0; index < 5; ++index) {
        const auto& widget = bundle.widgets[index + 1];
        EXPECT_EQ(widget.kind, expected[index].kind);
        EXPECT_EQ(widget.displayName.key(), expected[index].name);
        EXPECT_EQ(widget.description.key(), expected[index].description);
        // Calendar widgets support only the medium family, which is why the small timeline below
        // fails.
        EXPECT_EQ(widget.supportedFamilies, std::vector<WidgetFamily>{WidgetFamily::systemMedium});
        EXPECT_TRUE(widget.contentMarginsDisabled);
        // All five are configured through CalendarHeatmapConfigurationIntent, the source of their
        // palette.
        EXPECT_EQ(widget.intentTypeName, "CalendarHeatmapConfigurationIntent");
    }
}

TEST_F(CalendarHeatmapTimelineProviderTests, HostServesTheCalendarKinds) {
    const auto run = [](std::vector<std::string> arguments) {
        std::ostringstream out;
        std::ostringstream err;
        // Each call builds a new host from the bundle body, so no host state carries over between
        // commands.
        platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
        EXPECT_EQ(host.run(arguments, out, err), 0) << err.str();
        return platform::JSONDecoder::parse(out.str());
    };
    const auto timeline = run({"timeline", "--kind", heroKind, "--family", "medium"});
    ASSERT_EQ(timeline["entries"].size(), 1u);
    EXPECT_EQ(timeline["entries"][0]["entry"]["layoutStyle"], "calendarHero");
    // 15:30 plus the 600-second interval for no paired sources gives 15:40.
    EXPECT_EQ(timeline["reloadPolicy"]["date"], "2026-12-06T15:40:00Z");

    const fs::path picture = home_.path() / "providers.png";
    const auto rendered = run({"render", "--kind", "brinkvault.calendar.providers", "--family", "medium", "--out",
                               picture.string(), "--entry", "preview", "--scale", "1"});
    EXPECT_EQ(rendered["pixelSize"][0], 364);
    // More than 1000 bytes shows that an image was written, not an empty file.
    EXPECT_GT(fs::file_size(picture), 1000u);

    std::ostringstream out;
    std::ostringstream err;
    platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
    // The calendar kinds reject the small family, so the host exits non-zero.
    EXPECT_NE(host.run({"timeline", "--kind", heroKind, "--family", "small"}, out, err), 0);
}

}  // namespace calendar_heatmap_timeline_provider_tests
} // namespace brinkvault
