// The session records: JSON coding of 10,000 descriptors of about 1 KB and of a
// 5,000-message bundle of about 5 MB, daily buckets over 100,000 descriptors, and the
// readable title of a transcript whose first user message is 1 MB.
// The session catalog database: reading every descriptor of 10,000 to 100,000 rows (time
// and the peak of heap plus SQLite memory during the read), batch writes of 5,000 and
// 50,000 descriptors, and the first operation of a new store value on 50,000 rows.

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

#include "platform/JSON.h"
#include "platform/Locale.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionPresentation.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

using namespace brinkvault;
using platform::Date;

// MARK: Heap accounting

// Every operator new of this program is counted, so a benchmark can report the peak of
// live heap bytes over one operation (SQLite's own allocations are read from SQLite).
namespace {

// Bytes held right now by counted allocations. Each block is counted at its malloc_usable_size,
// not at the size asked for, so release can subtract exactly what was added without storing the
// request.
std::atomic<std::int64_t> liveHeapBytes{0};
// Highest value liveHeapBytes has reached since it was last reset. BM_CatalogLoadAllDescriptors
// sets it to the current live value before each pass, so it shows the growth during that pass
// only.
std::atomic<std::int64_t> peakHeapBytes{0};

// A zero-byte request is turned into one byte so that a non-null pointer comes back, as operator
// new must return. A failed malloc throws std::bad_alloc instead of returning null. For example, a
// request of 10 bytes that malloc rounds up to a 24-byte block adds 24 here and later subtracts
// 24.
void* countedAllocation(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (!memory) throw std::bad_alloc();
    // fetch_add returns the value before the add, so the usable size is added once more to get the
    // new live total that is compared with the peak.
    const std::int64_t live =
        liveHeapBytes.fetch_add(std::int64_t(malloc_usable_size(memory)), std::memory_order_relaxed) +
        std::int64_t(malloc_usable_size(memory));
    // Compare-and-swap loop that only raises the peak. When it fails, compare_exchange_weak
    // reloads peak with the stored value, so the loop ends as soon as a higher peak is already
    // stored. Relaxed ordering is enough because only the counts are read.
    std::int64_t peak = peakHeapBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakHeapBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return memory;
}

// Deleting null does nothing, as the language requires for delete. The block's usable size is read
// before free, while the block is still valid.
void countedRelease(void* memory) noexcept {
    if (!memory) return;
    liveHeapBytes.fetch_sub(std::int64_t(malloc_usable_size(memory)), std::memory_order_relaxed);
    std::free(memory);
}

} // namespace

// Replacing the global operators sends every new and delete in the program through the counters,
// including string and vector buffers. Memory that SQLite takes with its own allocator bypasses
// these operators.
void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* memory) noexcept { countedRelease(memory); }
void operator delete[](void* memory) noexcept { countedRelease(memory); }
// The sized forms ignore the size passed in and look up the block's usable size, so they subtract
// the same amount that was added.
void operator delete(void* memory, std::size_t) noexcept { countedRelease(memory); }
void operator delete[](void* memory, std::size_t) noexcept { countedRelease(memory); }

namespace {

// Token figures derived from one seed, in the order the struct takes them. For example, seed 5
// gives 15, 10, 35, 5 and 0.005.
QuotaSessionTokenUsage tokens(std::int64_t seed) {
    return {seed * 3, seed * 2, seed * 7, seed, double(seed) * 0.001};
}

// About 1 KB of JSON: four models, a project path and all three dates.
QuotaSessionDescriptor descriptor(std::int64_t index) {
    // Four model entries per descriptor. Model k gets count 5+k and the token figures of index+k.
    std::vector<QuotaSessionModelUsageSummary> models;
    for (std::int64_t model = 0; model < 4; ++model) {
        models.push_back({"model-" + std::to_string(model), "Model " + std::to_string(model), 1, 5 + model,
                          tokens(index + model)});
    }
    // End times are 600 seconds apart, so 144 descriptors fill one day. The 10,000-row set spans
    // about 69 days and the 100,000-row set about 694 days. Each session starts 1,800 seconds
    // before it ends. Every third index gets "mac-a", even indices get "claude", and there are 40
    // distinct project paths.
    const Date ended(760000000.0 + double(index) * 600.0);
    return QuotaSessionDescriptor("session-" + std::to_string(index), index % 3 == 0 ? "mac-a" : "mac-b", "Work Mac",
                                  {index % 2 == 0 ? "claude" : "codex", "Provider"},
                                  "/Users/dev/projects/brinkvault/" + std::to_string(index % 40),
                                  "Refactor the session catalog store number " + std::to_string(index),
                                  ended.addingTimeInterval(-1800), ended, 40, 8, tokens(index), std::move(models),
                                  QuotaSessionSyncMode::promptsAndAnswers, ended);
}

// reserve sizes the vector once, so the count push_backs never reallocate.
std::vector<QuotaSessionDescriptor> descriptors(std::int64_t count) {
    std::vector<QuotaSessionDescriptor> result;
    result.reserve(std::size_t(count));
    for (std::int64_t index = 0; index < count; ++index) result.push_back(descriptor(index));
    return result;
}

// 5,000 messages of about 1 KB each.
QuotaSessionTranscriptBundle largeBundle() {
    // The 900-character body plus an id, a timestamp, tokens and one tool call per message. Roles
    // alternate, starting with user, and timestamps are one second apart.
    std::vector<QuotaSessionMessage> messages;
    const std::string text(900, 'w');
    for (int index = 0; index < 5000; ++index) {
        QuotaSessionMessage message;
        message.id = "m" + std::to_string(index);
        message.role = index % 2 == 0 ? QuotaSessionRole::user : QuotaSessionRole::assistant;
        message.text = text;
        message.timestamp = Date(760000000.0 + index);
        message.tokenUsage = tokens(index);
        message.toolCalls.push_back({"t" + std::to_string(index), "Read", Date(760000000.0 + index), "file.txt", false});
        messages.push_back(std::move(message));
    }
    return QuotaSessionTranscriptBundle("s1", "mac", "Mac", {"claude", "Claude"}, "Title", std::nullopt,
                                        QuotaSessionSyncMode::fullTranscript, Date(760100000), std::move(messages));
}

// bytes is reset at the start of each pass, so after the loop it holds one pass's total.
// SetBytesProcessed multiplies that total by the number of iterations. The encoder keeps its
// default strategies.
void BM_EncodeDescriptors(benchmark::State& state) {
    const auto values = descriptors(10000);
    const platform::JSONEncoder encoder;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& value : values) bytes += encoder.encodeToString(value).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
    state.counters["bytesPerDescriptor"] = double(bytes) / double(values.size());
}
BENCHMARK(BM_EncodeDescriptors)->Unit(benchmark::kMillisecond);

void BM_DecodeDescriptors(benchmark::State& state) {
    const platform::JSONEncoder encoder;
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    // All 10,000 texts are encoded once, before the timed loop, so only decoding is measured.
    for (const auto& value : descriptors(10000)) {
        texts.push_back(encoder.encodeToString(value));
        bytes += texts.back().size();
    }
    const platform::JSONDecoder decoder;
    for (auto _ : state) {
        for (const auto& text : texts) benchmark::DoNotOptimize(decoder.decode<QuotaSessionDescriptor>(text));
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_DecodeDescriptors)->Unit(benchmark::kMillisecond);

void BM_EncodeLargeBundle(benchmark::State& state) {
    const auto bundle = largeBundle();
    platform::JSONEncoder encoder;
    // ISO 8601 dates and sorted keys are set here. BM_DecodeLargeBundle sets the same options, so
    // it reads exactly the text this encoder writes.
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    encoder.sortedKeys = true;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = encoder.encodeToString(bundle).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
    state.counters["bundleBytes"] = double(bytes);
}
BENCHMARK(BM_EncodeLargeBundle)->Unit(benchmark::kMillisecond);

void BM_DecodeLargeBundle(benchmark::State& state) {
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    encoder.sortedKeys = true;
    const std::string text = encoder.encodeToString(largeBundle());
    platform::JSONDecoder decoder;
    // The decoder's date strategy matches the encoder's ISO 8601 strategy, so the bundle's dates
    // are read back in the form they were written.
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<QuotaSessionTranscriptBundle>(text));
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_DecodeLargeBundle)->Unit(benchmark::kMillisecond);

void BM_DailyAggregates(benchmark::State& state) {
    // The override lasts until the function returns. It pins the time zone, so where day
    // boundaries fall, and therefore the bucket count, does not depend on the machine running the
    // benchmark.
    const platform::ScopedLocaleOverride zone(platform::LocaleOverride{"en_US", "Europe/Berlin", {{"en-US"}}});
    const auto values = descriptors(100000);
    std::size_t buckets = 0;
    for (auto _ : state) {
        buckets = QuotaSessionCatalog::dailyAggregates(values).size();
        benchmark::DoNotOptimize(buckets);
    }
    state.counters["buckets"] = double(buckets);
    state.SetItemsProcessed(state.iterations() * std::int64_t(values.size()));
}
BENCHMARK(BM_DailyAggregates)->Unit(benchmark::kMillisecond);

// Two user messages of just over 1 MB each. The first starts with an environment_context line, and
// the bundle's own title is empty. The titleBytes counter records the length of the title produced
// from them.
void BM_ReadableTitleOfHugePrompt(benchmark::State& state) {
    std::string prompt = "<environment_context>\n";
    prompt += std::string(1024 * 1024, 'a');
    prompt += "\nsecond line";
    QuotaSessionMessage first;
    first.id = "m0";
    first.role = QuotaSessionRole::user;
    first.text = std::string(1024 * 1024, 'x') + "\nmore";
    // Copied from first, so it keeps the user role. Only the id and text are then replaced.
    QuotaSessionMessage injected = first;
    injected.id = "m-1";
    injected.text = prompt;
    const QuotaSessionTranscriptBundle bundle("s1", "mac", "Mac", {"claude", "Claude"}, "", std::nullopt,
                                              QuotaSessionSyncMode::fullTranscript, Date(0), {injected, first}, true);
    std::size_t length = 0;
    for (auto _ : state) {
        length = QuotaSessionPresentation::readableTitle("0123456789abcdef", &bundle).size();
        benchmark::DoNotOptimize(length);
    }
    state.counters["titleBytes"] = double(length);
}
BENCHMARK(BM_ReadableTitleOfHugePrompt)->Unit(benchmark::kMillisecond);

// MARK: Session catalog database

// A folder of its own for each store file, removed with the object.
class ScratchFolder {
public:
    // mkdtemp overwrites the XXXXXX in place, which is why the string's writable buffer is passed
    // and the string is copied into path_ only afterwards. A failure throws, so no object ever
    // holds an unset path.
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-catalog-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // The error_code overload keeps the destructor from throwing. A failed removal is ignored.
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    // Copying is deleted, so two objects can never both remove the same folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A catalog file holding `count` descriptors, written in batches of 5,000.
void fillCatalog(const std::filesystem::path& folder, std::int64_t count) {
    // Batches of 5,000 are taken as sub-ranges, and std::min stops the last one at the end. For
    // example, 12,000 rows give 0–5,000, 5,000–10,000 and 10,000–12,000. After the last batch,
    // walCheckpoint is called before the store goes out of scope at return, so callers open the
    // file with a new store.
    const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), folder);
    const auto all = descriptors(count);
    for (std::size_t start = 0; start < all.size(); start += 5000) {
        const std::vector<QuotaSessionDescriptor> batch(all.begin() + std::ptrdiff_t(start),
                                                        all.begin() + std::ptrdiff_t(std::min(all.size(), start + 5000)));
        store.upsertBatch(batch, "");
    }
    store.walCheckpoint();
}

// As the calendar heatmap reads: all sources, one count, one page, duplicates folded.
void BM_CatalogLoadAllDescriptors(benchmark::State& state) {
    const ScratchFolder folder;
    fillCatalog(folder.path(), state.range(0));
    // A second store opened on the file that fillCatalog wrote and closed.
    const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), folder.path());
    benchmark::DoNotOptimize(store.totalCount(std::nullopt)); // set-up outside the timing
    std::size_t loaded = 0;
    std::int64_t peakBytes = 0;
    std::int64_t resultBytes = 0;
    for (auto _ : state) {
        // Before each pass, the heap peak is reset to the current live bytes and SQLite's
        // high-water mark is reset with sqlite3_memory_highwater(1). Both peaks then measure only
        // this load.
        const std::int64_t heapBefore = liveHeapBytes.load();
        peakHeapBytes.store(heapBefore);
        const std::int64_t sqliteBefore = std::int64_t(sqlite3_memory_used());
        sqlite3_memory_highwater(1);
        {
            // The inner block destroys the list before the next pass, so every pass starts from
            // the same baseline. resultBytes is read while the list is still alive.
            const auto all = store.loadAllDescriptors(std::nullopt);
            loaded = all.size();
            resultBytes = liveHeapBytes.load() - heapBefore;
            benchmark::DoNotOptimize(all.data());
        }
        // Heap growth and SQLite growth above their baselines are added, and the largest pass is
        // kept. For example, a 30 MB heap rise plus 4 MB from SQLite records 34 MB.
        peakBytes = std::max<std::int64_t>(peakBytes, (peakHeapBytes.load() - heapBefore) +
                                            (sqlite3_memory_highwater(0) - sqliteBefore));
    }
    state.counters["descriptors"] = double(loaded);
    state.counters["peakMB"] = double(peakBytes) / (1024.0 * 1024.0);
    // The returned list alone: what the peak cannot go below.
    state.counters["resultMB"] = double(resultBytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * std::int64_t(loaded));
}
BENCHMARK(BM_CatalogLoadAllDescriptors)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Into a new file whose connection is already set up.
void BM_CatalogUpsertBatch(benchmark::State& state) {
    // The descriptors are built once. Timing is paused while each pass creates a new folder and
    // store and runs totalCount. Closing the block destroys the store and removes the folder while
    // timing is still paused, so only upsertBatch is measured.
    const auto batch = descriptors(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            const ScratchFolder folder;
            const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), folder.path());
            benchmark::DoNotOptimize(store.totalCount(std::nullopt));
            state.ResumeTiming();
            store.upsertBatch(batch, "");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CatalogUpsertBatch)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Open, settings, schema check and both backfill scans, then one count.
void BM_CatalogFirstOperationOnLargeFile(benchmark::State& state) {
    // The file is filled once. Every pass constructs a new store on it, so opening the store is
    // timed together with the count, and the store is destroyed inside the timed loop. The rows
    // counter reports the last count.
    const ScratchFolder folder;
    fillCatalog(folder.path(), 50000);
    std::int64_t count = 0;
    for (auto _ : state) {
        const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), folder.path());
        count = store.totalCount(std::nullopt);
        benchmark::DoNotOptimize(count);
    }
    state.counters["rows"] = double(count);
}
BENCHMARK(BM_CatalogFirstOperationOnLargeFile)->Unit(benchmark::kMillisecond);

} // namespace
