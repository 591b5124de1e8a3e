// Same-account record codec figures: making and decoding 10,000 session descriptor records
// (about 1.5 KB of JSON each) and 1,000 transcript bundle records (about 100 KB each),
// with the compression ratio the blob codec reached, and 10,000 record names.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace {

using namespace brinkvault;
namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;

// The epoch shared by every record made in this file.
const std::string epoch = "v2-1772366400000-3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// A small deterministic generator, so every run measures the same payloads.
struct Words {
    // The seed must be nonzero, because a xorshift state of zero would stay zero and always pick
    // the first word.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::string next() {
        static const char* const vocabulary[] = {
            "the",   "build", "fails", "because", "a",      "header", "is",    "missing", "from", "module",
            "test",  "case",  "runs",  "again",   "after",  "fix",    "value", "returns", "none", "when",
            "cache", "entry", "older", "than",    "window", "token",  "count", "per",     "day",  "source"};
        // A 64-bit xorshift step with shifts 13, 7 and 17, giving a fixed sequence from the fixed
        // seed.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The modulo picks one of the 30 vocabulary words.
        return vocabulary[state % std::size(vocabulary)];
    }
    std::string sentence(std::size_t bytes) {
        std::string text;
        while (text.size() < bytes) text += next() + " ";
        return text;
    }
};

// Adds five model summaries whose names draw on the shared generator. Because of that, the order
// of calls fixes every descriptor's text.
QuotaSessionDescriptor descriptor(int index, Words& words) {
    std::vector<QuotaSessionModelUsageSummary> models;
    for (int model = 0; model < 5; ++model) {
        // Input tokens vary with the model and the session index, e.g. model 2 of session 5 gets
        // 2005.
        models.push_back({"model-" + std::to_string(model) + "-" + words.next(), "Model " + words.next(), model + 1,
                          model * 3 + 1, QuotaSessionTokenUsage{1000L * model + index, 2000, 300, 40, 0.125 * model}});
    }
    const platform::Date start = platform::Date(760000000.0 + index * 60.0);
    return QuotaSessionDescriptor("session-" + std::to_string(index), "mac-studio", "Studio", {"claude", "Claude"},
                                  std::string("/Users/me/projects/") + words.next(), words.sentence(60), start,
                                  start.addingTimeInterval(1800), 40, 12,
                                  QuotaSessionTokenUsage{120000, 45000, 900000, 30000, 3.75}, std::move(models),
                                  QuotaSessionSyncMode::promptsAndAnswers, start.addingTimeInterval(1860));
}

QuotaSessionTranscriptBundle bundle(int index, Words& words) {
    std::vector<QuotaSessionMessage> messages;
    std::size_t bytes = 0;
    // Adds messages until an estimate reaches 100 KiB. The estimate is the text length plus 120
    // bytes per message for the other fields. A user–assistant pair adds roughly 1,640, so a
    // bundle holds about 63 pairs.
    for (int number = 0; bytes < 100 * 1024; ++number) {
        QuotaSessionMessage message;
        message.id = "m" + std::to_string(number);
        message.role = number % 2 == 0 ? QuotaSessionRole::user : QuotaSessionRole::assistant;
        message.text = words.sentence(number % 2 == 0 ? 200 : 1200);
        message.timestamp = platform::Date(760000000.0 + index * 60.0 + number);
        bytes += message.text.size() + 120;
        messages.push_back(std::move(message));
    }
    return QuotaSessionTranscriptBundle("session-" + std::to_string(index), "mac-studio", "Studio",
                                        {"claude", "Claude"}, words.sentence(40), std::nullopt,
                                        QuotaSessionSyncMode::fullTranscript, platform::Date(760000000.0 + index),
                                        std::move(messages), true);
}

const std::vector<QuotaSessionDescriptor>& descriptors() {
    // A function-local static is built once on first use, keeping generation out of the timed
    // loops. One generator used in index order makes the data the same on every run.
    static const std::vector<QuotaSessionDescriptor> all = [] {
        Words words;
        std::vector<QuotaSessionDescriptor> result;
        for (int index = 0; index < 10000; ++index) result.push_back(descriptor(index, words));
        return result;
    }();
    return all;
}

const std::vector<QuotaSessionTranscriptBundle>& bundles() {
    static const std::vector<QuotaSessionTranscriptBundle> all = [] {
        Words words;
        std::vector<QuotaSessionTranscriptBundle> result;
        for (int index = 0; index < 1000; ++index) result.push_back(bundle(index, words));
        return result;
    }();
    return all;
}

// JSON and stored bytes of a payload group, summed over records, as counters.
void reportSizes(benchmark::State& state, const std::vector<ck::Record>& records, const char* original,
                 const char* stored, const char* encoding) {
    double jsonBytes = 0;
    double storedBytes = 0;
    double compressed = 0;
    for (const auto& record : records) {
        // Reads the size fields the codec wrote onto the last iteration's records.
        jsonBytes += static_cast<double>(*record.get(original)->asInt64());
        storedBytes += static_cast<double>(*record.get(stored)->asInt64());
        // Counts a record as compressed only when its encoding field reads "lzfse".
        compressed += *record.get(encoding)->asText() == "lzfse" ? 1 : 0;
    }
    state.counters["json_bytes_per_record"] = jsonBytes / static_cast<double>(records.size());
    state.counters["stored_bytes_per_record"] = storedBytes / static_cast<double>(records.size());
    // This is a ratio of totals, not a mean of per-record ratios. For example, 150 MB of JSON
    // stored in 50 MB gives 3.
    state.counters["compression_ratio"] = jsonBytes / storedBytes;
    state.counters["compressed_share"] = compressed / static_cast<double>(records.size());
}

void BM_MakeSessionDescriptorRecords(benchmark::State& state) {
    const auto& values = descriptors();
    std::vector<ck::Record> records;
    for (auto _ : state) {
        // Cleared each pass, so after the loop the vector holds exactly one set of records for
        // reportSizes.
        records.clear();
        for (const auto& value : values) records.push_back(Codec::makeSessionDescriptorRecord(value, epoch, false));
        benchmark::DoNotOptimize(records.data());
    }
    reportSizes(state, records, "descriptorOriginalBytes", "descriptorStoredBytes", "descriptorEncoding");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_MakeSessionDescriptorRecords)->Unit(benchmark::kMillisecond);

void BM_DecodeSessionDescriptorRecords(benchmark::State& state) {
    std::vector<ck::Record> records;
    // Records are encoded once before timing, so the loop measures decoding alone.
    for (const auto& value : descriptors()) records.push_back(Codec::makeSessionDescriptorRecord(value, epoch, false));
    for (auto _ : state) {
        for (const auto& record : records) benchmark::DoNotOptimize(Codec::decodeSessionDescriptor(record));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(BM_DecodeSessionDescriptorRecords)->Unit(benchmark::kMillisecond);

void BM_MakeTranscriptBundleRecords(benchmark::State& state) {
    const auto& values = bundles();
    std::vector<ck::Record> records;
    for (auto _ : state) {
        records.clear();
        for (const auto& value : values) records.push_back(Codec::makeTranscriptBundleRecord(value, epoch, false));
        benchmark::DoNotOptimize(records.data());
    }
    reportSizes(state, records, "payloadOriginalBytes", "payloadStoredBytes", "payloadEncoding");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_MakeTranscriptBundleRecords)->Unit(benchmark::kMillisecond);

void BM_DecodeTranscriptBundleRecords(benchmark::State& state) {
    std::vector<ck::Record> records;
    for (const auto& value : bundles()) records.push_back(Codec::makeTranscriptBundleRecord(value, epoch, false));
    for (auto _ : state) {
        for (const auto& record : records) benchmark::DoNotOptimize(Codec::decodeTranscriptBundle(record));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(BM_DecodeTranscriptBundleRecords)->Unit(benchmark::kMillisecond);

void BM_RecordNames(benchmark::State& state) {
    std::vector<std::string> sourceIDs;
    // Each source ID carries a leading space and a trailing newline, so however the codec treats
    // surrounding whitespace falls inside the measured cost.
    for (int index = 0; index < 10000; ++index) sourceIDs.push_back(" source-" + std::to_string(index) + "\n");
    for (auto _ : state) {
        for (const auto& sourceID : sourceIDs) {
            benchmark::DoNotOptimize(Codec::sessionDescriptorRecordID(sourceID, "session-1"));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sourceIDs.size()));
}
BENCHMARK(BM_RecordNames)->Unit(benchmark::kMillisecond);

} // namespace
