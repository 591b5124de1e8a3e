/*
 * Tests QuotaSourceIdentity, which keeps a generated source identifier and a display name in a
 * user-defaults suite and builds the host and platform labels that describe this machine as a
 * snapshot source. Each fixture test gets a fresh temporary home and an identity bound to
 * suiteName, and it checks the stored keys directly through UserDefaults::suite. Testing hooks
 * such as a refused suite are reset when each fixture is destroyed. The last test runs a child
 * process in which the shared identity is first reached while its information list cannot be read,
 * and then checks which suite the identity settles on once the list reads.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "persistence/QuotaSourceIdentity.h"
#include "platform/ProcessInfo.h"
#include "platform/PropertyListValue.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "support/BuiltInGroupTraces.h"
#include "support/FailingFileReads.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"

namespace source_identity_tests {

using namespace brinkvault;
using platform::PropertyListValue;
using platform::UserDefaults;

// Suite used by the fixture's identity and read back directly, so the tests can see the exact keys
// the identity writes.
const std::string suiteName = "group.test.identity";

// Accepts only the 8-4-4-4-12 shape in lowercase hex, so "A" in place of "a" fails, and so do 35
// characters.
bool isLowerCaseUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        const bool hyphen = index == 8 || index == 13 || index == 18 || index == 23;
        if (hyphen ? character != '-' : !((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Member order matters: home is declared before identity, so the temporary home exists before the
// identity is constructed against suiteName.
class SourceIdentityTest : public ::testing::Test {
protected:
    // Without this reset, refuseSuiteForTesting from one test would still be in force in the tests
    // that run after it.
    ~SourceIdentityTest() override { UserDefaults::resetTestingHooks(); }

    std::shared_ptr<UserDefaults> suite() { return UserDefaults::suite(suiteName); }

    testsupport::TemporaryHome home;
    QuotaSourceIdentity identity{suiteName};
};

TEST_F(SourceIdentityTest, TheIdentifierIsGeneratedOnceAndStored) {
    // A missing key and an empty string both count as no identifier, so each loop pass must
    // generate a lowercase UUID, write it back, and return that same value on the next read.
    for (const std::optional<std::string>& stored : {std::optional<std::string>(), std::optional<std::string>("")}) {
        if (stored) suite()->set(PropertyListValue(*stored), "quota.source.identity.id");
        else suite()->removeObject("quota.source.identity.id");
        const std::string identifier = identity.persistedID();
        EXPECT_TRUE(isLowerCaseUUID(identifier)) << identifier;
        EXPECT_EQ(suite()->string("quota.source.identity.id"), identifier);
        EXPECT_EQ(identity.persistedID(), identifier);
    }
    // A non-empty stored identifier is returned exactly as stored, with no trimming and no case
    // change.
    suite()->set(PropertyListValue(" Kept As Stored "), "quota.source.identity.id");
    EXPECT_EQ(identity.persistedID(), " Kept As Stored ");

    // Clearing removes both the identifier and the name keys, so the next read generates a new
    // identifier instead of the one set above.
    identity.clearPersistedIdentity();
    EXPECT_FALSE(suite()->object("quota.source.identity.id"));
    EXPECT_FALSE(suite()->object("quota.source.identity.name"));
    EXPECT_NE(identity.persistedID(), " Kept As Stored ");
}

TEST_F(SourceIdentityTest, TheNameFallsBackAndIsStoredOnFirstRead) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> fallback;
        std::string expected;
    };
    // An empty stored name counts as absent. The fallback is used untrimmed, an empty or missing
    // fallback gives "My Mac", and a non-empty stored name beats the fallback. Every result is
    // also written back to the suite.
    const std::vector<Case> cases{
        {std::nullopt, std::string("studio"), "studio"},
        {std::string(""), std::string(" studio "), " studio "},
        {std::nullopt, std::string(""), "My Mac"},
        {std::nullopt, std::nullopt, "My Mac"},
        {std::string("Desk"), std::string("studio"), "Desk"},
    };
    for (const auto& testCase : cases) {
        if (testCase.stored) suite()->set(PropertyListValue(*testCase.stored), "quota.source.identity.name");
        else suite()->removeObject("quota.source.identity.name");
        EXPECT_EQ(identity.persistedName(testCase.fallback), testCase.expected);
        EXPECT_EQ(suite()->string("quota.source.identity.name"), testCase.expected);
    }
}

TEST_F(SourceIdentityTest, RenamingTrimsAndABlankNameTakesTheHostLabel) {
    // Renaming trims surrounding whitespace, newline included. A name that is blank after trimming
    // stores the host label in its place.
    identity.updateSourceName("  Studio Mac \n");
    EXPECT_EQ(identity.displayName(), "Studio Mac");
    identity.updateSourceName("   ");
    EXPECT_EQ(suite()->string("quota.source.identity.name"), QuotaSourceIdentity::hostLabel());
}

TEST_F(SourceIdentityTest, HostLabelsAreTheFirstNonEmptyPiece) {
    // The text is trimmed and split on dots, and the first non-empty piece is taken. When every
    // piece is empty, as in "...", the trimmed text itself is returned. Whitespace alone gives "".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"studio.local", "studio"}, {"  studio.example.com \n", "studio"}, {"..studio..", "studio"},
        {"...", "..."},             {"", ""},                              {" \t ", ""},
        {"plain", "plain"},
    };
    for (const auto& [hostName, expected] : cases) {
        EXPECT_EQ(QuotaSourceIdentity::firstHostLabel(hostName), expected) << hostName;
    }
    // hostLabel is the first label of the system host name, with "My Mac" used when that label is
    // empty.
    const std::string fromSystem = QuotaSourceIdentity::firstHostLabel(platform::ProcessInfo::hostName());
    EXPECT_EQ(QuotaSourceIdentity::hostLabel(), fromSystem.empty() ? "My Mac" : fromSystem);
}

TEST_F(SourceIdentityTest, TheCurrentSourceCombinesTheStoredAndTheSystemValues) {
    // In a fresh home no name is stored yet, so both the host and the source name come from the
    // host label, and a missing platform label takes the default.
    const QuotaSnapshotSource source = identity.currentSource(std::nullopt);
    EXPECT_EQ(source.sourceID, identity.persistedID());
    EXPECT_EQ(source.hostName, QuotaSourceIdentity::hostLabel());
    EXPECT_EQ(source.sourceName, QuotaSourceIdentity::hostLabel());
    EXPECT_EQ(source.platformLabel, QuotaSourceIdentity::defaultPlatformLabel());
    // A given label is used as given, even empty.
    EXPECT_EQ(identity.currentSource(std::string("")).platformLabel, "");
    EXPECT_EQ(identity.currentSource(std::string("iPadOS 17")).platformLabel, "iPadOS 17");
}

TEST_F(SourceIdentityTest, ThePlatformLabelCarriesThreeVersionNumbers) {
    // The major version is the leading digits of the kernel release, so a release of "23.4.0"
    // gives "23", and the label must then begin "macOS 23.".
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const std::string release = names.release;
    const std::string major = release.substr(0, release.find_first_not_of("0123456789"));
    const std::string label = QuotaSourceIdentity::defaultPlatformLabel();
    ASSERT_TRUE(label.starts_with("macOS " + major + ".")) << label << " / " << release;
    // Drops the six characters of "macOS ", then requires three dot-separated numbers with nothing
    // trailing.
    const std::string numbers = label.substr(6);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), '.'), 2) << label;
    EXPECT_EQ(numbers.find_first_not_of("0123456789."), std::string::npos) << label;
    EXPECT_NE(numbers.back(), '.') << label;
}

TEST_F(SourceIdentityTest, ARefusedSuiteFallsBackToTheStandardDefaults) {
    // When the named suite is refused, the identifier is written to the standard defaults, and an
    // identity built without a suite reads the same value.
    UserDefaults::refuseSuiteForTesting(suiteName);
    const std::string identifier = identity.persistedID();
    EXPECT_EQ(UserDefaults::standard()->string("quota.source.identity.id"), identifier);
    EXPECT_EQ(QuotaSourceIdentity{}.persistedID(), identifier);
}

// In a process that has not resolved its configuration yet: the first two reads of the
// information list (the argument) fail as an I/O error does. Prints what the shared
// identity and its identifier give during those two reads, whether the faults were used,
// the suite of the shared identity taken after, its identifier twice, and whether a later
// access gives that same identity.
const testsupport::FreshProcessRole sharedIdentityAfterUnreadableList(
    "SourceIdentityTests.sharedIdentityAfterUnreadableList", [](const std::vector<std::string>& arguments) {
        ::setenv("BRINKVAULT_BUNDLE_INFO", arguments.at(0).c_str(), 1);
        // Arranges for the first two reads of the list to fail. The environment variable set just
        // above points configuration lookup at that list.
        testsupport::FailingFileReads failingRead(arguments.at(0), 0, 2);
        // Turns a QuotaSyncConfigurationUnknownError into a printed line, and records whether the
        // error names the list both through infoPath and inside its description.
        const auto attempt = [&](const std::function<std::string()>& access) {
            try {
                return "answered " + access();
            } catch (const QuotaSyncConfigurationUnknownError& error) {
                const bool namesTheList = error.infoPath() == arguments.at(0) &&
                                          error.description().find(arguments.at(0)) != std::string::npos;
                return std::string(namesTheList ? "unknown configuration, naming the list" : "unknown configuration");
            }
        };
        std::cout << attempt([] { return QuotaSourceIdentity::shared().suiteName.value_or("none"); }) << std::endl;
        std::cout << attempt([] { return QuotaSourceIdentity::shared().persistedID(); }) << std::endl;
        // Zero here means the two failed attempts above used up both injected faults.
        std::cout << "faults left " << failingRead.pending() << std::endl;
        // The faults are now used up, so this access reads the list and must take its suite.
        const QuotaSourceIdentity& identity = QuotaSourceIdentity::shared();
        std::cout << identity.suiteName.value_or("none") << std::endl;
        std::cout << identity.persistedID() << std::endl;
        std::cout << QuotaSourceIdentity::shared().persistedID() << std::endl;
        // Compares addresses to show that later calls to shared return the very object obtained
        // after the list was read.
        std::cout << (&QuotaSourceIdentity::shared() == &identity ? "same" : "another") << std::endl;
        return 0;
    });

TEST(SourceIdentitySharedTests, TheSharedIdentityFollowsTheConfigurationOnceItsListIsRead) {
    const testsupport::TemporaryHome home;
    // Writes an information list naming suiteName into the temporary home. Its path is the child's
    // only argument.
    const auto infoPath = testsupport::writeInformationList(home.path(), suiteName);

    // The child's lines are read back in the order the role prints them, and 60 is handed to
    // FreshProcess along with the role.
    testsupport::FreshProcess process(sharedIdentityAfterUnreadableList, {infoPath.string()}, 60);
    // Neither access may answer an identity of the built-in group.
    EXPECT_EQ(process.readLine(), "unknown configuration, naming the list");
    EXPECT_EQ(process.readLine(), "unknown configuration, naming the list");
    EXPECT_EQ(process.readLine(), "faults left 0");
    EXPECT_EQ(process.readLine(), suiteName);
    const std::string identifier = process.readLine();
    EXPECT_TRUE(isLowerCaseUUID(identifier)) << identifier;
    EXPECT_EQ(process.readLine(), identifier);
    EXPECT_EQ(process.readLine(), "same");
    EXPECT_EQ(process.wait(), 0);

    // Read in the parent after the child exits: the identifier is in suiteName's suite, nothing is
    // in the fallback app group, and no trace of the built-in group remains.
    EXPECT_EQ(UserDefaults::suite(suiteName)->string("quota.source.identity.id"), identifier);
    EXPECT_FALSE(UserDefaults::suite(std::string(QuotaSyncDefaults::fallbackAppGroupID))->object("quota.source.identity.id"));
    EXPECT_EQ(testsupport::builtInGroupTraces(), std::vector<std::filesystem::path>());
}

}  // namespace source_identity_tests
