// The widget host run in process under locales whose decimal point is not '.', as a program
// embedding the core has them after a toolkit's setlocale(LC_ALL, ""): every answer, dump and
// drawn pixel is the one the C locale gives.

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/widgetkit/WidgetHost.h"
#include "support/NumericLocale.h"
#include "support/TemporaryHome.h"
#include "WidgetTestRecords.h"

namespace quota_widget_host_locale_tests {

using namespace brinkvault;

const std::string fixtureDirectory = std::string(BV_TEST_DATA_DIR) + "/quota-timeline";

// What one command gave: its status, both streams and the PNG it drew, if any.
struct Answer {
    int code = 0;
    std::string out;
    std::string err;
    std::string png;
};

class QuotaWidgetHostLocaleTests : public testing::Test {
protected:
    QuotaWidgetHostLocaleTests() {
        std::filesystem::copy(fixtureDirectory + "/home", home_.path(), std::filesystem::copy_options::recursive);
    }

    // Every command below, run in process under the locale the process has now.
    std::vector<Answer> answers() {
        const std::string png = (home_.path() / "drawn.png").string();
        const std::string config = fixtureDirectory + "/large.json";
        const std::vector<std::vector<std::string>> commands = {
            {"timeline", "--kind", "BrinkvaultQuotaWidget", "--family", "large", "--config", config, "--fresh", "--full"},
            // The stored timeline read back: the tree reader, with the snapshots' fractions.
            {"timeline", "--kind", "BrinkvaultQuotaWidget", "--family", "large", "--config", config},
            {"snapshot", "--kind", "BrinkvaultQuotaWidget", "--family", "medium", "--config", config},
            {"snapshot", "--kind", "brinkvault.calendar.hero", "--family", "medium", "--preview"},
            {"render", "--kind", "BrinkvaultQuotaWidget", "--family", "large", "--config", config, "--dump", "--out", png},
            {"render", "--kind", "brinkvault.calendar.hero", "--family", "medium", "--entry", "preview", "--dump",
             "--out", png},
        };
        std::vector<Answer> given;
        for (const auto& arguments : commands) {
            std::filesystem::remove(png);
            std::ostringstream out;
            std::ostringstream err;
            platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
            Answer answer;
            answer.code = host.run(arguments, out, err);
            answer.out = out.str();
            answer.err = err.str();
            std::ifstream drawn(png, std::ios::binary);
            std::stringstream bytes;
            bytes << drawn.rdbuf();
            answer.png = bytes.str();
            given.push_back(std::move(answer));
        }
        return given;
    }

    testsupport::TemporaryHome home_;
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{widgettest::at("2025-03-01T10:00:00Z")};
};

TEST_F(QuotaWidgetHostLocaleTests, EveryAnswerIsTheCLocalesByteForByte) {
    std::vector<Answer> inCLocale;
    {
        const testsupport::ScopedProcessLocale cLocale("C");
        ASSERT_TRUE(cLocale.active());
        inCLocale = answers();
    }
    // A decimal comma, and a decimal point of two bytes (U+066B ARABIC DECIMAL SEPARATOR).
    struct Case {
        const char* locale;
        const char* decimalPoint;
    };
    for (const Case testCase : {Case{"de_DE.UTF-8", ","}, Case{"ps_AF.UTF-8", "\xD9\xAB"}}) {
        SCOPED_TRACE(testCase.locale);
        const testsupport::ScopedProcessLocale locale(testCase.locale);
        if (!locale.active()) GTEST_SKIP() << testCase.locale << " cannot be had on this machine";
        ASSERT_STREQ(std::localeconv()->decimal_point, testCase.decimalPoint);
        const std::vector<Answer> inLocale = answers();

        ASSERT_EQ(inLocale.size(), inCLocale.size());
        for (std::size_t index = 0; index < inCLocale.size(); ++index) {
            SCOPED_TRACE("command " + std::to_string(index));
            EXPECT_EQ(inCLocale[index].code, 0) << inCLocale[index].err;
            EXPECT_EQ(inLocale[index].code, inCLocale[index].code);
            EXPECT_EQ(inLocale[index].out, inCLocale[index].out);
            EXPECT_EQ(inLocale[index].err, inCLocale[index].err);
            EXPECT_TRUE(inLocale[index].png == inCLocale[index].png) << "the PNGs differ";
        }
    }
    // The hero's dump holds a text with a fraction, and PNGs were drawn: the comparison saw them.
    EXPECT_NE(inCLocale[5].out.find(R"(\"1.4M\")"), std::string::npos);
    EXPECT_FALSE(inCLocale[4].png.empty());
    EXPECT_FALSE(inCLocale[5].png.empty());
}

} // namespace quota_widget_host_locale_tests
