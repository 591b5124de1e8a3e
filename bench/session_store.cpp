// The session store's files: loading a catalog file of 10,000 descriptors and 2,000
// aggregates and upserting 50 rows into it; saving and loading a 5,000-message transcript
// of about 10 MB (sharded); summarising 5,000 messages over 30 days; and the transcript
// counts over 10 sources of 5,000 transcripts each; the persistence limits over 2,400
// messages of 8,000 characters.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <limits>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/KeyValueStore.h"
#include "platform/Locale.h"
#include "sessions/QuotaSessionMessagePersistence.h"
#include "sessions/QuotaSessionStore.h"

using namespace brinkvault;
using platform::Date;

namespace {

// Base timestamp, in seconds since 1970, for descriptors, aggregates and transcripts.
constexpr double startOfJanuary = 1767225600; // 2026-01-01 00:00 UTC

// Every container lives in one folder of the working directory, removed at exit.
const std::filesystem::path& benchRoot() {
    // The function-local static runs its destructor at program exit, removing all containers; the
    // process ID keeps concurrent runs apart.
    struct Root {
        std::filesystem::path path =
            std::filesystem::current_path() / ("bench-session-store-" + std::to_string(::getpid()));
        ~Root() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Root root;
    return root.path;
}

// Empties any earlier folder of that name and recreates it; failures throw.
std::filesystem::path benchContainer(const std::string& name) {
    const auto path = benchRoot() / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Descriptor n starts n × 600 seconds after the base and ends 300 seconds later, so number 3 spans
// 1800 to 2100. Every descriptor carries the same usage and one model summary.
QuotaSessionDescriptor descriptorNumber(int number, const std::string& sourceID) {
    return QuotaSessionDescriptor("session-" + std::to_string(number), sourceID, "Mac", {"claude", "Claude"},
                                  "/home/user/project", "A session title of ordinary length",
                                  Date::fromTimeIntervalSince1970(startOfJanuary + number * 600.0),
                                  Date::fromTimeIntervalSince1970(startOfJanuary + number * 600.0 + 300),
                                  40, 12, {1000, 2000, 300, 40, 0.25},
                                  {{"sonnet", "Sonnet", 1, 30, {1000, 2000, 300, 40, 0.25}}},
                                  QuotaSessionSyncMode::lite, std::nullopt);
}

// Aggregate n is dated n whole days before the base and belongs to source n % 10.
QuotaSessionAggregateSnapshot aggregateNumber(int number) {
    return QuotaSessionAggregateSnapshot("day-" + std::to_string(number), "source-" + std::to_string(number % 10),
                                         "Mac", {"claude", "Claude"},
                                         Date::fromTimeIntervalSince1970(startOfJanuary - number * 86400.0),
                                         QuotaSessionGranularity::day, 5, 20, 60, {1000, 2000, 300, 40, 0.25},
                                         {{"sonnet", "Sonnet", 5, 60, {1000, 2000, 300, 40, 0.25}}},
                                         {{"read", "Read", 10, 1}});
}

// The container is a static, so it is emptied only on the first call; each later call saves the
// full catalog again into the same folder. The store is returned by value, and the catalog is
// rewrapped with version 1 and Date(0).
QuotaSessionStore catalogStoreWithRows() {
    static const auto container = benchContainer("catalog");
    const QuotaSessionStore store(QuotaSyncConfiguration{}, container);
    QuotaSessionCatalog catalog;
    for (int number = 0; number < 10000; ++number) {
        catalog.descriptors.push_back(descriptorNumber(number, "source-" + std::to_string(number % 10)));
    }
    for (int number = 0; number < 2000; ++number) catalog.aggregates.push_back(aggregateNumber(number));
    store.saveCatalog(QuotaSessionCatalog(1, catalog.descriptors, catalog.aggregates, Date(0)));
    return store;
}

// 5,000 messages over 30 days, about 2 KB each: a prompt, a reply with usage, and every
// tenth a closing usage report.
QuotaSessionTranscriptBundle largeTranscript() {
    std::vector<QuotaSessionMessage> messages;
    messages.reserve(5000);
    // One shared text of 1,900 characters fills every message that carries text.
    const std::string text(1900, 'w');
    for (int index = 0; index < 5000; ++index) {
        QuotaSessionMessage message;
        message.id = "message-" + std::to_string(index);
        message.role = index % 2 ? QuotaSessionRole::assistant : QuotaSessionRole::user;
        // Messages are evenly spaced across 30 days: 2,592,000 / 5000 = 518.4 seconds apart.
        message.timestamp = Date::fromTimeIntervalSince1970(startOfJanuary + index * (30.0 * 86400 / 5000));
        // Indexes ending in 9 are odd, and so assistant messages; they carry the large usage and
        // no text.
        if (index % 10 == 9) {
            message.tokenUsage = QuotaSessionTokenUsage{5000, 700, 0, 0, 0.1};
        } else {
            message.text = text;
        }
        // Odd indexes are assistant replies. The model is "sonnet" when index % 4 == 1 and "opus"
        // when it is 3. The guard keeps the larger usage already set on indexes ending in 9. For
        // example, index 21 gets sonnet and an Edit call (21 % 3 == 0) whose last field is true
        // (21 % 7 == 0).
        if (index % 2) {
            message.model = QuotaSessionModelIdentity{index % 4 == 1 ? "sonnet" : "opus", "Model"};
            if (!message.tokenUsage) message.tokenUsage = QuotaSessionTokenUsage{100, 200, 30, 4, 0.01};
            message.toolCalls = {{"call-" + std::to_string(index), index % 3 ? "Read" : "Edit", std::nullopt,
                                  "path", index % 7 == 0}};
        }
        messages.push_back(std::move(message));
    }
    return QuotaSessionTranscriptBundle("large", "mac", "Mac", {"claude", "Claude"}, "Large", std::nullopt,
                                        QuotaSessionSyncMode::fullTranscript,
                                        Date::fromTimeIntervalSince1970(startOfJanuary), std::move(messages), true);
}

// The override is built on first call and held until program exit, so every benchmark that calls
// this runs under en_US and UTC from then on.
const platform::ScopedLocaleOverride& utc() {
    static const platform::ScopedLocaleOverride zone(platform::LocaleOverride{"en_US", "UTC", {{"en-US"}}});
    return zone;
}

} // namespace

static void BM_LoadCatalog(benchmark::State& state) {
    // Building the store rewrites the catalog file before timing; only loadCatalog is measured.
    const auto store = catalogStoreWithRows();
    for (auto _ : state) {
        auto catalog = store.loadCatalog();
        benchmark::DoNotOptimize(catalog);
    }
    // The byte count comes from the catalog file on disk after the loop.
    state.counters["bytes"] = double(std::filesystem::file_size(store.containerURL() / "quota-session-catalog.json"));
}
BENCHMARK(BM_LoadCatalog)->Unit(benchmark::kMillisecond);

static void BM_UpsertCatalog50Rows(benchmark::State& state) {
    const auto store = catalogStoreWithRows();
    std::vector<QuotaSessionDescriptor> rows;
    // Numbers 9975 to 10024: the first 25 IDs already exist in the saved catalog and the last 25
    // are new, all tagged source-5 here.
    for (int number = 9975; number < 10025; ++number) rows.push_back(descriptorNumber(number, "source-5"));
    for (auto _ : state) {
        auto catalog = store.upsertCatalog(rows, {});
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_UpsertCatalog50Rows)->Unit(benchmark::kMillisecond);

static void BM_SaveTranscript5000Messages(benchmark::State& state) {
    utc();
    // A fresh container keeps this benchmark's files apart from the load benchmark's.
    const QuotaSessionStore store(QuotaSyncConfiguration{}, benchContainer("transcripts"));
    const auto bundle = largeTranscript();
    for (auto _ : state) store.saveTranscript(bundle);
    // The counter measures the encoder's output for the bundle, not the files written to disk.
    state.counters["bytes"] = double(store.encoder().encode(bundle).size());
}
BENCHMARK(BM_SaveTranscript5000Messages)->Unit(benchmark::kMillisecond);

static void BM_LoadTranscript5000Messages(benchmark::State& state) {
    utc();
    const QuotaSessionStore store(QuotaSyncConfiguration{}, benchContainer("transcripts-load"));
    // The transcript is saved once before timing; the loop only loads it.
    store.saveTranscript(largeTranscript());
    for (auto _ : state) {
        auto transcript = store.loadTranscript("mac", "large");
        // Each iteration checks the message count, so a failed or partial load ends the benchmark
        // with an error instead of a misleading time.
        if (!transcript || transcript->messages.size() != 5000) state.SkipWithError("transcript did not load");
        benchmark::DoNotOptimize(transcript);
    }
}
BENCHMARK(BM_LoadTranscript5000Messages)->Unit(benchmark::kMillisecond);

static void BM_SummarizeTranscript5000Messages30Days(benchmark::State& state) {
    utc();
    // Summarising needs no store or files; only the in-memory bundle is used.
    const auto bundle = largeTranscript();
    for (auto _ : state) {
        auto summary = QuotaSessionStore::summarizeTranscript(bundle);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_SummarizeTranscript5000Messages30Days)->Unit(benchmark::kMillisecond);

// Each source folder holds 500 "sharded-N" directories, each with a manifest.json, and 4,500 plain
// session files. The check expects the first source in the result to count all 5,000, so both
// forms must be counted.
static void BM_TranscriptCounts10Sources5000Each(benchmark::State& state) {
    const auto container = benchContainer("counts");
    for (int source = 0; source < 10; ++source) {
        const auto folder = container / "quota-session-transcripts" / ("source-" + std::to_string(source));
        std::filesystem::create_directories(folder);
        for (int index = 0; index < 5000; ++index) {
            if (index % 10 == 0) {
                std::filesystem::create_directory(folder / ("sharded-" + std::to_string(index)));
                std::ofstream(folder / ("sharded-" + std::to_string(index)) / "manifest.json") << "{}";
            } else {
                std::ofstream(folder / ("session-" + std::to_string(index) + ".json")) << "{}";
            }
        }
    }
    // The store is created only after every file exists.
    const QuotaSessionStore store(QuotaSyncConfiguration{}, container);
    for (auto _ : state) {
        auto counts = store.transcriptCountsBySourceID();
        // The check covers the number of sources and only the first entry's count.
        if (counts.size() != 10 || counts.begin()->second != 5000) state.SkipWithError("wrong counts");
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_TranscriptCounts10Sources5000Each)->Unit(benchmark::kMillisecond);

static void BM_PrepareForPersistence2400Messages8000Characters(benchmark::State& state) {
    // 2,400 messages of 8,000 characters come to 19,200,000 characters; ids, roles and text are
    // set, and timestamps are left at their defaults.
    std::vector<QuotaSessionMessage> messages(2400);
    const std::string text(8000, 'p');
    for (std::size_t index = 0; index < messages.size(); ++index) {
        messages[index].id = "message-" + std::to_string(index);
        messages[index].role = index % 2 ? QuotaSessionRole::assistant : QuotaSessionRole::user;
        messages[index].text = text;
    }
    for (auto _ : state) {
        auto batch = QuotaSessionMessagePersistence::prepareForPersistence(messages, QuotaSessionSyncMode::fullTranscript);
        benchmark::DoNotOptimize(batch);
    }
}
BENCHMARK(BM_PrepareForPersistence2400Messages8000Characters)->Unit(benchmark::kMillisecond);

namespace {

// Same 10,000 descriptors as the saved catalog, but with only 400 aggregates and a dated catalog.
QuotaSessionCatalog catalogOf10000Descriptors() {
    std::vector<QuotaSessionDescriptor> descriptors;
    descriptors.reserve(10000);
    for (int number = 0; number < 10000; ++number)
        descriptors.push_back(descriptorNumber(number, "source-" + std::to_string(number % 10)));
    std::vector<QuotaSessionAggregateSnapshot> aggregates;
    for (int number = 0; number < 400; ++number) aggregates.push_back(aggregateNumber(number));
    return QuotaSessionCatalog(1, std::move(descriptors), std::move(aggregates),
                               Date::fromTimeIntervalSince1970(startOfJanuary));
}

// 18 full-transcript sessions of 180 messages of 2,000 characters, saved in `container`.
QuotaSessionCatalog savedEnvelopeSessions(const QuotaSessionStore& store) {
    // Each session gets its own project path and a saved transcript under source "mac": 18 × 180 ×
    // 2,000 = 6,480,000 characters of text.
    std::vector<QuotaSessionDescriptor> descriptors;
    const std::string text(2000, 't');
    for (int number = 0; number < 18; ++number) {
        auto descriptor = descriptorNumber(number, "mac");
        descriptor.syncMode = QuotaSessionSyncMode::fullTranscript;
        descriptor.projectPath = "/home/user/project-" + std::to_string(number);
        std::vector<QuotaSessionMessage> messages(180);
        for (std::size_t index = 0; index < messages.size(); ++index) {
            messages[index].id = "m" + std::to_string(index);
            messages[index].role = index % 2 ? QuotaSessionRole::assistant : QuotaSessionRole::user;
            messages[index].text = text;
            // Message timestamps step by one second per index; each session's bundle date steps by
            // one second per session number.
            messages[index].timestamp = Date::fromTimeIntervalSince1970(startOfJanuary + static_cast<double>(index));
        }
        store.saveTranscript(QuotaSessionTranscriptBundle(descriptor.id, "mac", "Mac", descriptor.provider, "Title",
                                                          descriptor.projectPath, descriptor.syncMode,
                                                          Date::fromTimeIntervalSince1970(startOfJanuary + number),
                                                          std::move(messages), true));
        descriptors.push_back(std::move(descriptor));
    }
    return QuotaSessionCatalog(1, std::move(descriptors), {}, Date::fromTimeIntervalSince1970(startOfJanuary));
}

} // namespace

static void BM_CompactCatalog10000Descriptors(benchmark::State& state) {
    // The catalog is built once; only the static compaction call is timed.
    const auto catalog = catalogOf10000Descriptors();
    for (auto _ : state) {
        auto compacted = QuotaSessionStore::compactedCatalogForSync(catalog, 360, 365);
        benchmark::DoNotOptimize(compacted);
    }
}
BENCHMARK(BM_CompactCatalog10000Descriptors)->Unit(benchmark::kMillisecond);

static void BM_PushCatalog10000Descriptors(benchmark::State& state) {
    const QuotaSessionStore store(QuotaSyncConfiguration{}, benchContainer("push-catalog"));
    const auto catalog = catalogOf10000Descriptors();
    platform::InMemoryKeyValueStore memory;
    for (auto _ : state) {
        state.PauseTiming();
        // The in-memory store is emptied outside timing, so every timed push starts from empty
        // storage.
        memory.setStorage({});
        state.ResumeTiming();
        store.pushCatalogToUbiquitousStore(catalog, memory, "bench");
    }
}
BENCHMARK(BM_PushCatalog10000Descriptors)->Unit(benchmark::kMillisecond);

static void BM_CompactTranscriptEnvelope18x180x2000(benchmark::State& state) {
    const QuotaSessionStore store(QuotaSyncConfiguration{}, benchContainer("envelope"));
    // Transcripts are saved before timing; each iteration only builds the envelope from them.
    const auto catalog = savedEnvelopeSessions(store);
    for (auto _ : state) {
        auto envelope = store.compactedTranscriptEnvelopeForSync(catalog, 18, 920000);
        benchmark::DoNotOptimize(envelope);
    }
}
BENCHMARK(BM_CompactTranscriptEnvelope18x180x2000)->Unit(benchmark::kMillisecond);

static void BM_FitTranscriptEnvelopeTo400000Bytes(benchmark::State& state) {
    const QuotaSessionStore store(QuotaSyncConfiguration{}, benchContainer("envelope-fit"));
    const auto catalog = savedEnvelopeSessions(store);
    // The envelope is built once, with the largest int64 passed as the third argument in place of
    // the 920000 above; only the fitting is timed.
    const auto envelope = store.compactedTranscriptEnvelopeForSync(catalog, 18, std::numeric_limits<std::int64_t>::max());
    // Chosen so that transcriptEnvelopeBudget(0) minus otherBytes is exactly 400,000, the figure
    // in the benchmark's name.
    const std::int64_t otherBytes = QuotaSessionStore::transcriptEnvelopeBudget(0) - 400000;
    for (auto _ : state) {
        auto fitted = store.fittedTranscriptEnvelope(envelope, otherBytes);
        benchmark::DoNotOptimize(fitted);
    }
}
BENCHMARK(BM_FitTranscriptEnvelopeTo400000Bytes)->Unit(benchmark::kMillisecond);
