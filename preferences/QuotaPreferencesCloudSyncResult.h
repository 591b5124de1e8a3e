#pragma once
// What QuotaPreferencesSyncService::sync() settled on.

#include <utility>

#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

struct QuotaPreferencesCloudSyncResult {
    // The winning document, as this device shows it (its overrides applied).
    QuotaUserPreferences preferences;

    explicit QuotaPreferencesCloudSyncResult(QuotaUserPreferences preferences) : preferences(std::move(preferences)) {}
};

} // namespace brinkvault
