/*
 * Checks how QuotaBrandCatalog chooses a brand style for providers, models and built-in icon
 * presets: image name, system symbol, monogram, tint and background. It also checks the
 * containsEmoji helper. Each test creates a MetadataCatalogEnvironment with either no catalog or
 * the small one installed below, so results come only from the built-in brand table and that
 * catalog. Cases are tables run through one loop and compared field by field with expectStyle,
 * with the inputs added to each failure message.
 */
#include <gtest/gtest.h>

#include "tests/usage/MetadataCatalogEnvironment.h"
#include "widget/QuotaBrandCatalog.h"

namespace quota_brand_catalog_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::ModelEntry;
using brinkvault::testsupport::ProviderEntry;
using brinkvault::testsupport::modelDocument;
using brinkvault::testsupport::providerDocument;

using OptionalText = std::optional<std::string>;

// Fields follow the order in which QuotaBrandStyle is built in the icon tests: image name, symbol,
// monogram, tint, then background.
struct ExpectedStyle {
    OptionalText assetName;
    std::string symbolName;
    std::string monogram;
    std::string tintHex;
    std::string backgroundHex;
};

// Uses EXPECT, not ASSERT, so one mismatch still reports the other four fields; what names the
// case in every message.
void expectStyle(const QuotaBrandStyle& actual, const ExpectedStyle& expected, const std::string& what) {
    EXPECT_EQ(actual.assetName, expected.assetName) << what;
    EXPECT_EQ(actual.symbolName, expected.symbolName) << what;
    EXPECT_EQ(actual.monogram, expected.monogram) << what;
    EXPECT_EQ(actual.tintHex, expected.tintHex) << what;
    EXPECT_EQ(actual.backgroundHex, expected.backgroundHex) << what;
}

// A small catalog: entries with and without image names, an alias, a provider outside
// the brand table, and models that resolve to them.
void installSmallCatalog(const MetadataCatalogEnvironment& environment) {
    // Provider rows give an id, a name, aliases and an optional image name; claude, codex and xai
    // have none, so any table default image stays. Model rows may name their provider,
    // organisation and image.
    environment.installCatalog(
        providerDocument({
            {"claude", "Claude", {"anthropic"}},
            {"cursor", "Cursor", {}, "cursor-catalog"},
            {"codex", "Codex", {}},
            {"mistral", "Mistral AI", {"le-chat"}, "mistral-logo"},
            {"xai", "xAI", {}},
        }),
        modelDocument({
            {.id = "claude-sonnet-4", .displayName = "Claude Sonnet 4", .aliases = {}},
            {.id = "claude-opus-4", .displayName = "Claude Opus 4", .aliases = {}, .brandAssetName = "opus-art"},
            {.id = "grok-4", .displayName = "Grok 4", .aliases = {}, .providerID = "xai", .organizationName = "xAI", .brandAssetName = "grok"},
            {.id = "mistral-medium", .displayName = "Mistral Medium", .aliases = {}, .providerID = "mistral"},
            {.id = "codestral", .displayName = "Codestral", .aliases = {}, .providerID = "codex"},
        }));
}

// The brand-table row for claude: default image name "claude", its symbol, monogram "C", and its
// tint and background.
const ExpectedStyle claudeRow{"claude", "brain.head.profile", "C", "#F0BE2D", "#4A3B16"};

TEST(QuotaBrandCatalogTests, ProviderStylesWithoutACatalog) {
    MetadataCatalogEnvironment environment;
    // Reloading once the environment exists leaves no catalog loaded, so every style below comes
    // from the built-in brand table alone.
    QuotaMetadataCatalog::reload();
    // Provider ids match the table case-insensitively after trimming, and "claude-code",
    // "claude_code" and "manual.claude" all reach the claude row. The other known ids show further
    // spellings that reach their rows. For an unknown id the monogram is the trimmed display
    // name's first character, upper-cased with full case mapping: "ßeta" gives the two letters
    // "SS". An emoji is kept as it is, and an empty name gives an empty monogram.
    const struct {
        std::string providerID;
        std::string displayName;
        ExpectedStyle expected;
    } cases[] = {
        {"Claude", "Claude", claudeRow},
        {"CLAUDE", "", claudeRow},
        {" claude ", "", claudeRow},
        {"claude-code", "Claude Code", claudeRow},
        {"claude_code", "", claudeRow},
        {"manual.claude", "", claudeRow},
        {"kimi_code", "", {"kimi", "chevron.left.forwardslash.chevron.right", "K", "#FFB148", "#4D2F14"}},
        {"droid", "", {"factory", "shippingbox.fill", "F", "#D8DEE9", "#2A3242"}},
        {"Z.ai", "", {"zai", "sparkles.square.filled.on.square", "Z", "#8C82FF", "#24214F"}},
        {"Notion AI", "", {"notion", "book.closed.fill", "N", "#F8FAFC", "#202327"}},
        {"openclaw", "", {"openclaw", "pawprint.fill", "OC", "#F97316", "#4C2410"}},
        {"replit", "", {"replit", "square.split.2x2", "R", "#F97316", "#4A2410"}},
        // Unknown providers: the grey fallback with the trimmed name's first character.
        {"acme", "  acme labs", {std::nullopt, "square.stack.3d.up.fill", "A", "#9CA3AF", "#2A2A2E"}},
        {"acme", "", {std::nullopt, "square.stack.3d.up.fill", "", "#9CA3AF", "#2A2A2E"}},
        {"acme", "\u00DFeta", {std::nullopt, "square.stack.3d.up.fill", "SS", "#9CA3AF", "#2A2A2E"}},
        {"acme", "\U0001F680 Rocket", {std::nullopt, "square.stack.3d.up.fill", "\U0001F680", "#9CA3AF", "#2A2A2E"}},
    };
    // The message joins id and display name, since several cases share the id "acme".
    for (const auto& testCase : cases) {
        expectStyle(QuotaBrandCatalog::providerStyle(testCase.providerID, testCase.displayName), testCase.expected,
                    testCase.providerID + " / " + testCase.displayName);
    }
}

// Here the installed catalog supplies aliases and image names that layer over the built-in table.
TEST(QuotaBrandCatalogTests, ProviderStylesTakeKeysAndImagesFromTheCatalog) {
    MetadataCatalogEnvironment environment;
    installSmallCatalog(environment);
    // A catalog image name replaces the row's default, while an entry without one keeps it.
    // "Anthropic" is an alias of claude, and "le_chat" reaches the mistral entry through its alias
    // "le-chat". mistral and xai have no table row, so they get the grey fallback. Their monogram
    // comes from the entry's name ("Mistral AI", "xAI"), not from the display name passed in.
    const struct {
        std::string providerID;
        std::string displayName;
        ExpectedStyle expected;
    } cases[] = {
        // The catalog's image name replaces the row's default; without one the default stays.
        {"cursor", "", {"cursor-catalog", "cursorarrow.motionlines", "R", "#7DD3FC", "#173149"}},
        {"codex", "", {"codex", "circle.hexagongrid.fill", "O", "#9FEA57", "#18351E"}},
        // An alias reaches the row through the entry's id.
        {"Anthropic", "Anthropic", claudeRow},
        // Outside the table: the entry's name gives the letter and its image is kept.
        {"le_chat", "whatever", {"mistral-logo", "square.stack.3d.up.fill", "M", "#9CA3AF", "#2A2A2E"}},
        {"xai", "", {std::nullopt, "square.stack.3d.up.fill", "X", "#9CA3AF", "#2A2A2E"}},
    };
    for (const auto& testCase : cases) {
        expectStyle(QuotaBrandCatalog::providerStyle(testCase.providerID, testCase.displayName), testCase.expected,
                    testCase.providerID);
    }
}

// Resolves model styles. A present identifier is the only text looked at; the display name is used
// only when the identifier is absent, so "Kimi K2" reaches the kimi row.
TEST(QuotaBrandCatalogTests, ModelStyles) {
    MetadataCatalogEnvironment environment;
    installSmallCatalog(environment);
    // Keyword rows keep their own symbol and monogram. They take the catalog provider's colours
    // when the model is in the catalog and the row's own colours otherwise. "gemini-kimi" resolves
    // to the gemini row. For models with an entry but no keyword, the image comes from the model,
    // then from its provider entry, then from the base style. For example, codestral keeps codex's
    // default image "codex" with its own letter "C".
    const struct {
        OptionalText modelID;
        OptionalText displayName;
        std::optional<ExpectedStyle> expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        // A present identifier is the text used, even blank or empty.
        {"   ", "gpt-4o", std::nullopt},
        {"", "gpt-4o", std::nullopt},
        {std::nullopt, "  ", std::nullopt},
        // Keyword rows take the base style's colours, never its image.
        {"claude-sonnet-4", std::nullopt, ExpectedStyle{std::nullopt, "waveform.path.ecg", "S", "#F0BE2D", "#4A3B16"}},
        {"claude-opus-4", std::nullopt, ExpectedStyle{"opus-art", "hifispeaker.fill", "O", "#F0BE2D", "#4A3B16"}},
        // Unknown to the catalog: the row's own colours.
        {"claude-sonnet-9", std::nullopt, ExpectedStyle{std::nullopt, "waveform.path.ecg", "S", "#F6C453", "#4A3814"}},
        {"gpt-4o-mini", std::nullopt, ExpectedStyle{std::nullopt, "cpu.fill", "G", "#9FEA57", "#17351F"}},
        {"gemini-kimi", std::nullopt, ExpectedStyle{std::nullopt, "sparkle.magnifyingglass", "G", "#8B7CFF", "#221F4E"}},
        {std::nullopt, "Kimi K2", ExpectedStyle{std::nullopt, "chevron.left.forwardslash.chevron.right", "K", "#FFB148", "#4D2F14"}},
        // No keyword, no entry: the generic model style with the first letter upper-cased.
        {"mistral-large", std::nullopt, ExpectedStyle{std::nullopt, "cube.fill", "M", "#D1D5DB", "#2F3035"}},
        // No keyword with an entry: the base style with the model's letter and image.
        {"grok-4", std::nullopt, ExpectedStyle{"grok", "square.stack.3d.up.fill", "G", "#9CA3AF", "#2A2A2E"}},
        // The model has no image: its provider entry's image is the model image.
        {"mistral-medium", std::nullopt, ExpectedStyle{"mistral-logo", "square.stack.3d.up.fill", "M", "#9CA3AF", "#2A2A2E"}},
        // Neither has one: the base style keeps its own image.
        {"codestral", std::nullopt, ExpectedStyle{"codex", "circle.hexagongrid.fill", "C", "#9FEA57", "#18351E"}},
    };
    for (const auto& testCase : cases) {
        // "(none)" stands in the message for an absent identifier or name.
        const std::string what = testCase.modelID.value_or("(none)") + " / " + testCase.displayName.value_or("(none)");
        const std::optional<QuotaBrandStyle> style = QuotaBrandCatalog::modelStyle(testCase.modelID, testCase.displayName);
        // ASSERT, so *testCase.expected is dereferenced only when both sides agree that a style
        // exists.
        ASSERT_EQ(style.has_value(), testCase.expected.has_value()) << what;
        if (style) expectStyle(*style, *testCase.expected, what);
    }
}

TEST(QuotaBrandCatalogTests, BuiltInPresets) {
    const auto& presets = QuotaBrandCatalog::builtInIconPresets();
    // Eight presets in a fixed order, starting with "bolt" and ending with "message".
    ASSERT_EQ(presets.size(), 8u);
    EXPECT_EQ(presets.front().id, "bolt");
    EXPECT_EQ(presets.back().id, "message");

    const std::optional<QuotaBrandStyle> bolt = QuotaBrandCatalog::builtInStyle("bolt");
    ASSERT_TRUE(bolt);
    // A preset has a symbol and two colours but no image name and an empty monogram.
    expectStyle(*bolt, {std::nullopt, "bolt.fill", "", "#FACC15", "#4C3A0F"}, "bolt");
    const std::optional<QuotaBrandStyle> globe = QuotaBrandCatalog::builtInStyle("globe");
    ASSERT_TRUE(globe);
    expectStyle(*globe, {std::nullopt, "globe", "", "#22D3EE", "#123742"}, "globe");
    // Preset lookup is exact: a capital letter, a leading space, an empty id and an unknown id all
    // give no style.
    for (const char* unknown : {"Bolt", " bolt", "", "rocket"}) EXPECT_FALSE(QuotaBrandCatalog::builtInStyle(unknown)) << unknown;
}

// A digit, "#", "*", a lone heart sign or an emoji anywhere in the text counts as an emoji. Plain,
// accented and CJK letters and the empty string do not.
TEST(QuotaBrandCatalogTests, ContainsEmoji) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"\U0001F600", true}, {"7", true}, {"#", true}, {"*", true}, {"a\U0001F680", true}, {"\u2764", true},
        {"AB", false},        {"", false}, {"\u00E9", false}, {"\u4E2D", false},
    };
    for (const auto& testCase : cases) EXPECT_EQ(containsEmoji(testCase.text), testCase.expected) << testCase.text;
}

}  // namespace quota_brand_catalog_tests
