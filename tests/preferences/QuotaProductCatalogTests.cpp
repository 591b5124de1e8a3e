/*
 * Checks how quota products get their display names and identifiers. Names resolve in a fixed
 * order: a non-blank custom name first, then the metadata catalog the fixture installs, then the
 * built-in name table, and last a capitalised form of the normalised identifier. Manual providers
 * are built from an identifier plus a subscription profile. Custom identifiers are slugs of the
 * name, or random UUID forms when the name gives no slug. The built-in name table and the preset
 * list are checked against each other. Only the `TEST_F` cases run with the fixture's catalog; the
 * plain `TEST` cases do not install one.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Regex.h"
#include "preferences/QuotaProductCatalog.h"
#include "usage/MetadataCatalogEnvironment.h"

namespace quota_product_catalog_tests {

using namespace brinkvault;

// A metadata catalog that knows three providers: one whose name differs from the built-in
// table's, one under an alias, and Claude without its "claude-code" alias, so that the
// catalog only finds "claude-code" through the fold onto "claude".
class QuotaProductCatalogTest : public ::testing::Test {
protected:
    // Runs before each fixture test, so each `TEST_F` body sees these three providers. The model
    // document is empty because only provider names are looked up.
    QuotaProductCatalogTest() {
        environment.installCatalog(testsupport::providerDocument({
                                       {"claude", "Anthropic Claude", {"anthropic"}},
                                       {"cursor", "Cursor IDE", {}},
                                       {"gemini", "Google Gemini", {"gemini-cli"}},
                                   }),
                                   testsupport::modelDocument({}));
    }

    // A fixture member, so it exists for the whole of each test body.
    testsupport::MetadataCatalogEnvironment environment;
};

TEST_F(QuotaProductCatalogTest, NamesComeFromCustomNameCatalogTableThenCapitalisation) {
    // An absent `customName` means no custom name is passed at all. This differs from an empty
    // string, which is passed and must be ignored like a blank one.
    struct Case {
        const char* identifier;
        std::optional<const char*> customName;
        const char* expected;
    };
    // Traced examples. "manual.cursor" drops its prefix, finds "cursor" in the catalog and yields
    // "Cursor IDE". "claude_code" normalises and folds onto "claude". "my_tool" is found nowhere,
    // normalises to "my-tool" and has each hyphen-separated part capitalised, giving "My-Tool".
    // "Café-Pro" shows that only the first letter of a part changes. An empty identifier gives an
    // empty name.
    const std::vector<Case> cases{
        // 1. a custom name, trimmed; a blank one is ignored
        {"codex", "  Team plan \n", "Team plan"},
        {"codex", " \t ", "Codex"},
        {"codex", "", "Codex"},
        // 2.–3. the metadata catalog, also through an alias, a "manual." prefix or the Claude fold
        {"cursor", std::nullopt, "Cursor IDE"},
        {"manual.cursor", std::nullopt, "Cursor IDE"},
        {"gemini-cli", std::nullopt, "Google Gemini"},
        {"claude_code", std::nullopt, "Anthropic Claude"},
        {"claude-code", std::nullopt, "Anthropic Claude"},
        {"Claude Code", std::nullopt, "Anthropic Claude"},
        {"  CLAUDE ", std::nullopt, "Anthropic Claude"},
        // 4. the built-in table, by normalised key
        {"raycast-pro", std::nullopt, "Raycast Pro"},
        {"Raycast_Pro", std::nullopt, "Raycast Pro"},
        {"manual.notion ai", std::nullopt, "Notion AI"},
        {"droid", std::nullopt, "Factory / Droid"},
        {"bolt.new", std::nullopt, "Bolt.new"},
        // 5. capitalisation of the normalised key
        {"my_tool", std::nullopt, "My-Tool"},
        {"manual.café pro", std::nullopt, "Café-Pro"},
        {"gpt4o mini", std::nullopt, "Gpt4o-Mini"},
        {"", std::nullopt, ""},
    };
    // The views point at string literals, so they stay valid for the whole loop.
    for (const auto& testCase : cases) {
        const std::optional<std::string_view> customName =
            testCase.customName ? std::optional<std::string_view>(*testCase.customName) : std::nullopt;
        EXPECT_EQ(QuotaProductCatalog::displayName(testCase.identifier, customName), testCase.expected)
            << "identifier \"" << testCase.identifier << "\"";
    }
}

TEST_F(QuotaProductCatalogTest, AManualProductStandsAsAProviderWithoutWindows) {
    ProviderSubscriptionProfile profile;
    // The default profile has no custom name, so the name comes from the catalog after the
    // "manual." prefix is dropped. The `id` keeps the prefix.
    const ProviderQuota unnamed = QuotaProductCatalog::manualProvider("manual.cursor", profile);
    EXPECT_EQ(unnamed.id, "manual.cursor");
    EXPECT_EQ(unnamed.displayName, "Cursor IDE");
    EXPECT_TRUE(unnamed.windows.empty());
    EXPECT_EQ(unnamed.quotaStrategy, QuotaProviderStrategy::unknown);
    // A manual provider carries none of the optional usage fields.
    EXPECT_FALSE(unnamed.modelID || unnamed.modelDisplayName || unnamed.updatedAt || unnamed.creditsRemaining ||
                 unnamed.tokenUsage || unnamed.dailyTokenUsage);

    profile.customDisplayName = " Studio seat ";
    EXPECT_EQ(QuotaProductCatalog::manualProvider("manual.my-studio", profile).displayName, "Studio seat");
    // With the custom name cleared, "manual.my-studio" falls through to capitalisation of
    // "my-studio".
    profile.customDisplayName.clear();
    EXPECT_EQ(QuotaProductCatalog::manualProvider("manual.my-studio", profile).displayName, "My-Studio");
}

// Slugs are lower-cased first. Runs of characters outside a–z and 0–9 then collapse into one
// hyphen, edge hyphens are dropped, and "manual." is prefixed. For example, "  My Tool!!  " gives
// "my-tool". In "Café Pro", the bytes of "é" are not ASCII letters, so the result is "caf-pro".
TEST(QuotaProductCatalogIdentifierTest, CustomIdentifiersAreSlugsOfTheLowerCasedName) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"  My Tool!!  ", "manual.my-tool"},
        {"Café Pro", "manual.caf-pro"},
        {"TOOL", "manual.tool"},       // lower-cased before the slug keeps a–z
        {"ÉCOLE 42", "manual.cole-42"}, // accented letters separate
        {"a__b  c", "manual.a-b-c"},
        {"-x-", "manual.x"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaProductCatalog::makeCustomProductID(testCase.name), testCase.expected) << testCase.name;
    }
}

TEST(QuotaProductCatalogIdentifierTest, ANameWithoutLettersOrDigitsGetsARandomIdentifier) {
    const platform::Regex uuidForm("manual\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::set<std::string> seen;
    // None of these names holds an ASCII letter or digit, the Japanese one included.
    for (const char* name : {"---", "", "  ", "日本語", "!!"}) {
        const std::string identifier = QuotaProductCatalog::makeCustomProductID(name);
        EXPECT_TRUE(uuidForm.matches(identifier)) << identifier;
        seen.insert(identifier);
    }
    // "" and "  " would give the same slug, so five distinct results show that each call makes a
    // fresh identifier rather than deriving one from the name.
    EXPECT_EQ(seen.size(), 5u);
}

// This test uses no fixture, so only the built-in tables are read. Here "claude_code" maps to
// "Claude", while under the fixture's catalog the same identifier resolved to "Anthropic Claude".
TEST(QuotaProductCatalogTablesTest, TheTablesAgree) {
    const auto& names = QuotaProductCatalog::providerNames();
    // The counts are exact, so adding an entry to either table means updating them here.
    EXPECT_EQ(names.size(), 36u);
    EXPECT_EQ(names.at("claude_code"), "Claude");
    EXPECT_EQ(names.at("vertex-ai"), "Vertex AI");

    const auto& presets = QuotaProductCatalog::suggestedManualProducts();
    ASSERT_EQ(presets.size(), 12u);
    // The first seven and the last four presets are checked by `id`. Index 7 is checked separately
    // below.
    const std::vector<std::string> leading{"openrouter", "v0", "replit", "warp", "bolt.new", "manus", "lovable"};
    const std::vector<std::string> trailing{"perplexity", "notion-ai", "raycast-pro", "superwhisper"};
    for (std::size_t index = 0; index < leading.size(); ++index) EXPECT_EQ(presets[index].id, leading[index]);
    // The trailing presets start at index 8, which is 12 minus 4.
    for (std::size_t index = 0; index < trailing.size(); ++index) EXPECT_EQ(presets[8 + index].id, trailing[index]);
    // `at` throws if a preset `id` is missing from the name table, so every preset must have an
    // entry there with the same display name.
    for (const auto& preset : presets) EXPECT_EQ(preset.displayName, names.at(preset.id)) << preset.id;

    // The newsletter: its identifier is its name in lower case without spaces or punctuation.
    const QuotaProductPreset& newsletter = presets[7];
    // Builds the display name with only its ASCII letters and digits kept, lower-cased. The casts
    // to `unsigned char` keep `isalnum` and `tolower` defined for bytes above 127.
    std::string folded;
    for (const char character : newsletter.displayName) {
        if (std::isalnum(static_cast<unsigned char>(character))) {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        }
    }
    EXPECT_EQ(newsletter.id, folded);
    // Without this check, a name with no ASCII letters or digits would make both sides empty and
    // pass trivially.
    EXPECT_FALSE(newsletter.id.empty());
}

}  // namespace quota_product_catalog_tests
