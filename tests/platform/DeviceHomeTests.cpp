/*
 * Checks how DeviceHome derives paths and the account from environment variables read at each
 * call. Each test unsets the variables it set before it ends, so later tests start clean.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/DeviceHome.h"

namespace device_home_tests {

using namespace brinkvault::platform;

TEST(DeviceHomeTests, ReadsTheEnvironmentAtEveryCall) {
    setenv("BRINKVAULT_HOME", "/tmp/bv-home-a", 1);
    unsetenv("BRINKVAULT_CLOUD_HOME");
    EXPECT_EQ(DeviceHome::home(), "/tmp/bv-home-a");
    // With no cloud override, cloudHome is home plus /Cloud; the override then replaces it
    // outright.
    EXPECT_EQ(DeviceHome::cloudHome(), "/tmp/bv-home-a/Cloud");
    setenv("BRINKVAULT_CLOUD_HOME", "/tmp/bv-cloud", 1);
    EXPECT_EQ(DeviceHome::cloudHome(), "/tmp/bv-cloud");

    unsetenv("BRINKVAULT_ACCOUNT");
    // Unset means the account "local", while set but empty means signed out, which is nullopt.
    EXPECT_EQ(DeviceHome::account(), "local");
    setenv("BRINKVAULT_ACCOUNT", "", 1);
    EXPECT_EQ(DeviceHome::account(), std::nullopt);
    setenv("BRINKVAULT_ACCOUNT", "alice", 1);
    EXPECT_EQ(DeviceHome::account(), "alice");
    unsetenv("BRINKVAULT_ACCOUNT");
    unsetenv("BRINKVAULT_CLOUD_HOME");
    unsetenv("BRINKVAULT_HOME");
}

TEST(DeviceHomeTests, AccountDirectoriesNeverLeaveTheCloudHome) {
    setenv("BRINKVAULT_CLOUD_HOME", "/tmp/bv-cloud", 1);
    EXPECT_EQ(DeviceHome::accountDirectory("alice"), "/tmp/bv-cloud/accounts/alice");
    // Empty, blank and dot names, either kind of separator, and an embedded NUL are all refused,
    // so a name can add only one folder under accounts.
    for (const std::string& name : std::vector<std::string>{"", " ", ".", "..", "a/b", "a\\b", std::string("a\0b", 3)}) {
        EXPECT_EQ(DeviceHome::accountDirectory(name), std::nullopt) << name;
    }
    unsetenv("BRINKVAULT_CLOUD_HOME");
}

TEST(DeviceHomeTests, NamesTheStandInKeepsForItselfAreNoAccount) {
    // Each reserved name yields a problem message quoting the variable and the name. A single
    // leading underscore, or a double underscore inside a name, is not reserved.
    for (const char* name : {"__developer__", "__defaultOwner__", "__"}) {
        EXPECT_TRUE(DeviceHome::isReservedAccountName(name)) << name;
        setenv("BRINKVAULT_ACCOUNT", name, 1);
        const auto problem = DeviceHome::accountProblem();
        ASSERT_TRUE(problem) << name;
        EXPECT_NE(problem->find(std::string("BRINKVAULT_ACCOUNT \"") + name + "\" is reserved"), std::string::npos) << *problem;
    }
    for (const char* name : {"local", "alice", "_alice", "a__b"}) {
        EXPECT_FALSE(DeviceHome::isReservedAccountName(name)) << name;
        setenv("BRINKVAULT_ACCOUNT", name, 1);
        EXPECT_EQ(DeviceHome::accountProblem(), std::nullopt) << name;
    }
    // Names that cannot name a folder of the cloud home are refused too; signed out is fine.
    for (const char* name : {"..", "a/b", " "}) {
        setenv("BRINKVAULT_ACCOUNT", name, 1);
        EXPECT_TRUE(DeviceHome::accountProblem()) << name;
    }
    // Set but empty and unset are both accepted, matching signed out and local.
    setenv("BRINKVAULT_ACCOUNT", "", 1);
    EXPECT_EQ(DeviceHome::accountProblem(), std::nullopt);
    unsetenv("BRINKVAULT_ACCOUNT");
    EXPECT_EQ(DeviceHome::accountProblem(), std::nullopt);
}

}  // namespace device_home_tests
