// Throughput of the token estimator and of the GPT-2 tokenizer beneath it, in bytes of
// UTF-8 text per second, on about 400 KB of ordinary English prose.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "usage/GPT2Tokenizer.h"
#include "usage/QuotaTokenEstimator.h"

using namespace brinkvault;

namespace {

const std::string& prose() {
    static const std::string text = [] {
        std::ifstream stream(std::filesystem::path(BV_FIXTURES_DIR) / "lzfse" / "text-400k.bin", std::ios::binary);
        std::ostringstream contents;
        contents << stream.rdbuf();
        return std::move(contents).str();
    }();
    return text;
}

void reportBytes(benchmark::State& state, std::size_t bytesPerIteration, std::int64_t tokens) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytesPerIteration));
    state.counters["tokens"] = static_cast<double>(tokens);
}

// Every pre-token runs the merges: the tokenizer with its cache turned off.
void BM_TokenizerWithoutCache(benchmark::State& state) {
    GPT2Tokenizer tokenizer(GPT2Tokenizer::defaultDirectory(), 0);
    std::int64_t tokens = 0;
    for (auto _ : state) {
        tokens = tokenizer.countTokens(prose());
        benchmark::DoNotOptimize(tokens);
    }
    reportBytes(state, prose().size(), tokens);
}
BENCHMARK(BM_TokenizerWithoutCache)->Unit(benchmark::kMillisecond);

// A cold cache at the start of every pass; repeated words inside the text still hit it.
void BM_TokenizerColdCache(benchmark::State& state) {
    GPT2Tokenizer tokenizer(GPT2Tokenizer::defaultDirectory());
    std::int64_t tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tokenizer.clearCache();
        state.ResumeTiming();
        tokens = tokenizer.countTokens(prose());
        benchmark::DoNotOptimize(tokens);
    }
    reportBytes(state, prose().size(), tokens);
}
BENCHMARK(BM_TokenizerColdCache)->Unit(benchmark::kMillisecond);

// The cache already holds every pre-token of the text.
void BM_TokenizerWarmCache(benchmark::State& state) {
    GPT2Tokenizer tokenizer(GPT2Tokenizer::defaultDirectory());
    tokenizer.countTokens(prose());
    std::int64_t tokens = 0;
    for (auto _ : state) {
        tokens = tokenizer.countTokens(prose());
        benchmark::DoNotOptimize(tokens);
    }
    reportBytes(state, prose().size(), tokens);
}
BENCHMARK(BM_TokenizerWarmCache)->Unit(benchmark::kMillisecond);

// Building the ids as well as counting them.
void BM_TokenizerEncodeWarmCache(benchmark::State& state) {
    GPT2Tokenizer tokenizer(GPT2Tokenizer::defaultDirectory());
    tokenizer.countTokens(prose());
    std::int64_t tokens = 0;
    for (auto _ : state) {
        const std::vector<std::int32_t> ids = tokenizer.encode(prose());
        tokens = static_cast<std::int64_t>(ids.size());
        benchmark::DoNotOptimize(ids.data());
    }
    reportBytes(state, prose().size(), tokens);
}
BENCHMARK(BM_TokenizerEncodeWarmCache)->Unit(benchmark::kMillisecond);

// The whole estimate of the 400 KB text. Long prose holds keywords such as "if " and
// "for ", so this measures trimming, classification and the character count.
void BM_EstimatorWholeText(benchmark::State& state) {
    const QuotaTokenEstimator& estimator = QuotaTokenEstimator::shared();
    std::int64_t tokens = 0;
    for (auto _ : state) {
        tokens = estimator.estimateTokens(prose());
        benchmark::DoNotOptimize(tokens);
    }
    reportBytes(state, prose().size(), tokens);
}
BENCHMARK(BM_EstimatorWholeText)->Unit(benchmark::kMillisecond);

// The same text estimated paragraph by paragraph, as a caller with many short messages
// would: most paragraphs are general text and go through the tokenizer.
void BM_EstimatorParagraphs(benchmark::State& state) {
    const QuotaTokenEstimator& estimator = QuotaTokenEstimator::shared();
    std::vector<std::string_view> paragraphs;
    std::string_view rest = prose();
    while (!rest.empty()) {
        const std::size_t end = rest.find("\n\n");
        paragraphs.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    std::int64_t tokens = 0;
    for (auto _ : state) {
        tokens = 0;
        for (const std::string_view paragraph : paragraphs) {
            tokens += estimator.estimateTokens(paragraph);
        }
        benchmark::DoNotOptimize(tokens);
    }
    reportBytes(state, prose().size(), tokens);
}
BENCHMARK(BM_EstimatorParagraphs)->Unit(benchmark::kMillisecond);

} // namespace
