#pragma once
// Brings a preferences document up to the current schema and gives a never-changed
// document its first change date. Applied to every document on its way out (file write,
// key-value push, the bytes the sync service compares); never on reading.
// Pure functions; any thread.

#include <cstdint>

#include "platform/Date.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault::QuotaPreferencesMigration {

inline constexpr std::int64_t currentVersion = 19;

// The migrated copy. Steps run for every version at or below their threshold, so an old
// document passes through all later steps too; a version of 19 or more is kept as it is
// (never lowered). Idempotent.
QuotaUserPreferences normalized(const QuotaUserPreferences& preferences, platform::Date now);

} // namespace brinkvault::QuotaPreferencesMigration
