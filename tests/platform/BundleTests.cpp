/*
 * Checks how the main bundle finds and reads its information property list, and what process
 * information reports. The fixture saves the two environment variables that steer the lookup
 * before each test and restores or unsets them afterwards, so tests may set them freely. writeInfo
 * writes a list into a temporary home and points the override variable at it, so Bundle::main
 * reads that file. The ProcessInfo tests run without the fixture and check arguments, live
 * environment reads and host details.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "platform/Bundle.h"
#include "platform/ProcessInfo.h"
#include "support/TemporaryHome.h"

namespace bundle_tests {

using namespace brinkvault::platform;
namespace fs = std::filesystem;

class BundleTests : public ::testing::Test {
protected:
    // Records only the variables that are set, so TearDown can unset the others and a test's
    // values do not leak into the next.
    void SetUp() override {
        for (const char* name : {"BRINKVAULT_BUNDLE_INFO", "BRINKVAULT_RESOURCES_DIR"}) {
            if (const char* value = std::getenv(name)) previous_[name] = value;
        }
    }
    void TearDown() override {
        for (const char* name : {"BRINKVAULT_BUNDLE_INFO", "BRINKVAULT_RESOURCES_DIR"}) {
            if (previous_.contains(name)) {
                ::setenv(name, previous_[name].c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

    // Returns the written path so a test can compare it with the path the bundle resolves.
    fs::path writeInfo(const std::string& name, const std::string& contents) {
        const fs::path path = home.path() / name;
        std::ofstream(path) << contents;
        ::setenv("BRINKVAULT_BUNDLE_INFO", path.c_str(), 1);
        return path;
    }

    brinkvault::testsupport::TemporaryHome home;
    // Holds the values of the two variables from before the test, keyed by name; a name that is
    // absent was unset.
    std::map<std::string, std::string> previous_;
};

TEST_F(BundleTests, TheMainBundleReadsTheInformationListNamedByTheEnvironment) {
    const fs::path path = writeInfo("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.plov.brinkvault.widgets</string>
  <key>QuotaAppGroupID</key><string>  group.spaced  </string>
  <key>QuotaPairingURLScheme</key><integer>7</integer>
  <key>QuotaWidgetKind</key><string></string>
  <key>Flag</key><true/>
  <key>List</key><array><string>a</string><real>1.5</real></array>
</dict>
</plist>)");
    EXPECT_EQ(Bundle::mainInfoPath(), path);
    const Bundle bundle = Bundle::main();
    EXPECT_EQ(bundle.bundleIdentifier(), "com.plov.brinkvault.widgets");
    // The bundle path is the folder holding the information list, here the temporary home.
    EXPECT_EQ(bundle.bundlePath(), home.path());
    EXPECT_EQ(bundle.appStoreReceiptPath(), std::nullopt);
    // Values come back as stored: untrimmed text, empty text, numbers as numbers.
    EXPECT_EQ(bundle.object("QuotaAppGroupID"), PropertyListValue("  group.spaced  "));
    EXPECT_EQ(bundle.object("QuotaWidgetKind"), PropertyListValue(""));
    EXPECT_EQ(bundle.object("QuotaPairingURLScheme"), PropertyListValue(7));
    EXPECT_EQ(bundle.object("Flag"), PropertyListValue(true));
    EXPECT_EQ(bundle.object("List"), PropertyListValue(PropertyListArray{"a", 1.5}));
    EXPECT_EQ(bundle.object("Missing"), std::nullopt);
}

TEST_F(BundleTests, TheInformationListIsFoundByOverrideThenResourcesFolder) {
    ::unsetenv("BRINKVAULT_BUNDLE_INFO");
    ::setenv("BRINKVAULT_RESOURCES_DIR", "/opt/brinkvault/resources", 1);
    // With no override, the list is Info.plist inside the folder the resources variable names.
    EXPECT_EQ(Bundle::mainInfoPath(), "/opt/brinkvault/resources/Info.plist");
    ::setenv("BRINKVAULT_BUNDLE_INFO", "/etc/brinkvault/Info.plist", 1);
    // The override wins even while the resources variable is set.
    EXPECT_EQ(Bundle::mainInfoPath(), "/etc/brinkvault/Info.plist");
    ::setenv("BRINKVAULT_BUNDLE_INFO", "", 1);
    ::unsetenv("BRINKVAULT_RESOURCES_DIR");
    // An empty override counts as none, and with no resources variable the path falls back to the
    // folder compiled in as BV_RESOURCES_DIR.
    EXPECT_EQ(Bundle::mainInfoPath(), std::filesystem::path(BV_RESOURCES_DIR) / "Info.plist");
}

TEST_F(BundleTests, AnUnusableInformationListGivesAnEmptyOne) {
    struct Case {
        const char* name;
        std::optional<std::string> contents;
    };
    const Case cases[] = {
        {"missing file", std::nullopt},
        {"not a property list", "CFBundleIdentifier = x"},
        {"an array at the root", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
    };
    // Each case repoints the override, so no case reads the previous case's file.
    for (const auto& testCase : cases) {
        if (testCase.contents) {
            writeInfo("Info.plist", *testCase.contents);
        } else {
            ::setenv("BRINKVAULT_BUNDLE_INFO", (home.path() / "absent.plist").c_str(), 1);
        }
        const Bundle bundle = Bundle::main();
        // A missing file, unparsable text and an array root each give an empty dictionary rather
        // than an error.
        EXPECT_TRUE(bundle.infoDictionary().empty()) << testCase.name;
        EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt) << testCase.name;
    }
}

TEST_F(BundleTests, OnlyATextIdentifierIsAnIdentifier) {
    // Built directly from a dictionary, a bundle path and a receipt path; a number under
    // CFBundleIdentifier is not taken as an identifier.
    const Bundle numbered(PropertyListDictionary{{"CFBundleIdentifier", 12}}, "/Applications/DerivedData/x.app",
                          fs::path("/x.app/Contents/_MASReceipt/receipt"));
    EXPECT_EQ(numbered.bundleIdentifier(), std::nullopt);
    EXPECT_EQ(numbered.bundlePath(), "/Applications/DerivedData/x.app");
    EXPECT_EQ(numbered.appStoreReceiptPath(), fs::path("/x.app/Contents/_MASReceipt/receipt"));
    EXPECT_TRUE(Bundle().infoDictionary().empty());
}

TEST(ProcessInfoTests, ArgumentsComeFromTheHostAndTheEnvironmentIsReadLive) {
    const char* const argv[] = {"brinkvault-widgets", "--ui-onboarding=fresh", "--ui-reset-state"};
    // The arguments given here come back in the same order.
    ProcessInfo::setArguments(3, argv);
    EXPECT_EQ(ProcessInfo::arguments(),
              (std::vector<std::string>{"brinkvault-widgets", "--ui-onboarding=fresh", "--ui-reset-state"}));

    ::setenv("BRINKVAULT_UI_ONBOARDING", " skip ", 1);
    // The value is read without trimming. Once the variable is unset, it gives nullopt and is gone
    // from the full environment map too.
    EXPECT_EQ(ProcessInfo::environmentValue("BRINKVAULT_UI_ONBOARDING"), " skip ");
    EXPECT_EQ(ProcessInfo::environment().at("BRINKVAULT_UI_ONBOARDING"), " skip ");
    ::unsetenv("BRINKVAULT_UI_ONBOARDING");
    EXPECT_EQ(ProcessInfo::environmentValue("BRINKVAULT_UI_ONBOARDING"), std::nullopt);
    EXPECT_FALSE(ProcessInfo::environment().contains("BRINKVAULT_UI_ONBOARDING"));
}

TEST(ProcessInfoTests, DescribesThisHostAndProcess) {
    EXPECT_EQ(ProcessInfo::processIdentifier(), ::getpid());
    EXPECT_FALSE(ProcessInfo::hostName().empty());
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    // rfind at position 0 is a prefix test: the version string must start with the kernel name, a
    // space and the release reported by uname.
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString().rfind(std::string(names.sysname) + " " + names.release, 0),
              0u);

    std::set<std::string> seen;
    for (int index = 0; index < 100; ++index) {
        // Position 8 is the first hyphen of the 8-4-4-4-12 layout and 14 is the version digit; all
        // 100 strings must differ.
        const auto unique = ProcessInfo::globallyUniqueString();
        EXPECT_EQ(unique[8], '-');
        EXPECT_EQ(unique[14], '4'); // a random UUID leads
        EXPECT_TRUE(seen.insert(unique).second) << unique;
    }
}

}  // namespace bundle_tests
