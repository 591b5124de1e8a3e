// Brand styles and custom pictures as one widget render meets them.
// Styles: the 30 providers of a render (each with its model) against a catalog of 50
// providers and 3,000 models. Pictures: a JPEG of about 1.5 MB as Base64 text to its
// 192-pixel thumbnail, the first time (a text the cache has not seen) and cached.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "support/ImageFixtures.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/QuotaBrandImageCatalog.h"

using namespace brinkvault;

namespace {

// The first 20 provider IDs. Indices from 20 on become "vendor-N" in `providerID`.
const char* const tableProviders[] = {"claude", "codex", "cursor", "gemini", "antigravity", "openrouter", "openclaw",
                                      "factory", "copilot", "aider", "kimi", "zai", "windsurf", "v0", "replit", "warp",
                                      "bolt", "manus", "lovable", "perplexity"};

std::string providerID(int index) {
    return index < 20 ? std::string(tableProviders[index]) : "vendor-" + std::to_string(index);
}

// The family cycles every 8 indices. For example, index 97 gives 97 % 8 = 1, so "model-opus-97".
std::string modelID(int index) {
    static const char* const families[] = {"sonnet", "opus", "gpt", "gemini", "kimi", "large", "coder", "mini"};
    return "model-" + std::string(families[index % 8]) + "-" + std::to_string(index);
}

// A private device home whose app-group container holds the generated catalog.
void installCatalog() {
    // Runs once per process. mkdtemp replaces the XXXXXX with a unique folder. The environment is
    // changed before the configuration and container are looked up below, so those lookups happen
    // under the new home.
    static const bool done = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-brand-XXXXXX").string();
        // Aborts when no scratch folder can be made, since nothing below could be written.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        ::setenv("BRINKVAULT_HOME", pattern.c_str(), 1);
        ::unsetenv("BRINKVAULT_REPO_ROOT");
        const QuotaSyncConfiguration configuration = QuotaSyncDefaults::shared();
        // Dereferenced without a check: the benchmark requires the container to resolve.
        const auto container = *platform::FileSystem::appGroupContainer(configuration.appGroupID);

        platform::JSONValue providers = platform::JSONValue::array();
        for (int index = 0; index < 50; ++index) {
            platform::JSONValue entry = {{"id", providerID(index)}, {"displayName", "Provider " + std::to_string(index)},
                                         {"aliases", {providerID(index) + "-alias"}}, {"category", "assistant"},
                                         {"domains", platform::JSONValue::array()}, {"homepages", platform::JSONValue::array()}};
            // Every third provider (0, 3, …, 48), which is 17 of the 50, gets a brand asset name.
            if (index % 3 == 0) entry["brandAssetName"] = providerID(index) + "-mark";
            providers.push_back(entry);
        }
        platform::JSONValue models = platform::JSONValue::array();
        // Model i belongs to provider i % 50, so each of the 50 providers owns 60 models.
        for (int index = 0; index < 3000; ++index) {
            models.push_back({{"id", modelID(index)}, {"displayName", "Model " + std::to_string(index)},
                              {"aliases", platform::JSONValue::array()}, {"providerID", providerID(index % 50)},
                              {"family", "bench"}});
        }
        // The stream is a temporary that is closed at the end of this statement, so both files are
        // complete before `reload()` reads them.
        std::ofstream(container / configuration.metadataProviderCacheFilename)
            << platform::JSONValue{{"version", 1}, {"providers", providers}}.dump();
        std::ofstream(container / configuration.metadataModelCacheFilename)
            << platform::JSONValue{{"version", 1}, {"models", models}}.dump();
        // Makes the catalog read the files just written.
        QuotaMetadataCatalog::reload();
        return true;
    }();
    (void)done;
}

void BM_ProviderStylesOfOneRender(benchmark::State& state) {
    installCatalog();
    for (auto _ : state) {
        // index · 5 % 50 visits providers 0, 5, …, 45 three times each: 30 lookups over 10
        // distinct providers. Four of these (0, 5, 10, 15) come from the table above, and four (0,
        // 15, 30, 45) have a brand asset name.
        for (int index = 0; index < 30; ++index) {
            benchmark::DoNotOptimize(QuotaBrandCatalog::providerStyle(providerID(index * 5 % 50), "Provider"));
        }
    }
    state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(BM_ProviderStylesOfOneRender);

void BM_ModelStylesOfOneRender(benchmark::State& state) {
    installCatalog();
    for (auto _ : state) {
        for (int index = 0; index < 30; ++index) {
            // index · 97 runs from 0 to 2,813, so all 30 models are distinct and lie within the
            // 3,000 in the catalog.
            benchmark::DoNotOptimize(QuotaBrandCatalog::modelStyle(modelID(index * 97), std::string("Model")));
        }
    }
    state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(BM_ModelStylesOfOneRender);

// A noisy photo-like JPEG grown until it is just under 1.5 MB.
const std::string& pictureText() {
    static const std::string text = [] {
        std::mt19937 random(7);
        platform::Data jpeg;
        // Tries 600-pixel-wide pictures, then 650 and so on, at 3:4 height. It stops at the first
        // one over `maximumCustomIconDataBytes` and keeps the last that fitted; if even 600 is too
        // big, `jpeg` stays empty.
        for (int side = 600; side < 4000; side += 50) {
            platform::Data candidate = testsupport::encodeJPEG(side, side * 3 / 4, [&random](int x, int y) {
                // The fixed seed 7 makes the noise, and so the text, the same on every run. Each
                // channel adds 0–63, and the uint8_t conversions wrap.
                const auto noise = std::uint8_t(random() & 0x3F);
                return testsupport::RGB{std::uint8_t(x + noise), std::uint8_t(y + noise), std::uint8_t((x ^ y) + noise)};
            });
            if (candidate.size() > maximumCustomIconDataBytes) break;
            jpeg = std::move(candidate);
        }
        return platform::base64Encode(jpeg);
    }();
    return text;
}

void BM_CustomPictureFirstDecode(benchmark::State& state) {
    const std::string& base = pictureText();
    // A working copy, so `base` stays unchanged for the counter below.
    std::string text = base;
    std::size_t round = 0;
    for (auto _ : state) {
        // A line break more each round: a text the cache has not seen, the same picture.
        state.PauseTiming();
        // Round 1 appends one '\n', round 2 two, and so on, wrapping after 99,999. Building the
        // string happens while timing is paused, so only the decode is measured.
        text = base + std::string(++round % 100000, '\n');
        state.ResumeTiming();
        benchmark::DoNotOptimize(customIconImage(text));
    }
    // Decodes `base` once after the loop, and the dereference expects it to decode. The counter
    // reports the JPEG size behind the text.
    state.counters["jpegBytes"] = double(platform::base64Decode(base)->size());
}
BENCHMARK(BM_CustomPictureFirstDecode)->Unit(benchmark::kMillisecond);

void BM_CustomPictureCached(benchmark::State& state) {
    const std::string& text = pictureText();
    // An untimed first call puts the text in the cache, so every timed call below is a cache hit.
    benchmark::DoNotOptimize(customIconImage(text));
    for (auto _ : state) benchmark::DoNotOptimize(customIconImage(text));
}
BENCHMARK(BM_CustomPictureCached)->Unit(benchmark::kMicrosecond);

} // namespace
