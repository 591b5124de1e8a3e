/*
 * Tests how a receiving pairing service reads what a publisher left in CloudKit. It reads the hot
 * record, named by hotRecordName(token) and of type QuotaBridgeHotSnapshot, first, and the full
 * record under the token itself only when the hot one is missing or of another type. The fixture
 * supplies the publisher alice, the receiver bob, a token, per-account databases, fault injection
 * and an observation capture. Tests either publish through alice or seed records by hand, then
 * fetch through bob. They check the payload, the type of any thrown error, and which fetch actions
 * were logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/QuotaCloudBlobCodecError.h"
#include "notify/QuotaNotifyMailboxService.h"
#include "platform/compression/LZFSE.h"
#include "sync/PairingServiceFixture.h"

namespace brinkvault {
namespace cloud_pairing_fetch_tests {

namespace ck = platform::cloudkit;
using testsupport::isoDate;
using testsupport::makeSnapshot;
using testsupport::snapshotJSON;

// A billing archive of version 7 for the older full-record form; decoding it is confirmed by
// checking that version.
constexpr const char* billingJSON = R"({"version":7,"exportedAt":"2025-03-01T08:00:00Z","preferences":{}})";

class CloudPairingFetchTests : public testsupport::PairingServiceFixture {
protected:
    // Publishes a snapshot from source "mac-1" with only the given time and optional catalog time
    // set; no billing goes with it.
    void publishAs(const QuotaCloudPairingService& publisher, const std::string& pairingToken, const char* generatedAt,
                   std::optional<platform::Date> catalogUpdatedAt = std::nullopt) {
        publisher.publish(makeSnapshot(generatedAt, "mac-1"), std::nullopt, std::nullopt, std::nullopt, pairingToken,
                          catalogUpdatedAt, "publish");
    }

    // A record written by hand, as an older or a broken publisher would have left it.
    void seed(const std::string& recordName, const char* recordType,
              std::vector<std::pair<std::string, ck::FieldValue>> fields) {
        // A fresh record is saved under alice's database, so the tests drop any record already
        // holding that name first.
        ck::Record record(recordType, ck::RecordID(recordName));
        for (auto& [key, value] : fields) record.set(key, value);
        database("alice").save(record);
    }

    void dropRecord(const std::string& recordName) { database("alice").deleteRecord(ck::RecordID(recordName)); }

    // Only events whose action begins with "fetch" are kept. As the failure tests show, a fetch
    // that throws logs none.
    std::vector<std::string> fetchActions() {
        std::vector<std::string> result;
        for (const auto& action : pairingActions()) {
            if (action.starts_with("fetch")) result.push_back(action);
        }
        return result;
    }

    static platform::Data bytes(const std::string& text) { return platform::dataFromString(text); }
};

TEST_F(CloudPairingFetchTests, HotRecordIsReadFirstAndTheFullOneOnlyWhenItIsGone) {
    // The catalog time travels only in the hot record, so the fallback read of the full record has
    // none.
    publishAs(alice, token, "2025-03-01T08:30:00Z", isoDate("2025-03-01T08:00:00Z"));
    const auto hot = bob.fetchSnapshotPayload(token, "bob.poll");
    EXPECT_EQ(hot.snapshot.generatedAt, isoDate("2025-03-01T08:30:00Z"));
    EXPECT_EQ(hot.catalogUpdatedAt, isoDate("2025-03-01T08:00:00Z"));

    dropRecord(QuotaCloudPairingService::hotRecordName(token));
    const auto fallback = bob.fetchSnapshotPayload(token, "bob.poll");
    EXPECT_EQ(fallback.snapshot.generatedAt, isoDate("2025-03-01T08:30:00Z"));
    EXPECT_FALSE(fallback.catalogUpdatedAt);

    dropRecord(token);
    try {
        bob.fetchSnapshotPayload(token, "bob.poll");
        ADD_FAILURE();
    } catch (const QuotaCloudPairingError& error) {
        EXPECT_EQ(error, QuotaCloudPairingError::missingCloudRecord(token));
    }
    // A hot miss logs the fallback before the full read. The last fetch finds neither record, so
    // it logs only the fallback and then throws missingCloudRecord.
    EXPECT_EQ(fetchActions(), (std::vector<std::string>{"fetch_hot", "fetch_hot_fallback_full", "fetch_full",
                                                        "fetch_hot_fallback_full"}));
    const auto observations = capture.observations();
    // The second-to-last event is the full read made by the second fetch; it has no billing, so it
    // reports 0 bytes in plain encoding.
    const auto& fullFetch = observations.at(observations.size() - 2);
    EXPECT_EQ(fullFetch.caller, "bob.poll");
    EXPECT_EQ(fullFetch.detail("billingBytes"), "0");
    EXPECT_EQ(fullFetch.detail("billingEncoding"), "plain");
    EXPECT_EQ(fullFetch.detail("recordType"), "QuotaBridgeSnapshot");
    EXPECT_EQ(observations.back().detail("recordType"), "QuotaBridgeHotSnapshot");
    EXPECT_FALSE(observations.back().bytes);
    // No event line may contain the token itself.
    for (const auto& observation : observations) EXPECT_EQ(observation.line.find(token), std::string::npos);
}

// A hot record that exists but cannot be read raises its own error instead of falling back: a text
// where bytes belong, a truncated JSON, or an LZFSE encoding over bytes that are no LZFSE stream.
TEST_F(CloudPairingFetchTests, BrokenHotRecordNeverFallsBackToTheFullOne) {
    publishAs(alice, token, "2025-03-01T08:30:00Z");
    const std::string hotName = QuotaCloudPairingService::hotRecordName(token);
    dropRecord(hotName);
    seed(hotName, "QuotaBridgeHotSnapshot", {{"snapshotData", "not bytes"}});
    EXPECT_THROW(bob.fetchSnapshotPayload(token, "c"), QuotaCloudPairingError);

    dropRecord(hotName);
    seed(hotName, "QuotaBridgeHotSnapshot", {{"snapshotData", bytes("{\"snapshot\":")}});
    EXPECT_THROW(bob.fetchSnapshotPayload(token, "c"), platform::DecodingError);

    dropRecord(hotName);
    seed(hotName, "QuotaBridgeHotSnapshot",
         {{"snapshotData", bytes("garbage that is no LZFSE stream")}, {"snapshotEncoding", "lzfse"}});
    EXPECT_THROW(bob.fetchSnapshotPayload(token, "c"), QuotaCloudBlobCodecError);
    EXPECT_TRUE(fetchActions().empty());
}

// Any holder of the token may create a record of an open type under a name the publisher
// left free; only the publisher's types are read, so no receiver is shown a planted snapshot.
TEST_F(CloudPairingFetchTests, RecordsOfAnotherTypeUnderTheTokensNamesReadAsMissing) {
    const std::string hotName = QuotaCloudPairingService::hotRecordName(token);
    // The planted snapshot is dated 2030, so any read of it would show a time different from the
    // publisher's 08:30.
    const auto plant = [this](const std::string& recordName) {
        ck::Record planted(QuotaNotifyMailboxService::recordType, ck::RecordID(recordName));
        planted.set("snapshotData", bytes(R"({"snapshot":)" + snapshotJSON("2030-01-01T00:00:00Z") + "}"));
        database("mallory").save(planted);
    };
    publishAs(alice, token, "2025-03-01T08:30:00Z");
    dropRecord(hotName);
    plant(hotName);

    // Both the single fetch and the batch fall through the planted hot record to the publisher's
    // full record.
    EXPECT_EQ(bob.fetchSnapshotPayload(token, "bob.poll").snapshot.generatedAt, isoDate("2025-03-01T08:30:00Z"));
    EXPECT_EQ(bob.fetchSnapshots({token}, "batch").at(0).generatedAt, isoDate("2025-03-01T08:30:00Z"));
    const auto observations = capture.observations();
    const auto fallback = std::find_if(observations.begin(), observations.end(), [](const auto& observation) {
        return observation.action == "fetch_hot_fallback_full";
    });
    ASSERT_NE(fallback, observations.end());
    EXPECT_EQ(fallback->detail("foundRecordType"), QuotaNotifyMailboxService::recordType);

    // Once the owner's full record is gone, the planted one is still not the snapshot.
    dropRecord(token);
    plant(token);
    // Both single-fetch paths must throw missingCloudRecord; the batch skips the token and comes
    // back empty.
    for (const auto& fetch : std::vector<std::function<void()>>{
             [&] { bob.fetchSnapshotPayload(token, "bob.poll"); }, [&] { bob.fetchPayload(token, "bob.poll"); }}) {
        try {
            fetch();
            ADD_FAILURE() << "a planted record was read";
        } catch (const QuotaCloudPairingError& error) {
            EXPECT_EQ(error, QuotaCloudPairingError::missingCloudRecord(token));
        }
    }
    EXPECT_TRUE(bob.fetchPairedSnapshots({token}, "batch").empty());
}

// A catalog time inside the payload wins over the record field, and the field fills in when the
// payload has none. A bare snapshot JSON without the wrapper is the older form. As the "neither"
// row shows, an encoding text other than lzfse still reads as plain.
TEST_F(CloudPairingFetchTests, HotRecordFormsAndCatalogTimeTable) {
    const std::string snapshot = snapshotJSON("2025-03-01T08:30:00Z");
    const auto field = isoDate("2025-03-01T06:00:00Z");
    const struct {
        const char* name;
        std::string json;
        std::optional<std::string> encoding;
        bool withField;
        std::optional<platform::Date> expected;
    } cases[] = {
        {"payload time wins over the field",
         R"({"snapshot":)" + snapshot + R"(,"catalogUpdatedAt":"2025-03-01T07:00:00Z"})", "plain", true,
         isoDate("2025-03-01T07:00:00Z")},
        {"field fills a missing payload time", R"({"snapshot":)" + snapshot + "}", std::nullopt, true, field},
        {"neither", R"({"snapshot":)" + snapshot + "}", "other", false, std::nullopt},
        {"older form with the field", snapshot, "plain", true, field},
        {"older form without the field", snapshot, std::nullopt, false, std::nullopt},
    };
    const std::string hotName = QuotaCloudPairingService::hotRecordName(token);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, ck::FieldValue>> fields{{"snapshotData", bytes(c.json)}};
        if (c.encoding) fields.emplace_back("snapshotEncoding", *c.encoding);
        if (c.withField) fields.emplace_back("catalogUpdatedAt", field);
        // Each row seeds the hot record and drops it at the end, so the next seed starts from an
        // empty name.
        seed(hotName, "QuotaBridgeHotSnapshot", fields);
        const auto payload = bob.fetchSnapshotPayload(token, "c");
        EXPECT_EQ(payload.snapshot.generatedAt, isoDate("2025-03-01T08:30:00Z"));
        EXPECT_EQ(payload.catalogUpdatedAt, c.expected);
        dropRecord(hotName);
    }
}

// In the older full form, billing sits in its own fields and is plain unless marked lzfse. Billing
// that fails to decode, or is of the wrong kind, leaves the archive absent without failing the
// read. billingBytes counts the stored bytes, so it is 1 for "{" and 0 for a text value or no
// field.
TEST_F(CloudPairingFetchTests, OlderFullRecordFormCarriesBillingApart) {
    const platform::Data compressedBilling = platform::compression::compress(bytes(billingJSON));
    const struct {
        const char* name;
        std::vector<std::pair<std::string, ck::FieldValue>> billing;
        bool hasArchive;
        std::string billingBytes;
        const char* billingEncoding;
    } cases[] = {
        {"plain billing", {{"billingData", bytes(billingJSON)}}, true, std::to_string(std::strlen(billingJSON)),
         "plain"},
        {"compressed billing", {{"billingData", compressedBilling}, {"billingEncoding", "lzfse"}}, true,
         std::to_string(compressedBilling.size()), "lzfse"},
        {"billing that does not decode", {{"billingData", bytes("{")}, {"billingEncoding", "plain"}}, false, "1",
         "plain"},
        {"billing of the wrong kind", {{"billingData", "text"}}, false, "0", "plain"},
        {"no billing", {}, false, "0", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, ck::FieldValue>> fields{
            {"snapshotData", bytes(snapshotJSON("2025-03-01T08:30:00Z", "old-mac"))}};
        for (const auto& entry : c.billing) fields.push_back(entry);
        seed(token, "QuotaBridgeSnapshot", fields);
        const auto payload = bob.fetchPayload(token, "c");
        EXPECT_EQ(payload.snapshot.source->sourceID, "old-mac");
        EXPECT_EQ(payload.billingArchive.has_value(), c.hasArchive);
        if (c.hasArchive) {
            EXPECT_EQ(payload.billingArchive->version, 7);
        }
        EXPECT_FALSE(payload.sessionCatalog);
        const auto event = capture.observations().back();
        EXPECT_EQ(event.action, "fetch_full");
        EXPECT_EQ(event.detail("billingBytes"), c.billingBytes);
        EXPECT_EQ(event.detail("billingEncoding"), c.billingEncoding);
        dropRecord(token);
    }
}

// Each failure throws a different error type, and none logs a fetch action. A JSON whose
// "snapshot" object lacks the required fields matches neither form, so it fails to decode.
TEST_F(CloudPairingFetchTests, FullRecordFailuresTable) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, ck::FieldValue>> fields;
        std::function<void(const std::exception&)> check;
    } cases[] = {
        {"no snapshot data", {{"billingData", bytes(billingJSON)}},
         [](const std::exception& error) {
             // A cast to a reference throws std::bad_cast when the error is another type, and the
             // test then fails outside the catch.
             EXPECT_EQ(dynamic_cast<const QuotaCloudPairingError&>(error).kind(),
                       QuotaCloudPairingError::Kind::missingSnapshotData);
         }},
        {"lzfse that does not decompress", {{"snapshotData", bytes("xyz")}, {"snapshotEncoding", "lzfse"}},
         [](const std::exception& error) { EXPECT_TRUE(dynamic_cast<const QuotaCloudBlobCodecError*>(&error)); }},
        {"JSON of neither form", {{"snapshotData", bytes(R"({"snapshot":{}})")}},
         [](const std::exception& error) { EXPECT_TRUE(dynamic_cast<const platform::DecodingError*>(&error)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed(token, "QuotaBridgeSnapshot", c.fields);
        try {
            bob.fetchPayload(token, "c");
            ADD_FAILURE() << "read";
        } catch (const std::exception& error) {
            c.check(error);
        }
        dropRecord(token);
    }
    EXPECT_TRUE(fetchActions().empty());
}

// Batches skip tokens that fail or are empty, keep duplicates, and order results newest first.
// Among equal times the input order holds, so t1 comes before t3.
TEST_F(CloudPairingFetchTests, BatchesAreNewestFirstStableAndSkipFailures) {
    publishAs(alice, "t1", "2025-03-01T08:00:00Z");
    publishAs(alice, "t2", "2025-03-01T09:00:00Z");
    publishAs(alice, "t3", "2025-03-01T08:00:00Z");
    const std::vector<std::string> tokens{"t1", "t2", "missing", "", "t3", "t1"};
    std::vector<std::string> order;
    for (const auto& [pairToken, payload] : bob.fetchPairedPayloads(tokens, "batch")) order.push_back(pairToken);
    EXPECT_EQ(order, (std::vector<std::string>{"t2", "t1", "t3", "t1"}));

    order.clear();
    for (const auto& [pairToken, snapshot] : bob.fetchPairedSnapshots({"t1", "t2", "t1"}, "batch")) {
        order.push_back(pairToken);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"t2", "t1", "t1"}));
    EXPECT_EQ(bob.fetchSnapshots({"t3", "t2"}, "batch").front().generatedAt, isoDate("2025-03-01T09:00:00Z"));

    const auto eventsBefore = capture.observations().size();
    // An empty token list produces no events. A service whose container is still a placeholder
    // returns an empty batch rather than throwing.
    EXPECT_TRUE(bob.fetchPairedPayloads({}, "batch").empty());
    EXPECT_EQ(capture.observations().size(), eventsBefore);
    auto unconfigured = service("bob", "iCloud.$(CONTAINER)");
    EXPECT_TRUE(unconfigured.fetchPairedSnapshots({"t1", "t2"}, "batch").empty());
}

TEST_F(CloudPairingFetchTests, DeletionStopsAtTheFirstRealFailure) {
    publishAs(alice, token, "2025-03-01T08:00:00Z");
    // The failure on the full record stops the deletion before the hot record is removed. The
    // second call, made after the full record was dropped, completes and removes the hot record
    // too.
    faults->failRecord(token, ck::CloudKitError(ck::ErrorCode::networkFailure));
    EXPECT_THROW(alice.deletePairingRecord(token, "reset"), ck::CloudKitError);
    EXPECT_TRUE(serverRecord(QuotaCloudPairingService::hotRecordName(token)));

    dropRecord(token);
    alice.deletePairingRecord(token, "reset");
    EXPECT_FALSE(serverRecord(QuotaCloudPairingService::hotRecordName(token)));
    EXPECT_TRUE(fetchActions().empty());
}

}  // namespace cloud_pairing_fetch_tests
} // namespace brinkvault
