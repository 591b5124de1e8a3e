#pragma once
// Builders shared by the store tests: instants, snapshots, providers and a second,
// independent connection to a store's file for looking at (or tampering with) its rows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "platform/Date.h"
#include "platform/sqlite/SQLite.h"

namespace brinkvault::testsupport {

// An ISO 8601 instant ("2025-01-31T08:00:05Z") plus an optional fraction of a second.
inline platform::Date instant(const char* iso, double fraction = 0) {
    return platform::ISO8601::parse(iso).value().addingTimeInterval(fraction);
}

inline QuotaSnapshotSource snapshotSource(std::string sourceID, std::string sourceName = "Studio",
                                          std::string hostName = "studio.local",
                                          std::string platformLabel = "macOS 14.5") {
    return QuotaSnapshotSource{std::move(sourceID), std::move(sourceName), std::move(hostName),
                               std::move(platformLabel)};
}

inline ProviderQuota provider(std::string id, std::string displayName,
                              std::optional<std::vector<QuotaDailyTokenEntry>> daily = std::nullopt) {
    return ProviderQuota(std::move(id), std::move(displayName), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         {}, QuotaProviderStrategy::multiWindow, std::nullopt, std::move(daily));
}

inline QuotaDailyTokenEntry dailyEntry(std::string dayKey, std::int64_t tokens, double cost) {
    QuotaDailyTokenEntry entry;
    entry.dayKey = std::move(dayKey);
    entry.totalTokens = tokens;
    entry.costUSD = cost;
    return entry;
}

inline QuotaSnapshot snapshot(platform::Date generatedAt, std::optional<QuotaSnapshotSource> source,
                              std::vector<ProviderQuota> providers = {provider("claude", "Claude")}) {
    return QuotaSnapshot(1, generatedAt, std::move(source), std::move(providers));
}

// A connection of its own, as another process would have.
inline platform::sqlite::Connection openRaw(const std::filesystem::path& path) {
    auto connection = platform::sqlite::Connection::open(path);
    connection.setBusyTimeout(5000);
    return connection;
}

// The first column of every row of `sql`, as text ("NULL" for a NULL).
inline std::vector<std::string> column(platform::sqlite::Connection& connection, const std::string& sql) {
    auto statement = connection.prepare(sql);
    std::vector<std::string> values;
    while (statement.step()) values.push_back(statement.isNull(0) ? "NULL" : statement.columnText(0));
    return values;
}

inline std::int64_t count(platform::sqlite::Connection& connection, const std::string& table) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM " + table);
    statement.step();
    return statement.columnInt64(0);
}

} // namespace brinkvault::testsupport
