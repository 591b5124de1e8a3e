// The message side of the session catalog store: a session's rows, their counts and
// buckets, their replacement and removal, and the removals, clears and trims of the
// store as a whole.

#include <algorithm>
#include <cmath>
#include <limits>
#include <exception>
#include <utility>

#include "core/QuotaSyncConstants.h"
#include "core/SaturatingArithmetic.h"
#include "platform/Clock.h"
#include "platform/DayCalendar.h"
#include "platform/Text.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionCatalogStoreColumns.h"

namespace brinkvault {
namespace catalog_store_messages {
namespace {

// Ten placeholders in column order: the session ID binds first and the source ID second, the
// reverse of the WHERE clauses in this file, which bind source before session.
constexpr std::string_view insertMessageStatement = "INSERT INTO session_messages (\n"
                                                    "    session_id,\n"
                                                    "    source_id,\n"
                                                    "    seq,\n"
                                                    "    role,\n"
                                                    "    text,\n"
                                                    "    timestamp,\n"
                                                    "    model,\n"
                                                    "    token_count,\n"
                                                    "    inserted_at,\n"
                                                    "    updated_at\n"
                                                    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Turns a day count into the seconds the trim cutoff subtracts from now; every day counts as
// exactly this many seconds.
constexpr std::int64_t secondsPerDay = 86400;
// About 20 ms of write lock per chunk on a catalog of a million rows.
constexpr std::int64_t rowsPerTrimChunk = 5000;

// Two absent values match, and an absent value never matches a present one, even an empty string;
// two present texts match under canonical equivalence rather than byte equality.
bool sameText(const std::optional<std::string>& stored, const std::optional<std::string>& given) {
    if (!stored || !given) return !stored && !given;
    return platform::isCanonicallyEquivalent(*stored, *given);
}

// The local hour that holds a time, remembered while the zone's offset stays the same
// over the whole hour: rows arrive session by session, mostly in time order, so most of
// them fall in the hour of the row before and need no calendar arithmetic.
class HourBuckets {
public:
    explicit HourBuckets(const platform::Calendar& calendar) : calendar_(calendar), zone_(calendar.timeZone()) {}

    // Returns the start of the local hour holding the date. It returns nothing for a non-finite
    // time, or when the calendar cannot give all four fields or rebuild the date. A hit in the
    // cached span skips the calendar entirely.
    std::optional<platform::Date> bucket(platform::Date date) {
        const double seconds = date.timeIntervalSinceReferenceDate();
        if (!std::isfinite(seconds)) return std::nullopt;
        // The span is half-open: a time exactly at upper belongs to the next hour and takes the
        // calendar path.
        if (cached_ && cached_->lower <= seconds && seconds < cached_->upper) return cached_->start;
        const platform::DateComponents parts = calendar_.components(date);
        if (!parts.year || !parts.month || !parts.day || !parts.hour) return std::nullopt;
        // The date the calendar builds from the hour's fields: in a repeated hour of a
        // fall-back night that is its first occurrence.
        const std::optional<platform::Date> start =
            calendar_.date({.year = parts.year, .month = parts.month, .day = parts.day, .hour = parts.hour});
        if (!start) return std::nullopt;
        remember(seconds, *start);
        return start;
    }

private:
    // The bounds of one local hour in seconds since the reference date, with the bucket date the
    // calendar built for that hour.
    struct Span {
        double lower;
        double upper;
        platform::Date start;
    };

    // The reference date is a whole hour of UTC, so the zone's local hours begin at whole
    // multiples of 3,600 s of local time. The span is kept only when the offset is the
    // same at both of its ends (changes fall on whole seconds).
    void remember(double seconds, platform::Date start) {
        // Cleared first, so a span rejected below never leaves the previous hour cached.
        cached_.reset();
        const int offset = zone_.secondsFromGMT(platform::Date(seconds));
        // Worked example: an offset of 3,600 and seconds of 10,000 give a local time of 13,600.
        // That floors to 10,800, and subtracting the offset gives 7,200, so the span runs from
        // 7,200 to 10,800.
        const double lower = std::floor((seconds + offset) / 3600.0) * 3600.0 - offset;
        const double upper = lower + 3600.0;
        // If the offset changes inside the hour, the span is not cached, so times in such hours go
        // through the calendar on every call.
        if (zone_.secondsFromGMT(platform::Date(lower)) != offset) return;
        if (zone_.secondsFromGMT(platform::Date(upper - 1.0)) != offset) return;
        cached_ = Span{lower, upper, start};
    }

    // Held by reference, so the calendar passed in must outlive this object; messageBuckets keeps
    // both on its own stack.
    const platform::Calendar& calendar_;
    // Read once at construction and used only to test the offsets at a span's ends.
    platform::TimeZone zone_;
    std::optional<Span> cached_;
};

} // namespace
} // namespace catalog_store_messages

// MARK: Reading a session

std::vector<QuotaSessionCatalogStore::MessageRow> QuotaSessionCatalogStore::loadMessages(const std::string& sourceID,
                                                                                         const std::string& sessionID,
                                                                                         std::int64_t limit,
                                                                                         std::int64_t offset) const {
    // A limit below 1 or a negative offset returns nothing without touching the database.
    if (limit < 1 || offset < 0) return {};
    try {
        // Any exception from the connection, the prepare or the binds is caught below and read as
        // no rows.
        return withConnection([&](platform::sqlite::Connection& db) {
            CachedStatement query(db,
                                  "SELECT seq, role, text, timestamp, model, token_count\n"
                                  "FROM session_messages\n"
                                  "WHERE source_id = ? AND session_id = ?\n"
                                  "ORDER BY seq ASC\n"
                                  "LIMIT ?\n"
                                  "OFFSET ?",
                                  "prepare loadMessages");
            // IDs are trimmed before binding, so padded IDs still match the rows, which the write
            // paths also store trimmed.
            query->bind(1, std::string_view(platform::trimmed(sourceID)));
            query->bind(2, std::string_view(platform::trimmed(sessionID)));
            query->bind(3, limit);
            query->bind(4, offset);
            std::vector<MessageRow> rows;
            // Stepping stops at the first result that is not a row, so a step error mid-read
            // returns the rows read so far instead of throwing.
            while (query->stepRaw() == SQLITE_ROW) {
                // Role and token count are read as plain values, while a NULL text, timestamp or
                // model comes back as an empty optional.
                rows.push_back(MessageRow{query->columnInt64(0), query->columnText(1),
                                          catalog_columns::optionalText(*query, 2),
                                          catalog_columns::optionalReal(*query, 3),
                                          catalog_columns::optionalText(*query, 4), query->columnInt64(5)});
            }
            return rows;
        });
    } catch (const std::exception&) {
        return {};
    }
}

std::int64_t QuotaSessionCatalogStore::messageCount(const std::string& sourceID, const std::string& sessionID) const {
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            CachedStatement query(db, "SELECT COUNT(1)\nFROM session_messages\nWHERE source_id = ? AND session_id = ?",
                                  "prepare messageCount");
            query->bind(1, std::string_view(platform::trimmed(sourceID)));
            query->bind(2, std::string_view(platform::trimmed(sessionID)));
            // Any step result other than a row throws here, and the catch below turns that into a
            // count of 0.
            if (query->stepRaw() != SQLITE_ROW) throw sqliteStepFailure(db, "execute messageCount");
            return query->columnInt64(0);
        });
    } catch (const std::exception&) {
        // Every failure reads as zero, so a caller cannot tell an empty session from an unreadable
        // database.
        return 0;
    }
}

// MARK: Buckets

QuotaSessionCatalogStore::MessageBucketMap QuotaSessionCatalogStore::messageDayBuckets(
    platform::Date since, const std::optional<std::string>& sourceID, const platform::Calendar& calendar) const {
    // Day and hour buckets share one query and differ only in how a message time maps to the start
    // of its bucket.
    return messageBuckets(since, sourceID, calendar, BucketKind::day);
}

QuotaSessionCatalogStore::MessageBucketMap QuotaSessionCatalogStore::messageHourBuckets(
    platform::Date since, const std::optional<std::string>& sourceID, const platform::Calendar& calendar) const {
    return messageBuckets(since, sourceID, calendar, BucketKind::hour);
}

QuotaSessionCatalogStore::MessageBucketMap QuotaSessionCatalogStore::messageBuckets(
    platform::Date since, const std::optional<std::string>& sourceID, const platform::Calendar& calendar,
    BucketKind kind) const {
    // Both statements are prepared under the same label, so a prepare failure names the bucket
    // kind but not which of the two queries failed.
    const std::string_view prepareText =
        kind == BucketKind::day ? "prepare messageDayBuckets" : "prepare messageHourBuckets";
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            CachedStatement all(db,
                                "SELECT source_id, session_id, timestamp\n"
                                "FROM session_messages\n"
                                "WHERE timestamp IS NOT NULL AND timestamp >= ?",
                                prepareText);
            // Both queries are prepared on every call, but only one is stepped, chosen by whether
            // a source was given.
            CachedStatement filtered(db,
                                     "SELECT source_id, session_id, timestamp\n"
                                     "FROM session_messages\n"
                                     "WHERE source_id = ? AND timestamp IS NOT NULL AND timestamp >= ?",
                                     prepareText);
            platform::sqlite::Statement& query = sourceID ? *filtered : *all;
            if (sourceID) query.bind(1, std::string_view(platform::trimmed(*sourceID)));
            // The bind index shifts to 2 when the source takes index 1; since is bound as seconds
            // since 1970, the same unit the rows are read back in below.
            query.bind(sourceID ? 2 : 1, since.timeIntervalSince1970());

            const platform::DayCalendar days(calendar);
            catalog_store_messages::HourBuckets hours(calendar);
            MessageBucketMap buckets;
            // Rows of one session come together, so the key and its map are looked up
            // once per run of rows rather than once per row.
            std::map<platform::Date, std::int64_t>* sessionBuckets = nullptr;
            std::string sessionKey;
            while (query.stepRaw() == SQLITE_ROW) {
                // Rows missing either ID are skipped, because they cannot form a session key.
                if (query.isNull(0) || query.isNull(1)) continue;
                const double seconds = query.columnDouble(2);
                // Written as a negation so that NaN is rejected along with zero and negative
                // times.
                if (!(seconds > 0)) continue;
                const platform::Date messageTime = platform::Date::fromTimeIntervalSince1970(seconds);
                const std::optional<platform::Date> bucket =
                    kind == BucketKind::day ? days.startOfDay(messageTime) : hours.bucket(messageTime);
                if (!bucket) continue;
                // These are views into SQLite's row buffer, valid only until the next step, so
                // they are compared with the owned key before stepping on.
                const std::string_view source = catalog_columns::textView(query, 0);
                const std::string_view session = catalog_columns::textView(query, 1);
                // Compares the views against the last key piece by piece, as source, bar, session,
                // without building a string. For example, source a and session b match key a|b,
                // whose length is 1 + 1 + 1 = 3.
                if (!sessionBuckets || sessionKey.size() != source.size() + 1 + session.size() ||
                    sessionKey.compare(0, source.size(), source) != 0 || sessionKey[source.size()] != '|' ||
                    sessionKey.compare(source.size() + 1, session.size(), session) != 0) {
                    sessionKey.assign(source).append("|").append(session);
                    // The map is looked up again only when the key changes; a session whose rows
                    // come back after other sessions adds to its existing entry.
                    sessionBuckets = &buckets[sessionKey];
                }
                // Counts one message per bucket start; operator[] value-initialises a new bucket's
                // count to zero before the increment.
                ++(*sessionBuckets)[*bucket];
            }
            return buckets;
        });
    } catch (const std::exception&) {
        // Any failure discards the counts made so far and returns an empty map.
        return {};
    }
}

// MARK: Replacing and removing a session's rows

std::unordered_map<std::int64_t, QuotaSessionCatalogStore::PersistedSessionMessageRow>
QuotaSessionCatalogStore::loadPersistedMessageRows(platform::sqlite::Connection& db, const std::string& trimmedSourceID,
                                                   const std::string& trimmedSessionID) {
    // Reads every stored row of the session with both of its times, so the replacement can keep
    // those times for unchanged rows.
    CachedStatement query(db,
                          "SELECT seq, role, text, timestamp, model, token_count, inserted_at, updated_at\n"
                          "FROM session_messages\n"
                          "WHERE source_id = ? AND session_id = ?",
                          "prepare loadPersistedMessageRows");
    query->bind(1, std::string_view(trimmedSourceID));
    query->bind(2, std::string_view(trimmedSessionID));
    std::unordered_map<std::int64_t, PersistedSessionMessageRow> stored;
    while (query->stepRaw() == SQLITE_ROW) {
        PersistedSessionMessageRow row{query->columnInt64(0),
                                       query->columnText(1),
                                       catalog_columns::optionalText(*query, 2),
                                       catalog_columns::optionalReal(*query, 3),
                                       catalog_columns::optionalText(*query, 4),
                                       query->columnInt64(5),
                                       query->columnDouble(6),
                                       query->columnDouble(7)};
        // Keyed by seq; if two stored rows share a seq, the one stepped later replaces the
        // earlier.
        stored.insert_or_assign(row.seq, std::move(row));
    }
    return stored;
}

// Texts compare as the platform's strings do, under canonical equivalence: a text that
// another program stored decomposed is the same message and keeps its times.
bool QuotaSessionCatalogStore::hasSameContent(const PersistedSessionMessageRow& stored, const MessageRow& row,
                                              const std::string& trimmedRole) {
    // Timestamps and token counts compare exactly. A timestamp present on one side and absent on
    // the other never matches, while two absent ones do.
    return platform::isCanonicallyEquivalent(stored.role, trimmedRole) &&
           catalog_store_messages::sameText(stored.text, row.text) && stored.timestamp == row.timestamp &&
           catalog_store_messages::sameText(stored.model, row.model) && stored.tokenCount == row.tokenCount;
}

void QuotaSessionCatalogStore::replaceMessagesForSession(const std::string& sourceID, const std::string& sessionID,
                                                         const std::vector<MessageRow>& rows) const {
    // Both IDs are trimmed; if either is empty after trimming, nothing is deleted or written.
    const std::string source = platform::trimmed(sourceID);
    const std::string session = platform::trimmed(sessionID);
    if (source.empty() || session.empty()) return;
    withConnection([&](platform::sqlite::Connection& db) {
        inTransaction(db, "replaceMessagesForSession", [&] {
            // Read before the delete: unchanged rows carry their times over.
            const auto stored = loadPersistedMessageRows(db, source, session);
            CachedStatement remove(db, "DELETE FROM session_messages WHERE source_id = ? AND session_id = ?",
                                   "prepare replaceMessagesForSession.delete");
            remove->bind(1, std::string_view(source));
            remove->bind(2, std::string_view(session));
            remove.execute("execute replaceMessagesForSession.delete");
            // An empty row list still runs the delete above, so passing no rows clears the
            // session.
            if (rows.empty()) return;

            // The clock is read once for the whole batch; the stagger below keeps the new times
            // distinct and in input order.
            const double now = platform::Clock::now().timeIntervalSince1970();
            CachedStatement insert(db, catalog_store_messages::insertMessageStatement,
                                   "prepare replaceMessagesForSession.insert");
            // Counts every inserted row, changed or not, so new times rise in input order.
            std::int64_t inserted = 0;
            for (const MessageRow& row : rows) {
                const std::string role = platform::trimmed(row.role);
                // Rows whose role trims to empty are dropped and do not advance the stagger
                // counter.
                if (role.empty()) continue;
                // All ten parameters are bound again on every pass, so no value carries over from
                // the previous row.
                insert.rewind();
                insert->bind(1, std::string_view(session));
                insert->bind(2, std::string_view(source));
                insert->bind(3, row.seq);
                insert->bind(4, std::string_view(role));
                catalog_columns::bindOptional(*insert, 5, row.text);
                catalog_columns::bindOptional(*insert, 6, row.timestamp);
                catalog_columns::bindOptional(*insert, 7, row.model);
                insert->bind(8, row.tokenCount);
                const auto previous = stored.find(row.seq);
                if (previous != stored.end() && hasSameContent(previous->second, row, role)) {
                    insert->bind(9, previous->second.insertedAt);
                    insert->bind(10, previous->second.updatedAt);
                } else {
                    // A changed or new row gets the same new value for both times, so its
                    // insertion time is reset as well. For rows that are changed, unchanged and
                    // changed, the two changed rows get now and now + 2 × the stagger.
                    const double changedAt =
                        now + double(inserted) * QuotaSyncConstants::Persistence::insertedAtStaggerSeconds;
                    insert->bind(9, changedAt);
                    insert->bind(10, changedAt);
                }
                ++inserted;
                insert.execute("execute replaceMessagesForSession.insert");
            }
        });
    });
}

void QuotaSessionCatalogStore::removeMessagesForSessions(const std::string& sourceID,
                                                         const std::set<std::string>& sessionIDs) const {
    // A blank source does nothing. Sessions that trim to the same ID are each deleted again, and
    // the repeat removes nothing.
    const std::string source = platform::trimmed(sourceID);
    if (source.empty()) return;
    std::vector<std::string> sessions;
    for (const std::string& sessionID : sessionIDs) {
        std::string session = platform::trimmed(sessionID);
        if (!session.empty()) sessions.push_back(std::move(session));
    }
    if (sessions.empty()) return;
    withConnection([&](platform::sqlite::Connection& db) {
        // All the deletes share one transaction and one prepared statement, rewound for each
        // session.
        inTransaction(db, "removeMessagesForSessions", [&] {
            CachedStatement remove(db, "DELETE FROM session_messages WHERE source_id = ? AND session_id = ?",
                                   "prepare removeMessagesForSessions");
            for (const std::string& session : sessions) {
                remove.rewind();
                remove->bind(1, std::string_view(source));
                remove->bind(2, std::string_view(session));
                remove.execute("execute removeMessagesForSessions");
            }
        });
    });
}

// MARK: Bulk removals, clears and trims

void QuotaSessionCatalogStore::removeDescriptors(const std::vector<std::string>& ids) const {
    // These views point into the caller's strings, which stay alive for the whole call.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const std::string& rowID : ids) {
        const std::size_t bar = rowID.find('|');
        // Splits at the first bar. An ID with no bar, or with nothing before or after it, is
        // skipped; for example, a|b|c removes source a with ID b|c.
        if (bar == std::string::npos || bar == 0 || bar + 1 == rowID.size()) continue;
        pairs.emplace_back(std::string_view(rowID).substr(0, bar), std::string_view(rowID).substr(bar + 1));
    }
    if (pairs.empty()) return;
    // Unlike the session-message removals, these deletes run outside an explicit transaction, one
    // statement for each pair.
    withConnection([&](platform::sqlite::Connection& db) {
        CachedStatement remove(db, "DELETE FROM session_descriptors WHERE source_id = ? AND id = ?",
                               "removeDescriptors");
        for (const auto& [source, session] : pairs) {
            remove.rewind();
            remove->bind(1, source);
            remove->bind(2, session);
            remove.execute("removeDescriptors step");
        }
    });
}

void QuotaSessionCatalogStore::clearDescriptors() const {
    withConnection([](platform::sqlite::Connection& db) {
        runSQLiteStep("clearDescriptors", [&] { db.execute("DELETE FROM session_descriptors"); });
    });
}

void QuotaSessionCatalogStore::clearMessages() const {
    withConnection([](platform::sqlite::Connection& db) {
        runSQLiteStep("clearMessages", [&] { db.execute("DELETE FROM session_messages"); });
    });
}

void QuotaSessionCatalogStore::clearAllWatermarks() const {
    withConnection([](platform::sqlite::Connection& db) {
        inTransaction(db, "clearAllWatermarks", [&] {
            runSQLiteStep("clearAllWatermarks", [&] { db.execute("DELETE FROM sync_watermarks"); });
        });
    });
}

void QuotaSessionCatalogStore::clearAll() const {
    withConnection([](platform::sqlite::Connection& db) {
        // The three tables are cleared inside one transaction under a single step label, so a
        // failure in any of the deletes is reported as clearAll.
        inTransaction(db, "clearAll", [&] {
            runSQLiteStep("clearAll", [&] {
                db.execute("DELETE FROM session_descriptors");
                db.execute("DELETE FROM session_messages");
                db.execute("DELETE FROM sync_watermarks");
            });
        });
    });
}

void QuotaSessionCatalogStore::trimDescriptorsOlderThan(std::int64_t days) const {
    // Descriptors age by ended_at and messages by timestamp; a row whose column is NULL never
    // satisfies the less-than test, so it is kept.
    trimOlderThan("session_descriptors", "ended_at", "trimDescriptorsOlderThan", days);
}

void QuotaSessionCatalogStore::trimMessagesOlderThan(std::int64_t days) const {
    trimOlderThan("session_messages", "timestamp", "trimMessagesOlderThan", days);
}

// One DELETE of every old row would hold the write lock for seconds on a large catalog,
// longer than other writers' busy timeout, and make their writes fail. Each chunk walks
// on in rowid order from where the last one ended, so the table is read once in all.
void QuotaSessionCatalogStore::trimOlderThan(std::string_view table, std::string_view timeColumn,
                                             std::string_view operation, std::int64_t days) const {
    // A day count whose seconds overflow keeps everything rather than wrapping round.
    const std::int64_t window = saturatingMultiply(std::max<std::int64_t>(days, 0),
                                                   catalog_store_messages::secondsPerDay);
    // Worked example: 7 days give a window of 604,800 s, so rows older than a week before now are
    // removed; negative days clamp to 0 and cut off at now.
    const double cutoff = platform::Clock::now().timeIntervalSince1970() - double(window);
    const std::string tableName(table);
    const std::string column(timeColumn);
    // The table and column names are spliced into the SQL because they cannot be bound as
    // parameters; here they come from the two callers above.
    const std::string chunkSQL = "SELECT rowid FROM " + tableName + " WHERE rowid > ? AND " + column +
                                 " < ? ORDER BY rowid LIMIT " +
                                 std::to_string(catalog_store_messages::rowsPerTrimChunk);
    // The delete repeats the age test, so a row inside the rowid range that is not old enough is
    // left in place.
    const std::string deleteSQL =
        "DELETE FROM " + tableName + " WHERE rowid BETWEEN ? AND ? AND " + column + " < ?";
    const std::string prepareText = "prepare " + std::string(operation);
    const std::string executeText = "execute " + std::string(operation);
    withConnection([&](platform::sqlite::Connection& db) {
        CachedStatement chunk(db, chunkSQL, prepareText);
        CachedStatement remove(db, deleteSQL, prepareText);
        // Starts below every possible rowid, so the first chunk begins at the table's smallest
        // rowid.
        std::int64_t after = std::numeric_limits<std::int64_t>::min();
        for (;;) {
            chunk.rewind();
            chunk->bind(1, after);
            chunk->bind(2, cutoff);
            std::int64_t first = 0;
            std::int64_t last = 0;
            std::int64_t rows = 0;
            int result = SQLITE_ROW;
            while ((result = chunk->stepRaw()) == SQLITE_ROW) {
                last = chunk->columnInt64(0);
                // Rowids arrive in ascending order, so first and last bound the chunk.
                if (rows++ == 0) first = last;
            }
            if (result != SQLITE_DONE) throw chunk.failure(executeText);
            // The read ends before the write, so no read snapshot outlives the chunk.
            chunk.rewind();
            // If no old rows remain past the current position, the trim is finished.
            if (rows == 0) return;
            remove.rewind();
            remove->bind(1, first);
            remove->bind(2, last);
            remove->bind(3, cutoff);
            // Each chunk's delete is a separate statement and is not wrapped in a single
            // transaction here.
            remove.execute(executeText);
            // A short chunk means the scan reached the end of the old rows; a full chunk continues
            // from its last rowid.
            if (rows < catalog_store_messages::rowsPerTrimChunk) return;
            after = last;
        }
    });
}

} // namespace brinkvault
