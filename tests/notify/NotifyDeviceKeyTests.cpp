/*
 * Tests that a device key store hands each platform one lasting random key kept in user defaults,
 * that racing first calls agree on it, and that the bootstrap delivery policy lets through at most
 * one envelope that is recent and from the current calendar day. The key tests share one defaults
 * suite between stores, so later reads see earlier writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>

#include "NotifyTestSupport.h"
#include "notify/QuotaNotifyBootstrapDeliveryPolicy.h"
#include "notify/QuotaNotifyDeviceKeyStore.h"
#include "platform/PropertyListValue.h"
#include "platform/TimeZone.h"
#include "platform/UserDefaults.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace notify_device_key_tests {

using testsupport::notifyEnvelope;
using testsupport::notifyInstant;
using Platform = QuotaNotifyDeviceKeyStore::Platform;

// A key must be 36 characters and start with the prefix. Hex checking starts at index 4, which
// fits the four-character prefixes mac_ and ios_, so 32 lowercase hex digits must follow.
bool isDeviceKey(const std::string& key, std::string_view prefix) {
    if (key.size() != 36 || !key.starts_with(prefix)) return false;
    return std::all_of(key.begin() + 4, key.end(),
                       [](char character) { return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f'); });
}

TEST(NotifyDeviceKeyStore, MakesOneKeyPerPlatformAndTrimsStoredOnes) {
    testsupport::TemporaryHome home;
    auto defaults = platform::UserDefaults::suite("device-key-tests");
    ASSERT_TRUE(defaults);
    const QuotaNotifyDeviceKeyStore mac(defaults, Platform::macOS);
    const std::string macKey = mac.currentDeviceKey();
    EXPECT_TRUE(isDeviceKey(macKey, "mac_")) << macKey;
    // A second call must return the stored key, not make a new one.
    EXPECT_EQ(mac.currentDeviceKey(), macKey);
    EXPECT_EQ(defaults->string("quota.notify.device_key.macOS"), macKey);

    const QuotaNotifyDeviceKeyStore ios(defaults, Platform::iOS);
    const std::string iosKey = ios.currentDeviceKey();
    EXPECT_TRUE(isDeviceKey(iosKey, "ios_")) << iosKey;
    EXPECT_EQ(defaults->string("quota.notify.device_key.iOS"), iosKey);

    // A stored value is trimmed when read but is left as stored in defaults, newline included.
    defaults->set(platform::PropertyListValue("mac_0123\n"), "quota.notify.device_key.macOS");
    EXPECT_EQ(mac.currentDeviceKey(), "mac_0123");
    EXPECT_EQ(defaults->string("quota.notify.device_key.macOS"), "mac_0123\n");

    // A value that is only whitespace counts as no key, so a fresh one is made.
    defaults->set(platform::PropertyListValue(" \n"), "quota.notify.device_key.macOS");
    EXPECT_TRUE(isDeviceKey(mac.currentDeviceKey(), "mac_"));

    EXPECT_EQ(QuotaNotifyDeviceKeyStore::platformFromRawValue("iOS"), Platform::iOS);
    // Raw platform names are case-sensitive.
    EXPECT_FALSE(QuotaNotifyDeviceKeyStore::platformFromRawValue("ios"));
}

TEST(NotifyDeviceKeyStore, RacingFirstCallsGetOneKey) {
    testsupport::TemporaryHome home;
    auto defaults = platform::UserDefaults::suite("device-key-race");
    std::vector<std::string> keys(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < keys.size(); ++index) {
        // Each thread builds its own store on the same defaults, so agreement must come from the
        // shared store, not from one object.
        threads.emplace_back([&, index] { keys[index] = QuotaNotifyDeviceKeyStore(defaults, Platform::iOS).currentDeviceKey(); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
}

TEST(NotifyBootstrapDeliveryPolicy, AllowsOneRecentEnvelopeOfToday) {
    // A GMT calendar fixes where midnight falls for the yesterday case.
    const platform::Calendar calendar(platform::TimeZone::gmt(), "en_US_POSIX");
    const auto now = notifyInstant("2025-03-01T10:00:00Z");
    struct Case {
        const char* name;
        std::vector<QuotaNotifyEnvelope> backlog;
        platform::Date now;
        std::set<std::string> expected;
    };
    // With now at 10:00, 09:45 is exactly 15 minutes back and allowed, while 09:44:59 is not.
    // 23:58 is only 7 minutes before 00:05 but falls on the previous day. When two envelopes
    // qualify, only one comes back: the later one, or B7 when the times are equal.
    const std::vector<Case> cases = {
        {"window edge",
         {notifyEnvelope("edge", notifyInstant("2025-03-01T09:45:00Z")),
          notifyEnvelope("late", notifyInstant("2025-03-01T09:44:59Z"))},
         now,
         {"edge"}},
        {"too old", {notifyEnvelope("late", notifyInstant("2025-03-01T09:44:59Z"))}, now, {}},
        {"yesterday", {notifyEnvelope("y", notifyInstant("2025-02-28T23:58:00Z"))}, notifyInstant("2025-03-01T00:05:00Z"), {}},
        {"future of today",
         {notifyEnvelope("now", now), notifyEnvelope("soon", now.addingTimeInterval(300))},
         now,
         {"soon"}},
        {"tie", {notifyEnvelope("a1", now), notifyEnvelope("B7", now)}, now, {"B7"}},
        {"empty", {}, now, {}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaNotifyBootstrapDeliveryPolicy::allowedEnvelopeIDs(testCase.backlog, testCase.now, calendar),
                  testCase.expected)
            << testCase.name;
    }
    const auto envelope = notifyEnvelope("B7", now);
    // No allowed set means no limit; an empty set blocks everything, and ID matching is
    // case-sensitive.
    EXPECT_TRUE(QuotaNotifyBootstrapDeliveryPolicy::shouldPresent(envelope, std::nullopt));
    EXPECT_FALSE(QuotaNotifyBootstrapDeliveryPolicy::shouldPresent(envelope, std::set<std::string>{}));
    EXPECT_FALSE(QuotaNotifyBootstrapDeliveryPolicy::shouldPresent(envelope, std::set<std::string>{"b7"}));
    EXPECT_TRUE(QuotaNotifyBootstrapDeliveryPolicy::shouldPresent(envelope, std::set<std::string>{"B7"}));
}

}  // namespace notify_device_key_tests
} // namespace brinkvault
