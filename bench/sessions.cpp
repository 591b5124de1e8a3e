// The session records: JSON coding of 10,000 descriptors of about 1 KB and of a
// 5,000-message bundle of about 5 MB, daily buckets over 100,000 descriptors, and the
// readable title of a transcript whose first user message is 1 MB.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/JSON.h"
#include "platform/Locale.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionPresentation.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

using namespace brinkvault;
using platform::Date;

namespace {

QuotaSessionTokenUsage tokens(std::int64_t seed) {
    return {seed * 3, seed * 2, seed * 7, seed, double(seed) * 0.001};
}

// About 1 KB of JSON: four models, a project path and all three dates.
QuotaSessionDescriptor descriptor(std::int64_t index) {
    std::vector<QuotaSessionModelUsageSummary> models;
    for (std::int64_t model = 0; model < 4; ++model) {
        models.push_back({"model-" + std::to_string(model), "Model " + std::to_string(model), 1, 5 + model,
                          tokens(index + model)});
    }
    const Date ended(760000000.0 + double(index) * 600.0);
    return QuotaSessionDescriptor("session-" + std::to_string(index), index % 3 == 0 ? "mac-a" : "mac-b", "Work Mac",
                                  {index % 2 == 0 ? "claude" : "codex", "Provider"},
                                  "/Users/dev/projects/brinkvault/" + std::to_string(index % 40),
                                  "Refactor the session catalog store number " + std::to_string(index),
                                  ended.addingTimeInterval(-1800), ended, 40, 8, tokens(index), std::move(models),
                                  QuotaSessionSyncMode::promptsAndAnswers, ended);
}

std::vector<QuotaSessionDescriptor> descriptors(std::int64_t count) {
    std::vector<QuotaSessionDescriptor> result;
    result.reserve(std::size_t(count));
    for (std::int64_t index = 0; index < count; ++index) result.push_back(descriptor(index));
    return result;
}

// 5,000 messages of about 1 KB each.
QuotaSessionTranscriptBundle largeBundle() {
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
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<QuotaSessionTranscriptBundle>(text));
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_DecodeLargeBundle)->Unit(benchmark::kMillisecond);

void BM_DailyAggregates(benchmark::State& state) {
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

void BM_ReadableTitleOfHugePrompt(benchmark::State& state) {
    std::string prompt = "<environment_context>\n";
    prompt += std::string(1024 * 1024, 'a');
    prompt += "\nsecond line";
    QuotaSessionMessage first;
    first.id = "m0";
    first.role = QuotaSessionRole::user;
    first.text = std::string(1024 * 1024, 'x') + "\nmore";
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

} // namespace
