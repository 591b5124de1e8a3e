/*
 * Tests the entry view that turns a shared quota entry (a snapshot, per-Mac source records, user
 * preferences and a widget configuration) into what each widget family shows. Helpers build
 * entries, paid profiles and three source records, and the fixture gives every test a temporary
 * home, an English UTC locale, a fixed clock and a freshly reloaded metadata catalog. The tests
 * cover provider key normalization and merging, provider selection and ring order, paging across
 * Macs, the render identity, deep links, and cost and source labels. Stored page state is written
 * through QuotaWidgetPageStore before an entry is built, so the loader and the view read the same
 * stored page.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "support/TemporaryHome.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/QuotaWidgetPageStore.h"
#include "widget/QuotaWidgetStateLoader.h"
#include "WidgetTestRecords.h"

namespace brinkvault_quota_widget_entry_view_tests {

using namespace brinkvault;
using namespace brinkvault::widgettest;
using platform::widgetkit::WidgetFamily;

// Generation time shared by most snapshots; it equals record C's time.
const platform::Date generated = at("2025-03-01T09:00:00Z");

// Source whose id also serves as its name, with an optional host name and an empty last field.
QuotaSnapshotSource sourceNamed(const std::string& sourceID, const std::string& hostName = "") {
    return QuotaSnapshotSource{sourceID, sourceID, hostName, ""};
}

// English preferences with no provider profiles, so no cost text can be derived from them.
QuotaUserPreferences preferencesWithoutCost() {
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    preferences.appLanguage = QuotaLanguagePreference::english;
    return preferences;
}

// Monthly USD profile; two of them at 20 sum to "$40/m" in the cost test.
ProviderSubscriptionProfile paidProfile(double amount) {
    ProviderSubscriptionProfile profile;
    profile.billingAmount = amount;
    profile.billingCycle = QuotaBillingCycle::monthly;
    profile.currencyCode = "USD";
    return profile;
}

// Shared, as the host hands entries to their views.
std::shared_ptr<const DialkiteQuotaEntry> entryWith(QuotaSnapshot snapshot,
                                                    std::vector<QuotaSourceSnapshotRecord> records = {},
                                                    QuotaUserPreferences preferences = preferencesWithoutCost(),
                                                    QuotaWidgetConfigurationIntent configuration = QuotaWidgetConfigurationIntent()) {
    // Made with make_shared so that a view can share ownership of the entry instead of borrowing
    // it.
    return std::make_shared<const DialkiteQuotaEntry>(DialkiteQuotaEntry{
        generated, std::move(snapshot), std::move(records), std::move(preferences), std::move(configuration)});
}

// Provider ids in their given order, for comparing orderings.
std::vector<std::string> idsOf(const std::vector<ProviderQuota>& providers) {
    std::vector<std::string> ids;
    for (const ProviderQuota& provider : providers) ids.push_back(provider.id);
    return ids;
}

// Three Macs, newest first: C, B, A.
std::vector<QuotaSourceSnapshotRecord> threeMacs() {
    // Each record carries one provider and a distinct host, an hour apart; with page 1 of 3
    // stored, the record shown is B, the middle one.
    return {
        Record().id("a").sourceID("A").source(sourceNamed("A", "air")).generatedAt(at("2025-03-01T07:00:00Z"))
            .providers({provider("codex")}),
        Record().id("b").sourceID("B").source(sourceNamed("B", "book")).generatedAt(at("2025-03-01T08:00:00Z"))
            .providers({provider("gemini")}),
        Record().id("c").sourceID("C").source(sourceNamed("C", "studio")).generatedAt(at("2025-03-01T09:00:00Z"))
            .providers({provider("claude")}),
    };
}

// Member order gives a fresh home, locale and clock per test, constructed in declaration order
// after the catalog reload in the constructor body has not yet run; the reload runs once all three
// exist.
class BrinkvaultQuotaWidgetEntryViewTests : public testing::Test {
protected:
    // Keys and names come from the shipped catalog, not from one an earlier test of this
    // process loaded from its own home.
    BrinkvaultQuotaWidgetEntryViewTests() { QuotaMetadataCatalog::reload(); }

    // Advances the stored page by calling "next" page times under the key for this configuration
    // and family, so page 2 of 3 takes two calls.
    void storeSourcePage(const QuotaWidgetConfigurationIntent& configuration, WidgetFamily family, int page,
                         int pageCount) {
        const QuotaWidgetPageStore store{QuotaSyncDefaults::shared()};
        // The key depends on both the configuration and the family, so a page stored for one
        // family is not read by another.
        const std::string key = QuotaWidgetPageStore::sourcePagerKey(configuration, family);
        for (int step = 0; step < page; ++step) store.advancePage(key, QuotaWidgetPageDirectionIntent::next, pageCount);
    }

    testsupport::TemporaryHome home_;
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{at("2025-03-10T12:00:00Z")};
};

// Cases show trimming, lowering, underscores and spaces turned into dashes, the code-tool alias
// folded into its base key, and two dot forms: "manual.cursor" loses its first segment while
// "z.ai" simply drops the dot; an empty id stays empty.
TEST_F(BrinkvaultQuotaWidgetEntryViewTests, ProviderKeysAreCanonicalTrimmedLoweredDashedAndFoldClaudeCode) {
    const struct {
        const char* identifier;
        const char* expected;
    } cases[] = {
        {"claude", "claude"},
        {"claude-code", "claude"},
        {"Claude_Code", "claude"},
        {"  OpenAI Codex ", "codex"},
        {"manual.cursor", "cursor"},
        {"My_Tool X", "my-tool-x"},
        {"z.ai", "zai"},
        {"", ""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(widgetProviderKey(testCase.identifier), testCase.expected) << testCase.identifier;
    }
}

TEST_F(BrinkvaultQuotaWidgetEntryViewTests, MergeFoldsClaudeAndClaudeCodeIntoOneProvider) {
    const platform::Date reset = at("2025-03-01T12:00:00Z");
    // Earlier provider: one session window at 40, updated at 08:00.
    ProviderQuota claude = provider("claude", {window("session", 40, 300, 0, reset, "Session")}, std::nullopt,
                                    "Claude (desktop)");
    claude.updatedAt = at("2025-03-01T08:00:00Z");
    // Later alias of the same key: a weekly window, a session duplicate at 60, credits of 7.5, a
    // model id and a later update time.
    ProviderQuota claudeCode = provider("claude-code",
                                        {window("weekly", 10, 10080, 1, std::nullopt, "Weekly"),
                                         window("session", 60, 300, 0, reset, "Session")},
                                        7.5, "Claude Code");
    claudeCode.updatedAt = at("2025-03-01T09:00:00Z");
    claudeCode.modelID = "claude-opus-4";

    // Three providers with two keys between them must merge into two entries.
    const std::vector<ProviderQuota> merged = mergedProvidersByKey({claude, provider("codex"), claudeCode});
    ASSERT_EQ(merged.size(), 2u);
    // The merged order is not asserted, so the folded entry is picked by its id.
    const ProviderQuota& folded = merged[0].id == "claude" ? merged[0] : merged[1];
    EXPECT_EQ(folded.id, "claude");
    EXPECT_EQ(folded.displayName, "Claude"); // the catalog's name for the key wins
    // Credits, update time and model id all come from the later alias, which is also the newer
    // one.
    EXPECT_EQ(folded.creditsRemaining, std::optional<double>(7.5));
    EXPECT_EQ(folded.updatedAt, claudeCode.updatedAt);
    EXPECT_EQ(folded.modelID, std::optional<std::string>("claude-opus-4"));
    // Windows are joined by id: the shared session window appears once, and the weekly window is
    // added.
    ASSERT_EQ(folded.windows.size(), 2u);
    EXPECT_EQ(folded.windows[0].id, "session");
    EXPECT_EQ(folded.windows[0].usedPercent, 60); // the fuller duplicate replaces the first
    // The weekly window comes second although it led the alias's own list, since the session
    // window was already placed from the first provider.
    EXPECT_EQ(folded.windows[1].id, "weekly");

    // The later provider without credits keeps the earlier one's.
    const std::vector<ProviderQuota> keptCredits =
        mergedProvidersByKey({provider("claude-code", {}, 3), provider("claude")});
    // Two aliases of one key merge into a single provider.
    ASSERT_EQ(keptCredits.size(), 1u);
    EXPECT_EQ(keptCredits[0].creditsRemaining, std::optional<double>(3));
}

// A name from the catalog for the key wins over the provider's own; an unknown key keeps its own
// name, and a blank name falls back to a form built from the id, as "acme_cloud" gives
// "Acme-Cloud".
TEST_F(BrinkvaultQuotaWidgetEntryViewTests, MergedNamesComeFromTheCatalogElseTheProductCatalog) {
    const struct {
        ProviderQuota provider;
        const char* expected;
    } cases[] = {
        {provider("anthropic", {}, std::nullopt, "Anthropic Max"), "Claude"},
        {provider("acme_cloud", {}, std::nullopt, "Acme Cloud"), "Acme Cloud"},
        {provider("acme_cloud", {}, std::nullopt, " "), "Acme-Cloud"},
    };
    for (const auto& testCase : cases) {
        const std::vector<ProviderQuota> merged = mergedProvidersByKey({testCase.provider});
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(merged[0].displayName, testCase.expected) << testCase.provider.id;
    }
}

TEST_F(BrinkvaultQuotaWidgetEntryViewTests, SelectedProvidersFollowSelectionsThenPreferenceOrder) {
    // The shown Mac "here" is the source filter of the selections.
    const QuotaSnapshot shown = snapshot(generated, sourceNamed("here"),
                                         {provider("claude", {}, std::nullopt, "Claude"),
                                          provider("codex", {}, std::nullopt, "Codex"),
                                          provider("cursor", {}, std::nullopt, "Cursor"),
                                          provider("gemini", {}, std::nullopt, "Gemini")});
    // Each row sets selections, priorities, pins, paid profiles, the focused provider and a target
    // provider, then gives the expected id order; in the priority row cursor (1) comes first,
    // codex and gemini (no entry, so 2) keep their snapshot order, and claude (3) comes last.
    const struct {
        const char* name;
        std::vector<std::string> selections;
        std::map<std::string, std::int64_t> priorities;
        std::vector<std::string> pinned;
        std::vector<std::string> paid;
        std::optional<std::string> focused;
        std::optional<std::string> targetProvider;
        std::vector<std::string> expected;
    } cases[] = {
        {"display names alone", {}, {}, {}, {}, std::nullopt, std::nullopt, {"claude", "codex", "cursor", "gemini"}},
        {"selections codex then claude beat priorities, pins and profiles",
         {"codex", "claude"}, {{"claude", 0}}, {"claude"}, {"claude"}, "claude", std::nullopt, {"codex", "claude"}},
        {"a selection of another alias still matches by key", {"claude-code"}, {}, {}, {}, std::nullopt,
         std::nullopt, {"claude"}},
        {"focused provider first when nothing is selected", {}, {}, {}, {}, "gemini", std::nullopt,
         {"gemini", "claude", "codex", "cursor"}},
        {"lower priority first; a missing entry counts as 2", {}, {{"cursor", 1}, {"claude", 3}}, {}, {},
         std::nullopt, std::nullopt, {"cursor", "codex", "gemini", "claude"}},
        {"a paid profile first", {}, {}, {}, {"gemini"}, std::nullopt, std::nullopt,
         {"gemini", "claude", "codex", "cursor"}},
        {"pinned positions", {}, {}, {"gemini", "codex"}, {}, std::nullopt, std::nullopt,
         {"gemini", "codex", "claude", "cursor"}},
        {"a matching target provider keeps only that provider", {}, {}, {}, {}, std::nullopt, "codex", {"codex"}},
        {"a target provider that matches nothing keeps every provider", {}, {}, {}, {}, std::nullopt, "nope",
         {"claude", "codex", "cursor", "gemini"}},
        {"a selection of another Mac is filtered out", {"elsewhere||codex"}, {}, {}, {}, std::nullopt, std::nullopt,
         {"claude", "codex", "cursor", "gemini"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuotaUserPreferences preferences = preferencesWithoutCost();
        preferences.providerPriorities = testCase.priorities;
        preferences.pinnedProviderIDs = testCase.pinned;
        for (const std::string& identifier : testCase.paid) preferences.providerProfiles[identifier] = paidProfile(20);
        preferences.focusedQuota.providerID = testCase.focused;
        preferences.widgetTargetProviderID = testCase.targetProvider;
        QuotaWidgetConfigurationIntent configuration;
        // Only the first two selections are used, mapped onto the two selection fields.
        if (testCase.selections.size() > 0) configuration.targetProviderSelection = testCase.selections[0];
        if (testCase.selections.size() > 1) configuration.targetProviderSelection2 = testCase.selections[1];

        const auto entry = entryWith(shown, {}, preferences, configuration);
        const BrinkvaultQuotaWidgetEntryView view{WidgetFamily::systemMedium, entry};
        // The last row shows a selection prefixed with another Mac's id being ignored, which
        // leaves every provider in snapshot order.
        EXPECT_EQ(idsOf(view.selectedProviders()), testCase.expected);
    }
}

// Whether a view can be built from an entry passed this way.
template <typename Entry>
concept BuildsAView = requires(WidgetFamily family, Entry&& entry) {
    // Well formed only when the view's constructor accepts an entry passed with exactly this type
    // and value category.
    BrinkvaultQuotaWidgetEntryView{family, std::forward<Entry>(entry)};
};

// A view shares the entry it reads, so it can be kept past whatever made the entry (a
// timeline returned by value, a helper's local) and never read it after it is gone. An
// entry it could only borrow, even one that lives inside a temporary, does not build one.
TEST_F(BrinkvaultQuotaWidgetEntryViewTests, AViewKeepsTheEntryItReadsAlive) {
    static_assert(BuildsAView<std::shared_ptr<const DialkiteQuotaEntry>>);
    // A non-const shared pointer passed as an lvalue also builds a view, sharing ownership with
    // its holder.
    static_assert(BuildsAView<std::shared_ptr<DialkiteQuotaEntry>&>);
    static_assert(!BuildsAView<DialkiteQuotaEntry&>, "a borrowed entry may be gone before its view is read");
    static_assert(!BuildsAView<const DialkiteQuotaEntry&>, "a borrowed entry may be gone before its view is read");
    static_assert(!BuildsAView<DialkiteQuotaEntry>, "a temporary entry would be gone before its view is read");

    // A view handed out of a helper is read after the helper's own handle on the entry is gone.
    const auto viewOf = [](QuotaSnapshot shown) {
        // The only handle outside the view; it is released when the lambda returns.
        const std::shared_ptr<const DialkiteQuotaEntry> entry = entryWith(std::move(shown));
        return BrinkvaultQuotaWidgetEntryView{WidgetFamily::systemMedium, entry};
    };
    const BrinkvaultQuotaWidgetEntryView view =
        viewOf(snapshot(generated, std::nullopt, {provider("codex", {}, std::nullopt, "Codex")}));
    // After the helper returns, the view's own handle is the one left, so the entry is still alive
    // to be read.
    EXPECT_EQ(view.entry.use_count(), 1);
    EXPECT_EQ(idsOf(view.selectedProviders()), std::vector<std::string>{"codex"});

    // A null entry is rejected with invalid_argument when the view is built.
    EXPECT_THROW((BrinkvaultQuotaWidgetEntryView{WidgetFamily::systemMedium, nullptr}), std::invalid_argument);
}

TEST_F(BrinkvaultQuotaWidgetEntryViewTests, RingProvidersPutTheFocusFirstThenPriorityThenPinnedKeys) {
    // The snapshot holds the alias id, yet the ring order reports the canonical key.
    const QuotaSnapshot shown = snapshot(generated, std::nullopt,
                                         {provider("claude-code", {}, std::nullopt, "Claude"),
                                          provider("codex", {}, std::nullopt, "Codex"),
                                          provider("gemini", {}, std::nullopt, "Gemini")});
    QuotaUserPreferences preferences = preferencesWithoutCost();
    const auto ringOrder = [&shown, &preferences] {
        const auto entry = entryWith(shown, {}, preferences);
        return idsOf(BrinkvaultQuotaWidgetEntryView{WidgetFamily::accessoryCircular, entry}.ringProviders());
    };
    // With no preferences, rings follow the snapshot order.
    EXPECT_EQ(ringOrder(), (std::vector<std::string>{"claude", "codex", "gemini"}));

    // Pins go first in pin order, and "claude_code" matches the canonical key through
    // normalization.
    preferences.pinnedProviderIDs = {"gemini", "claude_code"};
    EXPECT_EQ(ringOrder(), (std::vector<std::string>{"gemini", "claude", "codex"}));

    // The focused id "Claude Code" also normalizes to that key and goes first, ahead of both the
    // pin on gemini and codex at priority 0.
    preferences.providerPriorities = {{"codex", 0}};
    preferences.focusedQuota.providerID = std::string("Claude Code");
    EXPECT_EQ(ringOrder(), (std::vector<std::string>{"claude", "codex", "gemini"}));
}

TEST_F(BrinkvaultQuotaWidgetEntryViewTests, OnlyAnUnlockedLargeWidgetWithSeveralMacsPages) {
    const struct {
        const char* name;
        WidgetFamily family;
        std::optional<std::string> lock;
        std::size_t records;
        bool expected;
    } cases[] = {
        {"large, unset", WidgetFamily::systemLarge, std::nullopt, 3, true},
        {"large, automatic value is no lock", WidgetFamily::systemLarge, "__brinkvault_auto_source__", 3, true},
        {"large, empty text is no lock", WidgetFamily::systemLarge, "", 3, true},
        {"large, locked to a Mac", WidgetFamily::systemLarge, "B", 3, false},
        {"large, one Mac", WidgetFamily::systemLarge, std::nullopt, 1, false},
        {"medium", WidgetFamily::systemMedium, std::nullopt, 3, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<QuotaSourceSnapshotRecord> records = threeMacs();
        // Shrinking to one record leaves a single Mac, which must not page.
        records.resize(testCase.records, records.front());
        QuotaWidgetConfigurationIntent configuration;
        // Neither the automatic sentinel nor an empty string counts as a lock; only a real source
        // id does.
        configuration.targetSourceID = testCase.lock;
        const auto entry =
            entryWith(snapshot(generated, sourceNamed("entry")), records, preferencesWithoutCost(), configuration);
        const BrinkvaultQuotaWidgetEntryView view{testCase.family, entry};
        EXPECT_EQ(view.isSourcePagingActive(), testCase.expected);
        EXPECT_EQ(view.sourcePagerState().has_value(), testCase.expected);
        if (!testCase.expected) {
            // Without paging the view shows the entry's own snapshot, not one of the records.
            EXPECT_EQ(view.displayedSnapshot().source->sourceID, "entry");
        }
        EXPECT_EQ(view.singleSourceFooterText().has_value(), false); // no cost without profiles
    }
}

TEST_F(BrinkvaultQuotaWidgetEntryViewTests, AutomaticLockShowsTheStoredPageInLoaderAndViewAlike) {
    QuotaWidgetConfigurationIntent configuration;
    configuration.targetSourceID = std::string("__brinkvault_auto_source__");
    // Stores page 1 of 3 before anything is loaded, as the widget host would find it.
    storeSourcePage(configuration, WidgetFamily::systemLarge, 1, 3);

    const std::vector<QuotaSourceSnapshotRecord> records = threeMacs();
    // The loader picks the record at the stored page, and the view built from its result must
    // agree.
    const std::optional<QuotaSnapshot> loaded = QuotaWidgetStateLoader::selectedSnapshot(
        {}, records, preferencesWithoutCost(), configuration, WidgetFamily::systemLarge);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->source->sourceID, "B");

    const auto entry = entryWith(*loaded, records, preferencesWithoutCost(), configuration);
    const BrinkvaultQuotaWidgetEntryView view{WidgetFamily::systemLarge, entry};
    EXPECT_EQ(view.displayedSnapshot().source->sourceID, "B");
    const std::optional<WidgetSourcePagerState> pager = view.sourcePagerState();
    ASSERT_TRUE(pager.has_value());
    // Pager state holds the key (family and configuration defaults spelled out), three pages,
    // current page 1, and a label of host and source id joined by a middle dot.
    EXPECT_EQ(*pager, (WidgetSourcePagerState{"large.source.overview.usedPercent.both.auto-provider", 3, 1, "book · B"}));
    EXPECT_FALSE(view.singleSourceFooterText().has_value());
    // Selected providers come from the displayed Mac B's record, not from the other two.
    EXPECT_EQ(idsOf(view.selectedProviders()), (std::vector<std::string>{"gemini"}));
}

TEST_F(BrinkvaultQuotaWidgetEntryViewTests, RenderIdentityUsesPlainSecondsWithATrailingPointZero) {
    // Identity is family, layout (unset reads as overview), source id or "no-source", stored page
    // and generation seconds, joined by bars; whole seconds gain ".0", fractions print as they
    // are, and large values stay out of exponent form.
    const struct {
        const char* name;
        WidgetFamily family;
        std::optional<QuotaWidgetLayoutStyleIntent> layout;
        std::optional<QuotaSnapshotSource> source;
        double generatedAt1970;
        bool withRecords;
        const char* expected;
    } cases[] = {
        {"no source, no records", WidgetFamily::systemLarge, QuotaWidgetLayoutStyleIntent::overview, std::nullopt,
         1740819600, false, "large|overview|no-source|0|1740819600.0"},
        {"unset layout reads as overview", WidgetFamily::systemSmall, std::nullopt, std::nullopt, 1740819600.25,
         false, "small|overview|no-source|0|1740819600.25"},
        {"an empty source id is kept", WidgetFamily::accessoryInline, QuotaWidgetLayoutStyleIntent::ringFocus,
         sourceNamed(""), 5, false, "accessoryInline|ringFocus||0|5.0"},
        {"large values stay in plain notation", WidgetFamily::systemMedium, QuotaWidgetLayoutStyleIntent::logoList,
         sourceNamed("mac"), 576460752303423488.0, false, "medium|logoList|mac|0|576460752303423488.0"},
        {"the page counts even without paging", WidgetFamily::systemMedium, QuotaWidgetLayoutStyleIntent::overview,
         sourceNamed("mac"), 0.5, true, "medium|overview|mac|2|0.5"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuotaWidgetConfigurationIntent configuration;
        configuration.layoutStyle = testCase.layout;
        std::vector<QuotaSourceSnapshotRecord> records;
        // Records and a stored page only for the last row, where page 2 shows up although a medium
        // widget does not page; without records the page is 0.
        if (testCase.withRecords) {
            records = threeMacs();
            storeSourcePage(configuration, testCase.family, 2, 3);
        }
        const QuotaSnapshot shown =
            snapshot(platform::Date::fromTimeIntervalSince1970(testCase.generatedAt1970), testCase.source);
        const auto entry = entryWith(shown, records, preferencesWithoutCost(), configuration);
        const BrinkvaultQuotaWidgetEntryView view{testCase.family, entry};
        EXPECT_EQ(view.renderIdentity(), testCase.expected);
    }
}

// A provider is named in the link only for accessory families, ring focus or a single selected
// provider; the source parameter appears only when the snapshot has a source, and ring focus with
// no providers falls back to the bare link.
TEST_F(BrinkvaultQuotaWidgetEntryViewTests, DeepLinkNamesAProviderOnlyForAccessoriesRingFocusOrOneProvider) {
    const std::vector<ProviderQuota> two = {provider("claude", {}, std::nullopt, "Claude"),
                                            provider("codex", {}, std::nullopt, "Codex")};
    const struct {
        const char* name;
        WidgetFamily family;
        QuotaWidgetLayoutStyleIntent layout;
        std::optional<std::string> selection;
        std::optional<QuotaSnapshotSource> source;
        std::vector<ProviderQuota> providers;
        const char* expected;
    } cases[] = {
        {"medium overview with two providers", WidgetFamily::systemMedium, QuotaWidgetLayoutStyleIntent::overview,
         std::nullopt, sourceNamed("4F1C"), two, "brinkvault://quota"},
        {"one selected provider", WidgetFamily::systemMedium, QuotaWidgetLayoutStyleIntent::overview, "codex",
         sourceNamed("4F1C"), two, "brinkvault://quota?source=4F1C&provider=codex&view=lite"},
        {"ring focus names the first provider", WidgetFamily::systemSmall, QuotaWidgetLayoutStyleIntent::ringFocus,
         std::nullopt, sourceNamed("4F1C"), two, "brinkvault://quota?source=4F1C&provider=claude&view=lite"},
        {"an accessory family without a source", WidgetFamily::accessoryCircular,
         QuotaWidgetLayoutStyleIntent::overview, std::nullopt, std::nullopt, two,
         "brinkvault://quota?provider=claude&view=lite"},
        {"ring focus with no provider at all", WidgetFamily::systemSmall, QuotaWidgetLayoutStyleIntent::ringFocus,
         std::nullopt, sourceNamed("4F1C"), {}, "brinkvault://quota"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuotaWidgetConfigurationIntent configuration;
        configuration.layoutStyle = testCase.layout;
        configuration.targetProviderSelection = testCase.selection;
        const auto entry =
            entryWith(snapshot(generated, testCase.source, testCase.providers), {}, preferencesWithoutCost(), configuration);
        const BrinkvaultQuotaWidgetEntryView view{testCase.family, entry};
        const std::optional<platform::URL> link = view.widgetDeepLink();
        // Every case here yields a link, so its absence fails the row before the string is read.
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->absoluteString(), testCase.expected);
    }
}

TEST_F(BrinkvaultQuotaWidgetEntryViewTests, CostTextAndSourceLabels) {
    QuotaUserPreferences paid = preferencesWithoutCost();
    paid.providerProfiles["claude"] = paidProfile(20);
    paid.providerProfiles["codex"] = paidProfile(20);
    const QuotaSnapshot withProviders =
        snapshot(generated, sourceNamed("e621e1f8-c36c-495a", "studio"), {provider("claude"), provider("codex")});
    // Two monthly profiles at 20 sum to 40, shown with a per-month suffix that follows the
    // language.
    EXPECT_EQ(monthlyCostText(withProviders, paid, QuotaLanguagePreference::english), std::optional<std::string>("$40/m"));
    EXPECT_EQ(monthlyCostText(withProviders, paid, QuotaLanguagePreference::chineseSimplified),
              std::optional<std::string>("$40/\u6708"));
    // Without profiles there is no cost text at all.
    EXPECT_FALSE(monthlyCostText(withProviders, preferencesWithoutCost(), QuotaLanguagePreference::english));

    const QuotaSourceSnapshotRecord record = Record().sourceName("Work").hostName("work.local");
    const QuotaSourceSnapshotRecord bare = Record().sourceName("Work");
    const struct {
        const char* name;
        QuotaSnapshot snapshot;
        QuotaSourceSnapshotRecord record;
        const char* expected;
    } cases[] = {
        {"host and the first piece of the id", withProviders, record, "studio \u00B7 e621e1f8"},
        {"empty pieces are skipped", snapshot(generated, sourceNamed("--abc-d", "")), record, " \u00B7 abc"},
        {"an id without pieces adds nothing", snapshot(generated, sourceNamed("-", "studio")), record, "studio"},
        {"no source: the record's host", snapshot(generated), record, "work.local"},
        {"no host anywhere: the source name", snapshot(generated), bare, "Work"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(sourceLabel(testCase.snapshot, testCase.record, preferencesWithoutCost(),
                              QuotaLanguagePreference::english),
                  testCase.expected)
            << testCase.name;
    }
    // With paid profiles the label becomes the cost text instead of host and id.
    EXPECT_EQ(sourceLabel(withProviders, record, paid, QuotaLanguagePreference::english), "$40/m");

    // A large widget that does not page shows the displayed Mac's cost in its footer.
    const auto paidEntry = entryWith(withProviders, {}, paid);
    // A large widget with no records does not page, so its footer shows the displayed Mac's cost;
    // a medium widget shows no footer.
    const BrinkvaultQuotaWidgetEntryView large{WidgetFamily::systemLarge, paidEntry};
    EXPECT_EQ(large.singleSourceFooterText(), std::optional<std::string>("$40/m"));
    const BrinkvaultQuotaWidgetEntryView medium{WidgetFamily::systemMedium, paidEntry};
    EXPECT_FALSE(medium.singleSourceFooterText().has_value());
}

}  // namespace brinkvault_quota_widget_entry_view_tests
