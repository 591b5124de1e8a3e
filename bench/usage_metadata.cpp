// Provider canonicalisation and model resolution against the shipped catalogs.
// Resolution runs over 10,000 distinct raw model names: "cold" empties the caches
// before each pass (every name goes through candidate generation), "cached" resolves
// names that are already remembered.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "preferences/QuotaMetadataCatalog.h"
#include "preferences/QuotaMetadataCatalogCoordinator.h"

using namespace brinkvault;

namespace {

// A private, empty device home, so no cached catalog of the user's stands in for the
// shipped ones.
void useShippedCatalogsOnly() {
    static const bool done = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) ::setenv("BRINKVAULT_HOME", pattern.c_str(), 1);
        ::unsetenv("BRINKVAULT_REPO_ROOT");
        QuotaMetadataCatalog::reload();
        return true;
    }();
    (void)done;
}

const std::vector<std::string>& providerSpellings() {
    static const std::vector<std::string> spellings{
        "claude", "Claude_Code", "  claude code ", "manual.Claude", "codex", "OpenAI", "Cursor", "cursor-agent",
        "gemini", "Gemini CLI", "GitHub Copilot", "copilot", "windsurf", "z.ai", "Z-AI", "kimi_code",
        "droid", "Factory", "openrouter", "manual.Perplexity Pro", "unknown-tool", "Another_Tool", "v0", "bolt",
        "\u00C9diteur IA", "amp", "vertex-ai", "jetbrains-ai", "warp", "kiro", "manual.x", "",
    };
    return spellings;
}

// 10,000 distinct names: a unique routing prefix in front of spellings that tools
// write, so about half of them resolve through the part after the "/" and the rest
// run through every candidate without a hit.
const std::vector<std::string>& modelNames() {
    static const std::vector<std::string> names = [] {
        const std::vector<std::string> spellings{
            "claude-sonnet-4-5",          "claude-3-5-sonnet-20241022",  "Claude Opus 4.5 (Thinking)",
            "gpt-5.1-codex ctx200k",      "gemini-2.5-pro-high-thinking", "gpt-5-codex",
            "claude-opus-4-1-20250805",   "o4-mini",                      "glm-4.5",
            "kimi-k2-thinking",           "Claude-3-5-Haiku \u00B7 fast", "gpt-4o-mini",
            "claude-sonnet-4-5@20250929", "gpt-5-codex-spark",            "mystery-model-7b",
            "claude-3.7-sonnet:thinking",
        };
        std::vector<std::string> result;
        result.reserve(10'000);
        for (int index = 0; index < 10'000; ++index) {
            result.push_back("route" + std::to_string(index) + "/" + spellings[index % spellings.size()]);
        }
        return result;
    }();
    return names;
}

void BM_CanonicalProviderID(benchmark::State& state) {
    useShippedCatalogsOnly();
    const auto& spellings = providerSpellings();
    std::size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuotaMetadataCatalog::canonicalProviderID(spellings[index]));
        index = (index + 1) % spellings.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanonicalProviderID);

void BM_ResolveModelCold(benchmark::State& state) {
    useShippedCatalogsOnly();
    const auto& names = modelNames();
    std::size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QuotaMetadataCatalog::reload(); // empties both caches
        state.ResumeTiming();
        hits = 0;
        for (const auto& name : names) {
            if (QuotaMetadataCatalog::resolvedModel(name, std::nullopt)) ++hits;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ResolveModelCold)->Unit(benchmark::kMillisecond);

void BM_ResolveModelCached(benchmark::State& state) {
    useShippedCatalogsOnly();
    const auto& names = modelNames();
    QuotaMetadataCatalog::reload();
    for (const auto& name : names) benchmark::DoNotOptimize(QuotaMetadataCatalog::resolvedModel(name, std::nullopt));
    for (auto _ : state) {
        for (const auto& name : names) {
            benchmark::DoNotOptimize(QuotaMetadataCatalog::resolvedModel(name, std::nullopt));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_ResolveModelCached)->Unit(benchmark::kMillisecond);

} // namespace
