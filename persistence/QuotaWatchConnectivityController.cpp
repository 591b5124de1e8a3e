/*
 * Every body is empty, so construction, activation and both sends return at once, nothing is kept,
 * and the receive callbacks are never called.
 */
#include "persistence/QuotaWatchConnectivityController.h"

namespace brinkvault {

QuotaWatchConnectivityController::QuotaWatchConnectivityController(Role /*role*/) {}

void QuotaWatchConnectivityController::activate() {}

void QuotaWatchConnectivityController::sendSnapshotToWatch(
    const QuotaSnapshot& /*snapshot*/, const std::optional<QuotaUserPreferences>& /*preferences*/) {}

void QuotaWatchConnectivityController::sendSnapshotsToWatch(
    const std::vector<QuotaSnapshot>& /*snapshots*/, const std::optional<QuotaUserPreferences>& /*preferences*/) {}

} // namespace brinkvault
