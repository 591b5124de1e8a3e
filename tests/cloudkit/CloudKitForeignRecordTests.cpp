// A stored record whose fields pass the 1 MB a save accepts was not written by the
// server: something wrote the cloud home's file behind its back. The server reads no
// more of it than the limit and serves it as a record it cannot serve (internalError,
// as for stored fields that do not decode): fetches and zone-change fetches fail for that
// record alone, queries pass over it, a save cannot merge into it, and its creator can
// still delete it.

#include <gtest/gtest.h>

#include "CloudKitTestSupport.h"
#include "platform/cloudkit/StorageCodec.h"
#include "platform/sqlite/SQLite.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_foreign_record_tests {

// The server file under the cloud home with this name.
std::filesystem::path serverFile(const TemporaryCloud& cloud, const std::string& fileName) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cloud.cloudHome())) {
        if (entry.path().filename() == fileName) return entry.path();
    }
    return {};
}

// Gives the stored record `fields` that decode but take one byte more than a save accepts.
void inflate(const std::filesystem::path& file, const std::string& recordName, ck::storage::Fields fields) {
    fields.emplace_back("padding", ck::FieldValue(platform::Data(ck::Record::maximumRecordSizeBytes, 7)));
    platform::Data encoded = ck::storage::encodeFields(fields);
    ASSERT_GT(encoded.size(), ck::Record::maximumRecordSizeBytes);
    auto connection = platform::sqlite::Connection::open(file);
    connection.setBusyTimeout(5000);
    auto statement = connection.prepare("UPDATE records SET fields = ?1 WHERE record_name = ?2");
    statement.bind(1, std::span<const std::uint8_t>(encoded)).bind(2, std::string_view(recordName));
    statement.step();
    ASSERT_EQ(connection.changes(), 1);
}

TEST(CloudKitForeignRecordTests, FieldsOverTheSaveLimitMakeARecordTheServerCannotServe) {
    TemporaryCloud cloud;
    const auto database = cloud.privateDatabase("alice");
    const ck::ZoneID zone("Z");
    database.saveZone(zone);
    for (const char* name : {"victim", "healthy"}) {
        ck::Record record = makeRecord("Item", name, zone);
        record.set("text", "value");
        database.save(record);
    }
    inflate(serverFile(cloud, "private.sqlite"), "victim", {{"text", ck::FieldValue("value")}});

    const ck::RecordID victim("victim", zone);
    const ck::CloudKitError fetchError = errorOf([&] { database.fetch(victim); });
    EXPECT_EQ(fetchError.code(), ck::ErrorCode::internalError);
    EXPECT_EQ(fetchError.description().find("victim"), std::string::npos) << fetchError.description();
    const auto both = database.fetchRecords({victim, ck::RecordID("healthy", zone)});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].second.error().code(), ck::ErrorCode::internalError);
    EXPECT_TRUE(both[1].second.ok());
    // A zone-change fetch reports it as that record's error.
    EXPECT_EQ(errorCodeOf([&] { database.fetchZoneChanges(zone, std::nullopt); }), ck::ErrorCode::internalError);
    // A query passes over it.
    ck::QueryOperation query;
    query.query = ck::Query("Item", ck::Predicate::format("text == %@", {"value"}));
    query.zoneID = zone;
    const auto page = database.query(std::move(query));
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.records[0].recordID().recordName, "healthy");
    // A save cannot merge into it, whatever it sends; a delete needs no fields.
    ck::Record overwrite = makeRecord("Item", "victim", zone);
    overwrite.set("text", "new");
    EXPECT_EQ(errorCodeOf([&] { database.save(overwrite); }), ck::ErrorCode::internalError);
    database.deleteRecord(victim);
    EXPECT_EQ(errorCodeOf([&] { database.fetch(victim); }), ck::ErrorCode::unknownItem);
    database.save(overwrite);
    EXPECT_EQ(*database.fetch(victim).get("text")->asText(), "new");
}

TEST(CloudKitForeignRecordTests, AForeignMailboxRecordIsPassedOverByThePartsQuery) {
    TemporaryCloud cloud;
    const auto alice = cloud.publicDatabase("alice");
    for (const char* id : {"big", "small"}) {
        ck::Record record = makeRecord("QuotaBridgeNotifyMailbox", std::string("tok:notify:") + id);
        record.set("pairingToken", "tok");
        record.set("createdAt", platform::Date(id == std::string("big") ? 2 : 1));
        alice.save(record);
    }
    inflate(serverFile(cloud, "public.sqlite"), "tok:notify:big",
            {{"pairingToken", ck::FieldValue("tok")}, {"createdAt", ck::FieldValue(platform::Date(2))}});

    ck::QueryOperation query;
    query.query = ck::Query("QuotaBridgeNotifyMailbox", ck::Predicate::format("pairingToken == %@", {"tok"}),
                            {{"createdAt", false}});
    const auto page = cloud.publicDatabase("bob").query(std::move(query));
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.records[0].recordID().recordName, "tok:notify:small");
    EXPECT_EQ(errorCodeOf([&] { cloud.publicDatabase("bob").fetch(ck::RecordID("tok:notify:big")); }),
              ck::ErrorCode::internalError);
}

}  // namespace cloud_kit_foreign_record_tests
} // namespace brinkvault::cloudkittest
