// Records on the server: typed fields, system fields, limits, save policies,
// atomic and non-atomic batches, zones, and values that look like SQL or paths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CloudKitTestSupport.h"
#include "platform/Clock.h"

namespace brinkvault::cloudkittest {
namespace {

const ck::ZoneID customZone("Custom");

class CloudKitRecordTests : public testing::Test {
protected:
    CloudKitRecordTests() : database(cloud.privateDatabase("alice")) { database.saveZone(customZone); }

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
    platform::ScopedManualClock clock(platform::Date(760000000.125));
    ck::Record record = makeRecord("Everything", "all-kinds", customZone);
    const std::vector<std::pair<std::string, ck::FieldValue>> fields = {
        {"text", ck::FieldValue("héllo \"world\"'; DROP TABLE records; --")},
        {"emptyText", ck::FieldValue("")},
        {"smallest", ck::FieldValue(std::numeric_limits<std::int64_t>::min())},
        {"largest", ck::FieldValue(std::numeric_limits<std::int64_t>::max())},
        {"fraction", ck::FieldValue(0.1 + 0.2)},
        {"negativeZero", ck::FieldValue(-0.0)},
        {"date", ck::FieldValue(platform::Date(123456789.000123456))},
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
    for (const ck::Record* copy : {&saved, &fetched}) {
        EXPECT_EQ(copy->allKeys(), record.allKeys());
        for (const auto& [key, value] : fields) EXPECT_EQ(*copy->get(key), value) << key;
        EXPECT_TRUE(copy->changedKeys().empty());
    }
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
    const std::vector<Case> cases = {
        {"empty record name", makeRecord("Item", "", customZone), ck::ErrorCode::invalidArguments},
        {"record name of 256 bytes", makeRecord("Item", std::string(256, 'n'), customZone), ck::ErrorCode::invalidArguments},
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

TEST_F(CloudKitRecordTests, SavePoliciesDecideWhatHappensToTheServersFields) {
    ck::Record original = makeRecord("Item", "item", customZone);
    original.set("kept", "server");
    original.set("changed", "server");
    const ck::Record stored = database.save(original);

    // changedKeys writes only the keys this copy changed.
    ck::Record partial = makeRecord("Item", "item", customZone);
    partial.set("changed", "client");
    partial.set("added", "client");
    ASSERT_TRUE(modify({partial}, {}, ck::SavePolicy::changedKeys, true).saved[0].second.ok());
    ck::Record afterChangedKeys = database.fetch(original.recordID());
    EXPECT_EQ(*afterChangedKeys.get("kept")->asText(), "server");
    EXPECT_EQ(*afterChangedKeys.get("changed")->asText(), "client");
    EXPECT_EQ(*afterChangedKeys.get("added")->asText(), "client");

    // A removed key is cleared on the server under changedKeys.
    afterChangedKeys.remove("added");
    ASSERT_TRUE(modify({afterChangedKeys}, {}, ck::SavePolicy::changedKeys, true).saved[0].second.ok());
    EXPECT_FALSE(database.fetch(original.recordID()).contains("added"));

    // allKeys replaces every field, whatever the change tag.
    ck::Record replacement = makeRecord("Item", "item", customZone);
    replacement.set("only", "client");
    replacement.setRecordChangeTag("a tag the server never issued");
    ASSERT_TRUE(modify({replacement}, {}, ck::SavePolicy::allKeys, true).saved[0].second.ok());
    EXPECT_EQ(database.fetch(original.recordID()).allKeys(), std::vector<std::string>{"only"});

    // ifServerRecordUnchanged refuses a copy without the current tag, a new record
    // whose name is taken, and a fetched record that was deleted meanwhile.
    EXPECT_EQ(errorCodeOf([&] { database.save(stored); }), ck::ErrorCode::serverRecordChanged);
    EXPECT_EQ(errorCodeOf([&] { database.save(makeRecord("Item", "item", customZone)); }), ck::ErrorCode::serverRecordChanged);
    const ck::Record current = database.fetch(original.recordID());
    database.deleteRecord(original.recordID());
    EXPECT_EQ(errorCodeOf([&] { database.save(current); }), ck::ErrorCode::unknownItem);
    // A record of another type under the same name is refused.
    database.save(makeRecord("Item", "typed", customZone));
    EXPECT_EQ(modify({makeRecord("Other", "typed", customZone)}, {}, ck::SavePolicy::allKeys, true).saved[0].second.error().code(),
              ck::ErrorCode::invalidArguments);
}

TEST_F(CloudKitRecordTests, AtomicBatchesInACustomZoneAreAllOrNothing) {
    database.save(makeRecord("Item", "existing", customZone));
    ck::Record bad = makeRecord("Item", "bad", customZone);
    bad.set("blob", platform::Data(ck::Record::maximumRecordSizeBytes + 1, 0));
    const std::vector<ck::Record> batch = {makeRecord("Item", "good", customZone), bad};

    const auto atomic = modify(batch, {ck::RecordID("existing", customZone)}, ck::SavePolicy::allKeys, true);
    ASSERT_TRUE(atomic.outcome.has_value());
    EXPECT_EQ(atomic.outcome->code(), ck::ErrorCode::partialFailure);
    EXPECT_EQ(atomic.saved[0].second.error().code(), ck::ErrorCode::batchRequestFailed);
    EXPECT_EQ(atomic.saved[1].second.error().code(), ck::ErrorCode::limitExceeded);
    EXPECT_EQ(atomic.deleted[0].second->code(), ck::ErrorCode::batchRequestFailed);
    EXPECT_EQ(atomic.outcome->partialErrorsByItemID().size(), 3u);
    EXPECT_EQ(atomic.outcome->partialError(ck::RecordID("bad", customZone))->code(), ck::ErrorCode::limitExceeded);
    EXPECT_EQ(errorCodeOf([&] { database.fetch(ck::RecordID("good", customZone)); }), ck::ErrorCode::unknownItem);
    EXPECT_NO_THROW(database.fetch(ck::RecordID("existing", customZone)));

    const auto separate = modify(batch, {ck::RecordID("existing", customZone)}, ck::SavePolicy::allKeys, false);
    EXPECT_TRUE(separate.saved[0].second.ok());
    EXPECT_EQ(separate.saved[1].second.error().code(), ck::ErrorCode::limitExceeded);
    EXPECT_FALSE(separate.deleted[0].second.has_value());
    EXPECT_EQ(separate.outcome->partialErrorsByItemID().size(), 1u);

    // The default zone has no atomic updates: each record stands alone there.
    ck::Record badDefault = makeRecord("Item", "bad");
    badDefault.set("blob", platform::Data(ck::Record::maximumRecordSizeBytes + 1, 0));
    const auto inDefaultZone = modify({makeRecord("Item", "good"), badDefault}, {}, ck::SavePolicy::allKeys, true);
    EXPECT_TRUE(inDefaultZone.saved[0].second.ok());
    EXPECT_FALSE(inDefaultZone.saved[1].second.ok());
}

TEST_F(CloudKitRecordTests, WholeRequestsThePlatformRefuses) {
    std::vector<ck::Record> tooMany;
    for (int index = 0; index < 401; ++index) tooMany.push_back(makeRecord("Item", "r" + std::to_string(index), customZone));
    EXPECT_EQ(modify(tooMany, {}, ck::SavePolicy::allKeys, true).outcome->code(), ck::ErrorCode::limitExceeded);
    tooMany.pop_back();
    EXPECT_FALSE(modify(tooMany, {}, ck::SavePolicy::allKeys, true).outcome.has_value());

    const auto twice = modify({makeRecord("Item", "same", customZone)}, {ck::RecordID("same", customZone)},
                              ck::SavePolicy::allKeys, true);
    EXPECT_EQ(twice.outcome->code(), ck::ErrorCode::invalidArguments);
    EXPECT_TRUE(twice.saved.empty());
    EXPECT_EQ(errorCodeOf([&] { database.deleteRecord(ck::RecordID("never-saved", customZone)); }), ck::ErrorCode::unknownItem);
}

TEST_F(CloudKitRecordTests, ZonesAreMadeListedAndDeletedWithTheirRecords) {
    EXPECT_EQ(database.fetchAllRecordZones(), (std::vector<ck::ZoneID>{ck::ZoneID("Custom"), ck::ZoneID()}));
    database.saveZone(customZone);  // saving an existing zone keeps it
    database.save(makeRecord("Item", "in-zone", customZone));
    EXPECT_NO_THROW(database.fetchZone(customZone));

    database.deleteZone(customZone);
    EXPECT_EQ(errorCodeOf([&] { database.fetchZone(customZone); }), ck::ErrorCode::zoneNotFound);
    EXPECT_EQ(errorCodeOf([&] { database.deleteZone(customZone); }), ck::ErrorCode::zoneNotFound);
    EXPECT_EQ(errorCodeOf([&] { database.deleteZone(ck::ZoneID()); }), ck::ErrorCode::invalidArguments);
    database.saveZone(customZone);
    EXPECT_EQ(errorCodeOf([&] { database.fetch(ck::RecordID("in-zone", customZone)); }), ck::ErrorCode::unknownItem);

    // A zone of another owner is not ours; the public database has only its default zone.
    EXPECT_EQ(errorCodeOf([&] { database.fetchZone(ck::ZoneID("Custom", "_someoneElse")); }), ck::ErrorCode::zoneNotFound);
    const auto publicDatabase = cloud.publicDatabase("alice");
    EXPECT_EQ(errorCodeOf([&] { publicDatabase.saveZone(customZone); }), ck::ErrorCode::invalidArguments);
    EXPECT_EQ(publicDatabase.fetchAllRecordZones(), std::vector<ck::ZoneID>{ck::ZoneID()});
}

TEST_F(CloudKitRecordTests, NamesAreDataNeverSQL) {
    const std::vector<std::string> names = {"'; DROP TABLE records; --", "a\" OR \"1\"=\"1", "../../etc/passwd",
                                            std::string("nul\0inside", 10), "ümlaut ✓"};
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
    EXPECT_EQ(database.fetchAllRecordZones().size(), 3u);
}

} // namespace
} // namespace brinkvault::cloudkittest
