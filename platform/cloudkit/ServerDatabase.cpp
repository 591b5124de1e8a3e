/*
 * Runs the server side of a record database in one SQLite file. The file holds zones with a
 * generation, records with their encoded fields and change sequence, tombstones for deleted
 * records, subscriptions, and one server-wide change counter in server_meta. ServerDatabase::open
 * hands out one shared instance per path. Every record, zone and subscription operation goes
 * through withConnection, which holds the instance mutex, reopens a spent connection and turns
 * SQLite failures into CloudKitError. modifyRecords first plans every save and delete (validation,
 * permissions, change-tag conflicts, atomic zone failure) and then writes the good ones in one
 * transaction, giving each the next counter value; zoneChanges pages through records and
 * tombstones above a token's sequence. Stored fields larger than a save accepts are never loaded:
 * such records are reported and refused.
 */
#include "platform/cloudkit/ServerDatabase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <span>
#include <system_error>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/ForeignCloudValue.h"
#include "platform/cloudkit/FaultInjector.h"
#include "platform/cloudkit/Predicate.h"
#include "platform/cloudkit/PublicRecordRules.h"
#include "platform/cloudkit/StorageCodec.h"
#include "platform/AsciiCharacters.h"

namespace brinkvault::platform::cloudkit {
namespace {

// One bound for record names, type and field identifiers and zone names, counted in bytes rather
// than characters.
constexpr std::size_t maximumNameBytes = 255;

// Every statement uses IF NOT EXISTS, so openConnection runs this on each open of a new or
// existing file. server_meta.value has no declared type, so it holds both the integer counter and
// the container identifier text. Records and deletions share the (zone_name, change_sequence)
// index that zoneChanges reads in sequence order; records_by_type serves query, which reads one
// type in one zone.
constexpr const char* schemaSQL = R"sql(
CREATE TABLE IF NOT EXISTS server_meta(key TEXT PRIMARY KEY, value);
CREATE TABLE IF NOT EXISTS zones(
    zone_name TEXT PRIMARY KEY,
    generation INTEGER NOT NULL,
    created REAL NOT NULL);
CREATE TABLE IF NOT EXISTS records(
    zone_name TEXT NOT NULL,
    record_name TEXT NOT NULL,
    record_type TEXT NOT NULL,
    fields BLOB NOT NULL,
    change_tag TEXT NOT NULL,
    change_sequence INTEGER NOT NULL,
    created REAL NOT NULL,
    modified REAL NOT NULL,
    creator TEXT,
    PRIMARY KEY(zone_name, record_name));
CREATE INDEX IF NOT EXISTS records_by_change ON records(zone_name, change_sequence);
CREATE INDEX IF NOT EXISTS records_by_type ON records(zone_name, record_type);
CREATE TABLE IF NOT EXISTS deletions(
    zone_name TEXT NOT NULL,
    record_name TEXT NOT NULL,
    record_type TEXT NOT NULL,
    change_sequence INTEGER NOT NULL,
    PRIMARY KEY(zone_name, record_name));
CREATE INDEX IF NOT EXISTS deletions_by_change ON deletions(zone_name, change_sequence);
CREATE TABLE IF NOT EXISTS subscriptions(
    owner TEXT NOT NULL,
    subscription_id TEXT NOT NULL,
    body BLOB NOT NULL,
    PRIMARY KEY(owner, subscription_id));
)sql";

// A zone's generation: two random_device draws, the first shifted up by 32 bits, with 0 mapped to
// 1. A zone made again after deleteZone gets a new value, and that is what makes zoneChanges turn
// down the tokens of its earlier life.
std::uint64_t randomGeneration() {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    const std::uint64_t generation = (high << 32) ^ low;
    return generation == 0 ? 1 : generation;
}

// The change tag is the change sequence in lowercase hex: sequence 42 gives "2a", and 255 gives
// "ff". The 32-byte buffer holds the at most 16 digits of a 64-bit value.
std::string changeTagFor(std::int64_t change) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(change));
    return buffer;
}

// The platform's rule for type and field names: a letter, then letters, digits or
// underscores, at most 255 bytes.
bool isValidIdentifier(const std::string& name) {
    // Length is checked first, so front() is never called on an empty name.
    if (name.empty() || name.size() > maximumNameBytes) return false;
    // "1st" and "_x" fail here; "a_1" passes.
    if (!isAsciiLetter(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char character) { return isAsciiLetterOrDigit(character) || character == '_'; });
}

// Only lists have a shape to check: any other value, and an empty list, passes. Every element must
// be of the first element's kind, and no element may itself be a list.
std::optional<CloudKitError> validateValue(const std::string& key, const FieldValue& value) {
    const auto* list = value.asList();
    if (!list) return std::nullopt;
    for (const auto& element : *list) {
        if (element.kind() == FieldValue::Kind::list) {
            return CloudKitError(ErrorCode::invalidArguments, "Field \"" + key + "\" holds a list inside a list");
        }
        // A list of a text and then an integer fails at its second element.
        if (element.kind() != list->front().kind()) {
            return CloudKitError(ErrorCode::invalidArguments, "Field \"" + key + "\" holds a list of mixed kinds");
        }
    }
    return std::nullopt;
}

// Used for saves, through validateRecord, and for deletes.
std::optional<CloudKitError> validateRecordName(const std::string& recordName) {
    // The platform's rule: 1 to 255 printable ASCII bytes, not starting with "_".
    if (recordName.empty() || recordName.size() > maximumNameBytes) {
        return CloudKitError(ErrorCode::invalidArguments, "A record name must have 1 to 255 bytes");
    }
    // Space (0x20) counts as printable, so "my record" passes; tabs, newlines and bytes above 0x7e
    // do not.
    const bool printable = std::all_of(recordName.begin(), recordName.end(), [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return byte >= 0x20 && byte <= 0x7e;
    });
    if (!printable) return CloudKitError(ErrorCode::invalidArguments, "A record name must be printable ASCII");
    if (recordName.front() == '_') return CloudKitError(ErrorCode::invalidArguments, "A record name must not start with \"_\"");
    return std::nullopt;
}

// The keys one save sends, in the record's field order, cleared keys last (no value).
using SentFields = std::vector<std::pair<std::string, std::optional<FieldValue>>>;

// The service keeps dates to the millisecond; what it stores and hands back is that.
FieldValue storedForm(const FieldValue& value) {
    if (const Date* date = value.asDate()) {
        // Rounds to the nearest millisecond: 12.3456 s is stored as 12.346, and 12.3454 as 12.345.
        return FieldValue(Date(std::round(date->timeIntervalSinceReferenceDate() * 1000.0) / 1000.0));
    }
    // A list counts as a list of dates by its first element; validateRecord separately requires
    // every element to share that kind.
    if (const auto* list = value.asList(); list && !list->empty() && list->front().kind() == FieldValue::Kind::date) {
        std::vector<FieldValue> stored;
        stored.reserve(list->size());
        for (const auto& element : *list) stored.push_back(storedForm(element));
        return FieldValue(std::move(stored));
    }
    return value;
}

// allKeys sends every key the record carries and the keys it cleared; the other
// policies send only the keys set or cleared since the record was fetched or made.
// Keys only the server holds are never sent, so they survive every policy.
SentFields sentFields(const Record& record, SavePolicy policy) {
    // changedKeys holds both keys set and keys removed since the fetch or creation; a removed key
    // is told apart by no longer being in fields().
    const auto& changed = record.changedKeys();
    SentFields sent;
    // allKeys reserves for the fields alone, so a cleared key appended below may still grow the
    // vector.
    sent.reserve(policy == SavePolicy::allKeys ? record.fields().size() : changed.size());
    for (const auto& [key, value] : record.fields()) {
        // Example: fields {a, b}, changed keys {b, c} with c removed. Any policy but allKeys sends
        // b, then c with no value; allKeys sends a, b, then c with no value.
        if (policy == SavePolicy::allKeys || changed.count(key)) sent.emplace_back(key, storedForm(value));
    }
    for (const auto& key : changed) {
        if (!record.contains(key)) sent.emplace_back(key, std::nullopt);
    }
    return sent;
}

// Bytes a value takes on the wire, near enough for the request limit.
std::size_t wireBytes(const FieldValue& value) {
    // An estimate for requestBytes only: text and bytes count their length, a reference counts its
    // three names plus one, and a list counts the sum of its elements. Every other kind counts as
    // 8.
    switch (value.kind()) {
    case FieldValue::Kind::text: return value.asText()->size();
    case FieldValue::Kind::bytes: return value.asBytes()->size();
    case FieldValue::Kind::reference: {
        const RecordID& target = value.asReference()->recordID;
        // Record "rec" in zone "Z" of owner "__defaultOwner__" counts 3 + 1 + 16 + 1 = 21 bytes.
        return target.recordName.size() + target.zoneID.zoneName.size() + target.zoneID.ownerName.size() + 1;
    }
    case FieldValue::Kind::list: {
        std::size_t total = 0;
        for (const auto& element : *value.asList()) total += wireBytes(element);
        return total;
    }
    default: return 8;
    }
}

// sent[index] must belong to recordsToSave[index]. Each save counts its type, record name and zone
// name, plus every sent key and its value estimate; a cleared key counts its name only. Deletes
// count the record and zone names; the owner names of the listed ids are not counted.
std::size_t requestBytes(const std::vector<Record>& recordsToSave, const std::vector<SentFields>& sent,
                         const std::vector<RecordID>& recordIDsToDelete) {
    std::size_t total = 0;
    for (std::size_t index = 0; index < recordsToSave.size(); ++index) {
        const Record& record = recordsToSave[index];
        total += record.recordType().size() + record.recordID().recordName.size() + record.recordID().zoneID.zoneName.size();
        for (const auto& [key, value] : sent[index]) total += key.size() + (value ? wireBytes(*value) : 0);
    }
    for (const auto& recordID : recordIDsToDelete) total += recordID.recordName.size() + recordID.zoneID.zoneName.size();
    return total;
}

// Returns the first problem in this order: record name, record type, then each sent key's name and
// value. A cleared key is checked for its name only.
std::optional<CloudKitError> validateRecord(const Record& record, const SentFields& sent) {
    if (auto error = validateRecordName(record.recordID().recordName)) return error;
    if (!isValidIdentifier(record.recordType())) {
        return CloudKitError(ErrorCode::invalidArguments, "Invalid record type \"" + record.recordType() + "\"");
    }
    for (const auto& [key, value] : sent) {
        if (!isValidIdentifier(key)) return CloudKitError(ErrorCode::invalidArguments, "Invalid field name \"" + key + "\"");
        if (value) {
            if (auto error = validateValue(key, *value)) return error;
        }
    }
    return std::nullopt;
}

// The server's fields with the sent keys written over them: a value replaces or
// adds its key in place, a cleared key goes.
void applySentFields(storage::Fields& fields, SentFields&& sent) {
    // A linear search per key keeps the stored order: a replaced key stays in place and a new key
    // goes to the end. Stored [a=1, b=2] with sent [b=3, c=4, a cleared] becomes [b=3, c=4].
    for (auto& [key, value] : sent) {
        auto found = std::find_if(fields.begin(), fields.end(), [&key = key](const auto& field) { return field.first == key; });
        if (!value) {
            if (found != fields.end()) fields.erase(found);
        } else if (found != fields.end()) {
            found->second = std::move(*value);
        } else {
            fields.emplace_back(std::move(key), std::move(*value));
        }
    }
}

CloudKitError zoneNotFound(const ZoneID& zoneID) {
    return CloudKitError(ErrorCode::zoneNotFound, "Zone \"" + zoneID.zoneName + "\" does not exist");
}

// Error texts name no record: record names can carry a pairing token, and these
// texts reach logs.
CloudKitError unknownRecord() {
    return CloudKitError(ErrorCode::unknownItem, "The record does not exist");
}

// The fields of a stored record are read only when they fit what a save accepts
// (Record::maximumRecordSizeBytes); their size comes from the row header, without their
// bytes. Larger fields, or fields that are not bytes, were not written by this server.
// The columns stored after the fields are read the same way, since reaching them means
// walking past every page the fields take.
#define BV_STORED_FIELDS_FIT "typeof(fields) = 'blob' AND LENGTH(fields) <= 1048576"
// The macro is SQL text and cannot name the constant, so this assert stops the build if the save
// limit changes without it.
static_assert(Record::maximumRecordSizeBytes == 1048576, "BV_STORED_FIELDS_FIT follows the save limit");
// Null whenever the fields are not a blob or pass the limit; callers read that null as the sign of
// a foreign record.
constexpr const char* boundedFieldsSQL = "CASE WHEN " BV_STORED_FIELDS_FIT " THEN fields END";
// Byte length from the row header, or -1 for a non-blob value; callers read it only when the
// fields came back null.
constexpr const char* fieldsBytesSQL = "CASE WHEN typeof(fields) = 'blob' THEN LENGTH(fields) ELSE -1 END";
// Uses the same condition as the fields, so for a foreign record these columns come back null too.
constexpr const char* boundedTailSQL = "CASE WHEN " BV_STORED_FIELDS_FIT " THEN change_tag END, "
                                       "CASE WHEN " BV_STORED_FIELDS_FIT " THEN created END, "
                                       "CASE WHEN " BV_STORED_FIELDS_FIT " THEN modified END";
#undef BV_STORED_FIELDS_FIT

// What one string or blob may take on a server connection: past it SQLite fails the
// read instead of loading the value, whatever column holds it. Twice the largest
// request, so every value a request can carry fits.
constexpr int connectionLengthLimit = 2 * static_cast<int>(ServerDatabase::maximumRequestBytes);

// A record whose stored fields this server would never have accepted: it cannot be
// served, and is reported once. internalError, as for stored fields that do not
// decode: the request was fine and retrying it cannot help.
CloudKitError foreignRecord(const std::string& recordName, std::int64_t storedBytes) {
    // Reports the first 12 characters of sha256Hex of the name rather than the name itself,
    // together with the stored size and the save limit.
    ForeignCloudValues::report(ForeignCloudValue{ForeignCloudValue::Store::cloudKit, sha256Hex(recordName).substr(0, 12),
                                                 storedBytes, static_cast<std::int64_t>(Record::maximumRecordSizeBytes)});
    return CloudKitError(ErrorCode::internalError, "The stored record is larger than the server serves");
}

// A storage failure is the server's problem, not the request's: busy files are worth
// retrying, anything else is an internal error.
CloudKitError storageError(const sqlite::SQLiteError& error) {
    // Extended result codes carry the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, which is SQLITE_BUSY.
    const int primary = error.code() & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        return CloudKitError(ErrorCode::serviceUnavailable, "The server is busy: " + error.description());
    }
    return CloudKitError(ErrorCode::internalError, "The server failed: " + error.description());
}

// Runs work; a SQLiteError becomes a CloudKitError through storageError, and every other
// exception, CloudKitError included, passes through unchanged.
template <class Work>
auto guarded(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const sqlite::SQLiteError& error) {
        throw storageError(error);
    }
}

// A connection to the server file with its limits, pragmas and schema in place.
sqlite::Connection openConnection(const std::filesystem::path& path) {
    sqlite::Connection connection = sqlite::Connection::open(path);
    // Set right after opening, before any statement runs on the connection.
    sqlite3_limit(connection.handle(), SQLITE_LIMIT_LENGTH, connectionLengthLimit);
    // Waits up to 5000 ms for a lock held by another connection. Past that SQLITE_BUSY comes back,
    // and storageError turns it into serviceUnavailable.
    connection.setBusyTimeout(5000);
    // WAL lets readers keep reading while a writer commits; NORMAL syncs less often than FULL in
    // that mode.
    connection.execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    connection.execute(schemaSQL);
    return connection;
}

// One entry per path string. The entries are weak pointers, so the registry never keeps a database
// open; an entry whose database is gone locks to null and is replaced by the next open.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<ServerDatabase>> openFiles;
};

Registry& registry() {
    // Never destroyed: service threads may open files while the process exits.
    static Registry* const shared = new Registry();
    return *shared;
}

// Orders records by the sort descriptors, then by name, so pages and cursors are
// stable. A missing value sorts before any value; values that cannot be compared
// sort by kind.
int compareSortValues(const std::optional<FieldValue>& left, const std::optional<FieldValue>& right) {
    // A missing value sorts first: (none, 5) gives -1, (5, none) gives 1, and two missing values
    // tie.
    if (!left || !right) return left ? 1 : (right ? -1 : 0);
    // compareFieldValues gives no order for values it cannot compare; those fall through to the
    // kind order below.
    if (auto order = compareFieldValues(*left, *right)) return *order;
    // Values of different kinds order by their Kind enumerator. Two incomparable values of one
    // kind tie, and later sort keys or the record name settle them.
    const int leftKind = static_cast<int>(left->kind());
    const int rightKind = static_cast<int>(right->kind());
    return leftKind < rightKind ? -1 : (leftKind > rightKind ? 1 : 0);
}

// Where a record stands in a query's order: one value per sort descriptor, then the record name.
// Query cursors carry the same pair.
struct SortPosition {
    std::vector<std::optional<FieldValue>> values;
    std::string recordName;
};

// Both positions must have one value per descriptor. Each key's order flips when it is descending.
// The record name breaks ties, always ascending, so two different records of one zone never
// compare equal.
int comparePositions(const SortPosition& left, const SortPosition& right, const std::vector<SortDescriptor>& sorting) {
    for (std::size_t index = 0; index < sorting.size(); ++index) {
        int order = compareSortValues(left.values[index], right.values[index]);
        // Example: descending on a key holding 3 and 7 puts 7 first.
        if (!sorting[index].ascending) order = -order;
        if (order != 0) return order;
    }
    const int order = left.recordName.compare(right.recordName);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// When comparableValue gives no value for a key, the position holds none for it, and the record
// sorts first on that key.
SortPosition positionOf(const Record& record, const std::vector<SortDescriptor>& sorting) {
    SortPosition position;
    position.recordName = record.recordID().recordName;
    for (const auto& descriptor : sorting) {
        FieldValue storage{std::int64_t{0}};
        const FieldValue* value = comparableValue(record, descriptor.key, storage);
        position.values.push_back(value ? std::optional<FieldValue>(*value) : std::nullopt);
    }
    return position;
}

} // namespace

// One records row as loadStoredRecord reads it, including the columns its bounded SQL may leave
// null.
struct ServerDatabase::StoredRecord {
    std::string recordType;
    // Empty when the stored fields are foreign (see foreignBytes).
    Data fields;
    std::string changeTag;
    // Seconds since the reference date, as Date's timeIntervalSinceReferenceDate gives them.
    double created = 0;
    double modified = 0;
    // The requester that first created the record; none when it was made without one.
    std::optional<std::string> creator;
    // What the stored fields take when they pass what a save accepts (or -1 when they
    // are not bytes): such a record was not written by this server, and it cannot be
    // served. None for every record a save wrote.
    std::optional<std::int64_t> foreignBytes;
};

// The registry lock is held for the whole open, so two threads opening one path at once share one
// instance and the file is set up once.
std::shared_ptr<ServerDatabase> ServerDatabase::open(const std::filesystem::path& path, DatabaseScope scope,
                                                     const std::string& containerIdentifier) {
    Registry& files = registry();
    std::lock_guard lock(files.mutex);
    const std::string key = path.string();
    // operator[] makes an empty entry for a new path, and lock() of an empty or expired pointer
    // gives null, so a fresh instance is made. A live instance comes back as it is, with the scope
    // and container identifier of its first open.
    if (auto existing = files.openFiles[key].lock()) return existing;

    // If openServerFile throws, nothing is registered and the next open tries again.
    auto database = std::shared_ptr<ServerDatabase>(
        new ServerDatabase(path, openServerFile(path, containerIdentifier), scope, containerIdentifier));
    files.openFiles[key] = database;
    return database;
}

sqlite::Connection ServerDatabase::openServerFile(const std::filesystem::path& path,
                                                  const std::string& containerIdentifier) {
    // The cloud home holds every account's data: keep it to this user, whatever the umask.
    try {
        FileSystem::createDirectory(path.parent_path(), true, 0700);
    } catch (const FileError& error) {
        throw CloudKitError(ErrorCode::internalError, "Cannot create the server folder: " + error.description());
    }

    // Opening and setup run under guarded, so a storage failure here reaches the caller as a
    // CloudKitError.
    return guarded([&] {
        sqlite::Connection connection = openConnection(path);
        {
            // The meta rows and the default zone are written in one transaction, so they appear
            // together.
            sqlite::Transaction transaction(connection);
            // INSERT OR IGNORE keeps whatever an existing file holds. last_change is never reset,
            // the first container identifier stays, and the default zone keeps its generation, so
            // tokens stay valid across reopenings.
            auto& meta = connection.cached("INSERT OR IGNORE INTO server_meta(key, value) VALUES (?1, ?2)");
            meta.bind(1, std::string_view("schema_version")).bind(2, std::int64_t{1});
            meta.step();
            meta.reset();
            meta.bind(1, std::string_view("last_change")).bind(2, std::int64_t{0});
            meta.step();
            meta.reset();
            meta.bind(1, std::string_view("container_identifier")).bind(2, std::string_view(containerIdentifier));
            meta.step();
            auto& zone = connection.cached("INSERT OR IGNORE INTO zones(zone_name, generation, created) VALUES (?1, ?2, ?3)");
            zone.bind(1, std::string_view(defaultZoneName))
                .bind(2, static_cast<std::int64_t>(randomGeneration()))
                .bind(3, Clock::now().timeIntervalSinceReferenceDate());
            zone.step();
            transaction.commit();
        }
        // A failure to set the mode is ignored through the error_code overload. Otherwise the file
        // is set to owner read and write only (0600), replacing its previous bits.
        std::error_code permissionError;
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, permissionError);
        return connection;
    });
}

ServerDatabase::ServerDatabase(std::filesystem::path path, sqlite::Connection connection, DatabaseScope scope,
                               std::string containerIdentifier)
    : path_(std::move(path)), containerIdentifier_(std::move(containerIdentifier)), connection_(std::move(connection)),
      scope_(scope) {}

template <class Work>
auto ServerDatabase::withConnection(Work&& work) -> decltype(work()) {
    // One mutex per instance serializes every operation, and with it the shared connection and its
    // cached statements.
    std::lock_guard lock(mutex_);
    if (connection_.isSpent()) {
        // SQLite showed that this connection cannot write (its log opened for reading only
        // once; the fault may have passed), or its file was removed or replaced at the
        // path (its writes would be lost): the path is opened and set up again, as at the
        // first open, rather than every later request failing or vanishing. The old
        // connection closes first, so its log is emptied before the new one reads it.
        { const sqlite::Connection spent = std::move(connection_); }
        // The reopen happens under the lock, so no other operation of this instance runs on the
        // old or the new connection meanwhile.
        connection_ = openServerFile(path_, containerIdentifier_);
    }
    return guarded([&] { return work(); });
}

// The counter is server-wide, not per zone: every successful save and delete in any zone takes its
// next value. Both callers run it inside withConnection and within a transaction.
std::int64_t ServerDatabase::lastChange() {
    auto& statement = connection_.cached("SELECT value FROM server_meta WHERE key = 'last_change'");
    // Without the row no change sequence can be given out, so the request fails.
    if (!statement.step()) throw CloudKitError(ErrorCode::internalError, "The server file has no change counter");
    const std::int64_t change = statement.columnInt64(0);
    statement.reset();
    return change;
}

// Written once per modifyRecords, after all the rows and in the same transaction, so the counter
// and the rows commit together.
void ServerDatabase::setLastChange(std::int64_t change) {
    auto& statement = connection_.cached("UPDATE server_meta SET value = ?1 WHERE key = 'last_change'");
    statement.bind(1, change);
    statement.step();
}

// No value for a zone without a row.
std::optional<std::uint64_t> ServerDatabase::zoneGeneration(const std::string& zoneName) {
    auto& statement = connection_.cached("SELECT generation FROM zones WHERE zone_name = ?1");
    statement.bind(1, std::string_view(zoneName));
    if (!statement.step()) return std::nullopt;
    const auto generation = static_cast<std::uint64_t>(statement.columnInt64(0));
    // Every read ends its statement, so no read transaction outlives the call and
    // the next one sees what other processes wrote since.
    statement.reset();
    return generation;
}

// Zones of any other owner never exist on this server, and the public scope has only the default
// zone. Otherwise a zones row decides, and openServerFile writes the default zone's row.
bool ServerDatabase::zoneExists(const ZoneID& zoneID) {
    if (zoneID.ownerName != currentUserDefaultName) return false;
    if (scope_ == DatabaseScope::publicScope && !zoneID.isDefaultZone()) return false;
    return zoneGeneration(zoneID.zoneName).has_value();
}

// Columns: 0 type, 1 bounded fields, 2 to 4 the bounded change tag, created and modified, 5
// creator, 6 field size.
std::optional<ServerDatabase::StoredRecord> ServerDatabase::loadStoredRecord(const ZoneID& zoneID,
                                                                             const std::string& recordName) {
    // Built once per process, since the SQL text is the same for every instance.
    static const std::string sql = std::string("SELECT record_type, ") + boundedFieldsSQL + ", " + boundedTailSQL +
                                   ", creator, " + fieldsBytesSQL +
                                   " FROM records WHERE zone_name = ?1 AND record_name = ?2";
    auto& statement = connection_.cached(sql);
    statement.bind(1, std::string_view(zoneID.zoneName)).bind(2, std::string_view(recordName));
    // No row means the record does not exist in that zone.
    if (!statement.step()) return std::nullopt;
    StoredRecord stored;
    stored.recordType = statement.columnText(0);
    // Null fields mean the record is foreign: only the size is kept (-1 for a non-blob value), and
    // fields stays empty.
    if (statement.isNull(1)) {
        stored.foreignBytes = statement.columnInt64(6);
    } else {
        stored.fields = statement.columnBlob(1);
    }
    stored.changeTag = statement.columnText(2);
    stored.created = statement.columnDouble(3);
    stored.modified = statement.columnDouble(4);
    if (!statement.isNull(5)) stored.creator = statement.columnText(5);
    statement.reset();
    return stored;
}

// The owner of the returned id is the signed-in user, as zoneExists admits no other.
Record ServerDatabase::makeRecord(const std::string& zoneName, const std::string& recordName,
                                  const std::string& recordType, const Data& fields, const std::string& changeTag,
                                  double created, double modified) {
    // Bytes that do not decode throw internalError. fetchRecords and zoneChanges catch it per
    // record, and query drops that record.
    auto decoded = storage::decodeFields(fields);
    if (!decoded) {
        throw CloudKitError(ErrorCode::internalError, "The stored record is damaged");
    }
    return Record::fromServer(recordType, RecordID(recordName, ZoneID(zoneName)), std::move(*decoded), changeTag,
                              Date(created), Date(modified));
}

ServerDatabase::ModifyResult ServerDatabase::modifyRecords(const Requester& requester,
                                                           const std::vector<Record>& recordsToSave,
                                                           const std::vector<RecordID>& recordIDsToDelete,
                                                           SavePolicy policy, bool atomic) {
    // These checks cover the whole request and throw before the connection is taken. Problems of
    // one record come back later as that record's entry in the result.
    if (recordsToSave.size() + recordIDsToDelete.size() > maximumItemsPerOperation) {
        throw CloudKitError(ErrorCode::limitExceeded, "At most 400 records can be saved or deleted in one operation");
    }
    std::vector<SentFields> sent;
    sent.reserve(recordsToSave.size());
    // Computed once, before the transaction: sent[i] feeds the size estimate, the validation and
    // the merge for recordsToSave[i].
    for (const auto& record : recordsToSave) sent.push_back(sentFields(record, policy));
    if (requestBytes(recordsToSave, sent, recordIDsToDelete) > maximumRequestBytes) {
        throw CloudKitError(ErrorCode::limitExceeded, "A request can carry at most 2 MB");
    }
    // Saves and deletes share one set, so naming an id twice fails the request, even once to save
    // and once to delete. Ids compare by record name, zone name and owner.
    std::set<RecordID> listed;
    for (const auto& record : recordsToSave) {
        if (!listed.insert(record.recordID()).second) {
            throw CloudKitError(ErrorCode::invalidArguments, "A record is listed twice");
        }
    }
    for (const auto& recordID : recordIDsToDelete) {
        if (!listed.insert(recordID).second) {
            throw CloudKitError(ErrorCode::invalidArguments, "A record is listed twice");
        }
    }

    return withConnection([&] {
        // Planning reads and all writes run in one transaction, so the existing rows a plan is
        // based on are the rows it replaces.
        sqlite::Transaction transaction(connection_);
        FaultInjector& faults = FaultInjector::shared();
        const double now = Clock::now().timeIntervalSinceReferenceDate();

        // One plan per record to save, pushed in request order, so saves[i] matches
        // recordsToSave[i]; the atomic pass relies on that.
        struct PlannedSave {
            std::optional<CloudKitError> error;
            Record record;
            Data fields;
            double created = 0;
            std::optional<std::string> creator;
        };
        std::vector<PlannedSave> saves;
        saves.reserve(recordsToSave.size());
        for (std::size_t saveIndex = 0; saveIndex < recordsToSave.size(); ++saveIndex) {
            const Record& record = recordsToSave[saveIndex];
            // Each plan starts as a new record, created now and made by the requester; an existing
            // row overrides both further down.
            PlannedSave plan{std::nullopt, Record(record.recordType(), record.recordID()), {}, now, requester};
            // Moves plan into saves. Every call is followed by continue, so each record pushes
            // exactly one plan.
            auto fail = [&](CloudKitError error) {
                plan.error = std::move(error);
                saves.push_back(std::move(plan));
            };
            const RecordID& recordID = record.recordID();
            // Asked first, so an injected failure wins over every other check.
            if (auto error = faults.takeRecordFault(recordID.recordName)) {
                fail(*error);
                continue;
            }
            if (auto error = validateRecord(record, sent[saveIndex])) {
                fail(*error);
                continue;
            }
            if (!zoneExists(recordID.zoneID)) {
                fail(zoneNotFound(recordID.zoneID));
                continue;
            }
            const auto existing = loadStoredRecord(recordID.zoneID, recordID.recordName);
            // On the public scope only the creator may change a record, unless its type's rule
            // opens it to any account. A record without a creator matches only a requester without
            // an account.
            if (existing && scope_ == DatabaseScope::publicScope && existing->creator != requester &&
                !publicRecordRule(existing->recordType).openToSavesByAnyAccount) {
                fail(CloudKitError(ErrorCode::permissionFailure, "Only the creator of the record may change it"));
                continue;
            }
            // On the public scope, a new record of a developer-only type needs the requester to be
            // developerAccountName.
            if (!existing && scope_ == DatabaseScope::publicScope &&
                publicRecordRule(record.recordType()).creatableOnlyByDeveloper &&
                requester != std::optional<std::string>(developerAccountName)) {
                fail(CloudKitError(ErrorCode::permissionFailure, "Only the developer may create records of this type"));
                continue;
            }
            // An existing record keeps its type: a save under another type fails rather than
            // replacing it.
            if (existing && existing->recordType != record.recordType()) {
                fail(CloudKitError(ErrorCode::invalidArguments, "The record is of type \"" + existing->recordType +
                                                                   "\", not \"" + record.recordType() + "\""));
                continue;
            }
            if (existing && existing->foreignBytes) {
                // Its fields cannot be read to merge into, nor handed back in a conflict.
                fail(foreignRecord(recordID.recordName, *existing->foreignBytes));
                continue;
            }
            // Only this policy compares change tags; the others overwrite whatever the server
            // holds.
            if (policy == SavePolicy::ifServerRecordUnchanged) {
                // Tags compare as optionals, so a record without a tag also conflicts with an
                // existing row. The error carries both the server's record and the client's.
                if (existing && record.recordChangeTag() != existing->changeTag) {
                    CloudKitError conflict(ErrorCode::serverRecordChanged,
                                           "The record changed on the server");
                    conflict.setServerRecord(makeRecord(recordID.zoneID.zoneName, recordID.recordName, existing->recordType,
                                                        existing->fields, existing->changeTag, existing->created,
                                                        existing->modified));
                    conflict.setClientRecord(record);
                    fail(std::move(conflict));
                    continue;
                }
                // A tag with no row means the record was fetched once and has since been deleted.
                if (!existing && record.recordChangeTag()) {
                    fail(CloudKitError(ErrorCode::unknownItem,
                                       "The record was deleted on the server"));
                    continue;
                }
            }
            // Starts from the stored fields, so keys that were not sent survive the save.
            storage::Fields fields;
            if (existing) {
                auto stored = storage::decodeFields(existing->fields);
                if (!stored) {
                    // Merging into bytes that do not decode would lose the fields they hold.
                    fail(CloudKitError(ErrorCode::internalError, "The stored record is damaged"));
                    continue;
                }
                fields = std::move(*stored);
            }
            applySentFields(fields, std::move(sent[saveIndex]));
            plan.fields = storage::encodeFields(fields);
            // The limit applies to the merged encoding, so a small change to a record already near
            // 1 MB can fail here.
            if (plan.fields.size() > Record::maximumRecordSizeBytes) {
                fail(CloudKitError(ErrorCode::limitExceeded, "The record is larger than the 1 MB the server accepts"));
                continue;
            }
            // A replaced record keeps its first created time and creator.
            if (existing) {
                plan.created = existing->created;
                plan.creator = existing->creator;
            }
            // The saved record is the client's, as the server now holds its values.
            storage::Fields savedFields;
            // The record handed back holds the client's fields in stored form, not keys only the
            // server has. Its tag and dates are filled in after the write.
            savedFields.reserve(record.fields().size());
            for (const auto& [key, value] : record.fields()) savedFields.emplace_back(key, storedForm(value));
            plan.record = Record::fromServer(record.recordType(), recordID, std::move(savedFields), {}, Date(), Date());
            saves.push_back(std::move(plan));
        }

        // Same order rule as for saves: deletes[i] matches recordIDsToDelete[i].
        struct PlannedDelete {
            std::optional<CloudKitError> error;
            std::string recordType;
        };
        std::vector<PlannedDelete> deletes;
        // Checks run in order: injected fault, record name, zone, existing row, then the creator
        // on the public scope.
        for (const RecordID& recordID : recordIDsToDelete) {
            PlannedDelete plan;
            if (auto error = faults.takeRecordFault(recordID.recordName)) {
                plan.error = *error;
            } else if (auto invalid = validateRecordName(recordID.recordName)) {
                plan.error = *invalid;
            } else if (!zoneExists(recordID.zoneID)) {
                plan.error = zoneNotFound(recordID.zoneID);
            } else if (auto existing = loadStoredRecord(recordID.zoneID, recordID.recordName); !existing) {
                plan.error = unknownRecord();
            } else if (scope_ == DatabaseScope::publicScope && existing->creator != requester) {
                plan.error = CloudKitError(ErrorCode::permissionFailure, "Only the creator of the record may delete it");
            } else {
                plan.recordType = existing->recordType;
            }
            deletes.push_back(std::move(plan));
        }

        // Atomic requests are all-or-nothing per custom zone; the default zone has no
        // atomic updates, so its records stand alone there.
        if (atomic) {
            // Gathers the zones with any failed item. Default-zone failures are gathered too, but
            // the checks below never spread them.
            std::set<ZoneID> failedZones;
            for (std::size_t index = 0; index < saves.size(); ++index) {
                if (saves[index].error) failedZones.insert(recordsToSave[index].recordID().zoneID);
            }
            for (std::size_t index = 0; index < deletes.size(); ++index) {
                if (deletes[index].error) failedZones.insert(recordIDsToDelete[index].zoneID);
            }
            auto batchFailed = [] {
                return CloudKitError(ErrorCode::batchRequestFailed,
                                     "The record was not saved because another record of the atomic batch failed");
            };
            // Example: saves to custom zones A and B, where one A save fails. Every other A item
            // gets batchRequestFailed, and the B items go ahead. An item that failed on its own
            // keeps its own error.
            for (std::size_t index = 0; index < saves.size(); ++index) {
                const ZoneID& zone = recordsToSave[index].recordID().zoneID;
                if (!saves[index].error && !zone.isDefaultZone() && failedZones.count(zone)) {
                    saves[index].error = batchFailed();
                }
            }
            for (std::size_t index = 0; index < deletes.size(); ++index) {
                const ZoneID& zone = recordIDsToDelete[index].zoneID;
                if (!deletes[index].error && !zone.isDefaultZone() && failedZones.count(zone)) {
                    deletes[index].error = batchFailed();
                }
            }
        }

        // Example: with last_change 41 and two good saves and one good delete, the saves get 42
        // ("2a") and 43 ("2b") and the delete gets 44. Then 44 is written back. Failed items take
        // no number.
        std::int64_t change = lastChange();
        ModifyResult result;
        for (auto& plan : saves) {
            if (plan.error) {
                result.saved.emplace_back(std::move(*plan.error));
                continue;
            }
            ++change;
            const std::string changeTag = changeTagFor(change);
            const RecordID& recordID = plan.record.recordID();
            // INSERT OR REPLACE swaps the whole row, so the plan must carry the merged fields, the
            // created time and the creator.
            auto& write = connection_.cached(
                "INSERT OR REPLACE INTO records(zone_name, record_name, record_type, fields, change_tag, "
                "change_sequence, created, modified, creator) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
            write.bind(1, std::string_view(recordID.zoneID.zoneName))
                .bind(2, std::string_view(recordID.recordName))
                .bind(3, std::string_view(plan.record.recordType()))
                .bind(4, std::span<const std::uint8_t>(plan.fields))
                .bind(5, std::string_view(changeTag))
                .bind(6, change)
                .bind(7, plan.created)
                .bind(8, now);
            if (plan.creator) {
                write.bind(9, std::string_view(*plan.creator));
            } else {
                write.bindNull(9);
            }
            write.step();
            // A record saved again after a delete loses its tombstone, so zoneChanges does not
            // report it as both changed and deleted.
            auto& revive = connection_.cached("DELETE FROM deletions WHERE zone_name = ?1 AND record_name = ?2");
            revive.bind(1, std::string_view(recordID.zoneID.zoneName)).bind(2, std::string_view(recordID.recordName));
            revive.step();
            // Gives the returned record the new tag, its kept created time, and now as its
            // modified time.
            plan.record.applyServerState(changeTag, Date(plan.created), Date(now));
            result.saved.emplace_back(std::move(plan.record));
        }
        for (std::size_t index = 0; index < deletes.size(); ++index) {
            if (deletes[index].error) {
                result.deleted.emplace_back(std::move(deletes[index].error));
                continue;
            }
            ++change;
            const RecordID& recordID = recordIDsToDelete[index];
            auto& remove = connection_.cached("DELETE FROM records WHERE zone_name = ?1 AND record_name = ?2");
            remove.bind(1, std::string_view(recordID.zoneID.zoneName)).bind(2, std::string_view(recordID.recordName));
            remove.step();
            // The tombstone keeps the delete's sequence and the type read during planning, so
            // zoneChanges can list the deletion after the row is gone.
            auto& tombstone = connection_.cached(
                "INSERT OR REPLACE INTO deletions(zone_name, record_name, record_type, change_sequence) VALUES (?1, ?2, ?3, ?4)");
            tombstone.bind(1, std::string_view(recordID.zoneID.zoneName))
                .bind(2, std::string_view(recordID.recordName))
                .bind(3, std::string_view(deletes[index].recordType))
                .bind(4, change);
            tombstone.step();
            result.deleted.emplace_back(std::nullopt);
        }
        // When nothing succeeded, the unchanged value is written back.
        setLastChange(change);
        transaction.commit();
        return result;
    });
}

// Results come in request order, one entry per id; the failure of one id is its entry, not an
// exception.
std::vector<Result<Record>> ServerDatabase::fetchRecords(const std::vector<RecordID>& recordIDs,
                                                         const std::optional<std::vector<std::string>>& desiredKeys) {
    if (recordIDs.size() > maximumItemsPerOperation) {
        throw CloudKitError(ErrorCode::limitExceeded, "At most 400 records can be fetched in one operation");
    }
    return withConnection([&] {
        // A deferred transaction makes every read of the batch see one state of the file.
        sqlite::Transaction transaction(connection_, sqlite::Transaction::Mode::deferred);
        std::vector<Result<Record>> results;
        for (const RecordID& recordID : recordIDs) {
            if (auto error = FaultInjector::shared().takeRecordFault(recordID.recordName)) {
                results.emplace_back(std::move(*error));
                continue;
            }
            if (!zoneExists(recordID.zoneID)) {
                results.emplace_back(zoneNotFound(recordID.zoneID));
                continue;
            }
            const auto stored = loadStoredRecord(recordID.zoneID, recordID.recordName);
            if (!stored) {
                results.emplace_back(unknownRecord());
                continue;
            }
            if (stored->foreignBytes) {
                results.emplace_back(foreignRecord(recordID.recordName, *stored->foreignBytes));
                continue;
            }
            // A record whose fields do not decode becomes an internalError entry instead of
            // failing the batch.
            try {
                results.emplace_back(makeRecord(recordID.zoneID.zoneName, recordID.recordName, stored->recordType,
                                                stored->fields, stored->changeTag, stored->created, stored->modified)
                                         .restrictedTo(desiredKeys));
            } catch (const CloudKitError& error) {
                results.emplace_back(error);
            }
        }
        transaction.commit();
        return results;
    });
}

// Every row of the type in the zone is tested, the matches are sorted, and up to the limit are
// decoded whole. A cursor state makes the page resume after the last record of the previous one.
ServerDatabase::QueryPage ServerDatabase::query(const Query& query, const ZoneID& zoneID, const QueryCursor::State* after,
                                                std::size_t resultsLimit,
                                                const std::optional<std::vector<std::string>>& desiredKeys) {
    if (!isValidIdentifier(query.recordType)) {
        throw CloudKitError(ErrorCode::invalidArguments, "Invalid record type \"" + query.recordType + "\"");
    }
    // The public database answers only the queries its schema has indexes for.
    if (scope_ == DatabaseScope::publicScope) {
        // Refused before the connection is taken, as invalid record types are.
        if (auto refusal = publicQueryRefusal(query.recordType, query.predicate, query.sortDescriptors)) throw *refusal;
    }
    // A limit of 0 means defaultQueryResultsLimit.
    const std::size_t limit = resultsLimit == 0 ? defaultQueryResultsLimit : resultsLimit;
    return withConnection([&] {
        sqlite::Transaction transaction(connection_, sqlite::Transaction::Mode::deferred);
        if (!zoneExists(zoneID)) throw zoneNotFound(zoneID);

        // Each row is tested on the few fields the predicate and the sort read; only
        // the records of the page are decoded whole.
        std::set<std::string> keys;
        // Only these keys are decoded per row for matching and sorting.
        query.predicate.collectKeys(keys);
        for (const auto& descriptor : query.sortDescriptors) keys.insert(descriptor.key);
        struct Match {
            SortPosition position;
            Data fields;
            std::string changeTag;
            double created = 0;
            double modified = 0;
        };
        std::vector<Match> matches;
        SortPosition cursorPosition;
        if (after) {
            cursorPosition.values = after->lastSortValues;
            cursorPosition.recordName = after->lastRecordName;
            // comparePositions reads one value per descriptor, so the cursor's values are padded
            // with missing values or cut to the number of sort descriptors.
            cursorPosition.values.resize(query.sortDescriptors.size());
        }
        // Columns: 0 record name, 1 bounded fields, 2 to 4 the bounded tail, 5 field size.
        static const std::string sql = std::string("SELECT record_name, ") + boundedFieldsSQL + ", " + boundedTailSQL +
                                       ", " + fieldsBytesSQL + " FROM records WHERE zone_name = ?1 AND record_type = ?2";
        auto& statement = connection_.cached(sql);
        statement.bind(1, std::string_view(zoneID.zoneName)).bind(2, std::string_view(query.recordType));
        while (statement.step()) {
            const std::string recordName = statement.columnText(0);
            // foreignRecord is called only for its report; the error it returns is dropped.
            if (statement.isNull(1)) {
                // Foreign fields cannot be matched, like damaged ones: the query passes over them.
                (void)foreignRecord(recordName, statement.columnInt64(5));
                continue;
            }
            Data fields = statement.columnBlob(1);
            auto selected = storage::decodeSelectedFields(fields, keys);
            if (!selected) continue;  // a damaged row cannot be matched; the rest of the zone still can
            const double created = statement.columnDouble(3);
            const double modified = statement.columnDouble(4);
            // A record holding only the selected fields, which is enough for the predicate and the
            // sort.
            const Record probe = Record::fromServer(query.recordType, RecordID(recordName, ZoneID(zoneID.zoneName)),
                                                    std::move(*selected), statement.columnText(2), Date(created),
                                                    Date(modified));
            if (!query.predicate.evaluate(probe)) continue;
            SortPosition position = positionOf(probe, query.sortDescriptors);
            // Only rows strictly after the cursor stay. The record name tie-break makes the
            // cursor's own record compare equal, so it drops out.
            if (after && comparePositions(position, cursorPosition, query.sortDescriptors) <= 0) continue;
            matches.push_back(Match{std::move(position), std::move(fields), *probe.recordChangeTag(), created, modified});
        }
        statement.reset();
        // The matches hold copies of every column, so the read transaction ends before the sorting
        // and decoding.
        transaction.commit();

        auto byPosition = [&](const Match& left, const Match& right) {
            return comparePositions(left.position, right.position, query.sortDescriptors) < 0;
        };
        QueryPage page;
        // Example: with limit 100 and 250 matches, only the first 100 are sorted into place, the
        // other 150 are dropped, and the cursor points after the 100th.
        const bool moreRemain = matches.size() > limit;
        if (moreRemain) {
            std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(limit), matches.end(), byPosition);
            matches.erase(matches.begin() + static_cast<std::ptrdiff_t>(limit), matches.end());
        } else {
            std::sort(matches.begin(), matches.end(), byPosition);
        }
        // A record that fails to decode whole is left out, so a page may hold fewer records than
        // the limit.
        for (auto& match : matches) {
            try {
                page.records.push_back(makeRecord(zoneID.zoneName, match.position.recordName, query.recordType, match.fields,
                                                  match.changeTag, match.created, match.modified)
                                           .restrictedTo(desiredKeys));
            } catch (const CloudKitError&) {
                // Damage past the fields the query read: left out like any damaged row.
            }
        }
        // The cursor takes the last match's position even if that record was left out, so the next
        // page still resumes after it.
        if (moreRemain && !matches.empty()) {
            auto state = std::make_shared<QueryCursor::State>(QueryCursor::State{query, zoneID, matches.back().position.values,
                                                                                 matches.back().position.recordName});
            page.cursor = QueryCursor(std::move(state));
        }
        return page;
    });
}

ServerDatabase::ZoneChangesPage ServerDatabase::zoneChanges(const ZoneID& zoneID,
                                                            const std::optional<ServerChangeToken>& since,
                                                            std::size_t resultsLimit,
                                                            const std::optional<std::vector<std::string>>& desiredKeys) {
    // Checked before the connection is taken: only the private scope keeps zone histories.
    if (scope_ == DatabaseScope::publicScope) {
        throw CloudKitError(ErrorCode::invalidArguments, "Zone changes can only be fetched from the private database");
    }
    // A limit of 0 means defaultZoneChangesResultsLimit.
    const std::size_t limit = resultsLimit == 0 ? defaultZoneChangesResultsLimit : resultsLimit;
    return withConnection([&] {
        sqlite::Transaction transaction(connection_, sqlite::Transaction::Mode::deferred);
        // Any owner but the signed-in user, or a zone without a row, gives zoneNotFound. The
        // default zone exists but keeps no history.
        if (zoneID.ownerName != currentUserDefaultName) throw zoneNotFound(zoneID);
        const auto generation = zoneGeneration(zoneID.zoneName);
        if (!generation) throw zoneNotFound(zoneID);
        if (zoneID.isDefaultZone()) {
            throw CloudKitError(ErrorCode::invalidArguments, "The default zone does not keep a change history");
        }
        // The counter is server-wide, so it may lie past this zone's own last change; a token at
        // latest is still current.
        const std::int64_t latest = lastChange();
        // A token of an earlier life of the zone, or one from beyond the server's
        // history, is not honoured: the client must fetch the zone from scratch.
        if (since && (since->zoneGeneration() != *generation || since->changeSequence() > latest)) {
            throw CloudKitError(ErrorCode::changeTokenExpired, "The change token of zone \"" + zoneID.zoneName + "\" has expired");
        }
        // Without a token the zone is read from its start.
        const std::int64_t start = since ? since->changeSequence() : 0;
        // Columns: 0 sequence, 1 record name, 2 kind (0 a saved record, 1 a tombstone), 3 type, 4
        // bounded fields, 5 to 7 the bounded tail, 8 field size. Tombstone rows pad the
        // record-only columns with NULL, and ORDER BY 1 merges both tables by sequence.
        static const std::string sql =
            std::string("SELECT change_sequence, record_name, 0, record_type, ") + boundedFieldsSQL + ", " +
            boundedTailSQL + ", " + fieldsBytesSQL +
            " FROM records WHERE zone_name = ?1 AND change_sequence > ?2 "
            "UNION ALL "
            "SELECT change_sequence, record_name, 1, record_type, NULL, NULL, NULL, NULL, 0 FROM deletions "
            "WHERE zone_name = ?1 AND change_sequence > ?2 "
            "ORDER BY 1 LIMIT ?3";
        auto& statement = connection_.cached(sql);
        // One row past the limit shows whether more remain: a limit of 200 fetches 201. The cap
        // keeps the + 1 from overflowing.
        const std::int64_t fetchLimit = limit >= static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(limit) + 1;
        statement.bind(1, std::string_view(zoneID.zoneName)).bind(2, start).bind(3, fetchLimit);
        // By default the token is the server's latest sequence, so a page that ends the history
        // needs no further fetch.
        ZoneChangesPage page{{}, {}, ServerChangeToken(*generation, latest), false};
        std::size_t taken = 0;
        std::int64_t lastTaken = start;
        while (statement.step()) {
            // The extra row is not taken; it only sets moreComing.
            if (taken == limit) {
                page.moreComing = true;
                break;
            }
            ++taken;
            lastTaken = statement.columnInt64(0);
            const std::string recordName = statement.columnText(1);
            const RecordID recordID(recordName, ZoneID(zoneID.zoneName));
            // Tombstones carry only the id and the type and are never decoded.
            if (statement.columnInt64(2) == 1) {
                page.deletedRecords.emplace_back(recordID, statement.columnText(3));
                continue;
            }
            // Injected faults apply only to changed records, not to tombstones.
            if (auto error = FaultInjector::shared().takeRecordFault(recordName)) {
                page.changedRecords.emplace_back(recordID, std::move(*error));
                continue;
            }
            // Null fields mean the record is foreign; column 8 holds its size, or -1.
            if (statement.isNull(4)) {
                page.changedRecords.emplace_back(recordID, foreignRecord(recordName, statement.columnInt64(8)));
                continue;
            }
            try {
                page.changedRecords.emplace_back(
                    recordID, makeRecord(zoneID.zoneName, recordName, statement.columnText(3), statement.columnBlob(4),
                                         statement.columnText(5), statement.columnDouble(6), statement.columnDouble(7))
                                  .restrictedTo(desiredKeys));
            } catch (const CloudKitError& damaged) {
                page.changedRecords.emplace_back(recordID, damaged);
            }
        }
        statement.reset();
        // When more remain, the token stops at the last change taken, so the next call reads rows
        // above it. Example: start 10, limit 2 and rows 11, 14 and 20 give 11 and 14, a token at
        // 14, and moreComing set.
        if (page.moreComing) page.serverChangeToken = ServerChangeToken(*generation, lastTaken);
        transaction.commit();
        return page;
    });
}

void ServerDatabase::saveZone(const ZoneID& zoneID) {
    if (scope_ == DatabaseScope::publicScope) {
        throw CloudKitError(ErrorCode::invalidArguments, "The public database has only the default zone");
    }
    // Zone names are checked only for length (1 to 255 bytes), not as identifiers, and the zone
    // must belong to the signed-in user.
    if (zoneID.zoneName.empty() || zoneID.zoneName.size() > maximumNameBytes || zoneID.ownerName != currentUserDefaultName) {
        throw CloudKitError(ErrorCode::invalidArguments, "Invalid zone \"" + zoneID.zoneName + "\"");
    }
    withConnection([&] {
        sqlite::Transaction transaction(connection_);
        // Saving an existing zone leaves it and its generation alone, so its tokens stay valid.
        // Only a new zone gets a fresh generation and creation time.
        auto& statement = connection_.cached("INSERT OR IGNORE INTO zones(zone_name, generation, created) VALUES (?1, ?2, ?3)");
        statement.bind(1, std::string_view(zoneID.zoneName))
            .bind(2, static_cast<std::int64_t>(randomGeneration()))
            .bind(3, Clock::now().timeIntervalSinceReferenceDate());
        statement.step();
        transaction.commit();
    });
}

// Returns nothing and throws zoneNotFound for a zone this server does not hold.
void ServerDatabase::fetchZone(const ZoneID& zoneID) {
    withConnection([&] {
        if (!zoneExists(zoneID)) throw zoneNotFound(zoneID);
    });
}

void ServerDatabase::deleteZone(const ZoneID& zoneID) {
    // On the public scope every zone is the default zone, so both cases give the same error.
    if (scope_ == DatabaseScope::publicScope || zoneID.isDefaultZone()) {
        throw CloudKitError(ErrorCode::invalidArguments, "The default zone cannot be deleted");
    }
    withConnection([&] {
        sqlite::Transaction transaction(connection_);
        if (!zoneExists(zoneID)) throw zoneNotFound(zoneID);
        // Rows, tombstones and the zone go in one transaction, and last_change does not move. A
        // zone saved again under the name gets a new generation, so the tokens of this one expire.
        for (const char* sql : {"DELETE FROM records WHERE zone_name = ?1", "DELETE FROM deletions WHERE zone_name = ?1",
                                "DELETE FROM zones WHERE zone_name = ?1"}) {
            auto& statement = connection_.cached(sql);
            statement.bind(1, std::string_view(zoneID.zoneName));
            statement.step();
        }
        transaction.commit();
    });
}

std::vector<ZoneID> ServerDatabase::allZones() {
    return withConnection([&] {
        std::vector<ZoneID> zones;
        // The public scope answers with the default zone without reading the file.
        if (scope_ == DatabaseScope::publicScope) {
            zones.push_back(ZoneID::defaultZone());
            return zones;
        }
        // The private list includes the default zone, whose row openServerFile writes.
        auto& statement = connection_.cached("SELECT zone_name FROM zones ORDER BY zone_name");
        while (statement.step()) zones.push_back(ZoneID(statement.columnText(0)));
        statement.reset();
        return zones;
    });
}

// A public requester without an account gets the owner "", the same owner every private
// subscription has.
std::string ServerDatabase::subscriptionOwner(const Requester& requester) const {
    // Public subscriptions belong to the account that made them; the private
    // database belongs to one account anyway.
    if (scope_ == DatabaseScope::publicScope) return requester.value_or("");
    return {};
}

Subscription ServerDatabase::saveSubscription(const Requester& requester, const Subscription& subscription) {
    if (subscription.subscriptionID.empty()) {
        throw CloudKitError(ErrorCode::invalidArguments, "A subscription needs an ID");
    }
    // A query subscription needs a valid record type, and public subscriptions must be query
    // subscriptions.
    if (subscription.type == Subscription::Type::query &&
        (!subscription.recordType || !isValidIdentifier(*subscription.recordType))) {
        throw CloudKitError(ErrorCode::invalidArguments, "A query subscription needs a record type");
    }
    if (subscription.type != Subscription::Type::query && scope_ == DatabaseScope::publicScope) {
        throw CloudKitError(ErrorCode::invalidArguments, "The public database supports query subscriptions only");
    }
    // A query subscription is a standing query: the same indexes decide what it may read.
    if (scope_ == DatabaseScope::publicScope) {
        // The checks above ensure a public subscription is a query one with a record type, so
        // recordType has a value here. Sort descriptors are passed empty, so only the predicate is
        // judged.
        if (auto refusal = publicQueryRefusal(*subscription.recordType, subscription.predicate, {})) throw *refusal;
    }
    const std::string owner = subscriptionOwner(requester);
    return withConnection([&] {
        sqlite::Transaction transaction(connection_);
        // The zone is checked only when the subscription names one.
        if (subscription.zoneID && !zoneExists(*subscription.zoneID)) throw zoneNotFound(*subscription.zoneID);
        const Data body = storage::encodeSubscription(subscription);
        // Saving an ID the owner already has replaces its body; the subscription is returned as it
        // was given.
        auto& statement = connection_.cached(
            "INSERT OR REPLACE INTO subscriptions(owner, subscription_id, body) VALUES (?1, ?2, ?3)");
        statement.bind(1, std::string_view(owner))
            .bind(2, std::string_view(subscription.subscriptionID))
            .bind(3, std::span<const std::uint8_t>(body));
        statement.step();
        transaction.commit();
        return subscription;
    });
}

Subscription ServerDatabase::fetchSubscription(const Requester& requester, const std::string& subscriptionID) {
    const std::string owner = subscriptionOwner(requester);
    return withConnection([&] {
        auto& statement = connection_.cached("SELECT body FROM subscriptions WHERE owner = ?1 AND subscription_id = ?2");
        statement.bind(1, std::string_view(owner)).bind(2, std::string_view(subscriptionID));
        // Looks only among this owner's rows, so another owner's subscription with the same ID is
        // not found.
        if (!statement.step()) {
            throw CloudKitError(ErrorCode::unknownItem, "Subscription \"" + subscriptionID + "\" does not exist");
        }
        const Data body = statement.columnBlob(0);
        statement.reset();
        // A body that does not decode fails this fetch with internalError, while allSubscriptions
        // skips it.
        auto subscription = storage::decodeSubscription(body);
        if (!subscription) {
            throw CloudKitError(ErrorCode::internalError, "The stored subscription \"" + subscriptionID + "\" is damaged");
        }
        return *subscription;
    });
}

std::vector<Subscription> ServerDatabase::allSubscriptions(const Requester& requester) {
    const std::string owner = subscriptionOwner(requester);
    return withConnection([&] {
        std::vector<Subscription> subscriptions;
        auto& statement = connection_.cached("SELECT body FROM subscriptions WHERE owner = ?1 ORDER BY subscription_id");
        statement.bind(1, std::string_view(owner));
        while (statement.step()) {
            // A damaged entry is left out rather than hiding every other one.
            if (auto subscription = storage::decodeSubscription(statement.columnBlob(0))) {
                subscriptions.push_back(std::move(*subscription));
            }
        }
        statement.reset();
        return subscriptions;
    });
}

void ServerDatabase::deleteSubscription(const Requester& requester, const std::string& subscriptionID) {
    const std::string owner = subscriptionOwner(requester);
    withConnection([&] {
        auto& statement = connection_.cached("DELETE FROM subscriptions WHERE owner = ?1 AND subscription_id = ?2");
        statement.bind(1, std::string_view(owner)).bind(2, std::string_view(subscriptionID));
        statement.step();
        // changes() counts the rows the delete removed; zero means this owner has no such
        // subscription.
        if (connection_.changes() == 0) {
            throw CloudKitError(ErrorCode::unknownItem, "Subscription \"" + subscriptionID + "\" does not exist");
        }
    });
}

} // namespace brinkvault::platform::cloudkit
