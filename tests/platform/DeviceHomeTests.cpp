#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/DeviceHome.h"

namespace device_home_tests {

using namespace brinkvault::platform;

TEST(DeviceHomeTests, ReadsTheEnvironmentAtEveryCall) {
    setenv("BRINKVAULT_HOME", "/tmp/bv-home-a", 1);
    unsetenv("BRINKVAULT_CLOUD_HOME");
    EXPECT_EQ(DeviceHome::home(), "/tmp/bv-home-a");
    EXPECT_EQ(DeviceHome::cloudHome(), "/tmp/bv-home-a/Cloud");
    setenv("BRINKVAULT_CLOUD_HOME", "/tmp/bv-cloud", 1);
    EXPECT_EQ(DeviceHome::cloudHome(), "/tmp/bv-cloud");

    unsetenv("BRINKVAULT_ACCOUNT");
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
    for (const std::string& name : std::vector<std::string>{"", " ", ".", "..", "a/b", "a\\b", std::string("a\0b", 3)}) {
        EXPECT_EQ(DeviceHome::accountDirectory(name), std::nullopt) << name;
    }
    unsetenv("BRINKVAULT_CLOUD_HOME");
}

}  // namespace device_home_tests
