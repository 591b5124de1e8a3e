#pragma once
// Where a phone and a watch would exchange data: snapshots and preferences leave one
// device and reach the other through a pair of callbacks. No watch can be paired with
// this platform, so the controller is inert: it can be made and given callbacks, but it
// sends nothing, receives nothing and never calls them.
//
// A reference object (not copyable). No lock and no work of its own; replacing a callback
// is not synchronised, so one thread at a time.

#include <functional>
#include <optional>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

class QuotaWatchConnectivityController {
public:
    // Compared by case; no text form.
    enum class Role { phone, watch };

    using SnapshotCallback = std::function<void(const QuotaSnapshot&, const std::optional<QuotaUserPreferences>&)>;
    using SnapshotsCallback =
        std::function<void(const std::vector<QuotaSnapshot>&, const std::optional<QuotaUserPreferences>&)>;

    // The role is accepted and not kept: with no watch, both roles behave alike.
    explicit QuotaWatchConnectivityController(Role role);
    virtual ~QuotaWatchConnectivityController() = default;
    QuotaWatchConnectivityController(const QuotaWatchConnectivityController&) = delete;
    QuotaWatchConnectivityController& operator=(const QuotaWatchConnectivityController&) = delete;

    // Owned by the controller; assigning a new one releases the previous one.
    SnapshotCallback onReceiveSnapshot;
    SnapshotsCallback onReceiveSnapshots;

    // Nothing to activate without a paired watch.
    void activate();
    // Nothing is sent and nothing is reported.
    void sendSnapshotToWatch(const QuotaSnapshot& snapshot, const std::optional<QuotaUserPreferences>& preferences);
    void sendSnapshotsToWatch(const std::vector<QuotaSnapshot>& snapshots,
                              const std::optional<QuotaUserPreferences>& preferences);
};

} // namespace brinkvault
