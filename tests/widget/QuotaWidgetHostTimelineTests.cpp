// The quota widget as the widget host drives it, on the fixture device home of three Macs.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "platform/Clock.h"
#include "platform/JSON.h"
#include "platform/Locale.h"
#include "platform/widgetkit/WidgetHost.h"
#include "platform/widgetkit/WidgetHostState.h"
#include "support/TemporaryHome.h"
#include "WidgetTestRecords.h"

namespace quota_widget_host_timeline_tests {

using namespace brinkvault;
using brinkvault::platform::JSONValue;

// Holds the device home each test copies and the configuration files passed with --config;
// BV_TEST_DATA_DIR comes from the build.
const std::string fixtureDirectory = std::string(BV_TEST_DATA_DIR) + "/quota-timeline";

// Each test gets a fresh temporary home seeded from the fixture, an English locale in UTC and a
// manual clock at 2025-03-01T10:00:00Z, so reload dates and render identities below can be
// compared as fixed strings.
class QuotaWidgetHostTimelineTests : public testing::Test {
protected:
    QuotaWidgetHostTimelineTests() {
        // The members are built before this body runs, so the copy lands in a home that already
        // exists, and a fresh home per test keeps any earlier test's files out of this one.
        std::filesystem::copy(fixtureDirectory + "/home", home_.path(), std::filesystem::copy_options::recursive);
    }

    // Runs one host command and parses what it prints.
    JSONValue run(std::vector<std::string> arguments) {
        std::ostringstream out;
        std::ostringstream err;
        // A new host per command: nothing carries over in memory, so any effect one command has on
        // the next, such as a moved page or a stored timeline, must come through what the host
        // writes out.
        platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
        const int code = host.run(arguments, out, err);
        // A non-zero status is recorded with the error stream, but the output is still parsed, so
        // one failing command does not stop the test.
        EXPECT_EQ(code, 0) << err.str();
        return platform::JSONDecoder::parse(out.str());
    }

    // No --fresh here, so the host may answer from the timeline it stored earlier; the printed
    // cached flag tells which.
    JSONValue timeline(const std::string& config) {
        return run({"timeline", "--kind", "BrinkvaultQuotaWidget", "--family", "large", "--config",
                    fixtureDirectory + "/" + config});
    }

    testsupport::TemporaryHome home_;
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{widgettest::at("2025-03-01T10:00:00Z")};
};

// Provider ids in the order the description lists them, which the tests compare as ordered
// vectors.
std::vector<std::string> providerIDs(const JSONValue& description) {
    std::vector<std::string> ids;
    for (const JSONValue& provider : description["providers"]) ids.push_back(provider["id"].get<std::string>());
    return ids;
}

TEST_F(QuotaWidgetHostTimelineTests, UnlockedLargeWidgetPagesThroughTheMacs) {
    const JSONValue output = timeline("large.json");
    // One entry per timeline, with the reload due five minutes after the manual clock.
    ASSERT_EQ(output["entries"].size(), 1u);
    EXPECT_EQ(output["reloadPolicy"], (JSONValue{{"type", "after"}, {"date", "2025-03-01T10:05:00Z"}}));

    const JSONValue& description = output["entries"][0]["description"];
    EXPECT_EQ(description["source"]["sourceID"], "e621e1f8-c36c-495a");
    EXPECT_EQ(providerIDs(description), (std::vector<std::string>{"claude", "codex", "gemini"}));
    // The fields read family, layout, source id, page index and a Unix time: 1740819600 is
    // 2025-03-01T09:00:00Z, an hour before the clock.
    EXPECT_EQ(description["renderIdentity"], "large|overview|e621e1f8-c36c-495a|0|1740819600.0");
    EXPECT_EQ(description["sourcePager"]["widgetKey"], "large.source.overview.usedPercent.both.auto-provider");
    EXPECT_EQ(description["sourcePager"]["pageCount"], 3);
    EXPECT_EQ(description["sourcePager"]["currentPage"], 0);
    EXPECT_EQ(description["sourcePager"]["sourceLabel"], "$120/m");
    // With a pager there is no single-source footer text; the locked case below shows the reverse.
    EXPECT_TRUE(description["footerText"].is_null());
    EXPECT_EQ(description["deepLink"], "brinkvault://quota");

    // The footer's next button moves the widget to the second Mac.
    run({"run-intent", "--intent", "ChangeQuotaWidgetPageIntent", "--param",
         "widgetKey=large.source.overview.usedPercent.both.auto-provider", "--param", "direction=next", "--param",
         "pageCount=3"});
    const JSONValue paged = timeline("large.json");
    // After the page moved, the stored timeline is not reused and the host builds it again.
    EXPECT_FALSE(paged["cached"].get<bool>());
    const JSONValue& second = paged["entries"][0]["description"];
    EXPECT_EQ(second["source"]["sourceID"], "a1b2c3d4-0000");
    EXPECT_EQ(second["sourcePager"]["currentPage"], 1);
    // The page index follows currentPage, and the time is now 1740816000, 2025-03-01T08:00:00Z.
    EXPECT_EQ(second["renderIdentity"], "large|overview|a1b2c3d4-0000|1|1740816000.0");
    // Ten minutes after the clock for this Mac, against five for the first.
    EXPECT_EQ(paged["reloadPolicy"]["date"], "2025-03-01T10:10:00Z");
}

TEST_F(QuotaWidgetHostTimelineTests, TimelinesPrintAndKeepWhatTheWidgetShows) {
    const JSONValue shown = timeline("large.json");
    ASSERT_EQ(shown["entries"].size(), 1u);
    // By default each printed entry carries only its description.
    EXPECT_FALSE(shown["entries"][0].contains("entry"));
    EXPECT_EQ(shown["entries"][0]["description"]["source"]["sourceID"], "e621e1f8-c36c-495a");

    // The whole entry on request, asked of the provider again: the host keeps none whole.
    const JSONValue full = run({"timeline", "--kind", "BrinkvaultQuotaWidget", "--family", "large", "--config",
                                fixtureDirectory + "/large.json", "--full"});
    // The provider answers --full even though a timeline was just stored, and its description must
    // equal the one printed before.
    EXPECT_FALSE(full["cached"].get<bool>());
    EXPECT_FALSE(full["entries"][0]["entry"]["sourceRecords"].empty());
    EXPECT_EQ(full["entries"][0]["description"], shown["entries"][0]["description"]);

    // Asked again without --full, the stored timeline is used and prints exactly the first
    // entries.
    const JSONValue cached = timeline("large.json");
    EXPECT_TRUE(cached["cached"].get<bool>());
    EXPECT_EQ(cached["entries"], shown["entries"]);
    // Checked after the --full run as well: every file the host keeps for widgets stays under 64
    // KiB.
    for (const auto& file : std::filesystem::directory_iterator(platform::widgetkit::WidgetHostState::directory() / "widgets")) {
        EXPECT_LT(file.file_size(), 64u * 1024) << file.path();
    }
}

TEST_F(QuotaWidgetHostTimelineTests, LockedMacAndProviderLinkToThatProvider) {
    const JSONValue output = timeline("large-locked.json");
    const JSONValue& description = output["entries"][0]["description"];
    EXPECT_EQ(description["source"]["sourceID"], "a1b2c3d4-0000");
    EXPECT_EQ(providerIDs(description), (std::vector<std::string>{"codex"}));
    // A locked Mac and provider leave no pager; the plan label moves to footerText instead.
    EXPECT_TRUE(description["sourcePager"].is_null());
    EXPECT_EQ(description["footerText"], "$120/m");
    EXPECT_EQ(description["deepLink"], "brinkvault://quota?source=a1b2c3d4-0000&provider=codex&view=lite");
    EXPECT_EQ(output["reloadPolicy"]["date"], "2025-03-01T10:10:00Z");

    // A gallery preview of the same widget is built as if nothing were locked.
    const JSONValue preview = run({"snapshot", "--kind", "BrinkvaultQuotaWidget", "--family", "large", "--preview",
                                   "--config", fixtureDirectory + "/large-locked.json"});
    // value() returns the default when the key is missing, so this passes whether targetSourceID
    // is absent or null.
    EXPECT_EQ(preview["entry"]["configuration"].value("targetSourceID", JSONValue()), JSONValue());
    EXPECT_EQ(preview["description"]["source"]["sourceID"], "e621e1f8-c36c-495a");
    EXPECT_EQ(preview["description"]["sourcePager"]["pageCount"], 3);
}

TEST_F(QuotaWidgetHostTimelineTests, PlaceholderShowsTheLocalSnapshotAndRecommendationsAreFour) {
    // Without --config the placeholder has one provider and no source records.
    const JSONValue placeholder = run({"placeholder", "--kind", "BrinkvaultQuotaWidget", "--family", "large"});
    EXPECT_TRUE(placeholder["entry"]["sourceRecords"].empty());
    const JSONValue& description = placeholder["description"];
    EXPECT_EQ(providerIDs(description), (std::vector<std::string>{"claude"}));
    // 1740817800 is 2025-03-01T08:30:00Z.
    EXPECT_EQ(description["renderIdentity"], "large|overview|e621e1f8-c36c-495a|0|1740817800.0");
    EXPECT_EQ(description["footerText"], "$120/m");

    const JSONValue recommendations = run({"recommendations", "--kind", "BrinkvaultQuotaWidget"});
    ASSERT_EQ(recommendations.size(), 4u);
    const char* descriptions[] = {"Brinkvault", "Brinkvault \u00B7 Focus", "Brinkvault \u00B7 Compact list",
                                  "Brinkvault \u00B7 Logo list"};
    const char* layouts[] = {"overview", "ringFocus", "minimalList", "logoList"};
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(recommendations[index]["description"], descriptions[index]);
        EXPECT_EQ(recommendations[index]["parameters"]["layoutStyle"], layouts[index]);
    }
}

}  // namespace quota_widget_host_timeline_tests
