/*
 * Exercises the quota metadata catalog from document decoding up to lookups. decodeDocument turns
 * a decoding error into an empty optional, so tables can state whether a document loads. The
 * loading tests use MetadataCatalogEnvironment to place documents in each source and then call
 * QuotaMetadataCatalog::reload. Lookups go through the static QuotaMetadataCatalog functions or
 * the coordinator's current store, both of which reflect the last reload. Because the catalog is
 * process-wide, each test either builds its own environment or reloads afterwards.
 */
#include <gtest/gtest.h>

#include "MetadataCatalogEnvironment.h"
#include "platform/JSON.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "preferences/QuotaMetadataCatalogCoordinator.h"
#include "support/FailingFileReads.h"

namespace metadata_catalog_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::ModelEntry;
using brinkvault::testsupport::ProviderEntry;
using brinkvault::testsupport::modelDocument;
using brinkvault::testsupport::providerDocument;
using brinkvault::testsupport::writeText;

// Only DecodingError is caught; any other exception still fails the test.
template <typename Payload>
std::optional<Payload> decodeDocument(std::string_view json) {
    try {
        return platform::JSONDecoder().decode<Payload>(json);
    } catch (const platform::DecodingError&) {
        return std::nullopt;
    }
}

// Fixed category, domains and homepages values, appended to provider entries that should otherwise
// decode.
constexpr std::string_view providerFields = R"("category":"cli","domains":[],"homepages":[])";

// Wraps one provider with id p and display name P; extraFields must not end in a comma, since the
// closing brace follows directly.
std::string oneProvider(std::string_view extraFields) {
    return std::string(R"({"version":1,"providers":[{"id":"p","displayName":"P",)") + std::string(extraFields) +
           "}]}";
}

// ---- Records and documents ------------------------------------------------------------

TEST(QuotaMetadataDocumentTests, ProviderDocumentsLoadWholeOrNotAtAll) {
    struct Case {
        std::string name;
        std::string json;
        bool loads;
    };
    const std::string fields(providerFields);
    // One bad entry rejects the whole document (the second entry lacks displayName), as does a
    // missing, fractional or Boolean version. Unknown top-level keys and explicit nulls for
    // optional keys are accepted, but aliases must be present and not null.
    const std::vector<Case> cases{
        {"aliases present and empty", oneProvider(R"("aliases":[],)" + fields), true},
        {"aliases missing", oneProvider(fields), false},
        {"aliases null", oneProvider(R"("aliases":null,)" + fields), false},
        {"optional keys null", oneProvider(R"("aliases":[],"brandAssetName":null,"notes":null,)" + fields), true},
        {"domains missing", oneProvider(R"("aliases":[],"category":"cli","homepages":[])"), false},
        {"alias not text", oneProvider(R"("aliases":[1],)" + fields), false},
        {"extra top-level key",
         R"({"version":1,"comment":"hand-made","providers":[]})", true},
        {"no version", R"({"providers":[]})", false},
        {"version not an integer", R"({"version":1.0,"providers":[]})", false},
        {"version a Boolean", R"({"version":true,"providers":[]})", false},
        {"no provider list", R"({"version":1})", false},
        {"not JSON", R"({"version":1,"providers":[)", false},
        {"second entry broken",
         R"({"version":1,"providers":[{"id":"a","displayName":"A","aliases":[],)" + fields +
             R"(},{"id":"b","aliases":[],)" + fields + "}]}",
         false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(decodeDocument<QuotaProviderMetadataPayload>(testCase.json).has_value(), testCase.loads)
            << testCase.name;
    }
}

TEST(QuotaMetadataDocumentTests, ModelDocumentsReadPricesAsNumbersOnly) {
    struct Case {
        std::string name;
        std::string entry;
        bool loads;
    };
    // Prices must be JSON numbers, integer or not; text or Boolean prices fail, while null lists
    // count as absent.
    const std::vector<Case> cases{
        {"minimal", R"("providerID":"p","family":"f")", true},
        {"no family", R"("providerID":"p")", false},
        {"integer price", R"("providerID":"p","family":"f","inputCostPerMillionUSD":3)", true},
        {"Boolean price", R"("providerID":"p","family":"f","inputCostPerMillionUSD":true)", false},
        {"text price", R"("providerID":"p","family":"f","inputCostPerMillionUSD":"3")", false},
        {"aliases null", R"("providerID":"p","family":"f","aliases":null,"sourceURLs":null)", true},
        {"alias list of numbers", R"("providerID":"p","family":"f","aliases":[1])", false},
    };
    for (const auto& testCase : cases) {
        // Version 2 is used here, and the minimal entry must still load.
        const std::string json =
            R"({"version":2,"models":[{"id":"m","displayName":"M",)" + testCase.entry + "}]}";
        EXPECT_EQ(decodeDocument<QuotaModelMetadataPayload>(json).has_value(), testCase.loads) << testCase.name;
    }
}

TEST(QuotaMetadataDocumentTests, ModelEntryWithoutListsRoundTripsWithEmptyLists) {
    // A null price and absent lists decode as no price and empty lists. On writing, the lists
    // appear as [] while the price key is omitted, and decoding the written payload gives an equal
    // one.
    const auto payload = decodeDocument<QuotaModelMetadataPayload>(
        R"({"version":3,"generatedAt":"yesterday","models":[{"id":"m","displayName":"M","providerID":"p",)"
        R"("family":"f","inputCostPerMillionUSD":null}]})");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->generatedAt, "yesterday");
    const QuotaModelMetadata& model = payload->models.at(0);
    EXPECT_TRUE(model.aliases.empty());
    EXPECT_TRUE(model.sourceURLs.empty());
    EXPECT_FALSE(model.hasAnyPrice());

    const std::string written = platform::JSONEncoder().encodeToString(model);
    EXPECT_NE(written.find(R"("aliases":[])"), std::string::npos);
    EXPECT_NE(written.find(R"("sourceURLs":[])"), std::string::npos);
    EXPECT_EQ(written.find("inputCostPerMillionUSD"), std::string::npos);
    EXPECT_EQ(decodeDocument<QuotaModelMetadataPayload>(platform::JSONEncoder().encodeToString(*payload)), payload);
}

TEST(QuotaMetadataDocumentTests, HashingSeparatesAbsentFromEmpty) {
    // Positional construction leaves notes absent. Setting it to empty text must change both
    // equality and hash, while a copy must hash the same.
    QuotaProviderMetadata withoutNotes{"p", "P", {}, "c", std::nullopt, std::nullopt, {}, {}, std::nullopt,
                                       std::nullopt};
    QuotaProviderMetadata withEmptyNotes = withoutNotes;
    withEmptyNotes.notes = "";
    EXPECT_NE(withoutNotes, withEmptyNotes);
    EXPECT_NE(std::hash<QuotaProviderMetadata>{}(withoutNotes), std::hash<QuotaProviderMetadata>{}(withEmptyNotes));
    EXPECT_EQ(std::hash<QuotaProviderMetadata>{}(withoutNotes), std::hash<QuotaProviderMetadata>{}(QuotaProviderMetadata(withoutNotes)));
}

// ---- Lookup keys ------------------------------------------------------------------------

TEST(QuotaMetadataCatalogTests, NormalizeLookupKey) {
    // Keys are trimmed of Unicode blanks at both ends and lower-cased in the root locale. Each
    // inner ASCII space or underscore becomes a hyphen, and runs are not merged, so "a _b" gives
    // "a--b"; other inner blanks such as tabs stay.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  Claude_Code ", "claude-code"},
        {"GPT 5.1 Codex", "gpt-5.1-codex"},
        {"a _b", "a--b"},
        {"", ""},
        {" \t\n ", ""},
        {"a--b", "a--b"},
        {"A\tB", "a\tb"},                                   // inner tabs stay
        {"X.Y/Z:(1)@v", "x.y/z:(1)@v"},                     // punctuation stays
        {"\u00A0Ab\u2028", "ab"},                           // Unicode blanks trimmed
        {"\u3000Ab\u3000Cd\u3000", "ab\u3000cd"},           // only U+0020 becomes "-"
        {"\u00C4\u00D6_\u00DC", "\u00E4\u00F6-\u00FC"},     // Unicode lower-casing
        {"\u0130", "i\u0307"},                              // root locale, not Turkish
        {"\u0391\u0392 \u0393", "\u03B1\u03B2-\u03B3"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(QuotaMetadataCatalog::normalizeLookupKey(input), expected) << input;
    }
}

// ---- Loading ------------------------------------------------------------------------------

TEST(QuotaMetadataCatalogLoadingTests, NoSourceGivesEmptyTables) {
    // The fixture's folders hold no documents and no checkout is set, so reload finds nothing in
    // any source.
    MetadataCatalogEnvironment environment;
    QuotaMetadataCatalog::reload();
    const auto store = QuotaMetadataCatalogCoordinator::shared().currentStore();
    EXPECT_FALSE(store.providerPayload());
    EXPECT_FALSE(store.modelPayload());
    EXPECT_EQ(store.providerLookupCount(), 0u);
    EXPECT_EQ(store.modelLookupCount(), 0u);
    EXPECT_FALSE(QuotaMetadataCatalog::provider("claude"));
    EXPECT_FALSE(QuotaMetadataCatalog::model("claude-opus-4"));
    EXPECT_FALSE(QuotaMetadataCatalog::resolvedModel("claude-opus-4", "Claude Opus 4"));
}

TEST(QuotaMetadataCatalogLoadingTests, SourcesAreTriedInOrder) {
    // Every location from the tried one onwards holds a document naming its location;
    // the loader must return the first.
    enum Location { cached, mainMetadata, mainTop, codeMetadata, codeTop, development, count };
    // Indexed by the Location enumerators; each name serves as both provider and model id, so the
    // loaded id shows which source won.
    const std::vector<std::string> names{"cached", "main-metadata", "main-top", "code-metadata", "code-top",
                                         "development"};
    // For each starting source, that source and every later one get a document, so the loader must
    // take the first.
    for (int first = cached; first < count; ++first) {
        MetadataCatalogEnvironment environment;
        const std::filesystem::path checkout = environment.root() / "Checkout";
        // Points the development lookup at a folder inside the temporary root. This guard is
        // destroyed before the fixture's, so the variable goes back to the fixture's unset state.
        testsupport::ScopedEnvironmentVariable repositoryRoot("BRINKVAULT_REPO_ROOT", checkout.string());
        for (int location = first; location < count; ++location) {
            const std::string document = providerDocument({{names[location], names[location], {}}});
            const std::string modelDocumentText = modelDocument({{names[location], names[location], {}}});
            const auto write = [&](const std::filesystem::path& folder) {
                writeText(folder / "provider_metadata_catalog.json", document);
                writeText(folder / "model_metadata_catalog.json", modelDocumentText);
            };
            switch (location) {
            // The cache lives in the app-group container under its own file names, so it is
            // written through the fixture rather than the shared file names.
            case cached:
                environment.writeCachedProviders(document);
                environment.writeCachedModels(modelDocumentText);
                break;
            case mainMetadata: write(environment.mainBundle() / "Metadata"); break;
            case mainTop: write(environment.mainBundle()); break;
            case codeMetadata: write(environment.codeBundle() / "Metadata"); break;
            case codeTop: write(environment.codeBundle()); break;
            case development: write(checkout / "Shared" / "Metadata"); break;
            }
        }
        QuotaMetadataCatalog::reload();
        const auto store = QuotaMetadataCatalogCoordinator::shared().currentStore();
        ASSERT_TRUE(store.providerPayload()) << names[first];
        EXPECT_EQ(store.providerPayload()->providers.at(0).id, names[first]);
        ASSERT_TRUE(store.modelPayload()) << names[first];
        EXPECT_EQ(store.modelPayload()->models.at(0).id, names[first]);
    }
}

TEST(QuotaMetadataCatalogLoadingTests, ValidCacheWinsWhateverItHoldsAndBrokenCacheIsSkipped) {
    MetadataCatalogEnvironment environment;
    std::vector<ProviderEntry> many;
    for (int index = 0; index < 50; ++index) many.push_back({"shipped-" + std::to_string(index), "S", {}});
    writeText(environment.mainBundle() / "Metadata" / "provider_metadata_catalog.json", providerDocument(many));

    // A version 0 cache with one entry still beats the fifty shipped entries, so a valid cache
    // wins regardless of its version or size.
    environment.writeCachedProviders(R"({"version":0,"providers":[{"id":"cached","displayName":"C","aliases":[],)"
                                     R"("category":"c","domains":[],"homepages":[]}]})");
    QuotaMetadataCatalog::reload();
    EXPECT_EQ(QuotaMetadataCatalogCoordinator::shared().currentStore().providerPayload()->providers.size(), 1u);

    // An undecodable cache is passed over, and the shipped copy's 50 entries load.
    environment.writeCachedProviders("{ not json");
    QuotaMetadataCatalog::reload();
    EXPECT_EQ(QuotaMetadataCatalogCoordinator::shared().currentStore().providerPayload()->providers.size(), 50u);
}

TEST(QuotaMetadataCatalogLoadingTests, ACopyWhoseReadFailedIsReadAgainOnceTheFailureHasPassed) {
    MetadataCatalogEnvironment environment;
    writeText(environment.mainBundle() / "Metadata" / "provider_metadata_catalog.json",
              providerDocument({{"shipped", "S", {}}}));
    environment.writeCachedProviders(providerDocument({{"cached", "C", {}}}));
    const auto providerID = [] {
        return QuotaMetadataCatalogCoordinator::shared().currentStore().providerPayload()->providers.at(0).id;
    };
    QuotaMetadataCatalogCoordinator::shared(); // made now, so that only the reload below loads
    {
        // The reload's read of the cached copy fails, and so does the first lookup's look
        // at it: the shipped copy serves meanwhile. The next lookup reads it.
        testsupport::FailingFileReads failingReads(environment.providerCachePath(), 0, 2);
        QuotaMetadataCatalog::reload();
        EXPECT_EQ(failingReads.pending(), 1);
        EXPECT_EQ(providerID(), "shipped");
        EXPECT_EQ(failingReads.pending(), 0);
        EXPECT_EQ(providerID(), "cached");
    }
    // Once every source read, or was missing, lookups read nothing.
    testsupport::FailingFileReads untouched(environment.providerCachePath(), 0, 1);
    EXPECT_EQ(providerID(), "cached");
    // The cached provider is also found by its display name C.
    EXPECT_EQ(QuotaMetadataCatalog::canonicalProviderID("C"), "cached");
    // Still 1: neither lookup read the cache path.
    EXPECT_EQ(untouched.pending(), 1);
}

TEST(QuotaMetadataCatalogLoadingTests, DocumentsLoadIndependently) {
    MetadataCatalogEnvironment environment;
    environment.writeCachedModels(modelDocument({{"m", "M", {}}}));
    // The provider entry lacks required keys, so only the provider document fails; the model
    // document still loads and answers a lookup by display name.
    environment.writeCachedProviders(R"({"version":1,"providers":[{"id":"broken"}]})");
    QuotaMetadataCatalog::reload();
    const auto store = QuotaMetadataCatalogCoordinator::shared().currentStore();
    EXPECT_FALSE(store.providerPayload());
    ASSERT_TRUE(store.modelPayload());
    EXPECT_TRUE(QuotaMetadataCatalog::model("M"));
}

TEST(QuotaMetadataCatalogLoadingTests, ShippedCatalogsLoadAndKnowTheNamedProviders) {
    // The real resources of this build, without any override.
    testsupport::ScopedEnvironmentVariable resources("BRINKVAULT_RESOURCES_DIR", std::nullopt);
    testsupport::ScopedEnvironmentVariable bundleInfo("BRINKVAULT_BUNDLE_INFO", std::nullopt);
    testsupport::TemporaryHome home;
    QuotaMetadataCatalog::reload();
    const auto store = QuotaMetadataCatalogCoordinator::shared().currentStore();
    ASSERT_TRUE(store.providerPayload());
    ASSERT_TRUE(store.modelPayload());

    const std::vector<std::pair<std::string, std::string>> canonical{
        {"Claude_Code", "claude"}, {"claude code", "claude"}, {"anthropic", "claude"}, {"Codex", "codex"},
        {"openai", "codex"},       {"cursor", "cursor"},      {"Gemini CLI", "gemini"}, {"copilot", "copilot"},
        {"GitHub Copilot", "copilot"}, {"windsurf", "windsurf"}, {"z.ai", "zai"},      {"Z-AI", "zai"},
        {"droid", "factory"},      {"kimi_code", "kimi"},     {"vertex-ai", "vertex"}, {"ampcode", "amp"},
        {"jetbrains-ai", "jetbrains"}, {"bolt", "bolt.new"}, {"manual.OpenRouter", "openrouter"},
    };
    for (const auto& [raw, expected] : canonical) {
        EXPECT_EQ(QuotaMetadataCatalog::canonicalProviderID(raw), expected) << raw;
    }
    // Every shipped model must name a provider that the shipped provider table knows under its
    // normalised key.
    for (const auto& model : store.modelPayload()->models) {
        EXPECT_TRUE(store.providerLookup(QuotaMetadataCatalog::normalizeLookupKey(model.providerID)))
            << model.id << " names an unknown provider " << model.providerID;
    }
    // Raw names carrying a date, context or effort suffix, or a router prefix, must resolve to the
    // base model id.
    const std::vector<std::pair<std::string, std::string>> models{
        {"claude-sonnet-4-5-20250929", "claude-sonnet-4-5"}, {"gpt-5.1-codex ctx200k", "gpt-5.1-codex"},
        {"gemini-2.5-pro-high-thinking", "gemini-2.5-pro"},  {"openrouter/claude-opus-4-5", "claude-opus-4-5"},
        {"glm-4.5", "glm-4.5"},
    };
    for (const auto& [raw, expected] : models) {
        const auto resolved = QuotaMetadataCatalog::resolvedModel(raw, std::nullopt);
        ASSERT_TRUE(resolved) << raw;
        EXPECT_EQ(resolved->id, expected) << raw;
    }
    QuotaMetadataCatalog::reload();
}

TEST(QuotaMetadataCatalogLoadingTests, LaterRecordsAndKeysWin) {
    MetadataCatalogEnvironment environment;
    // Keys are normalised before insertion, so "x" and "X" collide and the later record, second,
    // wins. Third's display name shared_name normalises to the same key as first's alias Shared
    // Name and replaces it, while first keeps its own id.
    environment.installCatalog(providerDocument({{"first", "First", {"x", "Shared Name"}},
                                                 {"second", "Second", {"X"}},
                                                 {"third", "shared_name", {}}}),
                               modelDocument({}));
    EXPECT_EQ(QuotaMetadataCatalog::provider("x")->id, "second");
    EXPECT_EQ(QuotaMetadataCatalog::provider("shared name")->id, "third");
    EXPECT_EQ(QuotaMetadataCatalog::provider("first")->id, "first");
}

// ---- Providers ------------------------------------------------------------------------------

TEST(QuotaMetadataCatalogProviderTests, CanonicalProviderIdentifiers) {
    MetadataCatalogEnvironment environment;
    environment.installCatalog(providerDocument({{"claude", "Claude Code", {"claude-code", "claude_cli"}},
                                                 {"OpenAI", "OpenAI Platform", {}}}),
                               modelDocument({}));
    struct Case {
        std::string raw;
        std::string canonical;
        std::string session;
    };
    // canonicalProviderID strips one case-sensitive "manual." prefix, then returns the catalog id
    // for a matching key or else the normalised key. The session variant matches it here except
    // that it lower-cases the catalog id, so OpenAI becomes openai.
    const std::vector<Case> cases{
        {"  Claude_Code ", "claude", "claude"},
        {"CLAUDE", "claude", "claude"},
        {"claude code", "claude", "claude"},
        {"Claude CLI", "claude", "claude"},
        {"manual.claude", "claude", "claude"},
        {"manual.Cursor Pro", "cursor-pro", "cursor-pro"},
        {" manual.x", "manual.x", "manual.x"},   // the blank defeats the prefix test
        {"manual.manual.x", "manual.x", "manual.x"},
        {"Manual.x", "manual.x", "manual.x"},    // the prefix is case-sensitive
        {"manual.", "", ""},
        {"", "", ""},
        {"openai", "OpenAI", "openai"},           // spelled as the catalog spells it
        {"Unknown_Tool", "unknown-tool", "unknown-tool"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaMetadataCatalog::canonicalProviderID(testCase.raw), testCase.canonical) << testCase.raw;
        EXPECT_EQ(QuotaMetadataCatalog::canonicalSessionProviderID(testCase.raw), testCase.session) << testCase.raw;
    }
}

TEST(QuotaMetadataCatalogProviderTests, WithoutCatalogOnlyNormalisationAndTheClaudeFold) {
    MetadataCatalogEnvironment environment;
    QuotaMetadataCatalog::reload();
    // Without a catalog the id is only normalised, yet session ids still fold Claude_Code to
    // claude.
    EXPECT_EQ(QuotaMetadataCatalog::canonicalProviderID("Claude_Code"), "claude-code");
    EXPECT_EQ(QuotaMetadataCatalog::canonicalSessionProviderID("Claude_Code"), "claude");
    EXPECT_FALSE(QuotaMetadataCatalog::providerDisplayName("claude"));
}

TEST(QuotaMetadataCatalogProviderTests, ProviderLookupsUseTheRawKey) {
    MetadataCatalogEnvironment environment;
    environment.installCatalog(providerDocument({{"claude", "Claude Code", {"claude-code"}},
                                                 {"cursor", "Cursor", {}, "cursor-logo"}}),
                               modelDocument({}));
    // Plain lookups keep the "manual." prefix, unlike canonicalProviderID, but still normalise
    // case, blanks and underscores.
    EXPECT_FALSE(QuotaMetadataCatalog::provider("manual.claude"));
    ASSERT_TRUE(QuotaMetadataCatalog::provider("Claude"));
    EXPECT_EQ(QuotaMetadataCatalog::provider("Claude")->id, "claude");
    EXPECT_EQ(QuotaMetadataCatalog::providerDisplayName("CLAUDE_CODE"), "Claude Code");
    EXPECT_FALSE(QuotaMetadataCatalog::providerBrandAssetName("claude"));   // known, no asset
    EXPECT_FALSE(QuotaMetadataCatalog::providerBrandAssetName("nobody"));   // unknown
    EXPECT_EQ(QuotaMetadataCatalog::providerBrandAssetName(" Cursor "), "cursor-logo");

    const auto store = QuotaMetadataCatalogCoordinator::shared().currentStore();
    // The store answers the same normalised lookups directly: "claude code" becomes claude-code,
    // an alias of claude.
    EXPECT_EQ(store.provider("claude code")->id, "claude");
}

}  // namespace metadata_catalog_tests
