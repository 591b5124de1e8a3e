/*
 * Tests `QuotaBuildInfo::current`, which derives app name, version, build, environment, channel
 * and bundle identifier from a bundle's info dictionary, path and receipt location, together with
 * an update channel held in a user-defaults suite. Absent, blank or non-text values fall back to
 * fixed defaults. The display names, summary strings and JSON coding built on the same six fields
 * are tested as well. The fixture points BRINKVAULT_HOME at a per-process temporary directory
 * before opening the defaults suite, so the suite's writes land there, and it restores the
 * variable afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "core/QuotaBuildInfo.h"

namespace quota_build_info_tests {

using namespace brinkvault;
using platform::Bundle;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

// A private device home, so the update channel lives in a suite of this test alone.
class QuotaBuildInfoTests : public testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test processes running side by side out of each other's
        // directories.
        home_ = std::filesystem::temp_directory_path() / ("bv-core-buildinfo-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        const char* previous = std::getenv("BRINKVAULT_HOME");
        previousHome_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("BRINKVAULT_HOME", home_.c_str(), 1);
        // This must run after BRINKVAULT_HOME is set, so the suite is opened under `home_`.
        defaults_ = platform::UserDefaults::suite("buildinfo-standard");
        ASSERT_TRUE(defaults_ != nullptr);
    }

    // The suite is released first, then the old variable is put back, or removed if it was unset,
    // and finally the directory is deleted.
    void TearDown() override {
        defaults_.reset();
        if (previousHome_) {
            ::setenv("BRINKVAULT_HOME", previousHome_->c_str(), 1);
        } else {
            ::unsetenv("BRINKVAULT_HOME");
        }
        std::filesystem::remove_all(home_);
    }

    std::filesystem::path home_;
    std::optional<std::string> previousHome_;
    std::shared_ptr<platform::UserDefaults> defaults_;
};

// Field order is appName, shortVersion, buildNumber, environment, channel, bundleIdentifier,
// matching the JSON keys checked below.
QuotaBuildInfo sample() { return QuotaBuildInfo{"Brinkvault", "1.4.2", "87", "prod", "app_store", "com.plov.app"}; }

// With an empty dictionary, no path and no receipt, every field takes its default; the channel is
// "release".
TEST_F(QuotaBuildInfoTests, EmptyPropertyListGivesTheDefaults) {
    EXPECT_EQ(QuotaBuildInfo::current(Bundle(), defaults_.get()),
              (QuotaBuildInfo{"Brinkvault", "0.0", "1", "prod", "release", "unknown"}));
}

// `CFBundleDisplayName` wins over `CFBundleName` only when it is non-blank text. Texts are
// trimmed, and a numeric `CFBundleVersion` leaves the build at "1". The environment is trimmed and
// matched case-insensitively: "Debug" becomes "dev", "Staging" becomes "staging", and both
// "PRODUCTION" and blank become "prod".
TEST_F(QuotaBuildInfoTests, ReadsTrimmedPropertyListTexts) {
    struct Case {
        std::string name;
        PropertyListDictionary info;
        QuotaBuildInfo expected;
    };
    const std::vector<Case> cases = {
        {"all present",
         {{"CFBundleDisplayName", "Brinkvault Pro"},
          {"CFBundleName", "Brinkvault"},
          {"CFBundleShortVersionString", " 1.4.2 "},
          {"CFBundleVersion", "87"},
          {"CFBundleIdentifier", "com.plov.brinkvault"}},
         {"Brinkvault Pro", "1.4.2", "87", "prod", "release", "com.plov.brinkvault"}},
        {"blank display name falls through",
         {{"CFBundleDisplayName", "   "}, {"CFBundleName", "Vault"}},
         {"Vault", "0.0", "1", "prod", "release", "unknown"}},
        {"non-text display name falls through",
         {{"CFBundleDisplayName", std::int64_t(3)}, {"CFBundleName", "Vault"}, {"CFBundleVersion", 12.0}},
         {"Vault", "0.0", "1", "prod", "release", "unknown"}},
        {"environment Debug between spaces", {{"SentryEnvironment", "  Debug "}},
         {"Brinkvault", "0.0", "1", "dev", "release", "unknown"}},
        {"environment staging", {{"SentryEnvironment", "Staging"}},
         {"Brinkvault", "0.0", "1", "staging", "release", "unknown"}},
        {"environment PRODUCTION", {{"SentryEnvironment", "PRODUCTION"}},
         {"Brinkvault", "0.0", "1", "prod", "release", "unknown"}},
        {"blank environment", {{"SentryEnvironment", " "}}, {"Brinkvault", "0.0", "1", "prod", "release", "unknown"}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(QuotaBuildInfo::current(Bundle(testCase.info, "/Applications/Brinkvault.app"), defaults_.get()),
                  testCase.expected)
            << testCase.name;
    }
}

// The first match wins. A derived-data path gives "xcode", even with a store receipt. A receipt
// named sandboxReceipt gives "testflight". The bundle's own Contents/_MASReceipt/receipt gives
// "app_store", whatever feed or channel is set. Otherwise a non-blank feed gives "desktop_" plus
// the trimmed, lowercased update channel, then "desktop_debug" if the feed contains DEBUG, else
// "desktop_stable". With a blank or absent feed the result is "release" and the update channel is
// ignored.
TEST_F(QuotaBuildInfoTests, ChannelFollowsLocationReceiptAndFeed) {
    struct Case {
        std::string name;
        std::string bundlePath;
        std::optional<std::string> receipt;
        std::optional<std::string> feedURL;
        std::optional<std::string> updateChannel;
        std::string expected;
    };
    const std::string appStoreReceipt = "/Applications/Brinkvault.app/Contents/_MASReceipt/receipt";
    const std::vector<Case> cases = {
        {"derived data first", "/Users/me/Library/Developer/Xcode/DerivedData/B/Brinkvault.app", appStoreReceipt,
         "https://x/appcast.xml", std::nullopt, "xcode"},
        {"sandbox receipt", "/Applications/Brinkvault.app",
         "/Applications/Brinkvault.app/Contents/_MASReceipt/sandboxReceipt", std::nullopt, std::nullopt, "testflight"},
        {"store receipt", "/Applications/Brinkvault.app", appStoreReceipt, "https://x/appcast.xml", " beta ",
         "app_store"},
        {"receipt elsewhere", "/Applications/Brinkvault.app", "/tmp/receipt", std::nullopt, std::nullopt, "release"},
        {"update channel", "/Applications/Brinkvault.app", std::nullopt, "https://x/appcast.xml", "  Nightly ",
         "desktop_nightly"},
        {"blank update channel", "/Applications/Brinkvault.app", std::nullopt, "https://x/appcast.xml", "  ",
         "desktop_stable"},
        {"debug feed", "/Applications/Brinkvault.app", std::nullopt, "https://x/DEBUG/appcast.xml", std::nullopt,
         "desktop_debug"},
        {"stable feed", "/Applications/Brinkvault.app", std::nullopt, "https://x/appcast.xml", std::nullopt,
         "desktop_stable"},
        {"blank feed", "/Applications/Brinkvault.app", std::nullopt, "  ", "beta", "release"},
        {"nothing", "/Applications/Brinkvault.app", std::nullopt, std::nullopt, "beta", "release"},
    };
    for (const Case& testCase : cases) {
        PropertyListDictionary info;
        if (testCase.feedURL) info["SUFeedURL"] = *testCase.feedURL;
        // The suite is shared by every case, so a case without a channel must remove the key
        // rather than inherit the previous case's value.
        if (testCase.updateChannel) {
            defaults_->set(*testCase.updateChannel, "SUUpdateChannel");
        } else {
            defaults_->removeObject("SUUpdateChannel");
        }
        std::optional<std::filesystem::path> receipt;
        if (testCase.receipt) receipt = *testCase.receipt;
        const Bundle bundle(info, testCase.bundlePath, receipt);
        EXPECT_EQ(QuotaBuildInfo::current(bundle, defaults_.get()).channel, testCase.expected) << testCase.name;
    }
}

// The environment is trimmed and lowercased: dev or debug shows "debug", while prod, production or
// release shows "prod". The channel is trimmed and lowercased with underscores shown as spaces.
// "desktop" and desktop_stable, desktop_debug or an empty suffix show "direct". Any other desktop_
// suffix shows "direct " plus the suffix lowercased with its underscores kept, so "desktop_Beta_2"
// shows "direct beta_2".
TEST_F(QuotaBuildInfoTests, DisplayNames) {
    struct Case {
        std::string environment;
        std::string channel;
        std::string environmentDisplayName;
        std::string channelDisplayName;
    };
    const std::vector<Case> cases = {
        {"dev", "xcode", "debug", "xcode"},
        {" Debug ", "testflight", "debug", "testflight"},
        {"prod", " APP_STORE ", "prod", "app store"},
        {"production", "desktop", "prod", "direct"},
        {"release", "desktop_stable", "prod", "direct"},
        {"staging", "desktop_debug", "staging", "direct"},
        {"Staging", "desktop_", "staging", "direct"},
        {"", "desktop_nightly", "", "direct nightly"},
        {"qa", "desktop_Beta_2", "qa", "direct beta_2"},
        {"prod", "release", "prod", "release"},
        {"prod", "beta_track", "prod", "beta track"},
    };
    for (const Case& testCase : cases) {
        QuotaBuildInfo info = sample();
        info.environment = testCase.environment;
        info.channel = testCase.channel;
        EXPECT_EQ(info.environmentDisplayName(), testCase.environmentDisplayName) << testCase.environment;
        EXPECT_EQ(info.channelDisplayName(), testCase.channelDisplayName) << testCase.channel;
    }
}

// Parts are joined by a middle dot (its UTF-8 bytes) with a space on each side; the channel part
// uses `channelDisplayName`, so app_store shows "app store".
TEST_F(QuotaBuildInfoTests, Summaries) {
    const QuotaBuildInfo info = sample();
    EXPECT_EQ(info.versionSummary(), "Brinkvault 1.4.2 (87) \xC2\xB7 prod \xC2\xB7 app store");
    EXPECT_EQ(info.versionWithBuildSummary(), "Brinkvault 1.4.2 (87)");
    EXPECT_EQ(info.supportVersionSummary(), info.versionWithBuildSummary());
    EXPECT_EQ(info.publicVersionSummary(), "Brinkvault 1.4.2");
    EXPECT_EQ(info.shortVersionWithBuildSummary(), "1.4.2 (87)");
    EXPECT_EQ(info.channelSummary(), "prod \xC2\xB7 app store");
}

// With `sortedKeys` the six keys are written alphabetically, and decoding gives back an equal
// value. Decoding requires all six keys as strings: a missing channel, a numeric build and a null
// environment each throw `DecodingError`.
TEST_F(QuotaBuildInfoTests, JSONRoundTripAndRequiredKeys) {
    const QuotaBuildInfo info = sample();
    platform::JSONEncoder encoder;
    encoder.sortedKeys = true;
    const std::string json = encoder.encodeToString(info);
    EXPECT_EQ(json, R"({"appName":"Brinkvault","buildNumber":"87","bundleIdentifier":"com.plov.app",)"
                    R"("channel":"app_store","environment":"prod","shortVersion":"1.4.2"})");
    EXPECT_EQ(platform::JSONDecoder().decode<QuotaBuildInfo>(json), info);

    const std::vector<std::string> invalid = {
        R"({"appName":"A","shortVersion":"1","buildNumber":"1","environment":"prod","bundleIdentifier":"x"})",
        R"({"appName":"A","shortVersion":"1","buildNumber":1,"environment":"prod","channel":"c","bundleIdentifier":"x"})",
        R"({"appName":"A","shortVersion":"1","buildNumber":"1","environment":null,"channel":"c","bundleIdentifier":"x"})",
    };
    for (const std::string& text : invalid) {
        EXPECT_THROW(platform::JSONDecoder().decode<QuotaBuildInfo>(text), platform::DecodingError) << text;
    }
}

}  // namespace quota_build_info_tests
