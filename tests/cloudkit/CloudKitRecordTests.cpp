// Records on the server: typed fields, system fields, limits, save policies,
// atomic and non-atomic batches, zones, and values that look like SQL or paths.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "CloudKitTestSupport.h"
#include "platform/Clock.h"
#include "support/NumericLocale.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_record_tests {

// Created again in each fixture's constructor, since every test starts from a new TemporaryCloud.
const ck::ZoneID customZone("Custom");

class CloudKitRecordTests : public testing::Test {
protected:
    // The custom zone must exist before any test saves into it; otherwise saves fail with
    // zoneNotFound.
    CloudKitRecordTests() : database(cloud.privateDatabase("alice")) { database.saveZone(customZone); }

    // Sends one operation with both saves and deletes; the result holds per-item results plus an
    // optional whole-operation error, which the tests treat as success when it is absent.
    ck::BlockingDatabase::ModifyResult modify(std::vector<ck::Record> saves, std::vector<ck::RecordID> deletes,
                                              ck::SavePolicy policy, bool atomic) const {
        ck::ModifyRecordsOperation operation;
        operation.recordsToSave = std::move(saves);
        operation.recordIDsToDelete = std::move(deletes);
        operation.savePolicy = policy;
        operation.atomic = atomic;
        return database.modify(std::move(operation));
    }

    TemporaryCloud cloud;
    ck::BlockingDatabase database;
};

TEST_F(CloudKitRecordTests, EveryFieldKindComesBackExactly) {
    // The manual clock pins the server's time, so creation and modification dates can be compared
    // exactly; the .125 fraction is whole milliseconds and is stored unchanged.
    platform::ScopedManualClock clock(platform::Date(760000000.125));
    ck::Record record = makeRecord("Everything", "all-kinds", customZone);
    // Covers the int64 extremes, 0.1 + 0.2 (which is not 0.3 as a double), negative zero, empty
    // text, bytes and lists, bytes containing zeros, and text that reads like SQL.
    const std::vector<std::pair<std::string, ck::FieldValue>> fields = {
        {"text", ck::FieldValue("héllo \"world\"'; DROP TABLE records; --")},
        {"emptyText", ck::FieldValue("")},
        {"smallest", ck::FieldValue(std::numeric_limits<std::int64_t>::min())},
        {"largest", ck::FieldValue(std::numeric_limits<std::int64_t>::max())},
        {"fraction", ck::FieldValue(0.1 + 0.2)},
        {"negativeZero", ck::FieldValue(-0.0)},
        {"date", ck::FieldValue(platform::Date(123456789.125))},
        {"bytes", ck::FieldValue(platform::Data{0, 1, 0, 255})},
        {"emptyBytes", ck::FieldValue(platform::Data{})},
        {"reference", ck::FieldValue(ck::Reference{ck::RecordID("other", customZone), ck::Reference::Action::deleteSelf})},
        {"texts", ck::FieldValue(std::vector<ck::FieldValue>{"a", "b"})},
        {"numbers", ck::FieldValue(std::vector<ck::FieldValue>{1, 2, 3})},
        {"emptyList", ck::FieldValue(std::vector<ck::FieldValue>{})},
    };
    for (const auto& [key, value] : fields) record.set(key, value);

    const ck::Record saved = database.save(record);
    const ck::Record fetched = database.fetch(record.recordID());
    // The record returned by save and a separate fetch must both match what was sent.
    for (const ck::Record* copy : {&saved, &fetched}) {
        EXPECT_EQ(copy->allKeys(), record.allKeys());
        for (const auto& [key, value] : fields) EXPECT_EQ(*copy->get(key), value) << key;
        EXPECT_TRUE(copy->changedKeys().empty());
    }
    // The sign bit is checked on its own, so negative zero stored as 0.0 would fail even where
    // equality cannot tell the two apart.
    EXPECT_TRUE(std::signbit(*fetched.get("negativeZero")->asDouble()));
    EXPECT_EQ(fetched.creationDate(), platform::Date(760000000.125));
    EXPECT_EQ(fetched.modificationDate(), platform::Date(760000000.125));
    EXPECT_EQ(fetched.recordChangeTag(), saved.recordChangeTag());

    // A later save keeps the creation date and moves the rest.
    clock.advance(5);
    ck::Record changed = fetched;
    changed.set("text", ck::FieldValue("changed"));
    const ck::Record resaved = database.save(changed);
    EXPECT_EQ(resaved.creationDate(), platform::Date(760000000.125));
    EXPECT_EQ(resaved.modificationDate(), platform::Date(760000005.125));
    EXPECT_NE(resaved.recordChangeTag(), saved.recordChangeTag());
}

TEST_F(CloudKitRecordTests, DesiredKeysLimitTheFieldsReturned) {
    ck::Record record = makeRecord("Item", "item", customZone);
    record.set("a", 1);
    record.set("b", 2);
    database.save(record);
    // Only "b" is requested, so the result lacks "a" although the server stores it.
    const auto results = database.fetchRecords({record.recordID()}, std::vector<std::string>{"b"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].second.value().allKeys(), std::vector<std::string>{"b"});
}

TEST_F(CloudKitRecordTests, TheServerRefusesWhatThePlatformRefuses) {
    struct Case {
        const char* what;
        ck::Record record;
        ck::ErrorCode expected;
    };
    auto withField = [](const std::string& key, ck::FieldValue value) {
        ck::Record record = makeRecord("Item", "item", customZone);
        record.set(key, std::move(value));
        return record;
    };
    // Covers names (empty, 256 bytes, non-ASCII, control character, leading underscore), field and
    // type names outside the allowed characters, lists mixing kinds or nested, and a blob equal to
    // the maximum, which goes over once the encoding overhead is added.
    const std::vector<Case> cases = {
        {"empty record name", makeRecord("Item", "", customZone), ck::ErrorCode::invalidArguments},
        {"record name of 256 bytes", makeRecord("Item", std::string(256, 'n'), customZone), ck::ErrorCode::invalidArguments},
        {"record name with a non-ASCII letter", makeRecord("Item", "notify_event:caf\u00e9", customZone),
         ck::ErrorCode::invalidArguments},
        {"record name with a newline", makeRecord("Item", "item\n", customZone), ck::ErrorCode::invalidArguments},
        {"record name starting with an underscore", makeRecord("Item", "_item", customZone), ck::ErrorCode::invalidArguments},
        {"record type with a space", makeRecord("Bad Type", "item", customZone), ck::ErrorCode::invalidArguments},
        {"field name with a quote", withField("a\"b", 1), ck::ErrorCode::invalidArguments},
        {"field name with a digit first", withField("1a", 1), ck::ErrorCode::invalidArguments},
        {"mixed list", withField("list", std::vector<ck::FieldValue>{1, "a"}), ck::ErrorCode::invalidArguments},
        {"nested list", withField("list", std::vector<ck::FieldValue>{std::vector<ck::FieldValue>{1}}),
         ck::ErrorCode::invalidArguments},
        {"just over 1 MB", withField("blob", platform::Data(ck::Record::maximumRecordSizeBytes, 7)),
         ck::ErrorCode::limitExceeded},
        {"unknown zone", makeRecord("Item", "item", ck::ZoneID("Nowhere")), ck::ErrorCode::zoneNotFound},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(errorCodeOf([&] { database.save(test.record); }), test.expected);
    }
    // The largest record that fits is stored.
    const std::size_t overhead = 2 + 1 + 5 + 1 + 3;  // header, field count, key, kind, length
    EXPECT_NO_THROW(database.save(withField("blob", platform::Data(ck::Record::maximumRecordSizeBytes - overhead, 7))));
}

// Under a single-byte locale the C character classes take 0xE9 ("é" in Latin-1) for a letter;
// names are checked as ASCII in every locale, and predicate keys read alike.
TEST_F(CloudKitRecordTests, NamesAreCheckedAlikeUnderASingleByteLocale) {
    // Switches the process locale for this scope, so the C character classes treat 0xE9 as a
    // letter while the checks run.
    const testsupport::ScopedProcessLocale latin1("de_DE.ISO-8859-1");
    if (!latin1.active()) GTEST_SKIP() << "no Latin-1 locale on this machine";
    auto withField = [](const std::string& key) {
        ck::Record record = makeRecord("Item", "item", customZone);
        record.set(key, 1);
        return record;
    };
    const std::vector<std::pair<const char*, ck::Record>> refused = {
        {"field name with a Latin-1 letter", withField("caf\xE9")},
        {"field name starting with a Latin-1 letter", withField("\xE9t\xE9")},
        {"record type with a Latin-1 letter", makeRecord("Caf\xE9", "item", customZone)},
    };
    for (const auto& refusal : refused) {
        SCOPED_TRACE(refusal.first);
        EXPECT_EQ(errorCodeOf([&] { database.save(refusal.second); }), ck::ErrorCode::invalidArguments);
    }
    // The ASCII name "cafe" is accepted, showing that the refusals above come from the 0xE9 byte
    // alone.
    EXPECT_NO_THROW(database.save(withField("cafe")));
    // The predicate parser refuses the same non-ASCII key, so record names and query keys follow
    // one rule.
    EXPECT_THROW(ck::Predicate::format("caf\xE9 == 1"), std::exception);
}

// The server's fields as text, key by key.
std::map<std::string, std::string> textFields(const ck::Record& record) {
    // Keeps text values as they are and writes other kinds through debugDescription; the map makes
    // comparisons ignore key order.
    std::map<std::string, std::string> fields;
    for (const auto& [key, value] : record.fields()) fields[key] = value.asText() ? *value.asText() : value.debugDescription();
    return fields;
}

TEST_F(CloudKitRecordTests, SavePoliciesWriteKeysNotWholeRecords) {
    using Fields = std::map<std::string, std::string>;
    const ck::RecordID id("item", customZone);
    struct Case {
        const char* what;
        // Makes the copy to save from the server's record (fields a, b and c).
        std::function<ck::Record(const ck::BlockingDatabase&)> prepare;
        ck::SavePolicy policy;
        Fields expected;
    };
    // The copy carries the server's current change tag but only field "a"; the cases use it to
    // show that keys the copy lacks are left alone.
    const auto fetchedWithOnlyA = [id](const ck::BlockingDatabase& database) {
        return database.fetchRecords({id}, std::vector<std::string>{"a"})[0].second.value();
    };
    // Expected results: the default policy writes only edited or removed keys; changedKeys accepts
    // a copy with no tag and writes b and d; allKeys writes every key the copy carries, leaves
    // keys it lacks, deletes removed keys, and ignores the tag.
    const std::vector<Case> cases = {
        {"default policy, fetched with desiredKeys of one field, that field edited",
         [&](const ck::BlockingDatabase& database) {
             ck::Record copy = fetchedWithOnlyA(database);
             copy.set("a", "client");
             return copy;
         },
         ck::SavePolicy::ifServerRecordUnchanged, Fields{{"a", "client"}, {"b", "server"}, {"c", "server"}}},
        {"default policy, one key cleared",
         [&](const ck::BlockingDatabase& database) {
             ck::Record copy = database.fetch(id);
             copy.remove("b");
             return copy;
         },
         ck::SavePolicy::ifServerRecordUnchanged, Fields{{"a", "server"}, {"c", "server"}}},
        {"default policy, nothing changed",
         [&](const ck::BlockingDatabase& database) { return fetchedWithOnlyA(database); },
         ck::SavePolicy::ifServerRecordUnchanged, Fields{{"a", "server"}, {"b", "server"}, {"c", "server"}}},
        {"changedKeys, a fresh copy without the tag that sets one key and adds one",
         [](const ck::BlockingDatabase&) {
             ck::Record copy = makeRecord("Item", "item", customZone);
             copy.set("b", "client");
             copy.set("d", "client");
             return copy;
         },
         ck::SavePolicy::changedKeys, Fields{{"a", "server"}, {"b", "client"}, {"c", "server"}, {"d", "client"}}},
        {"allKeys, an optional field left unset",
         [](const ck::BlockingDatabase&) {
             ck::Record copy = makeRecord("Item", "item", customZone);
             copy.set("a", "client");
             copy.set("b", "client");
             return copy;
         },
         ck::SavePolicy::allKeys, Fields{{"a", "client"}, {"b", "client"}, {"c", "server"}}},
        {"allKeys with a cleared key removes only that key",
         [](const ck::BlockingDatabase&) {
             ck::Record copy = makeRecord("Item", "item", customZone);
             copy.set("a", "client");
             copy.remove("c");
             return copy;
         },
         ck::SavePolicy::allKeys, Fields{{"a", "client"}, {"b", "server"}}},
        {"allKeys writes keys the copy carries unchanged, whatever the tag",
         [&](const ck::BlockingDatabase& database) {
             ck::Record copy = fetchedWithOnlyA(database);
             copy.setRecordChangeTag("a tag the server never issued");
             return copy;
         },
         ck::SavePolicy::allKeys, Fields{{"a", "server"}, {"b", "server"}, {"c", "server"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        ck::Record original = makeRecord("Item", "item", customZone);
        for (const char* key : {"a", "b", "c"}) original.set(key, "server");
        // Each case starts from a, b and c all set to "server"; the ASSERT stops the case if that
        // reset fails.
        ASSERT_FALSE(modify({original}, {}, ck::SavePolicy::allKeys, true).outcome.has_value());

        const ck::Record copy = test.prepare(database);
        const auto result = modify({copy}, {}, test.policy, true);
        ASSERT_TRUE(result.saved[0].second.ok()) << result.saved[0].second.error().description();
        EXPECT_EQ(textFields(database.fetch(id)), test.expected);
        // The saved record is the client's copy as stored, with nothing left to send.
        EXPECT_EQ(result.saved[0].second.value().allKeys(), copy.allKeys());
        EXPECT_TRUE(result.saved[0].second.value().changedKeys().empty());
        // Deleting the record between cases keeps the "d" written by the changedKeys case out of
        // later expectations, since an allKeys reset does not remove keys it does not carry.
        modify({}, {id}, ck::SavePolicy::allKeys, true);
    }
}

TEST_F(CloudKitRecordTests, TheDefaultPolicyRefusesCopiesTheServerHasMovedPast) {
    ck::Record original = makeRecord("Item", "item", customZone);
    original.set("kept", "server");
    // stored holds the first change tag; after changed is saved the server has moved on, while the
    // local changed copy still carries the old tag.
    const ck::Record stored = database.save(original);
    ck::Record changed = stored;
    changed.set("kept", "changed");
    database.save(changed);

    // A copy without the current tag, a new record whose name is taken, and a
    // fetched record that was deleted meanwhile are refused.
    EXPECT_EQ(errorCodeOf([&] { database.save(changed); }), ck::ErrorCode::serverRecordChanged);
    // A new record with no tag whose name is already taken is treated as a stale copy.
    EXPECT_EQ(errorCodeOf([&] { database.save(makeRecord("Item", "item", customZone)); }), ck::ErrorCode::serverRecordChanged);
    const ck::Record current = database.fetch(original.recordID());
    database.deleteRecord(original.recordID());
    // current carries a valid tag, but its record has been deleted, so the save fails with
    // unknownItem rather than recreating the record.
    EXPECT_EQ(errorCodeOf([&] { database.save(current); }), ck::ErrorCode::unknownItem);
    // A record of another type under the same name is refused.
    database.save(makeRecord("Item", "typed", customZone));
    // A type change is refused even under allKeys, which skips the tag check; the error is
    // reported on that record's result.
    EXPECT_EQ(modify({makeRecord("Other", "typed", customZone)}, {}, ck::SavePolicy::allKeys, true).saved[0].second.error().code(),
              ck::ErrorCode::invalidArguments);
}

TEST_F(CloudKitRecordTests, DatesAreKeptToTheMillisecond) {
    struct Case {
        double sent;
        double stored;
    };
    // Values are rounded to the nearest millisecond: .1236 becomes .124, -31.9996 becomes -32.0,
    // -0.0004 becomes 0.0, and .000123456 is dropped.
    const std::vector<Case> cases = {
        {123456789.000123456, 123456789.0}, {760000000.1236, 760000000.124}, {-0.0004, 0.0},
        {-31.9996, -32.0},                  {760000000.125, 760000000.125},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.sent);
        ck::Record record = makeRecord("Item", "dated", customZone);
        record.set("at", platform::Date(test.sent));
        // Dates inside a list are rounded the same way as a single date field.
        record.set("dates", std::vector<ck::FieldValue>{platform::Date(test.sent)});
        const auto saved = modify({record}, {}, ck::SavePolicy::allKeys, true).saved[0].second.value();
        const ck::Record fetched = database.fetch(record.recordID());
        for (const ck::Record* copy : {&saved, &fetched}) {
            EXPECT_EQ(copy->get("at")->asDate()->timeIntervalSinceReferenceDate(), test.stored);
            EXPECT_EQ(*copy->get("dates"), ck::FieldValue(std::vector<ck::FieldValue>{platform::Date(test.stored)}));
        }
    }
    // A query for the stored instant finds the record.
    ck::QueryOperation query;
    // Queried with the stored instant, the record is found, so the value a query compares against
    // is the stored, rounded one.
    query.query = ck::Query("Item", ck::Predicate::format("at == %@", {platform::Date(760000000.125)}));
    query.zoneID = customZone;
    EXPECT_EQ(database.query(std::move(query)).records.size(), 1u);
}

TEST_F(CloudKitRecordTests, AtomicBatchesInACustomZoneAreAllOrNothing) {
    database.save(makeRecord("Item", "existing", customZone));
    ck::Record bad = makeRecord("Item", "bad", customZone);
    // One byte larger than the maximum, so this record alone goes over the per-record limit.
    bad.set("blob", platform::Data(ck::Record::maximumRecordSizeBytes + 1, 0));
    const std::vector<ck::Record> batch = {makeRecord("Item", "good", customZone), bad};

    // An atomic batch of a valid save, an oversized save and a valid delete; the oversized record
    // makes all three fail.
    const auto atomic = modify(batch, {ck::RecordID("existing", customZone)}, ck::SavePolicy::allKeys, true);
    ASSERT_TRUE(atomic.outcome.has_value());
    EXPECT_EQ(atomic.outcome->code(), ck::ErrorCode::partialFailure);
    // The valid save and the delete report batchRequestFailed, while only the oversized record
    // reports its own limitExceeded.
    EXPECT_EQ(atomic.saved[0].second.error().code(), ck::ErrorCode::batchRequestFailed);
    EXPECT_EQ(atomic.saved[1].second.error().code(), ck::ErrorCode::limitExceeded);
    EXPECT_EQ(atomic.deleted[0].second->code(), ck::ErrorCode::batchRequestFailed);
    EXPECT_EQ(atomic.outcome->partialErrorsByItemID().size(), 3u);
    EXPECT_EQ(atomic.outcome->partialError(ck::RecordID("bad", customZone))->code(), ck::ErrorCode::limitExceeded);
    // Nothing was applied: "good" was not written and "existing" was not deleted.
    EXPECT_EQ(errorCodeOf([&] { database.fetch(ck::RecordID("good", customZone)); }), ck::ErrorCode::unknownItem);
    EXPECT_NO_THROW(database.fetch(ck::RecordID("existing", customZone)));

    // The same batch without atomic: "good" is saved and "existing" is deleted (no error on the
    // delete), leaving one per-item error.
    const auto separate = modify(batch, {ck::RecordID("existing", customZone)}, ck::SavePolicy::allKeys, false);
    EXPECT_TRUE(separate.saved[0].second.ok());
    EXPECT_EQ(separate.saved[1].second.error().code(), ck::ErrorCode::limitExceeded);
    EXPECT_FALSE(separate.deleted[0].second.has_value());
    EXPECT_EQ(separate.outcome->partialErrorsByItemID().size(), 1u);

    // The default zone has no atomic updates: each record stands alone there.
    ck::Record badDefault = makeRecord("Item", "bad");
    badDefault.set("blob", platform::Data(ck::Record::maximumRecordSizeBytes + 1, 0));
    // atomic is set, but in the default zone "good" is still saved next to the failing record.
    const auto inDefaultZone = modify({makeRecord("Item", "good"), badDefault}, {}, ck::SavePolicy::allKeys, true);
    EXPECT_TRUE(inDefaultZone.saved[0].second.ok());
    EXPECT_FALSE(inDefaultZone.saved[1].second.ok());
}

TEST_F(CloudKitRecordTests, WholeRequestsThePlatformRefuses) {
    std::vector<ck::Record> tooMany;
    // 401 records refuse the whole request; after pop_back, 400 are accepted.
    for (int index = 0; index < 401; ++index) tooMany.push_back(makeRecord("Item", "r" + std::to_string(index), customZone));
    EXPECT_EQ(modify(tooMany, {}, ck::SavePolicy::allKeys, true).outcome->code(), ck::ErrorCode::limitExceeded);
    tooMany.pop_back();
    EXPECT_FALSE(modify(tooMany, {}, ck::SavePolicy::allKeys, true).outcome.has_value());

    // A request may carry 2 MB; beyond, it fails whole and writes nothing, in any
    // zone and batch kind, though every record is within 1 MB.
    struct SizeCase {
        const char* what;
        std::size_t records;
        std::size_t bytesEach;
        ck::ZoneID zone;
        bool atomic;
        bool accepted;
    };
    // 3 × 700 KB = 2100 KB, which is more than 2048 KB; 2 × 1000 KB = 2000 KB, which is less.
    const std::size_t kilobyte = 1024;
    const std::vector<SizeCase> sizeCases = {
        {"2.1 MB in 3 records, atomic", 3, 700 * kilobyte, customZone, true, false},
        {"2.1 MB in 3 records, not atomic", 3, 700 * kilobyte, customZone, false, false},
        {"2.1 MB in 3 records, default zone", 3, 700 * kilobyte, ck::ZoneID(), true, false},
        {"just under 2 MB in 2 records", 2, 1000 * kilobyte, customZone, true, true},
    };
    for (const auto& test : sizeCases) {
        SCOPED_TRACE(test.what);
        std::vector<ck::Record> batch;
        for (std::size_t index = 0; index < test.records; ++index) {
            ck::Record record = makeRecord("Item", "large-" + std::to_string(index), test.zone);
            record.set("blob", platform::Data(test.bytesEach, 1));
            batch.push_back(record);
        }
        const auto result = modify(batch, {}, ck::SavePolicy::allKeys, test.atomic);
        if (test.accepted) {
            EXPECT_FALSE(result.outcome.has_value());
            continue;
        }
        ASSERT_TRUE(result.outcome.has_value());
        EXPECT_EQ(result.outcome->code(), ck::ErrorCode::limitExceeded);
        // A refused request returns no per-record results at all, and the fetches below confirm
        // that nothing was written.
        EXPECT_TRUE(result.saved.empty());
        for (const auto& record : batch) {
            EXPECT_EQ(errorCodeOf([&] { database.fetch(record.recordID()); }), ck::ErrorCode::unknownItem);
        }
    }

    // Saving and deleting the same record ID in one request is refused as a whole, with nothing
    // saved.
    const auto twice = modify({makeRecord("Item", "same", customZone)}, {ck::RecordID("same", customZone)},
                              ck::SavePolicy::allKeys, true);
    EXPECT_EQ(twice.outcome->code(), ck::ErrorCode::invalidArguments);
    EXPECT_TRUE(twice.saved.empty());
    // Deleting a record that never existed fails with unknownItem instead of succeeding silently.
    EXPECT_EQ(errorCodeOf([&] { database.deleteRecord(ck::RecordID("never-saved", customZone)); }), ck::ErrorCode::unknownItem);
}

TEST_F(CloudKitRecordTests, ZonesAreMadeListedAndDeletedWithTheirRecords) {
    // The custom zone from the fixture is listed before the default zone.
    EXPECT_EQ(database.fetchAllRecordZones(), (std::vector<ck::ZoneID>{ck::ZoneID("Custom"), ck::ZoneID()}));
    database.saveZone(customZone);  // saving an existing zone keeps it
    database.save(makeRecord("Item", "in-zone", customZone));
    EXPECT_NO_THROW(database.fetchZone(customZone));

    // Deleting a zone removes its records: after the zone is recreated below, "in-zone" is gone.
    database.deleteZone(customZone);
    EXPECT_EQ(errorCodeOf([&] { database.fetchZone(customZone); }), ck::ErrorCode::zoneNotFound);
    EXPECT_EQ(errorCodeOf([&] { database.deleteZone(customZone); }), ck::ErrorCode::zoneNotFound);
    // The default zone cannot be deleted.
    EXPECT_EQ(errorCodeOf([&] { database.deleteZone(ck::ZoneID()); }), ck::ErrorCode::invalidArguments);
    database.saveZone(customZone);
    EXPECT_EQ(errorCodeOf([&] { database.fetch(ck::RecordID("in-zone", customZone)); }), ck::ErrorCode::unknownItem);

    // A zone of another owner is not ours; the public database has only its default zone.
    EXPECT_EQ(errorCodeOf([&] { database.fetchZone(ck::ZoneID("Custom", "_someoneElse")); }), ck::ErrorCode::zoneNotFound);
    const auto publicDatabase = cloud.publicDatabase("alice");
    // The public database refuses any custom zone and lists only the default zone.
    EXPECT_EQ(errorCodeOf([&] { publicDatabase.saveZone(customZone); }), ck::ErrorCode::invalidArguments);
    EXPECT_EQ(publicDatabase.fetchAllRecordZones(), std::vector<ck::ZoneID>{ck::ZoneID()});
}

TEST_F(CloudKitRecordTests, NamesAreDataNeverSQL) {
    const std::vector<std::string> names = {"'; DROP TABLE records; --", "a\" OR \"1\"=\"1", "../../etc/passwd"};
    // Names outside printable ASCII are refused before they reach the file.
    for (const auto& refused : {std::string("nul\0inside", 10), std::string("ümlaut ✓")}) {
        EXPECT_EQ(errorCodeOf([&] { database.save(makeRecord("Item", refused, customZone)); }),
                  ck::ErrorCode::invalidArguments);
    }
    // Quotes, SQL fragments and path segments are valid names; each record is saved and read back
    // under its exact name.
    for (const auto& name : names) {
        ck::Record record = makeRecord("Item", name, customZone);
        record.set("name", name);
        database.save(record);
    }
    for (const auto& name : names) {
        EXPECT_EQ(*database.fetch(ck::RecordID(name, customZone)).get("name")->asText(), name);
    }
    const ck::ZoneID oddZone("zone'); DELETE FROM zones; --");
    database.saveZone(oddZone);
    database.save(makeRecord("Item", "x", oddZone));
    // Three zones: Custom, the default zone, and the zone whose name contains SQL, which was
    // stored as a name without harming the zone list.
    EXPECT_EQ(database.fetchAllRecordZones().size(), 3u);
}

}  // namespace cloud_kit_record_tests
} // namespace brinkvault::cloudkittest
