/*
 * Records each source's daily per-provider token counts and cost in a SQLite table in the
 * app-group container, and answers day-range summaries. Every database call goes through
 * withDatabase, which resolves the path, runs the legacy migration check, makes the parent
 * directory and runs the body on the shared connection holder, turning step failures into ledger
 * errors. upsert writes one row per source, provider and day key, replacing a row only with a
 * newer snapshot, then trims old rows. Summaries select rows by comparing day_key text with a
 * yyyy-MM-dd start key.
 */
#include "persistence/QuotaSessionTokenLedger.h"

#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Text.h"

namespace brinkvault {
namespace {

namespace sqlite = platform::sqlite;

// The row id joins source, provider and day, so each day holds one row per source and provider;
// day_key is compared as text, which orders correctly for the yyyy-MM-dd form.
constexpr std::string_view ledgerSchemaScript = R"(CREATE TABLE IF NOT EXISTS provider_token_snapshot (
    id               TEXT PRIMARY KEY,
    source_id        TEXT NOT NULL,
    provider_id      TEXT NOT NULL,
    provider_name    TEXT,
    day_key          TEXT NOT NULL,
    recorded_at      REAL NOT NULL,
    total_tokens     INTEGER NOT NULL DEFAULT 0,
    cost_usd         REAL NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_ptl_source_day ON provider_token_snapshot (source_id, day_key DESC);
CREATE INDEX IF NOT EXISTS idx_ptl_provider ON provider_token_snapshot (provider_id);
CREATE INDEX IF NOT EXISTS idx_ptl_day      ON provider_token_snapshot (day_key DESC);)";

// Reads the stored time of an existing row so upsert can skip older snapshots.
constexpr std::string_view lookupStatement = "SELECT recorded_at FROM provider_token_snapshot WHERE id = ?";

// INSERT OR REPLACE rewrites the whole row on a matching id; no field of the old row is merged in.
constexpr std::string_view ledgerWriteStatement = R"(INSERT OR REPLACE INTO provider_token_snapshot (
    id,
    source_id,
    provider_id,
    provider_name,
    day_key,
    recorded_at,
    total_tokens,
    cost_usd
) VALUES (?, ?, ?, ?, ?, ?, ?, ?))";

// day_key >= start keeps the last N calendar days including today; rows come newest day first.
constexpr std::string_view sourceSummaryQuery = R"(SELECT day_key, total_tokens, cost_usd
FROM provider_token_snapshot
WHERE source_id = ? AND day_key >= ?
ORDER BY day_key DESC)";

// Same range and order, narrowed to one provider id.
constexpr std::string_view providerSummaryQuery = R"(SELECT day_key, total_tokens, cost_usd
FROM provider_token_snapshot
WHERE source_id = ? AND provider_id = ? AND day_key >= ?
ORDER BY day_key DESC)";

const LegacyICloudDatabase tokenLedgerLegacyDatabase{"quota.tokenLedger.migratedFromICloud", "quota-token-ledger.sqlite"};

// Full-mutex mode serializes use of one connection across threads; the 2000 ms busy timeout lets a
// statement wait for another process's lock before failing.
SQLiteConnectionSettings ledgerSettings() {
    SQLiteConnectionSettings settings;
    settings.openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    settings.busyTimeoutMilliseconds = 2000;
    settings.setupStatements = standardSQLiteSetupStatements();
    settings.ensureSchema = [](sqlite::Connection& connection) {
        runSQLiteStep("ensure schema", [&] { connection.execute(ledgerSchemaScript); });
    };
    settings.openFailureText = "Unable to open token ledger database at ";
    return settings;
}

// A trimmed key, "unknown" when nothing is left.
std::string keyOf(std::string_view text) {
    // Example: "  abc " becomes "abc", and "   " becomes "unknown", so all blank ids share one
    // key.
    std::string key = platform::trimmed(text);
    return key.empty() ? "unknown" : key;
}

} // namespace

QuotaSessionTokenLedger::QuotaSessionTokenLedger(QuotaSyncConfiguration configuration)
    : configuration_(std::move(configuration)),
      // No time zone set: the formatter follows the current zone at every call.
      dayFormatter_(platform::DateFormatter::withPattern("yyyy-MM-dd").locale(std::string(platform::posixLocaleIdentifier))),
      connectionHolder_(std::make_shared<SQLiteConnectionHolder>(ledgerSettings())) {}

// Unlike withDatabase, this falls back to the temporary directory instead of throwing when there
// is no container.
std::filesystem::path QuotaSessionTokenLedger::databaseURL(const QuotaSyncConfiguration& configuration) {
    if (auto container = platform::FileSystem::appGroupContainer(configuration.appGroupID)) {
        return *container / defaultFilename;
    }
    return platform::FileSystem::temporaryDirectory() / defaultFilename;
}

std::string QuotaSessionTokenLedger::dayKey(platform::Date date) const { return dayFormatter_.format(date); }

template <typename Body>
auto QuotaSessionTokenLedger::withDatabase(Body&& body) const {
    const auto container = platform::FileSystem::appGroupContainer(configuration_.appGroupID);
    // A missing container throws here, before any migration or file work.
    if (!container) throw QuotaSessionTokenLedgerError::missingAppGroupContainer(configuration_.appGroupID);
    const std::filesystem::path location = *container / defaultFilename;
    // Runs on every call, before the parent directory is made and the connection opened.
    migrateFromICloudIfNeeded(location, configuration_, tokenLedgerLegacyDatabase);
    ensureParentDirectory(location);
    try {
        return connectionHolder_->withDatabase(location, std::forward<Body>(body));
    } catch (const SQLiteStepFailure& failure) {
        throw QuotaSessionTokenLedgerError::sqliteFailure(failure.message());
    }
}

void QuotaSessionTokenLedger::upsert(const QuotaSnapshot& snapshot) const {
    // Snapshots without a source are stored under "unknown", shared by every source-less snapshot.
    const std::string sourceKey = snapshot.source ? keyOf(snapshot.source->sourceID) : "unknown";
    // Seconds since 1970 as a double, compared with the stored recorded_at to decide which
    // snapshot is newer.
    const double recordedAt = snapshot.generatedAt.timeIntervalSince1970();

    withDatabase([&](sqlite::Connection& connection) {
        // Rows are committed only at the end; an exception before that skips commit().
        SQLiteWriteTransaction transaction(connection, "upsert");
        CachedStatement lookup(connection, lookupStatement, "prepare upsert");
        CachedStatement write(connection, ledgerWriteStatement, "prepare upsert");

        for (const ProviderQuota& provider : snapshot.providers) {
            // Providers without daily usage add nothing and leave their existing rows as they are.
            if (!provider.dailyTokenUsage || provider.dailyTokenUsage->empty()) continue;
            const std::string providerKey = keyOf(provider.id);
            const std::string providerName = platform::trimmed(provider.displayName);

            for (const QuotaDailyTokenEntry& entry : *provider.dailyTokenUsage) {
                // Entries without a day key are skipped, since the key is part of the row id.
                if (entry.dayKey.empty()) continue;
                // Example: source "s1", provider "p" and day key "d" give the id "s1_p_d".
                const std::string id = sourceKey + "_" + providerKey + "_" + entry.dayKey;

                lookup.rewind();
                lookup->bind(1, std::string_view(id));
                const int found = lookup.step();
                if (found == SQLITE_ROW) {
                    // Only a strictly newer snapshot overwrites; an equal time counts as already
                    // recorded, so re-importing the same snapshot writes nothing.
                    const bool newer = recordedAt > lookup->columnDouble(0);
                    lookup->reset();
                    if (!newer) continue;
                } else if (found != SQLITE_DONE) {
                    throw lookup.failure("execute recorded_at lookup");
                }

                write.rewind();
                write->bind(1, std::string_view(id));
                write->bind(2, std::string_view(sourceKey));
                write->bind(3, std::string_view(providerKey));
                // A blank display name is stored as NULL rather than as an empty string.
                if (providerName.empty()) {
                    write->bindNull(4);
                } else {
                    write->bind(4, std::string_view(providerName));
                }
                write->bind(5, std::string_view(entry.dayKey));
                write->bind(6, recordedAt);
                write->bind(7, entry.totalTokens);
                write->bind(8, entry.costUSD);
                write.execute("execute upsert");
            }
        }
        transaction.commit();
    });

    try {
        // Runs after the commit, outside the write transaction, in its own database call.
        trimOldEntries(retentionInterval);
    } catch (const std::exception&) {
        // The rows are written; the next upsert trims again.
    }
}

std::vector<QuotaDailyTokenEntry> QuotaSessionTokenLedger::dailySummary(const std::string& sourceID,
                                                                        std::int64_t days) const {
    return summary(sourceSummaryQuery, "prepare dailySummary", {platform::trimmed(sourceID)}, days);
}

std::vector<QuotaDailyTokenEntry> QuotaSessionTokenLedger::dailySummary(const std::string& sourceID,
                                                                        const std::string& providerID,
                                                                        std::int64_t days) const {
    return summary(providerSummaryQuery, "prepare dailySummary for provider",
                   {platform::trimmed(sourceID), platform::trimmed(providerID)}, days);
}

std::vector<QuotaDailyTokenEntry> QuotaSessionTokenLedger::summary(std::string_view query,
                                                                   std::string_view prepareStepText,
                                                                   const std::vector<std::string>& keys,
                                                                   std::int64_t days) const {
    // Example: days 0 or -5 become 1, meaning today only.
    const std::int64_t dayCount = days < 1 ? 1 : days;
    // Calendar days, not 86,400-second steps, so a daylight-saving change moves nothing.
    const std::optional<platform::Date> start =
        platform::Calendar::current().adding(platform::CalendarComponent::day, 1 - dayCount, platform::Clock::now());
    if (!start) return {};
    const std::string startKey = dayKey(*start);

    try {
        return withDatabase([&](sqlite::Connection& connection) {
            CachedStatement statement(connection, query, prepareStepText);
            int index = 1;
            for (const std::string& key : keys) statement->bind(index++, std::string_view(key));
            // The start key binds after the one or two id keys, matching the query's placeholder
            // order.
            statement->bind(index, std::string_view(startKey));

            std::vector<QuotaDailyTokenEntry> entries;
            while (true) {
                const int result = statement.step();
                if (result == SQLITE_DONE) break;
                // A read cut short is a failure, not a shorter list.
                if (result != SQLITE_ROW) throw statement.failure("execute dailySummary");
                QuotaDailyTokenEntry entry;
                entry.dayKey = statement->columnText(0);
                entry.totalTokens = statement->columnInt64(1);
                entry.costUSD = statement->columnDouble(2);
                entries.push_back(std::move(entry));
            }
            return entries;
        });
    } catch (const std::exception&) {
        return {};
    }
}

void QuotaSessionTokenLedger::trimOldEntries(double olderThan) const {
    // fabs makes the sign irrelevant: -N and N trim the same span of seconds.
    const platform::Date cutoff = platform::Clock::now().addingTimeInterval(-std::fabs(olderThan));
    // Rows whose day key sorts before the cutoff's day are deleted; rows of the cutoff day itself
    // stay.
    const std::string cutoffKey = dayKey(cutoff);
    withDatabase([&](sqlite::Connection& connection) {
        CachedStatement trim(connection, "DELETE FROM provider_token_snapshot WHERE day_key < ?",
                             "prepare trimOldEntries");
        trim->bind(1, std::string_view(cutoffKey));
        trim.execute("execute trimOldEntries");
    });
}

void QuotaSessionTokenLedger::clear() const {
    withDatabase([&](sqlite::Connection& connection) {
        CachedStatement remove(connection, "DELETE FROM provider_token_snapshot", "prepare clear");
        remove.execute("execute clear");
    });
}

// Same delete as clear(), differing only in how its failure text is built.
void QuotaSessionTokenLedger::deleteAll() const {
    withDatabase([&](sqlite::Connection& connection) {
        CachedStatement remove(connection, "DELETE FROM provider_token_snapshot", "prepare deleteAll",
                               CachedStatement::FailureText::bare);
        remove.execute("step deleteAll");
    });
}

void QuotaSessionTokenLedger::walCheckpoint() const {
    try {
        withDatabase([](sqlite::Connection& connection) {
            // TRUNCATE mode checkpoints and then resets the write-ahead log to zero size; the
            // result code is ignored.
            sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        });
    } catch (const std::exception&) {
        // A checkpoint is housekeeping: nothing to report.
    }
}

} // namespace brinkvault
