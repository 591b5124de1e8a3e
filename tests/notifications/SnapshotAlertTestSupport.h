/*
 * Tests chain these builders: windows go into providers, providers into a snapshot, and every time
 * is an offset from the fixture's start through at(). The manager writes to the fixture's
 * preference and inbox stores for the macOS surface. identifiersOf lets a test compare built
 * alerts or pending center requests by identifier alone.
 */
#pragma once
// Snapshots, preferences and a fixture for the snapshot alert tests: a fixed clock, zone,
// locale and language, and one provider that alerts are enabled for.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "NotificationsTestSupport.h"
#include "core/QuotaSnapshot.h"
#include "platform/Locale.h"

namespace brinkvault::notificationstest {

// The label is a copy of the id, so alert bodies in the tests begin with the window id, as in "w ·
// …". Importance defaults to 0 and decides which previous window counts as the top one.
inline QuotaWindow quotaWindow(std::string id, double usedPercent, std::optional<platform::Date> resetsAt,
                               std::int64_t importance = 0) {
    QuotaWindow window;
    window.id = std::move(id);
    window.label = window.id;
    window.usedPercent = usedPercent;
    window.resetsAt = resetsAt;
    window.importance = importance;
    window.semantic = QuotaWindowSemantic::usageCategory;
    return window;
}

// Every optional field is left empty and the strategy is multi-window.
inline ProviderQuota providerQuota(std::string id, std::string displayName, std::vector<QuotaWindow> windows) {
    ProviderQuota provider(std::move(id), std::move(displayName), std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, {}, QuotaProviderStrategy::multiWindow, std::nullopt, std::nullopt);
    // Assigned after construction so the stored order stays as given.
    provider.windows = std::move(windows);
    return provider;
}

inline QuotaSnapshot quotaSnapshot(platform::Date generatedAt, std::vector<ProviderQuota> providers,
                                   std::optional<QuotaSnapshotSource> source = std::nullopt) {
    // Starting from empty keeps every field not set here at its empty value.
    QuotaSnapshot snapshot = QuotaSnapshot::empty();
    snapshot.generatedAt = generatedAt;
    snapshot.providers = std::move(providers);
    snapshot.source = std::move(source);
    return snapshot;
}

// Alerts on for "alpha" through an override; every switch on.
inline QuotaUserPreferences alertingPreferences(QuotaLanguagePreference language = QuotaLanguagePreference::english) {
    // Starting from empty stores no threshold list, so threshold tests that add none get the
    // built-in list.
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    preferences.appLanguage = language;
    auto& settings = preferences.resetNotifications;
    settings.isEnabled = true;
    settings.thresholdAlertsEnabled = true;
    settings.imminentResetEnabled = true;
    settings.resetCompleteEnabled = true;
    settings.providerRecoveryEnabled = true;
    settings.providerOverrides["alpha"] = true;
    return preferences;
}

// Keeps the input order, so tests compare both the identifiers and their order.
inline std::vector<std::string> identifiersOf(const std::vector<QuotaLocalNotification>& alerts) {
    std::vector<std::string> identifiers;
    for (const auto& alert : alerts) identifiers.push_back(alert.identifier);
    return identifiers;
}

// This overload reads the identifiers of pending center requests.
inline std::vector<std::string> identifiersOf(const std::vector<platform::PendingNotification>& pending) {
    std::vector<std::string> identifiers;
    for (const auto& entry : pending) identifiers.push_back(entry.request.identifier);
    return identifiers;
}

// 2025-03-01T12:00:00Z, UTC, en_US, English.
class SnapshotAlertTest : public NotificationsTest {
protected:
    // The clock is set in the constructor, so every derived test starts at the same instant.
    SnapshotAlertTest() { clock.set(start); }

    static constexpr platform::Date start = platform::Date::fromTimeIntervalSince1970(1740830400);
    platform::ScopedLocaleOverride locale{"en_US", "UTC", {"en-US"}};
    // The manager shares the fixture's stores, so tests can read its archive through inboxStore().
    QuotaNotificationManager manager{preferencesStore(), inboxStore(), QuotaAlertSurface::macOS};

    // Offsets are in seconds, and negative values fall before start.
    platform::Date at(double secondsFromStart) const { return start.addingTimeInterval(secondsFromStart); }
};

} // namespace brinkvault::notificationstest
