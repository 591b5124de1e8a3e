// The message side of the session catalog at a heavy user's scale: day and hour buckets
// and the census counts over 1,000,000 message rows, trimming them (in chunks: the write
// lock is held per chunk), exports of 500 changes from 100,000 rows, and the
// replacement of a session of 1,000 and 10,000 messages, unchanged and with one row changed.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/TimeZone.h"
#include "sessions/QuotaSessionCatalogStore.h"

using namespace brinkvault;
using platform::Date;
using MessageRow = QuotaSessionCatalogStore::MessageRow;

namespace {

// A folder of its own for each catalog file, removed with the object.
class CatalogFolder {
public:
    CatalogFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-catalog-messages-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~CatalogFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    CatalogFolder(const CatalogFolder&) = delete;
    CatalogFolder& operator=(const CatalogFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

constexpr double firstMessage1970 = 1700000000.0; // November 2023
constexpr double messageSpacing = 30;             // seconds between messages of a session

std::vector<MessageRow> sessionRows(std::int64_t sessionIndex, std::int64_t count) {
    std::vector<MessageRow> rows;
    rows.reserve(std::size_t(count));
    const double start = firstMessage1970 + double(sessionIndex) * double(count) * messageSpacing;
    for (std::int64_t seq = 0; seq < count; ++seq) {
        rows.push_back(MessageRow{seq, seq % 2 == 0 ? "user" : "assistant",
                                  "Message " + std::to_string(seq) + " of a session, about sixty characters long.",
                                  start + double(seq) * messageSpacing, "claude-sonnet-4", 120 + seq % 50});
    }
    return rows;
}

// `sessions` sessions of `perSession` messages each, one transaction per session; every
// tenth session has a descriptor, so most message sessions are orphaned.
void fillMessages(const QuotaSessionCatalogStore& store, std::int64_t sessions, std::int64_t perSession) {
    for (std::int64_t session = 0; session < sessions; ++session) {
        store.replaceMessagesForSession("mac", "session-" + std::to_string(session), sessionRows(session, perSession));
    }
    store.walCheckpoint();
}

// One million rows in 1,000 sessions spanning about eleven months, made once per run.
const std::filesystem::path& millionRowCatalog() {
    static const CatalogFolder folder;
    static const bool filled = [] {
        const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), folder.path());
        fillMessages(store, 1000, 1000);
        return true;
    }();
    (void)filled;
    return folder.path();
}

void BM_MessageDayBuckets(benchmark::State& state) {
    const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), millionRowCatalog());
    const platform::Calendar newYork(*platform::TimeZone::named("America/New_York"));
    std::size_t sessions = 0;
    for (auto _ : state) {
        const auto buckets = store.messageDayBuckets(Date(0), std::nullopt, newYork);
        sessions = buckets.size();
        benchmark::DoNotOptimize(buckets);
    }
    state.counters["sessions"] = double(sessions);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MessageDayBuckets)->Unit(benchmark::kMillisecond);

void BM_MessageHourBuckets(benchmark::State& state) {
    const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), millionRowCatalog());
    const platform::Calendar newYork(*platform::TimeZone::named("America/New_York"));
    for (auto _ : state) {
        const auto buckets = store.messageHourBuckets(Date(0), std::nullopt, newYork);
        benchmark::DoNotOptimize(buckets);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MessageHourBuckets)->Unit(benchmark::kMillisecond);

// 0: message rows, 1: distinct message sessions, 2: orphaned message sessions.
void BM_CensusCounts(benchmark::State& state) {
    const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), millionRowCatalog());
    std::int64_t figure = 0;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: figure = store.countSessionMessages(std::nullopt); break;
        case 1: figure = store.countDistinctMessageSessions(); break;
        default: figure = store.countOrphanedMessageSessions(); break;
        }
        benchmark::DoNotOptimize(figure);
    }
    state.counters["figure"] = double(figure);
}
BENCHMARK(BM_CensusCounts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Removes the older half of the million rows from a fresh copy of the catalog each time.
// The time is the whole trim; other writers wait at most for one chunk of it.
void BM_TrimMessagesOlderThan(benchmark::State& state) {
    const std::filesystem::path& source = millionRowCatalog();
    const double newest = firstMessage1970 + 1000000 * messageSpacing;
    const std::int64_t keptDays = std::int64_t((newest - firstMessage1970) / 2 / 86400);
    platform::ScopedManualClock clock(Date::fromTimeIntervalSince1970(newest));
    for (auto _ : state) {
        state.PauseTiming();
        {
            const CatalogFolder copy;
            std::filesystem::copy_file(source / QuotaSessionCatalogStore::defaultFilename,
                                       copy.path() / QuotaSessionCatalogStore::defaultFilename);
            const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), copy.path());
            const std::int64_t rowsBefore = store.countSessionMessages(std::nullopt);
            state.ResumeTiming();
            const auto started = std::chrono::steady_clock::now();
            store.trimMessagesOlderThan(keptDays);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            state.PauseTiming();
            const std::int64_t rowsLeft = store.countSessionMessages(std::nullopt);
            // Each chunk of 5,000 rows commits by itself: the write lock is held per chunk.
            const double chunks = std::max(1.0, std::ceil(double(rowsBefore - rowsLeft) / 5000.0));
            state.counters["rowsRemoved"] = double(rowsBefore - rowsLeft);
            state.counters["lockMsPerChunk"] = seconds * 1000.0 / chunks;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrimMessagesOlderThan)->Iterations(3)->Unit(benchmark::kMillisecond);

// 500 changes after a watermark in the middle of 100,000 rows (100 sessions of 1,000).
void BM_ExportIncrementalMessages(benchmark::State& state) {
    const CatalogFolder folder;
    const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), folder.path());
    platform::ScopedManualClock clock(Date::fromTimeIntervalSince1970(firstMessage1970));
    for (std::int64_t session = 0; session < 100; ++session) {
        clock.advance(1);
        store.replaceMessagesForSession("mac", "session-" + std::to_string(session), sessionRows(session, 1000));
    }
    store.updateWatermark("phone", "session_messages", firstMessage1970 + 50, 0);
    std::size_t exported = 0;
    for (auto _ : state) {
        const auto page = store.exportIncrementalMessages("phone", 500);
        exported = page.messages.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["rows"] = double(exported);
}
BENCHMARK(BM_ExportIncrementalMessages)->Unit(benchmark::kMillisecond);

QuotaSessionDescriptor benchDescriptor(std::int64_t index) {
    const Date ended = Date::fromTimeIntervalSince1970(firstMessage1970 + double(index) * 60);
    return QuotaSessionDescriptor("session-" + std::to_string(index), "mac", "Mac", {"claude", "Claude"},
                                  "/Users/me/project", "Refactor the importer " + std::to_string(index),
                                  ended.addingTimeInterval(-1800), ended, 40, 12, {1200, 3400, 56000, 7800, 0.42}, {},
                                  QuotaSessionSyncMode::lite, ended);
}

// 500 descriptors after a watermark in the middle of 100,000 (each decompressed and decoded).
void BM_ExportIncrementalDescriptors(benchmark::State& state) {
    const CatalogFolder folder;
    const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), folder.path());
    for (std::int64_t start = 0; start < 100000; start += 5000) {
        std::vector<QuotaSessionDescriptor> batch;
        for (std::int64_t index = start; index < start + 5000; ++index) batch.push_back(benchDescriptor(index));
        store.upsertBatch(batch, "");
    }
    store.updateWatermark("phone", "session_descriptors", firstMessage1970 + 50000 * 60, 0);
    std::size_t exported = 0;
    for (auto _ : state) {
        const auto page = store.exportIncrementalDescriptors("phone", 500);
        exported = page.descriptors.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["descriptors"] = double(exported);
}
BENCHMARK(BM_ExportIncrementalDescriptors)->Unit(benchmark::kMillisecond);

// Args: messages in the session; 0 = the same rows again, 1 = one row changed.
void BM_ReplaceMessagesForSession(benchmark::State& state) {
    const CatalogFolder folder;
    const QuotaSessionCatalogStore store(QuotaSyncConfiguration(), folder.path());
    std::vector<MessageRow> rows = sessionRows(0, state.range(0));
    store.replaceMessagesForSession("mac", "session-0", rows);
    const bool changeOne = state.range(1) == 1;
    std::int64_t round = 0;
    for (auto _ : state) {
        if (changeOne) rows[rows.size() / 2].text = "Edited " + std::to_string(++round);
        store.replaceMessagesForSession("mac", "session-0", rows);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplaceMessagesForSession)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
