// The calendar widgets end to end: one timeline request of the hero widget on a device
// home whose session catalog holds 10,000 descriptors, then the entry laid out and drawn
// to PNG as the host does; the quota widget's medium calendar layout, which builds the
// month (one catalog read) inside its view body on the main queue and lays it out; and
// the peak resident memory of the process after them (the host runs the same code).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar/CalendarHeatmapDataBuilder.h"
#include "calendar/CalendarHeatmapTimelineProvider.h"
#include "calendar/CalendarHeatmapWidgetView.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "sessions/QuotaSessionCatalogStore.h"

using namespace brinkvault;
using platform::Date;

namespace {

// Sessions over the last 120 days from four providers, three models each.
std::vector<QuotaSessionDescriptor> widgetBenchDescriptors(std::int64_t count, Date now) {
    static const char* providers[] = {"claude", "codex", "cursor", "gemini"};
    static const char* models[] = {"claude-sonnet-4-6", "gpt-5-codex", "cursor-tab", "gemini-2-5-pro"};
    std::vector<QuotaSessionDescriptor> all;
    all.reserve(std::size_t(count));
    for (std::int64_t index = 0; index < count; ++index) {
        QuotaSessionDescriptor session;
        session.id = "session-" + std::to_string(index);
        session.sourceID = "mac-1";
        session.sourceName = "Studio";
        const auto provider = std::size_t(index % 4);
        session.provider = {providers[provider], providers[provider]};
        const double start =
            now.timeIntervalSinceReferenceDate() - double(index % 120) * 86'400.0 - double(index % 37) * 600.0;
        session.startedAt = Date(start);
        session.endedAt = Date(start + 1'800);
        session.messageCount = 5 + index % 40;
        session.tokenUsage = {1'000 + index % 500, 400, 8'000, 200, double(index % 7) * 0.05};
        for (std::size_t model = 0; model < 3; ++model) {
            QuotaSessionModelUsageSummary summary;
            summary.id = models[(provider + model) % 4];
            summary.displayName = summary.id;
            summary.tokenUsage = {300, 100, 2'000, 50, 0.01};
            session.topModels.push_back(summary);
        }
        all.push_back(std::move(session));
    }
    return all;
}

// A scratch device home holding a catalog of `count` descriptors, made once per process.
const std::filesystem::path& widgetBenchHome(std::int64_t count) {
    static const std::filesystem::path home = [count] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-calwidgets-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("BRINKVAULT_HOME", pattern.c_str(), 1);
        setenv("BRINKVAULT_CLOUD_HOME", (pattern + "/Cloud").c_str(), 1);
        QuotaSessionCatalogStore store(QuotaSyncDefaults::shared());
        const auto all = widgetBenchDescriptors(count, platform::Clock::now());
        for (std::size_t start = 0; start < all.size(); start += 5000) {
            const std::vector<QuotaSessionDescriptor> batch(
                all.begin() + std::ptrdiff_t(start), all.begin() + std::ptrdiff_t(std::min(all.size(), start + 5000)));
            store.upsertBatch(batch, "mac-1");
        }
        store.walCheckpoint();
        std::atexit([] {
            std::error_code ignored;
            if (const char* folder = std::getenv("BRINKVAULT_HOME")) std::filesystem::remove_all(folder, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return home;
}

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

const platform::ui::Size mediumSize{364, 170};

void BM_CalendarTimelineAndRender(benchmark::State& state) {
    widgetBenchHome(10'000);
    const CalendarHeatmapTimelineProvider provider(QuotaWidgetLayoutStyleIntent::calendarHero,
                                                   "brinkvault.calendar.hero");
    const auto context = platform::widgetkit::TimelineProviderContext::make(platform::widgetkit::WidgetFamily::systemMedium);
    const auto environment = platform::ui::Environment::forWidget(platform::widgetkit::WidgetFamily::systemMedium,
                                                                  platform::ui::ColorScheme::dark);
    std::size_t pngBytes = 0;
    for (auto _ : state) {
        const auto timeline = provider.timeline(CalendarHeatmapConfigurationIntent(), context);
        const auto laidOut =
            platform::ui::layout(CalendarHeatmapStandaloneEntryView{timeline.entries.front()}, mediumSize, environment);
        pngBytes = platform::ui::renderPNG(laidOut, 2).size();
    }
    state.counters["descriptors"] = 10'000;
    state.counters["pngKB"] = double(pngBytes) / 1024.0;
    state.counters["peakRSS_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_CalendarTimelineAndRender)->Unit(benchmark::kMillisecond);

// What the quota widget's medium calendar layout does in its body: a builder over a new
// catalog store (read on the main queue) and the widget view laid out.
void BM_QuotaWidgetMediumCalendarLayout(benchmark::State& state) {
    widgetBenchHome(10'000);
    const auto environment = platform::ui::Environment::forWidget(platform::widgetkit::WidgetFamily::systemMedium,
                                                                  platform::ui::ColorScheme::dark);
    for (auto _ : state) {
        platform::ui::LayoutResult laidOut;
        platform::MainQueue::sync([&] {
            CalendarHeatmapDataBuilder builder;
            builder.catalogStore = std::make_shared<const QuotaSessionCatalogStore>(QuotaSyncDefaults::shared());
            builder.calendar = platform::Calendar::current().withFirstWeekday(1);
            const CalendarHeatmapWidgetView view{QuotaWidgetLayoutStyleIntent::calendarDonut, builder.build(), "",
                                                 CalendarHeatmapPalette::fillLine};
            laidOut = platform::ui::layout(view, mediumSize, environment);
        });
        benchmark::DoNotOptimize(laidOut.root.children.size());
    }
    state.counters["peakRSS_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_QuotaWidgetMediumCalendarLayout)->Unit(benchmark::kMillisecond);

} // namespace
