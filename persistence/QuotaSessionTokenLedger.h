#pragma once
// Per-day token and cost totals, one row per source, provider and day, in
// "quota-token-ledger.sqlite" in the app-group container. Fed from snapshots; a row is
// only ever replaced by a snapshot generated later than the one that wrote it.
// Copies of a ledger share one connection; every operation takes its lock, so a ledger
// may be used from several threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaTokenUsageSummary.h"
#include "persistence/QuotaSessionTokenLedgerError.h"
#include "persistence/SQLiteConnectionHolder.h"
#include "platform/Date.h"
#include "platform/DateFormatting.h"

namespace brinkvault {

class QuotaSessionTokenLedger {
public:
    static constexpr std::string_view defaultFilename = "quota-token-ledger.sqlite";
    // Rows whose day lies further back than this are dropped after every upsert.
    static constexpr double retentionInterval = 31536000;

    // Touches no file.
    explicit QuotaSessionTokenLedger(QuotaSyncConfiguration configuration);

    // The app-group container, else the temporary directory, with the file name. The
    // operations themselves insist on the app-group container.
    static std::filesystem::path databaseURL(const QuotaSyncConfiguration& configuration);

    // Writes every provider's daily entries under the snapshot's source, leaving rows
    // written by a snapshot generated at the same moment or later as they are, then
    // trims rows older than the retention (a failed trim is ignored). The whole write is
    // one transaction, so it is all or nothing and no other writer of the file can slip
    // in between a row's check and its write. Throws QuotaSessionTokenLedgerError, or the
    // file system's error for the folder.
    void upsert(const QuotaSnapshot& snapshot) const;

    // The stored entries of one source (trimmed, "" not replaced) from the day `days - 1`
    // days before today onwards (at least today), newest day first; one entry per row,
    // nothing summed. Never fails: any failure gives an empty list.
    std::vector<QuotaDailyTokenEntry> dailySummary(const std::string& sourceID, std::int64_t days) const;
    std::vector<QuotaDailyTokenEntry> dailySummary(const std::string& sourceID, const std::string& providerID,
                                                   std::int64_t days) const;

    // Deletes rows whose day lies before the day of now minus |olderThan| seconds; rows of
    // that day itself stay.
    void trimOldEntries(double olderThan) const;
    // Both delete every row; deleteAll() reports the bare texts "prepare deleteAll" and
    // "step deleteAll".
    void clear() const;
    void deleteAll() const;
    // Never fails; creates the database when missing.
    void walCheckpoint() const;

    // "yyyy-MM-dd" of the Gregorian calendar in the current time zone, whatever calendar
    // the user's locale prefers, so day keys always sort in date order.
    std::string dayKey(platform::Date date) const;

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<SQLiteConnectionHolder>& connectionHolder() const { return connectionHolder_; }

private:
    template <typename Body>
    auto withDatabase(Body&& body) const;
    std::vector<QuotaDailyTokenEntry> summary(std::string_view query, std::string_view prepareStepText,
                                              const std::vector<std::string>& keys, std::int64_t days) const;

    QuotaSyncConfiguration configuration_;
    platform::DateFormatter dayFormatter_;
    std::shared_ptr<SQLiteConnectionHolder> connectionHolder_;
};

} // namespace brinkvault
