// One timeline request of the quota widget as the host makes it: the state loader's
// reads (local and key-value snapshots, every source row, both preferences copies, the
// paired sources) and the entry view model the view builds from the entry, against
// 20, 100 and 500 source rows of 20-provider snapshots. Each size gets its own device
// home under /tmp, built once at set-up and removed at exit.
//
// With --write-home <folder> [--rows N] (default 100) the program only writes such a
// home to <folder> and exits, so that the host program's peak memory can be measured on
// it (scripts/quota-timeline-memory).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "persistence/QuotaSnapshotStore.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "preferences/QuotaPreferencesStore.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/DialkiteQuotaProvider.h"

using namespace brinkvault;
using platform::Date;
using platform::widgetkit::WidgetFamily;

namespace {

const Date base = Date::fromTimeIntervalSince1970(1740819600); // 2025-03-01T09:00:00Z

// Provider identifiers as the Mac application reports them, "claude-code" among them so
// the merge by key has work to do.
const char* const providerIDs[] = {"claude",   "claude-code", "codex",     "cursor", "gemini",
                                   "copilot",  "windsurf",    "zai",       "kimi",   "openrouter",
                                   "opencode", "cline",       "roo-code",  "aider",  "kiro",
                                   "kilo",     "amp",         "jetbrains", "warp",   "augment"};

QuotaWindow window(std::string id, double usedPercent, std::int64_t minutes, std::int64_t importance, Date resetsAt) {
    QuotaWindow result;
    result.label = id;
    result.id = std::move(id);
    result.usedPercent = usedPercent;
    result.resetsAt = resetsAt;
    result.windowMinutes = minutes;
    result.importance = importance;
    result.semantic = QuotaWindowSemantic::rollingSession;
    return result;
}

ProviderQuota provider(int index, Date at) {
    QuotaTokenUsageSummary usage;
    usage.sessionTokens = 120000 + index;
    usage.sessionCostUSD = 1.25;
    usage.last30DaysTokens = 9000000;
    usage.last30DaysCostUSD = 87.5;
    const std::string id = providerIDs[index % 20];
    return ProviderQuota(id, id, "model-" + id, "Model " + id, at, index % 3 == 0 ? std::optional(42.5) : std::nullopt,
                         {window("session", 37.5 + index, 300, 0, at.addingTimeInterval(3600 + 60 * index)),
                          window("weekly", 12.0 + index, 10080, 1, at.addingTimeInterval(86400 * 3))},
                         QuotaProviderStrategy::multiWindow, usage, std::nullopt);
}

QuotaSnapshot makeSnapshot(const std::string& sourceID, Date at) {
    std::vector<ProviderQuota> providers;
    for (int index = 0; index < 20; ++index) providers.push_back(provider(index, at));
    return QuotaSnapshot(1, at, QuotaSnapshotSource{sourceID, "Mac " + sourceID, sourceID + ".local", "macOS 15.3"},
                         std::move(providers));
}

ProviderSubscriptionProfile paidProfile(double amount) {
    ProviderSubscriptionProfile profile;
    profile.billingAmount = amount;
    profile.billingCycle = QuotaBillingCycle::monthly;
    profile.currencyCode = "USD";
    profile.renewalDay = 12;
    return profile;
}

// Writes a device home at the current BRINKVAULT_HOME: `rows` sources, one row each,
// a local snapshot, preferences with four subscriptions and pins, and a key-value copy
// of both.
void writeHome(std::int64_t rows) {
    const QuotaSyncConfiguration configuration = QuotaSyncDefaults::shared();
    QuotaSourceSnapshotRegistry registry{1, {}};
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::string sourceID = "mac-" + std::to_string(row) + "-c36c-495a";
        const Date at = base.addingTimeInterval(-60.0 * static_cast<double>(row));
        registry.entries.emplace_back("row-" + std::to_string(row), sourceID, "Mac " + std::to_string(row),
                                      sourceID + ".local", "macOS 15.3", std::nullopt, QuotaSourceSyncChannel::kvs,
                                      makeSnapshot(sourceID, at), at.addingTimeInterval(5));
    }
    QuotaSourceSnapshotStore(configuration).save(registry);

    const QuotaSnapshotStore snapshotStore(configuration);
    const QuotaSnapshot local = makeSnapshot("mac-0-c36c-495a", base.addingTimeInterval(-30));
    snapshotStore.saveLocal(local);

    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    preferences.updatedAt = base;
    preferences.providerProfiles = {{"claude", paidProfile(100)},
                                    {"codex", paidProfile(20)},
                                    {"cursor", paidProfile(20)},
                                    {"gemini", paidProfile(19.99)}};
    preferences.pinnedProviderIDs = {"gemini", "codex"};
    preferences.pinnedSourceIDs = {"mac-3-c36c-495a"};
    const QuotaPreferencesStore preferencesStore(configuration);
    preferencesStore.save(preferences);
    if (auto cloud = platform::AccountKeyValueStore::defaultStore()) {
        snapshotStore.pushToUbiquitousStore(local, *cloud, "bench");
        preferencesStore.pushToUbiquitousStore(preferences, *cloud);
    }
}

class TimelineHome {
public:
    explicit TimelineHome(std::int64_t rows) {
        std::string pattern = "/tmp/bv-bench-timeline-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        enter();
        writeHome(rows);
    }
    ~TimelineHome() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TimelineHome(const TimelineHome&) = delete;
    TimelineHome& operator=(const TimelineHome&) = delete;

    void enter() const {
        ::setenv("BRINKVAULT_HOME", path_.c_str(), 1);
        ::setenv("BRINKVAULT_CLOUD_HOME", (path_ / "Cloud").c_str(), 1);
    }

private:
    std::filesystem::path path_;
};

const TimelineHome& homeWithRows(std::int64_t rows) {
    static std::map<std::int64_t, std::unique_ptr<TimelineHome>> homes;
    auto& home = homes[rows];
    if (!home) home = std::make_unique<TimelineHome>(rows);
    home->enter();
    return *home;
}

// The loader as the widget definition builds it, over the process configuration.
QuotaWidgetStateLoader makeLoader() {
    return QuotaWidgetStateLoader::standard(QuotaSyncDefaults::shared(),
                                            platform::AccountKeyValueStore::defaultStore());
}

// A fresh provider per request, as each evaluation of the widget body makes one; the
// large family, so the view model pages through every source.
void BM_QuotaTimelineRequest(benchmark::State& state) {
    homeWithRows(state.range(0));
    platform::Clock::setTimeSource(std::make_shared<platform::ManualClock>(base.addingTimeInterval(600)));
    const QuotaWidgetConfigurationIntent configuration;
    const auto context = platform::widgetkit::TimelineProviderContext::make(WidgetFamily::systemLarge);
    std::size_t records = 0;
    for (auto _ : state) {
        const DialkiteQuotaProvider provider(makeLoader());
        auto timeline = provider.timeline(configuration, context);
        // Moved into a shared entry, as the host hands it to the view.
        const BrinkvaultQuotaWidgetEntryView view{
            WidgetFamily::systemLarge, std::make_shared<const DialkiteQuotaEntry>(std::move(timeline.entries.front()))};
        platform::JSONValue description = view.description();
        records = view.entry->sourceRecords.size();
        benchmark::DoNotOptimize(description);
    }
    state.counters["sources"] = static_cast<double>(records);
}
BENCHMARK(BM_QuotaTimelineRequest)->Arg(20)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// The part of a request that grows with the number of sources: every source row read
// from the database and decoded.
void BM_QuotaSourceRowsRead(benchmark::State& state) {
    homeWithRows(state.range(0));
    const QuotaWidgetStateLoader loader = makeLoader();
    for (auto _ : state) {
        auto registry = loader.sourceSnapshotStore->load();
        benchmark::DoNotOptimize(registry);
    }
}
BENCHMARK(BM_QuotaSourceRowsRead)->Arg(20)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

// The view model alone on a ready entry: what each render costs on top of the load.
void BM_QuotaEntryViewModel(benchmark::State& state) {
    homeWithRows(state.range(0));
    platform::Clock::setTimeSource(std::make_shared<platform::ManualClock>(base.addingTimeInterval(600)));
    const DialkiteQuotaProvider provider(makeLoader());
    auto timeline = provider.timeline(QuotaWidgetConfigurationIntent(),
                                      platform::widgetkit::TimelineProviderContext::make(WidgetFamily::systemLarge));
    const BrinkvaultQuotaWidgetEntryView view{
        WidgetFamily::systemLarge, std::make_shared<const DialkiteQuotaEntry>(std::move(timeline.entries.front()))};
    for (auto _ : state) {
        platform::JSONValue description = view.description();
        benchmark::DoNotOptimize(description);
    }
}
BENCHMARK(BM_QuotaEntryViewModel)->Arg(20)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::int64_t rows = 100;
    for (int index = 1; index + 1 < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--write-home") folder = argv[++index];
        else if (argument == "--rows") rows = std::max<std::int64_t>(0, std::strtoll(argv[++index], nullptr, 10));
    }
    if (!folder.empty()) {
        std::filesystem::create_directories(folder);
        ::setenv("BRINKVAULT_HOME", folder.c_str(), 1);
        ::setenv("BRINKVAULT_CLOUD_HOME", (std::filesystem::path(folder) / "Cloud").c_str(), 1);
        writeHome(rows);
        std::printf("wrote a home of %lld source rows to %s\n", static_cast<long long>(rows), folder.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
