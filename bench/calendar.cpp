// The calendar month data: one build() over catalogs of 5,000, 50,000 and 200,000
// sessions of one source over two years, for the current month (half of it
// gone) and for the month before (a whole month, and the one before it for the change
// against it): time, and the peak of heap plus SQLite memory during the build. The build
// runs in a widget process of about 30 MB, up to six times per refresh. BM_CalendarBuild
// spreads each catalog evenly, so the month holds 1/24 of it; BM_CalendarBuildSameMonths
// keeps October to December at the same 5,000 sessions and puts the rest before them.
//
//   bv_bench_calendar --write-home DIR [--sessions N]
// writes such a catalog of N sessions (default 200,000), ending now, into the device home
// DIR instead, for measuring the widget host on it (scripts/calendar-timeline-memory).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CalendarBenchDescriptors.h"
#include "calendar/CalendarHeatmapDataBuilder.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/TimeZone.h"
#include "sessions/QuotaSessionCatalogStore.h"

using namespace brinkvault;
using platform::Date;

// Every operator new of this program is counted, so a benchmark can report the peak of
// live heap bytes over one build (SQLite's own allocations are read from SQLite).
namespace {

std::atomic<std::int64_t> calendarLiveHeapBytes{0};
std::atomic<std::int64_t> calendarPeakHeapBytes{0};

void* calendarCountedAllocation(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (!memory) throw std::bad_alloc();
    const auto usable = std::int64_t(malloc_usable_size(memory));
    const std::int64_t live = calendarLiveHeapBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
    std::int64_t peak = calendarPeakHeapBytes.load(std::memory_order_relaxed);
    while (live > peak && !calendarPeakHeapBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return memory;
}

void calendarCountedRelease(void* memory) noexcept {
    if (!memory) return;
    calendarLiveHeapBytes.fetch_sub(std::int64_t(malloc_usable_size(memory)), std::memory_order_relaxed);
    std::free(memory);
}

} // namespace

void* operator new(std::size_t size) { return calendarCountedAllocation(size); }
void* operator new[](std::size_t size) { return calendarCountedAllocation(size); }
void operator delete(void* memory) noexcept { calendarCountedRelease(memory); }
void operator delete[](void* memory) noexcept { calendarCountedRelease(memory); }
void operator delete(void* memory, std::size_t) noexcept { calendarCountedRelease(memory); }
void operator delete[](void* memory, std::size_t) noexcept { calendarCountedRelease(memory); }

namespace {

const Date benchmarkNow = Date(819'028'800); // 2026-12-15T12:00:00Z

class CalendarScratchFolder {
public:
    CalendarScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-calendar-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~CalendarScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The second set of catalogs: October to mid-December hold the same 5,000 sessions in
// every size, the rest of the catalog lies in the 22 months before.
constexpr std::int64_t recentSessions = 5'000;
const Date recentSince = Date(812'505'600); // 2026-10-01T00:00:00Z

std::vector<QuotaSessionDescriptor> catalogSessions(std::int64_t sessions, Date now, bool sameRecentMonths) {
    return sameRecentMonths ? bench::calendarCatalogOverTwoYears(sessions, now, recentSessions, recentSince)
                            : bench::calendarCatalogOverTwoYears(sessions, now);
}

void writeCatalog(const QuotaSessionCatalogStore& store, std::int64_t sessions, Date now,
                  bool sameRecentMonths = false) {
    const auto all = catalogSessions(sessions, now, sameRecentMonths);
    for (std::size_t start = 0; start < all.size(); start += 5000) {
        const std::vector<QuotaSessionDescriptor> batch(
            all.begin() + std::ptrdiff_t(start), all.begin() + std::ptrdiff_t(std::min(all.size(), start + 5000)));
        store.upsertBatch(batch, "mac-1");
    }
    store.walCheckpoint();
}

// One catalog per size, written once per process and kept until it ends.
struct BenchCatalog {
    CalendarScratchFolder folder;
    std::shared_ptr<QuotaSessionCatalogStore> store;
};

const BenchCatalog& catalogOf(std::int64_t sessions, bool sameRecentMonths) {
    static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<BenchCatalog>> catalogs;
    auto& catalog = catalogs[{sessions, sameRecentMonths}];
    if (!catalog) {
        catalog = std::make_unique<BenchCatalog>();
        catalog->store = std::make_shared<QuotaSessionCatalogStore>(QuotaSyncConfiguration(), catalog->folder.path());
        writeCatalog(*catalog->store, sessions, benchmarkNow, sameRecentMonths);
    }
    return *catalog;
}

// Sessions of the catalog started in the shown month.
std::int64_t sessionsStartedIn(std::int64_t sessions, bool sameRecentMonths, const platform::Calendar& calendar,
                               std::int64_t offset) {
    const auto parts = calendar.components(benchmarkNow);
    const Date current = *calendar.date({.year = parts.year, .month = parts.month, .day = 1});
    const Date start = *calendar.adding(platform::CalendarComponent::month, offset, current);
    const Date end = *calendar.adding(platform::CalendarComponent::month, 1, start);
    std::int64_t count = 0;
    for (const auto& session : catalogSessions(sessions, benchmarkNow, sameRecentMonths)) {
        if (*session.startedAt >= start && *session.startedAt < end) ++count;
    }
    return count;
}

// Arguments: catalog size, month offset (0 the current month, -1 the one before).
void calendarBuild(benchmark::State& state, bool sameRecentMonths) {
    const std::int64_t sessions = state.range(0);
    const BenchCatalog& catalog = catalogOf(sessions, sameRecentMonths);

    CalendarHeatmapDataBuilder builder;
    builder.catalogStore = catalog.store;
    builder.targetSourceID = "mac-1";
    builder.nowOverride = benchmarkNow;
    builder.monthOffsetOverride = state.range(1);
    builder.calendar = platform::Calendar(platform::TimeZone::gmt(), "en_US_POSIX").withFirstWeekday(1);
    std::int64_t peakBytes = 0;
    double spend = 0;
    for (auto _ : state) {
        const std::int64_t heapBefore = calendarLiveHeapBytes.load();
        calendarPeakHeapBytes.store(heapBefore);
        const std::int64_t sqliteBefore = std::int64_t(sqlite3_memory_used());
        sqlite3_memory_highwater(1);
        {
            const auto data = builder.build();
            spend = data.monthTotalSpend;
            benchmark::DoNotOptimize(data.monthTotalSpend);
        }
        peakBytes = std::max<std::int64_t>(peakBytes, (calendarPeakHeapBytes.load() - heapBefore) +
                                                          (sqlite3_memory_highwater(0) - sqliteBefore));
    }
    state.counters["monthSessions"] =
        double(sessionsStartedIn(sessions, sameRecentMonths, builder.calendar, state.range(1)));
    state.counters["monthSpend"] = spend;
    state.counters["peakMB"] = double(peakBytes) / (1024.0 * 1024.0);
}

// The catalog spread evenly over two years: the month holds 1/24 of it.
void BM_CalendarBuild(benchmark::State& state) { calendarBuild(state, false); }
BENCHMARK(BM_CalendarBuild)
    ->ArgNames({"sessions", "offset"})
    ->ArgsProduct({{5'000, 50'000, 200'000}, {0, -1}})
    ->Unit(benchmark::kMillisecond);

// The same recent months (5,000 sessions from October on) before a history of any size.
void BM_CalendarBuildSameMonths(benchmark::State& state) { calendarBuild(state, true); }
BENCHMARK(BM_CalendarBuildSameMonths)
    ->ArgNames({"sessions", "offset"})
    ->ArgsProduct({{5'000, 50'000, 200'000}, {0, -1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::string home;
    std::int64_t sessions = 200'000;
    for (int index = 1; index + 1 < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--write-home") {
            home = argv[++index];
        } else if (argument == "--sessions") {
            sessions = std::max<std::int64_t>(0, std::strtoll(argv[++index], nullptr, 10));
        }
    }
    if (!home.empty()) {
        std::filesystem::create_directories(home);
        ::setenv("BRINKVAULT_HOME", home.c_str(), 1);
        ::setenv("BRINKVAULT_CLOUD_HOME", (std::filesystem::path(home) / "Cloud").c_str(), 1);
        writeCatalog(QuotaSessionCatalogStore(QuotaSyncDefaults::shared()), sessions, platform::Clock::now());
        std::printf("wrote a catalog of %lld sessions over the two years before now to %s\n",
                    static_cast<long long>(sessions), home.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
