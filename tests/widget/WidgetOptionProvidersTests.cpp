/*
 * Checks how widget configuration choices are built from stored source records. The tests cover
 * the helpers that key, group, sort and label records, then the source and provider option
 * providers, and then the widget host's options command fed from a JSON fixture. The fixture-based
 * tests run with a temporary home and an en_US/UTC locale, so saved records and localized text are
 * the same on every run. WidgetOptionsHostTests saves the fixture registry into the shared
 * snapshot store in its constructor, and each of its tests reads that data back through the host.
 * Item flattens both JSON output and intent collections so both can be checked against the same
 * expected lists.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "core/QuotaSyncDefaults.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/JSON.h"
#include "platform/Locale.h"
#include "platform/widgetkit/WidgetHost.h"
#include "support/TemporaryHome.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetProviderOptionsProvider.h"
#include "widget/QuotaWidgetSourceOptionsProvider.h"
#include "widget/WidgetOptionRecords.h"
#include "WidgetTestRecords.h"

namespace widget_option_providers_tests {

using namespace brinkvault;
using namespace brinkvault::widgettest;
using platform::JSONValue;

// Snapshot source whose identifier "mac-studio", host "studio.local" and platform "macOS 15.2"
// show up as fallbacks in the key and label cases below.
const QuotaSnapshotSource studioSource{"mac-studio", "Studio", "studio.local", "macOS 15.2"};

// The cases pin sourceKey's fallback chain: a set record identifier wins, an unset one defers to
// the snapshot's identifier, and otherwise the key is "<host>||<name>". A record identifier set to
// the empty string does not reach the snapshot identifier, so host "studio.local" and name
// "Studio" give "studio.local||Studio". An unset host falls back to the snapshot's host and then
// to the source name, as in "Work||Work".
TEST(WidgetOptionRecordsTests, SourceKey) {
    const struct {
        const char* name;
        QuotaSourceSnapshotRecord fields;
        std::string expected;
    } cases[] = {
        {"record identifier", Record().sourceID("mac-1").sourceName("Studio").source(studioSource), "mac-1"},
        {"snapshot identifier when the record has none", Record().sourceName("Studio").source(studioSource),
         "mac-studio"},
        {"an empty record identifier does not fall back to the snapshot's",
         Record().sourceID("").sourceName("Studio").hostName("studio.local").source(studioSource),
         "studio.local||Studio"},
        {"empty snapshot identifier: the snapshot's host and the record's name",
         Record().sourceName("Work").source(QuotaSnapshotSource{"", "Ignored", "work.local", ""}), "work.local||Work"},
        {"no identity anywhere: the source name twice", Record().sourceName("Work"), "Work||Work"},
        {"no identity and no name", Record(), "||source"},
        {"an empty record host counts", Record().sourceName("Work").hostName(""), "||Work"},
        {"empty name takes the snapshot source's name, even an empty one",
         Record().sourceName("").hostName("h").source(QuotaSnapshotSource{"", "", "x", ""}), "h||"},
    };
    // Each case's name is streamed into the failure message, so a mismatch says which rule broke.
    for (const auto& testCase : cases) {
        EXPECT_EQ(sourceKey(testCase.fields), testCase.expected) << testCase.name;
    }
}

// Within one key, the later generatedAt wins even when received earlier ("a"). Equal snapshot
// times go to the later receipt ("b"), and a full tie keeps the record listed first ("c").
TEST(WidgetOptionRecordsTests, NewestRecordPerSourceKeyGoesBySnapshotTimeThenReceipt) {
    const auto early = at("2025-03-01T08:00:00Z");
    const auto late = at("2025-03-01T09:00:00Z");
    const std::vector<QuotaSourceSnapshotRecord> records = {
        Record().id("a-old-late-receipt").sourceID("a").generatedAt(early).receivedAt(late),
        Record().id("a-new").sourceID("a").generatedAt(late).receivedAt(early),
        Record().id("b-first").sourceID("b").generatedAt(late).receivedAt(early),
        Record().id("b-later-receipt").sourceID("b").generatedAt(late).receivedAt(late),
        Record().id("c-first").sourceID("c").generatedAt(late).receivedAt(late),
        Record().id("c-full-tie").sourceID("c").generatedAt(late).receivedAt(late),
    };
    auto newest = newestRecordPerSourceKey(records);
    std::vector<std::string> ids = recordIDs(newest);
    // Sorted before comparing because only the set of winners is asserted, not the order they come
    // back in.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a-new", "b-later-receipt", "c-first"}));

    // Grouping keeps the input order inside a group and makes one group per key, here "a", "b" and
    // "c".
    const auto groups = groupedBySourceKey(records);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(recordIDs(groups.at("b")), (std::vector<std::string>{"b-first", "b-later-receipt"}));
}

// Only generatedAt orders the records, newest first: the 07:00 snapshot ends up last despite its
// 12:00 receipt. Equal snapshot times keep their input order, so tie-1 stays ahead of tie-2.
TEST(WidgetOptionRecordsTests, SortNewestFirstUsesTheSnapshotTimeAndIsStable) {
    std::vector<QuotaSourceSnapshotRecord> records = {
        Record().id("old-snapshot-new-receipt").generatedAt(at("2025-03-01T07:00:00Z"))
            .receivedAt(at("2025-03-01T12:00:00Z")),
        Record().id("tie-1").generatedAt(at("2025-03-01T08:00:00Z")),
        Record().id("newest").generatedAt(at("2025-03-01T09:00:00Z")),
        Record().id("tie-2").generatedAt(at("2025-03-01T08:00:00Z")),
    };
    sortNewestFirst(records);
    EXPECT_EQ(recordIDs(records), (std::vector<std::string>{"newest", "tie-1", "tie-2", "old-snapshot-new-receipt"}));
}

// The label is "<host> · <platform>", with the host taken from the record, then from the snapshot,
// then from the source name, and the platform left out when empty. A record field set to "" still
// counts as set, which is why the last case starts with a space.
TEST(WidgetOptionRecordsTests, SourceDisplayLabel) {
    const struct {
        const char* name;
        QuotaSourceSnapshotRecord fields;
        std::string expected;
    } cases[] = {
        {"record host and platform", Record().sourceName("S").hostName("studio").platformLabel("macOS 15"),
         "studio · macOS 15"},
        {"an empty platform label is left out", Record().sourceName("S").hostName("studio").platformLabel(""),
         "studio"},
        {"an empty record platform label is not replaced by the snapshot's",
         Record().sourceName("S").hostName("studio").platformLabel("").source(studioSource), "studio"},
        {"snapshot source fills both", Record().sourceName("S").source(studioSource), "studio.local · macOS 15.2"},
        {"no host anywhere: the source name", Record().sourceName("Work"), "Work"},
        {"an empty record host counts", Record().sourceName("Work").hostName("").platformLabel("macOS"),
         " · macOS"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(sourceDisplayLabel(testCase.fields), testCase.expected) << testCase.name;
    }
}

TEST(WidgetOptionRecordsTests, ProviderOptionSubtitle) {
    // Pins English text so "Credits" and the no-windows message compare exactly.
    platform::ScopedLocaleOverride english("en_US", "UTC", {"en-US"});
    // The arguments are id, used percent, window minutes and importance. Here 300 minutes become
    // the "5h" label and 10080 minutes become "1w".
    QuotaWindow session = window("session", 10, 300, 0);
    session.semantic = QuotaWindowSemantic::rollingSession;
    QuotaWindow weekly = window("weekly", 10, 10080, 1);
    weekly.semantic = QuotaWindowSemantic::fixedCycle;
    // No minutes and a blank label make a window whose label is a dash, and dashes are dropped
    // from the subtitle.
    const QuotaWindow dash = window("plain", 10, std::nullopt, 0, std::nullopt, "  ");
    // As a third window, its model slug never reaches the subtitle because only the first two
    // windows are used.
    QuotaWindow third = window("opus", 10, std::nullopt, 2);
    third.modelSlug = "opus";

    // The subtitle joins the labels of the first two windows in the given order with " / ". If no
    // label is left, it shows credits with two decimals unless they are whole (12 → "12", 12.5 →
    // "12.50"). With neither labels nor credits, it shows a fixed message.
    const struct {
        const char* name;
        ProviderQuota provider;
        std::string expected;
    } cases[] = {
        {"two labels", provider("p", {session, weekly}), "5h / 1w"},
        {"only the first two windows", provider("p", {weekly, session, third}), "1w / 5h"},
        {"a dash label is left out", provider("p", {dash, session}), "5h"},
        {"only dashes: credits", provider("p", {dash, dash}, 12), "Credits 12"},
        {"fractional credits", provider("p", {}, 12.5), "Credits 12.50"},
        {"no windows, no credits", provider("p"), "Connected, but this source does not provide quota windows."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(providerOptionSubtitle(testCase.provider), testCase.expected) << testCase.name;
    }
}

// Reads the source-record fixture from the test data directory and decodes it with ISO 8601 dates
// into the registry the host tests save.
QuotaSourceSnapshotRegistry fixtureRegistry() {
    std::ifstream file(std::string(BV_TEST_DATA_DIR) + "/widget-options/source-records.json");
    std::stringstream contents;
    contents << file.rdbuf();
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder.decode<QuotaSourceSnapshotRegistry>(contents.str());
}

// One option row as value, title and subtitle. The defaulted equality lets EXPECT_EQ compare whole
// vectors of rows, and the stream operator below prints a failing row readably.
struct Item {
    std::string value;
    std::string title;
    std::string subtitle;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Item& item) {
    return stream << "{" << item.value << " | " << item.title << " | " << item.subtitle << "}";
}

std::vector<Item> itemsOf(const JSONValue& options) {
    std::vector<Item> items;
    for (const auto& item : options["sections"].at(0)["items"]) {
        items.push_back({item["value"].get<std::string>(), item["title"].get<std::string>(),
                         item.value("subtitle", std::string("<none>"))});
    }
    return items;
}

// The same flattening for an in-process intent collection. Localized titles and subtitles are
// resolved to English text first.
std::vector<Item> itemsOf(const platform::intents::IntentItemCollection<std::string>& collection) {
    std::vector<Item> items;
    for (const auto& item : collection.sections.at(0).items) {
        items.push_back({item.value, item.title.resolved(), item.subtitle ? item.subtitle->resolved() : "<none>"});
    }
    return items;
}

// The provider list with no stored records: the automatic choice first, then the static providers
// in their declared order, each with the subtitle "Any Mac".
const std::vector<Item> fixedProviderItems = {
    {"__brinkvault_auto_provider__", "Auto (Not locked)", "Follow default provider order"},
    {"claude", "Claude", "Any Mac"},
    {"codex", "Codex", "Any Mac"},
    {"cursor", "Cursor", "Any Mac"},
    {"gemini", "Gemini", "Any Mac"},
    {"copilot", "Copilot", "Any Mac"},
};

// Each test starts from a temporary home and an English UTC locale, and the tests below rely on no
// records being saved there until a test saves some.
class WidgetOptionProvidersTests : public testing::Test {
protected:
    testsupport::TemporaryHome home_;
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
};

// With nothing stored, the source provider offers only the automatic choice, while the provider
// provider still lists the automatic choice plus every static provider.
TEST_F(WidgetOptionProvidersTests, NoRecordsOfferOnlyTheAutomaticAndFixedChoices) {
    const QuotaWidgetSourceOptionsProvider sources;
    EXPECT_EQ(itemsOf(sources.results()),
              (std::vector<Item>{{"__brinkvault_auto_source__", "Auto (Not locked)", "Use latest source every time"}}));
    EXPECT_EQ(sources.results().sections.at(0).title->resolved(), "Mac Sources");

    const QuotaWidgetProviderOptionsProvider providers(QuotaWidgetConfigurationIntent::staticProviders());
    EXPECT_EQ(itemsOf(providers.results()), fixedProviderItems);
    EXPECT_EQ(providers.results().sections.at(0).title->resolved(), "Provider Sources");
}

// Writes plain text where the snapshot database should be; the parent folder is created first
// because the temporary home starts without it. The provider must still return the fixed list
// instead of failing.
TEST_F(WidgetOptionProvidersTests, UnreadableDatabaseOffersTheFixedChoices) {
    const auto store = QuotaSourceSnapshotStore(QuotaSyncDefaults::shared());
    const auto database = store.databaseURL();
    std::filesystem::create_directories(database.parent_path());
    std::ofstream(database) << "this is not a database";
    const QuotaWidgetProviderOptionsProvider providers(store, QuotaWidgetConfigurationIntent::staticProviders());
    EXPECT_EQ(itemsOf(providers.results()), fixedProviderItems);
}

// A repeated provider id appears once, keeping the first entry's title.
TEST_F(WidgetOptionProvidersTests, DuplicateStaticProvidersAppearOnce) {
    const QuotaWidgetProviderOptionsProvider providers({{"claude", "Claude"}, {"claude", "Claude again"}});
    EXPECT_EQ(itemsOf(providers.results()),
              (std::vector<Item>{fixedProviderItems[0], {"claude", "Claude", "Any Mac"}}));
}

// The source name carries format specifiers, and the host equals a localized section title. This
// proves that text from another device is shown verbatim and never looked up or formatted as a
// key.
TEST_F(WidgetOptionProvidersTests, NamesFromOtherDevicesAreNeverKeysOrFormats) {
    QuotaSourceSnapshotStore(QuotaSyncDefaults::shared())
        .save({1,
               {Record().id("row").sourceID("mac-1").sourceName("%@ %lld Studio").hostName("Mac Sources")
                    .providers({provider("claude", {}, 1, "%1$@ Claude")})}});
    // Two items: the automatic choice and the one saved Mac.
    const auto sources = QuotaWidgetSourceOptionsProvider().results();
    ASSERT_EQ(sources.sections.at(0).items.size(), 2u);
    const auto& mac = sources.sections.at(0).items[1];
    EXPECT_TRUE(mac.title.isVerbatim());
    EXPECT_EQ(mac.title.resolved(), "Mac Sources");
    // The source name is an argument of a fixed key, so its "%" stays as sent.
    EXPECT_EQ(mac.subtitle->key(), "%@ · %lld providers · iCloud");
    EXPECT_EQ(mac.subtitle->resolved(), "%@ %lld Studio · 1 providers · iCloud");

    const auto providers =
        QuotaWidgetProviderOptionsProvider(QuotaWidgetConfigurationIntent::staticProviders()).results();
    // Item 1 is the first static provider; its title is verbatim too.
    const auto& fixed = providers.sections.at(0).items.at(1);
    EXPECT_TRUE(fixed.title.isVerbatim());
    const auto& last = providers.sections.at(0).items.back();
    // A per-Mac provider's value is "<source key>||<provider id>".
    EXPECT_EQ(last.value, "mac-1||claude");
    EXPECT_TRUE(last.title.isVerbatim());
    EXPECT_EQ(last.title.resolved(), "%1$@ Claude · Mac Sources");
    EXPECT_TRUE(last.subtitle->isVerbatim());
}

class WidgetOptionsHostTests : public WidgetOptionProvidersTests {
protected:
    // Every test in this fixture starts with the JSON fixture saved in the shared store.
    WidgetOptionsHostTests() { QuotaSourceSnapshotStore(QuotaSyncDefaults::shared()).save(fixtureRegistry()); }

    // Runs the host's options command for one intent parameter. On a non-zero exit it reports
    // stderr, and it parses stdout as JSON.
    JSONValue options(const std::string& parameter) {
        platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
        std::ostringstream out, err;
        const int code = host.run(
            {"options", "--intent", "QuotaWidgetConfigurationIntent", "--parameter", parameter}, out, err);
        EXPECT_EQ(code, 0) << err.str();
        return platform::JSONDecoder::parse(out.str());
    }
};

// Sources are listed by newest snapshot, one per source key. The subtitle is "<name> · <provider
// count> providers · <sync channel>", and the title comes from the display label.
TEST_F(WidgetOptionsHostTests, MacOptionsComeNewestSnapshotFirst) {
    const JSONValue output = options("targetSourceID");
    EXPECT_EQ(output["title"], "Locked Mac");
    EXPECT_EQ(output["options"]["sections"][0]["title"], "Mac Sources");
    EXPECT_EQ(itemsOf(output["options"]),
              (std::vector<Item>{
                  {"__brinkvault_auto_source__", "Auto (Not locked)", "Use latest source every time"},
                  // The stale row of this Mac was received later, but its snapshot is older.
                  {"mac-studio", "studio.local · macOS 15.2", "Studio · 2 providers · QR Pairing"},
                  // Received last of all, yet its snapshot is older than the studio's.
                  {"mac-air", "air.local", "Air · 2 providers · iCloud"},
                  // Only an empty identifier: offered with the empty value.
                  {"", "mini.local · macOS 14.6", "Mini · 1 providers · iCloud"},
              }));
}

// The fixed items come first, then each Mac's providers once, keyed as "<source key>||<provider
// id>". Each subtitle is built the same way as in the ProviderOptionSubtitle cases.
TEST_F(WidgetOptionsHostTests, ProviderOptionsListFixedProvidersThenEachMacsProvidersOnce) {
    std::vector<Item> expected = fixedProviderItems;
    const std::vector<Item> perMac = {
        {"mac-studio||claude", "Claude · studio.local · macOS 15.2", "5h / 1w"},
        {"mac-studio||codex", "Codex · studio.local · macOS 15.2", "Credits 12"},
        {"mac-air||claude", "Claude · air.local", "1w"},
        {"mac-air||cursor", "Cursor · air.local", "Connected, but this source does not provide quota windows."},
        // The mini's bare "gemini" merges with the fixed item; of the two records
        // without any source, the newer one's claude is offered once.
        {"global||claude", "Claude · Work", "Connected, but this source does not provide quota windows."},
    };
    expected.insert(expected.end(), perMac.begin(), perMac.end());
    // Both parameter names must produce the same list.
    for (const char* parameter : {"targetProviderSelection", "targetProviderSelection4"}) {
        const JSONValue output = options(parameter);
        EXPECT_EQ(output["options"]["sections"][0]["title"], "Provider Sources") << parameter;
        EXPECT_EQ(itemsOf(output["options"]), expected) << parameter;
    }
}

// A "source||provider" value splits into a source and a provider, while a bare value has no
// source. Only the three parameters set here come back, in parameter order.
TEST_F(WidgetOptionsHostTests, ChosenValuesReadBackAsSelections) {
    QuotaWidgetConfigurationIntent intent;
    intent.targetProviderSelection = std::string("mac-studio||claude");
    intent.targetProviderSelection2 = std::string("global||claude");
    intent.targetProviderSelection3 = std::string("gemini");
    EXPECT_EQ(intent.providerSelections(),
              (std::vector<QuotaWidgetProviderSelection>{
                  {"mac-studio", "claude"}, {"global", "claude"}, {std::nullopt, "gemini"}}));
}

}  // namespace widget_option_providers_tests
