// The calendar month data: one build() over a catalog of 1,000, 10,000 and 50,000
// descriptors of one source (time, and the peak of heap plus SQLite memory during the
// build; it runs in a widget process of about 30 MB, up to six times per refresh).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "CalendarBenchDescriptors.h"
#include "calendar/CalendarHeatmapDataBuilder.h"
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

const Date benchmarkNow = Date(818'000'000); // early December 2026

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

void BM_CalendarBuild(benchmark::State& state) {
    const CalendarScratchFolder folder;
    auto store = std::make_shared<QuotaSessionCatalogStore>(QuotaSyncConfiguration(), folder.path());
    const auto all = bench::calendarDescriptors(state.range(0), benchmarkNow);
    for (std::size_t start = 0; start < all.size(); start += 5000) {
        const std::vector<QuotaSessionDescriptor> batch(
            all.begin() + std::ptrdiff_t(start), all.begin() + std::ptrdiff_t(std::min(all.size(), start + 5000)));
        store->upsertBatch(batch, "mac-1");
    }
    store->walCheckpoint();

    CalendarHeatmapDataBuilder builder;
    builder.catalogStore = store;
    builder.targetSourceID = "mac-1";
    builder.nowOverride = benchmarkNow;
    builder.calendar = platform::Calendar(platform::TimeZone::gmt(), "en_US_POSIX").withFirstWeekday(1);
    std::int64_t peakBytes = 0;
    for (auto _ : state) {
        const std::int64_t heapBefore = calendarLiveHeapBytes.load();
        calendarPeakHeapBytes.store(heapBefore);
        const std::int64_t sqliteBefore = std::int64_t(sqlite3_memory_used());
        sqlite3_memory_highwater(1);
        {
            const auto data = builder.build();
            benchmark::DoNotOptimize(data.monthTotalSpend);
        }
        peakBytes = std::max<std::int64_t>(peakBytes, (calendarPeakHeapBytes.load() - heapBefore) +
                                                          (sqlite3_memory_highwater(0) - sqliteBefore));
    }
    state.counters["descriptors"] = double(state.range(0));
    state.counters["peakMB"] = double(peakBytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CalendarBuild)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
