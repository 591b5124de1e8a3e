// The quota widget's layouts at the large size with 30 providers of 6 windows each:
// building the view, laying it out and drawing it to a 2x PNG, for the small widget,
// the overview, the minimal, paged and logo lists, the ring strip and the ring focus.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "widget/LogoListQuotaWidget.h"
#include "widget/MinimalListQuotaWidget.h"
#include "widget/OverviewQuotaWidget.h"
#include "widget/PagedQuotaWidget.h"
#include "widget/RingFocusQuotaWidget.h"
#include "widget/RingStripQuotaWidget.h"
#include "widget/SmallQuotaWidget.h"

using namespace brinkvault;
using namespace brinkvault::platform::ui;

namespace {

// The page store reads the app group's defaults: a private, empty device home.
void useEmptyHome() {
    // A function-local static initializer runs its lambda only on the first call, so every
    // benchmark in this program shares one home directory; a failed mkdtemp aborts the run.
    static const bool done = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-layouts-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        ::setenv("BRINKVAULT_HOME", pattern.c_str(), 1);
        return true;
    }();
    (void)done;
}

// Thirty providers of six windows each, 180 windows in all, built on each call from the current
// clock.
std::vector<ProviderQuota> thirtyProviders() {
    const platform::Date now = platform::Clock::now();
    std::vector<ProviderQuota> providers;
    for (int index = 0; index < 30; ++index) {
        std::vector<QuotaWindow> windows;
        for (int windowIndex = 0; windowIndex < 6; ++windowIndex) {
            QuotaWindow window;
            window.id = "w" + std::to_string(windowIndex);
            window.label = "Window " + std::to_string(windowIndex);
            // Spreads usage over 0 to 99: provider 10, window 5 gives (70 + 65) % 100 = 35.
            window.usedPercent = (index * 7 + windowIndex * 13) % 100;
            // Lengths run from 300 minutes for window 0 to 1,800 for window 5.
            window.windowMinutes = 300 * (windowIndex + 1);
            window.importance = windowIndex;
            // Reset times fall one to six hours after the clock's now, so each lies ahead of the
            // snapshot's own time.
            window.resetsAt = platform::Date(now.timeIntervalSinceReferenceDate() + 3600.0 * (windowIndex + 1));
            windows.push_back(window);
        }
        // Built with no windows and an unknown strategy, then given the six windows; the other
        // optional fields stay empty.
        ProviderQuota provider("provider-" + std::to_string(index), "Provider " + std::to_string(index), std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, {}, QuotaProviderStrategy::unknown, std::nullopt,
                               std::nullopt);
        provider.windows = std::move(windows);
        providers.push_back(std::move(provider));
    }
    return providers;
}

// Build receives the snapshot, the provider list, preferences and configuration and returns the
// View. Everything it needs is made once before the loop, so each iteration times building, laying
// out and rendering only.
template <typename Build>
void buildLayOutAndDraw(benchmark::State& state, Build build) {
    // Runs before any widget is built, so BRINKVAULT_HOME already names the empty home when a page
    // store first reads defaults.
    useEmptyHome();
    const std::vector<ProviderQuota> providers = thirtyProviders();
    const QuotaSnapshot snapshot(1, platform::Clock::now(), QuotaSnapshotSource{"s", "Studio", "studio", "macOS 15.3"}, providers);
    QuotaWidgetConfigurationIntent configuration;
    // Every widget below gets the six-provider setting.
    configuration.providerCount = QuotaWidgetProviderCountIntent::six;
    const QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    // Environment and size are both for the large family, so all seven layouts are measured in the
    // same space.
    const Environment environment = Environment::forWidget(WidgetFamily::systemLarge);
    const Size size = familySize(WidgetFamily::systemLarge);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const View view = build(snapshot, providers, preferences, configuration);
        // Layout works in the large family's size with an inset of 16 on every edge.
        const LayoutResult laidOut = layout(view, size, environment, EdgeInsets::all(16));
        // Drawn at scale 2; only the PNG's byte count is kept, from the last iteration, for the
        // png_bytes counter.
        bytes = renderPNG(laidOut, 2).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["png_bytes"] = double(bytes);
}

void BM_SmallWidget(benchmark::State& state) {
    buildLayOutAndDraw(state, [](const QuotaSnapshot& snapshot, const std::vector<ProviderQuota>& providers,
                                 const QuotaUserPreferences& preferences, const QuotaWidgetConfigurationIntent& configuration) {
        // The widget hands it all 30; it draws them all (the layout switch would give two).
        return View(SmallQuotaWidget{snapshot, providers, preferences, configuration, QuotaLanguagePreference::english});
    });
}

void BM_OverviewWidget(benchmark::State& state) {
    buildLayOutAndDraw(state, [](const QuotaSnapshot& snapshot, const std::vector<ProviderQuota>& providers,
                                 const QuotaUserPreferences& preferences, const QuotaWidgetConfigurationIntent& configuration) {
        // The overview, minimal and logo lists take the same trailing arguments, so they are
        // measured on the same content.
        return View(OverviewQuotaWidget{snapshot, providers, preferences, configuration, WidgetFamily::systemLarge,
                                        QuotaLanguagePreference::english, {}, std::nullopt, "$120/m"});
    });
}

void BM_MinimalListWidget(benchmark::State& state) {
    buildLayOutAndDraw(state, [](const QuotaSnapshot& snapshot, const std::vector<ProviderQuota>& providers,
                                 const QuotaUserPreferences& preferences, const QuotaWidgetConfigurationIntent& configuration) {
        // The page store wraps the shared sync configuration, which is why useEmptyHome runs
        // before this lambda.
        return View(MinimalListQuotaWidget{snapshot, providers, preferences, configuration, WidgetFamily::systemLarge,
                                           QuotaLanguagePreference::english, {}, std::nullopt, "$120/m",
                                           QuotaWidgetPageStore{QuotaSyncDefaults::shared()}});
    });
}

void BM_PagedListWidget(benchmark::State& state) {
    buildLayOutAndDraw(state, [](const QuotaSnapshot& snapshot, const std::vector<ProviderQuota>& providers,
                                 const QuotaUserPreferences& preferences, const QuotaWidgetConfigurationIntent& configuration) {
        // The paged widget takes the empty braces second, right after the snapshot, unlike the
        // other lists.
        return View(PagedQuotaWidget{snapshot, {}, providers, preferences, configuration, WidgetFamily::systemLarge,
                                     QuotaLanguagePreference::english, std::nullopt, "$120/m",
                                     QuotaWidgetPageStore{QuotaSyncDefaults::shared()}});
    });
}

void BM_RingStripWidget(benchmark::State& state) {
    // The ring strip takes only the providers and configuration; snapshot and preferences are left
    // unnamed.
    buildLayOutAndDraw(state, [](const QuotaSnapshot&, const std::vector<ProviderQuota>& providers,
                                 const QuotaUserPreferences&, const QuotaWidgetConfigurationIntent& configuration) {
        return View(RingStripQuotaWidget{providers, configuration, WidgetFamily::systemLarge, QuotaLanguagePreference::english});
    });
}

void BM_LogoListWidget(benchmark::State& state) {
    buildLayOutAndDraw(state, [](const QuotaSnapshot& snapshot, const std::vector<ProviderQuota>& providers,
                                 const QuotaUserPreferences& preferences, const QuotaWidgetConfigurationIntent& configuration) {
        return View(LogoListQuotaWidget{snapshot, providers, preferences, configuration, WidgetFamily::systemLarge,
                                        QuotaLanguagePreference::english, {}, std::nullopt, "$120/m"});
    });
}

void BM_RingFocusWidget(benchmark::State& state) {
    buildLayOutAndDraw(state, [](const QuotaSnapshot&, const std::vector<ProviderQuota>& providers,
                                 const QuotaUserPreferences&, const QuotaWidgetConfigurationIntent& configuration) {
        // Ring focus shows one provider; front() is provider-0, and thirtyProviders always returns
        // thirty, so the list is never empty here.
        return View(RingFocusQuotaWidget{providers.front(), configuration, false, QuotaLanguagePreference::english});
    });
}

} // namespace

// Registered outside the anonymous namespace, each timed in milliseconds and run with no
// arguments.
BENCHMARK(BM_SmallWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalListWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagedListWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingStripWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogoListWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingFocusWidget)->Unit(benchmark::kMillisecond);

// Supplies main for this program, which parses the benchmark flags and runs every registered
// benchmark.
BENCHMARK_MAIN();
