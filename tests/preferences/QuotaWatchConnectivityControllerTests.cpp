/*
 * Checks that a watch connectivity controller, in either role and with no paired watch, starts
 * with empty receive callbacks and delivers nothing when activated and sent a snapshot or a batch,
 * and that assigning a callback frees whatever the previous one captured.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "persistence/QuotaWatchConnectivityController.h"
#include "preferences/QuotaUserPreferences.h"

namespace quota_watch_connectivity_controller_tests {

using namespace brinkvault;

using Role = QuotaWatchConnectivityController::Role;

TEST(QuotaWatchConnectivityControllerTest, WithoutAPairedWatchNothingIsEverDelivered) {
    for (const Role role : {Role::phone, Role::watch}) {
        QuotaWatchConnectivityController controller(role);
        // Both callbacks start as empty std::function objects, so their boolean test is false.
        EXPECT_FALSE(controller.onReceiveSnapshot);
        EXPECT_FALSE(controller.onReceiveSnapshots);

        int calls = 0;
        controller.onReceiveSnapshot = [&](const QuotaSnapshot&, const std::optional<QuotaUserPreferences>&) {
            ++calls;
        };
        controller.onReceiveSnapshots = [&](const std::vector<QuotaSnapshot>&,
                                            const std::optional<QuotaUserPreferences>&) { ++calls; };
        const QuotaSnapshot snapshot(1, platform::Date(0), std::nullopt, {});
        controller.activate();
        controller.sendSnapshotToWatch(snapshot, QuotaUserPreferences::empty());
        controller.sendSnapshotsToWatch({snapshot, snapshot}, std::nullopt);
        // One counter serves both callbacks, so zero shows that neither the single nor the batched
        // send was delivered.
        EXPECT_EQ(calls, 0);
    }
}

TEST(QuotaWatchConnectivityControllerTest, ReplacingACallbackReleasesThePreviousOne) {
    QuotaWatchConnectivityController controller(Role::phone);
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watcher = captured;
    controller.onReceiveSnapshot = [captured](const QuotaSnapshot&, const std::optional<QuotaUserPreferences>&) {};
    // After this reset the lambda's copy is the only owner, so the weak pointer expires exactly
    // when the callback holding it is replaced by nullptr.
    captured.reset();
    EXPECT_FALSE(watcher.expired());
    controller.onReceiveSnapshot = nullptr;
    EXPECT_TRUE(watcher.expired());
}

}  // namespace quota_watch_connectivity_controller_tests
