/*
 * Checks how a raw model identifier and a display name become candidate spellings, and how each
 * text transformation behaves. It also checks how a catalog store picks the first candidate it
 * knows, and how the catalog coordinator remembers hits and misses. That cache is keyed by the
 * normalised id and display-name pair and is emptied on reload. A resolution that overlaps a
 * reload answers from the catalog it started with, but its outcome is not remembered. Some tests
 * give a coordinator its own loader closure; others go through the shared catalog the environment
 * installs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MetadataCatalogEnvironment.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "preferences/QuotaMetadataCatalogCoordinator.h"

namespace model_resolution_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::ModelEntry;
using brinkvault::testsupport::modelDocument;
using brinkvault::testsupport::providerDocument;

using Strings = std::vector<std::string>;

// A record with provider "claude" and family "test"; only the id and aliases vary between tests.
QuotaModelMetadata modelRecord(std::string id, Strings aliases = {}) {
    QuotaModelMetadata model;
    model.id = std::move(id);
    model.displayName = model.id + " display";
    model.aliases = std::move(aliases);
    model.providerID = "claude";
    model.family = "test";
    return model;
}

QuotaMetadataCatalogStore storeWithModels(std::vector<QuotaModelMetadata> models) {
    // A store with no provider payload and a version-1 model payload.
    return QuotaMetadataCatalogStore(std::nullopt, QuotaModelMetadataPayload{1, std::nullopt, std::move(models)});
}

TEST(ModelResolutionTests, CandidateLists) {
    struct Case {
        std::optional<std::string> rawID;
        std::optional<std::string> displayName;
        Strings candidates;
    };
    // The lists are compared in order because resolution tries candidates in this order and stops
    // at the first hit. No spelling appears twice, and blank input gives an empty list. For
    // example, "gpt-5.1-codex ctx200k" yields itself and then "gpt-5.1-codex" with the context
    // suffix stripped.
    const std::vector<Case> cases{
        {"claude-3-5-sonnet-20241022", std::nullopt,
         {"claude-3-5-sonnet-20241022", "claude-3.5-sonnet-20241022", "claude-sonnet-3-5-20241022",
          "claude-sonnet-3.5-20241022"}},
        {"openrouter/claude-opus-4-5", "Claude Opus 4.5 (Thinking)",
         {"openrouter/claude-opus-4-5", "openrouter/claude-opus-4.5", "claude-opus-4-5", "Claude Opus 4.5 (Thinking)",
          "claude-4.5-opus-(thinking)", "Claude Opus 4.5", "claude-4.5-opus"}},
        {"claude-sonnet-4-5@20250929", std::nullopt,
         {"claude-sonnet-4-5@20250929", "claude-4-5-sonnet@20250929", "claude-4.5-sonnet@20250929"}},
        {"gemini-2.5-pro-high-thinking", std::nullopt, {"gemini-2.5-pro-high-thinking", "gemini-2.5-pro"}},
        {"gpt-5-codex-spark", std::nullopt, {"gpt-5-codex-spark", "gpt-5-codex"}},
        {"gpt-5.1-codex ctx200k", std::nullopt, {"gpt-5.1-codex ctx200k", "gpt-5.1-codex"}},
        {"openrouter/claude-3.7-sonnet:thinking", std::nullopt,
         {"openrouter/claude-3.7-sonnet:thinking", "claude-3.7-sonnet:thinking",
          "openrouter/claude-3.7-sonnet-thinking"}},
        // Blank and absent inputs offer nothing.
        {std::nullopt, std::nullopt, {}},
        {"  \n", " ", {}},
        // The trimmed text is offered, not its key; a second spelling of one key is not.
        {"  GPT-4o ", "gpt_4o", {"GPT-4o"}},
        // Separators: the head before " · " and its variants, then the tail of the head.
        {std::nullopt, "acme/Claude-3-5-Haiku \u00B7 fast",
         {"acme/Claude-3-5-Haiku \u00B7 fast", "acme/Claude-3.5-Haiku \u00B7 fast", "acme/Claude-3-5-Haiku",
          "acme/Claude-3.5-Haiku", "Claude-3-5-Haiku", "Claude-3-5-Haiku \u00B7 fast"}},
        // A "/" tail gets no variants of its own: no dotted or reordered form of it.
        {"vendor/claude-3-5-haiku", std::nullopt,
         {"vendor/claude-3-5-haiku", "vendor/claude-3.5-haiku", "claude-3-5-haiku"}},
        {"claude-opus-4-1-20250805", std::nullopt,
         {"claude-opus-4-1-20250805", "claude-opus-4.1-20250805", "claude-4-1-opus-20250805",
          "claude-4.1-opus-20250805"}},
        // The stripped form is reordered version-first only: no "claude-4-5-sonnet".
        {"claude-sonnet-4-5-thinking", std::nullopt,
         {"claude-sonnet-4-5-thinking", "claude-sonnet-4.5-thinking", "claude-4-5-sonnet-thinking",
          "claude-sonnet-4-5", "claude-4.5-sonnet-thinking", "claude-sonnet-4.5"}},
        // A trailing "/" gives no tail.
        {"models/", std::nullopt, {"models/"}},
        // Reasoning suffixes are stripped, then keyed, dotted and reordered.
        {"Claude-3-5-Sonnet-High-Thinking", std::nullopt,
         {"Claude-3-5-Sonnet-High-Thinking", "Claude-3.5-Sonnet-High-Thinking", "claude-Sonnet-3-5-High-Thinking",
          "Claude-3-5-Sonnet", "claude-Sonnet-3.5-High-Thinking", "Claude-3.5-Sonnet", "claude-Sonnet-3-5"}},
    };
    for (const auto& testCase : cases) {
        // Both inputs are streamed so that a failing row names its case.
        EXPECT_EQ(QuotaMetadataCatalog::modelCandidates(testCase.rawID, testCase.displayName), testCase.candidates)
            << testCase.rawID.value_or("<none>") << " / " << testCase.displayName.value_or("<none>");
    }
}

TEST(ModelResolutionTests, Transformations) {
    struct Case {
        // A plain function pointer lets one table cover every transformation, each taking a
        // string_view and returning new text.
        std::string (*transform)(std::string_view);
        std::string input;
        std::string expected;
    };
    using namespace QuotaMetadataCatalog;
    // Dotting joins dashed pairs of numbers left to right, using each number once, so "1-2-3-4"
    // becomes "1.2-3.4"; never after a letter or before "@". Reordering needs "claude" at the very
    // start, lowercases it and keeps the family word's case. Family-first reordering needs a
    // version. Reasoning words are stripped repeatedly, dashed or spaced, but not after ":". Only
    // a trailing context token with letters before its size goes. "Spark" goes only after "codex".
    const std::vector<Case> cases{
        {dottingDashedVersions, "1-2-3-4", "1.2-3.4"},
        {dottingDashedVersions, "rev1-2", "rev1-2"},
        {dottingDashedVersions, "model/2024-10", "model/2024.10"},
        {dottingDashedVersions, "claude-sonnet-4-5@x", "claude-sonnet-4-5@x"},
        {dottingDashedVersions, "a-4-5/b", "a-4.5/b"},
        {reorderingClaudeVersionFirst, "Claude-3-5-Sonnet", "claude-Sonnet-3-5"},
        {reorderingClaudeVersionFirst, "claude-3.7-SONNET-latest", "claude-SONNET-3.7-latest"},
        {reorderingClaudeVersionFirst, "xclaude-3-opus", "xclaude-3-opus"},
        {reorderingClaudeFamilyFirst, "claude-haiku-4-5-20251001", "claude-4-5-haiku-20251001"},
        {reorderingClaudeFamilyFirst, "claude-haiku", "claude-haiku"},
        {strippingReasoningSuffixes, "gpt-5-codex-high", "gpt-5-codex"},
        {strippingReasoningSuffixes, "Gemini 2.5 Pro Max Thinking", "Gemini 2.5 Pro"},
        {strippingReasoningSuffixes, "claude-opus-4-thinking-thinking", "claude-opus-4"},
        {strippingReasoningSuffixes, "o3-reasoning", "o3"},
        {strippingReasoningSuffixes, "o3:high", "o3:high"},
        {strippingContextSuffix, "gpt-5-codex context1m ctx200k", "gpt-5-codex context1m"},
        {strippingContextSuffix, "gpt-5-codex-s200k", "gpt-5-codex"},
        {strippingContextSuffix, "gpt-5-codex-200k", "gpt-5-codex-200k"},
        {strippingCodexSparkSuffix, "gpt-5.3-Codex Spark", "gpt-5.3-Codex"},
        {strippingCodexSparkSuffix, "gpt-5-spark", "gpt-5-spark"},
    };
    for (const auto& testCase : cases) {
        // The input is streamed so that a failing row names its case.
        EXPECT_EQ(testCase.transform(testCase.input), testCase.expected) << testCase.input;
    }
}

TEST(ModelResolutionTests, VariantsKeepTheirOwnSeenSet) {
    // The lookup key of the text itself is a variant when it differs from the text,
    // even though the candidate list will drop it again.
    EXPECT_EQ(QuotaMetadataCatalog::modelIdentifierVariants("GPT-4o"), (Strings{"gpt-4o"}));
    // Text already equal to its key gives no variants, and blank text gives none either.
    EXPECT_TRUE(QuotaMetadataCatalog::modelIdentifierVariants("gpt-4o").empty());
    EXPECT_TRUE(QuotaMetadataCatalog::modelIdentifierVariants(" ").empty());
}

TEST(ModelResolutionTests, FirstCandidateInTheCatalogWins) {
    const std::string raw = "claude-3-5-sonnet-20241022";
    // Only the alias matches, and it is the dotted spelling, the raw id's second candidate.
    const auto aliasOnly = storeWithModels({modelRecord("sonnet-alias", {"claude-3.5-sonnet-20241022"})});
    EXPECT_EQ(QuotaMetadataCatalog::resolveModel(aliasOnly, raw, std::nullopt)->id, "sonnet-alias");

    // With both present, the raw id itself, the first candidate, wins over the alias.
    const auto both = storeWithModels(
        {modelRecord("sonnet-alias", {"claude-3.5-sonnet-20241022"}), modelRecord("claude-3-5-sonnet-20241022")});
    EXPECT_EQ(QuotaMetadataCatalog::resolveModel(both, raw, std::nullopt)->id, "claude-3-5-sonnet-20241022");

    // Date suffixes are never removed.
    const auto undated = storeWithModels({modelRecord("claude-3.5-sonnet")});
    EXPECT_FALSE(QuotaMetadataCatalog::resolveModel(undated, raw, std::nullopt));

    // The display name is tried after every candidate of the identifier.
    const auto named = storeWithModels({modelRecord("by-name", {"Opus Four"}), modelRecord("by-id", {"x-tail"})});
    // The tail "x-tail" after the "/" is an id candidate, so it is found before the display name
    // is tried.
    EXPECT_EQ(QuotaMetadataCatalog::resolveModel(named, "vendor/x-tail", "Opus Four")->id, "by-id");
    // No candidate of the id is in the store, so the display name's alias decides.
    EXPECT_EQ(QuotaMetadataCatalog::resolveModel(named, "unknown", "Opus Four")->id, "by-name");

    // The catalog's spelling of the id comes back, not a lookup key.
    const auto spelled = storeWithModels({modelRecord("GPT-5 Codex")});
    // "gpt_5_codex" and "GPT-5 Codex" share a lookup key, because keys ignore case and treat
    // spaces and underscores as dashes.
    EXPECT_EQ(QuotaMetadataCatalog::resolveModel(spelled, "gpt_5_codex", std::nullopt)->id, "GPT-5 Codex");
}

TEST(ModelResolutionTests, OnlyTheCacheKeyIsNormalised) {
    // Resolving the normalised text instead would lose the " (" separator and the
    // parenthesised part, and miss the catalog's "Claude Opus 4.5".
    QuotaMetadataCatalogCoordinator coordinator([] { return storeWithModels({modelRecord("opus", {"Claude Opus 4.5"})}); });
    const auto resolved = coordinator.resolvedModel(std::nullopt, "Claude Opus 4.5 (Thinking)");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->id, "opus");
    // This spelling has the same key as the earlier display name, so the remembered answer comes
    // back.
    EXPECT_EQ(coordinator.resolvedModel(std::nullopt, "claude-opus-4.5-(thinking)")->id, "opus"); // same key: cached
    // Given as the id rather than the display name, it is a separate cache entry. Its own
    // candidates have no " (" split to reach the alias.
    EXPECT_FALSE(coordinator.resolvedModel("claude-opus-4.5-(thinking)", std::nullopt));
}

TEST(ModelResolutionTests, PlainModelLookupTriesNoCandidates) {
    MetadataCatalogEnvironment environment;
    environment.installCatalog(providerDocument({}), modelDocument({{"claude-3.5-sonnet-20241022", "Sonnet", {}}}));
    // The plain lookup tries only the key of the text, so the dashed-version spelling misses, and
    // an absent id gives nothing.
    EXPECT_FALSE(QuotaMetadataCatalog::model("claude-3-5-sonnet-20241022"));
    EXPECT_FALSE(QuotaMetadataCatalog::model(std::nullopt));
    // The key folds the trimming, case and underscores, so this spelling finds the dotted id.
    EXPECT_TRUE(QuotaMetadataCatalog::model(" Claude_3.5_Sonnet_20241022 "));
    // resolvedModel tries the dotted candidate and so finds the same model.
    EXPECT_TRUE(QuotaMetadataCatalog::resolvedModel("claude-3-5-sonnet-20241022", std::nullopt));
}

TEST(ModelResolutionTests, OutcomesAreRememberedPerNormalisedPairUntilReload) {
    MetadataCatalogEnvironment environment;
    environment.installCatalog(providerDocument({}), modelDocument({{"claude-opus", "Opus", {}}}));
    // The shared coordinator serves the static catalog calls, so its counts reflect them.
    auto& coordinator = QuotaMetadataCatalogCoordinator::shared();

    // Even an absent id and display name is remembered, as a miss.
    EXPECT_FALSE(QuotaMetadataCatalog::resolvedModel(std::nullopt, std::nullopt));
    EXPECT_EQ(coordinator.cachedMissingModelCount(), 1u);

    ASSERT_TRUE(QuotaMetadataCatalog::resolvedModel("claude opus", std::nullopt));
    // A different spelling of the same key takes the remembered outcome.
    EXPECT_EQ(QuotaMetadataCatalog::resolvedModel("Claude_Opus", std::nullopt)->id, "claude-opus");
    // Two spellings of one key take a single cache entry.
    EXPECT_EQ(coordinator.cachedResolvedModelCount(), 1u);

    EXPECT_FALSE(QuotaMetadataCatalog::resolvedModel("claude-sonnet", std::nullopt));
    // Installing a new catalog reloads it and empties both caches.
    environment.installCatalog(providerDocument({}), modelDocument({{"claude-sonnet", "Sonnet", {}}}));
    EXPECT_EQ(coordinator.cachedMissingModelCount(), 0u);
    EXPECT_EQ(coordinator.cachedResolvedModelCount(), 0u);
    EXPECT_TRUE(QuotaMetadataCatalog::resolvedModel("claude-sonnet", std::nullopt));
    // The new catalog lacks "claude-opus", so the earlier hit is gone.
    EXPECT_FALSE(QuotaMetadataCatalog::resolvedModel("claude-opus", std::nullopt));
}

TEST(ModelResolutionTests, ResolutionFromAReplacedCatalogIsNotRemembered) {
    int loads = 0;
    // The first load serves "old-model" and every later load "new-model", both under the alias
    // "m".
    QuotaMetadataCatalogCoordinator coordinator([&loads] {
        ++loads;
        return loads == 1 ? storeWithModels({modelRecord("old-model", {"m"})})
                          : storeWithModels({modelRecord("new-model", {"m"})});
    });
    bool reloaded = false;
    // The hook runs inside a resolution, after the store has been copied; the flag makes it reload
    // only once per arming.
    coordinator.setResolutionHookForTesting([&] {
        if (!reloaded) {
            reloaded = true;
            coordinator.reload();
        }
    });
    // The call overlapping the reload answers from the catalog it copied ...
    EXPECT_EQ(coordinator.resolvedModel("m", std::nullopt)->id, "old-model");
    // The answer came from a replaced store, so nothing was cached.
    EXPECT_EQ(coordinator.cachedResolvedModelCount(), 0u);
    // ... and the next call resolves against the new catalog instead of a stale entry.
    EXPECT_EQ(coordinator.resolvedModel("m", std::nullopt)->id, "new-model");
    // This result came from the current store, so it is remembered.
    EXPECT_EQ(coordinator.cachedResolvedModelCount(), 1u);

    // A miss computed from the replaced catalog is not remembered either.
    reloaded = false;
    // Re-arming the hook puts a reload inside this miss, so the miss is not cached either.
    EXPECT_FALSE(coordinator.resolvedModel("unknown", std::nullopt));
    EXPECT_EQ(coordinator.cachedMissingModelCount(), 0u);
}

TEST(ModelResolutionTests, LookupsDuringReloadsSeeOneWholeCatalog) {
    std::atomic<int> loads{0};
    QuotaMetadataCatalogCoordinator coordinator([&loads] {
        // Each load alternates between a model "even" and a model "odd" under one shared alias, so
        // every store has the same shape but a different id.
        const int generation = loads.fetch_add(1);
        const std::string id = generation % 2 == 0 ? "even" : "odd";
        return storeWithModels({modelRecord(id, {"shared-alias"})});
    });
    std::atomic<bool> stop{false};
    std::thread reloader([&] {
        while (!stop.load()) coordinator.reload();
    });
    for (int round = 0; round < 2000; ++round) {
        // Seven rotating display names vary the cache key while reloads keep emptying the cache,
        // so many calls really resolve.
        const auto resolved = coordinator.resolvedModel("shared-alias", std::to_string(round % 7));
        ASSERT_TRUE(resolved);
        EXPECT_TRUE(resolved->id == "even" || resolved->id == "odd");
        const auto store = coordinator.currentStore();
        // Every store the coordinator hands out holds all three lookup entries of its one model
        // record, never a partly built set.
        EXPECT_EQ(store.modelLookupCount(), 3u);
    }
    stop = true;
    // Joined before the coordinator and the captured flags go out of scope.
    reloader.join();
}

}  // namespace model_resolution_tests
