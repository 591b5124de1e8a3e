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

#include "CalendarBenchDescriptors.h"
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

// A scratch device home holding a catalog of `count` descriptors, made once per process.
const std::filesystem::path& widgetBenchHome(std::int64_t count) {
    static const std::filesystem::path home = [count] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-calwidgets-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("BRINKVAULT_HOME", pattern.c_str(), 1);
        setenv("BRINKVAULT_CLOUD_HOME", (pattern + "/Cloud").c_str(), 1);
        QuotaSessionCatalogStore store(QuotaSyncDefaults::shared());
        const auto all = bench::calendarDescriptors(count, platform::Clock::now());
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
    const auto context =
        platform::widgetkit::TimelineProviderContext::make(platform::widgetkit::WidgetFamily::systemMedium);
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
