// Local notification figures: the immediate pipeline posting 300 alerts into a centre that
// already holds 500 pending requests, one sound lookup with 200 sound files in each of
// the three sound folders, and one snapshot processed (30 providers of 10 windows, 20
// subscription profiles, 300 pending requests) until its last request reached the centre.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchScratchFolder.h"
#include "core/QuotaSyncDefaults.h"
#include "notifications/QuotaNotificationManager.h"
#include "notifications/QuotaNotificationSounds.h"
#include "platform/Clock.h"
#include "platform/UserNotificationCenter.h"
#include "preferences/QuotaPreferencesStore.h"

namespace {

using namespace brinkvault;

// The program's scratch folder is the device home and holds its resources folder.
const std::filesystem::path& scratchHome() {
    // The function-local static runs the lambda once, on the first call. That call creates the
    // Resources folder and exports its path; later calls return the stored path without touching
    // the environment again.
    static const std::filesystem::path& path = []() -> const std::filesystem::path& {
        const auto& folder = bench_support::scratchFolder("bv-bench-notifications");
        std::filesystem::create_directories(folder / "Resources");
        ::setenv("BRINKVAULT_RESOURCES_DIR", (folder / "Resources").c_str(), 1);
        return folder;
    }();
    return path;
}

// The header string is built with an explicit length of 12 so its embedded zero bytes are kept. A
// string built from the bare literal would stop at the first '\0'. Sixty-four zero bytes follow
// the header.
void writeSound(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string("RIFF\0\0\0\4WAVE", 12) << std::string(64, '\0');
}

// The identifier depends only on the index, so re-adding the same index produces the same request
// identifier.
platform::NotificationRequest pendingRequest(int index) {
    platform::NotificationRequest request;
    request.identifier = "quota.imminent-reset.provider-" + std::to_string(index);
    request.content.title = "Resets soon";
    request.content.body = "Provider " + std::to_string(index) + " resets in 15 min";
    request.trigger = {86400, false};
    return request;
}

// The folder is wiped before the centre is built, so requests from an earlier run are not loaded.
// The centre is installed as current, and 500 pending requests are added before timing starts.
void BM_PostImmediateNotifications300With500Pending(benchmark::State& state) {
    const auto folder = scratchHome() / "UserNotifications";
    std::filesystem::remove_all(folder);
    auto center = std::make_shared<platform::UserNotificationCenter>(folder);
    platform::UserNotificationCenter::setCurrent(center);
    for (int index = 0; index < 500; ++index) center->add(pendingRequest(index));
    // Waiting here keeps the 500 initial adds out of the first timed iteration.
    center->waitUntilIdle();

    QuotaSyncConfiguration configuration;
    const QuotaPreferencesStore preferencesStore(configuration);
    const QuotaNotifyInboxStore inbox(configuration, scratchHome() / "inbox.sqlite");
    std::vector<QuotaLocalNotification> alerts;
    for (int index = 0; index < 300; ++index) {
        QuotaLocalNotification alert;
        alert.identifier = "quota.threshold.provider-" + std::to_string(index) + ".90";
        alert.title = "90% used";
        alert.body = "Provider " + std::to_string(index);
        alert.providerID = "provider-" + std::to_string(index);
        alerts.push_back(std::move(alert));
    }
    // The identifiers are collected once, so the untimed cleanup removes exactly these 300 alerts
    // and leaves the 500 pending requests in place for the next iteration.
    std::vector<std::string> posted;
    for (const auto& alert : alerts) posted.push_back(alert.identifier);

    for (auto _ : state) {
        // The manager is built inside the timed loop, so its construction is part of every
        // measurement.
        QuotaNotificationManager manager(preferencesStore, inbox, QuotaAlertSurface::macOS);
        manager.postImmediateNotifications(alerts, QuotaUserPreferences::empty());
        // The wait sits inside the timed region, so each figure runs until the centre has finished
        // handling the posted requests.
        center->waitUntilIdle();
        state.PauseTiming();
        center->removePendingNotificationRequests(posted);
        center->waitUntilIdle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 300);
    // Clearing the current centre keeps later benchmarks from using the one owned by this
    // function.
    platform::UserNotificationCenter::setCurrent(nullptr);
}
BENCHMARK(BM_PostImmediateNotifications300With500Pending)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SoundLookupWith200FilesPerFolder(benchmark::State& state) {
    const auto home = scratchHome();
    const auto library = home / "Library" / "Sounds";
    const auto appGroup = home / "GroupContainers" / QuotaSyncDefaults::shared().appGroupID / "NotificationSounds";
    const auto bundle = home / "Resources" / "Sounds";
    for (int index = 0; index < 200; ++index) {
        writeSound(library / ("library-" + std::to_string(index) + ".caf"));
        writeSound(appGroup / ("group-" + std::to_string(index) + ".aiff"));
        writeSound(bundle / ("bundle-" + std::to_string(index) + ".wav"));
    }
    // The longest path: both folders listed and searched twice, then the bundle asked.
    const std::optional<std::string> name = std::string("bundle-199");
    // The 600 files are written before the loop, so only the lookup by name is timed.
    for (auto _ : state) benchmark::DoNotOptimize(notificationSound(name));
}
BENCHMARK(BM_SoundLookupWith200FilesPerFolder)->Unit(benchmark::kMicrosecond);

// Window i reports usedPercent + i and resets resetOffset + 600·i seconds after generatedAt. The
// previous snapshot, taken 600 seconds earlier with an offset of 2400, has the same reset times as
// the current one with 1800: now + 1800 + 600·i.
QuotaSnapshot benchSnapshot(platform::Date generatedAt, double usedPercent, double resetOffset) {
    QuotaSnapshot snapshot = QuotaSnapshot::empty();
    snapshot.generatedAt = generatedAt;
    snapshot.source = QuotaSnapshotSource{"bench-mac", "Bench", "bench.local", "macOS"};
    for (int providerIndex = 0; providerIndex < 30; ++providerIndex) {
        ProviderQuota provider("provider-" + std::to_string(providerIndex), "Provider " + std::to_string(providerIndex),
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                               QuotaProviderStrategy::multiWindow, std::nullopt, std::nullopt);
        for (int windowIndex = 0; windowIndex < 10; ++windowIndex) {
            QuotaWindow window;
            window.id = "window-" + std::to_string(windowIndex);
            window.label = window.id;
            window.usedPercent = usedPercent + windowIndex;
            window.resetsAt = generatedAt.addingTimeInterval(resetOffset + 600 * windowIndex);
            window.importance = windowIndex;
            provider.windows.push_back(std::move(window));
        }
        snapshot.providers.push_back(std::move(provider));
    }
    return snapshot;
}

void BM_ProcessSnapshot30ProvidersOf10Windows(benchmark::State& state) {
    const auto folder = scratchHome() / "UserNotifications";
    std::filesystem::remove_all(folder);
    auto center = std::make_shared<platform::UserNotificationCenter>(folder);
    platform::UserNotificationCenter::setCurrent(center);
    // The manual clock fixes "now", so the two snapshots and their reset times are the same on
    // every iteration.
    platform::ScopedManualClock clock(platform::Date(762'000'000));

    QuotaSyncConfiguration configuration;
    const QuotaPreferencesStore preferencesStore(configuration);
    const QuotaNotifyInboxStore inbox(configuration, scratchHome() / "process-inbox.sqlite");
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    auto& settings = preferences.resetNotifications;
    settings.imminentResetEnabled = true;
    settings.resetCompleteEnabled = true;
    // Previous windows run from 40 to 49 percent and current ones from 85 to 94. Between the two
    // snapshots every window passes 50 and 80, and windows 5 to 9 reach 90 or more.
    settings.surfaceThresholds["macOS"] = {50, 80, 90, 95};
    // Overrides cover all 30 providers, while subscription profiles cover only provider-0 to
    // provider-19, with renewal days 1 to 20.
    for (int index = 0; index < 30; ++index) settings.providerOverrides["provider-" + std::to_string(index)] = true;
    for (int index = 0; index < 20; ++index) {
        ProviderSubscriptionProfile profile;
        profile.billingAmount = 10 + index;
        profile.renewalDay = 1 + index;
        profile.renewalReminderDays = 1;
        preferences.providerProfiles["provider-" + std::to_string(index)] = profile;
    }
    // The preferences are saved before the loop, so each manager built inside it reads this
    // configuration from the store.
    preferencesStore.save(preferences);

    const platform::Date now = clock.now();
    const QuotaSnapshot previous = benchSnapshot(now.addingTimeInterval(-600), 40, 2400);
    const QuotaSnapshot current = benchSnapshot(now, 85, 1800);
    // The lambda clears the centre and re-adds the same 300 requests, so every iteration starts
    // with an identical pending set.
    const auto fillPending = [&] {
        center->removeAllPendingNotificationRequests();
        for (int index = 0; index < 300; ++index) center->add(pendingRequest(index));
        center->waitUntilIdle();
    };
    fillPending();

    for (auto _ : state) {
        QuotaNotificationManager manager(preferencesStore, inbox, QuotaAlertSurface::macOS);
        manager.process(current, previous);
        // Both waits are timed, so each figure lasts until the manager's scheduling and the
        // centre's work have finished.
        manager.waitUntilSchedulingIdle();
        center->waitUntilIdle();
        state.PauseTiming();
        fillPending();
        state.ResumeTiming();
    }
    platform::UserNotificationCenter::setCurrent(nullptr);
}
BENCHMARK(BM_ProcessSnapshot30ProvidersOf10Windows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
