/*
 * Drives QuotaCloudPairingService::publish in the fixture's CloudKit environment, with injected
 * failures, a recording sleeper and an observation capture. Each publish writes two records per
 * token, the full record first. The full record is named by the token and holds the whole payload.
 * The hot record, named by hotRecordName, holds the snapshot and catalog time. A record is skipped
 * when its content signature matches the one in QuotaCloudPairingPublishState, which persists to
 * user defaults. The tests check logged actions and details, retry waits, the compression choice
 * and access between the fixture's two accounts.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/QuotaCloudBlobCodec.h"
#include "platform/UserDefaults.h"
#include "support/UnreadableFile.h"
#include "sync/PairingServiceFixture.h"

namespace brinkvault {
namespace cloud_pairing_publication_tests {

namespace ck = platform::cloudkit;
using testsupport::isoDate;
using testsupport::makeSnapshot;

// Only the version varies, so changing the number changes the full record's content.
QuotaBillingConfigurationArchive billingArchive(std::int64_t version) {
    return QuotaBillingConfigurationArchive(version, isoDate("2025-03-01T08:00:00Z"), std::string("Studio"),
                                            QuotaUserPreferences::empty());
}

class CloudPairingPublicationTests : public testsupport::PairingServiceFixture {
protected:
    // Publishes as the owning account, with the fixture token and the caller tag test.publish.
    // Only the snapshot, catalog time and billing vary; the other two optional inputs stay absent.
    platform::URL publish(const QuotaSnapshot& snapshot, std::optional<platform::Date> catalogUpdatedAt = std::nullopt,
                          std::optional<QuotaBillingConfigurationArchive> billing = std::nullopt) {
        return alice.publish(snapshot, billing, std::nullopt, std::nullopt, token, catalogUpdatedAt, "test.publish");
    }
};

// Identical content returns the same link and skips both records the second time. resetForTesting
// drops the in-memory state, as a new process would. The third call still skips, so the signatures
// are read back from user defaults.
TEST_F(CloudPairingPublicationTests, UnchangedContentIsSkippedInThisAndTheNextProcess) {
    const auto snapshot = makeSnapshot("2025-03-01T08:30:00Z", "mac-1");
    const auto first = publish(snapshot, isoDate("2025-03-01T08:00:00Z"), billingArchive(1));
    const auto second = publish(snapshot, isoDate("2025-03-01T08:00:00Z"), billingArchive(1));
    EXPECT_EQ(first.absoluteString(), "brinkvault://pair?token=tok-7f3a9c2e55d1");
    EXPECT_EQ(second, first);
    QuotaCloudPairingPublishState::shared().resetForTesting();
    publish(snapshot, isoDate("2025-03-01T08:00:00Z"), billingArchive(1));

    EXPECT_EQ(pairingActions(), (std::vector<std::string>{"publish_full_save", "publish_hot_save",
                                                          "publish_full_skip_local_signature",
                                                          "publish_hot_skip_local_signature",
                                                          "publish_full_skip_local_signature",
                                                          "publish_hot_skip_local_signature"}));
    // There is one observation per record per publish, in order. Index 0 is the first full save, 2
    // is the second call's full skip and 3 its hot skip.
    const auto observations = capture.observations();
    EXPECT_EQ(observations[0].detail("skipped"), "false");
    EXPECT_EQ(observations[2].detail("skipped"), "true");
    EXPECT_EQ(observations[2].caller, "test.publish");
    // A whole preferences document is large enough to be stored compressed.
    EXPECT_EQ(observations[2].detail("billingEncoding"), "lzfse");
    // Skip observations still carry the encoding and sizes computed for the content. Here the
    // stored size is smaller than the original because of compression.
    EXPECT_LT(std::stoll(observations[2].detail("billingStoredBytes")),
              std::stoll(observations[2].detail("billingOriginalBytes")));
    // The hot record never carries billing, so its stored billing size is zero.
    EXPECT_EQ(observations[3].detail("billingStoredBytes"), "0");
    EXPECT_EQ(observations[3].detail("recordType"), "QuotaBridgeHotSnapshot");
    // The token is the key to the published data: no observation line carries it.
    for (const auto& observation : observations) EXPECT_EQ(observation.line.find(token), std::string::npos);
}

// Each call changes one input, and only records whose signatures change are saved. The catalog
// time lives only in the hot record, the billing archive only in the full record, and the snapshot
// in both.
TEST_F(CloudPairingPublicationTests, EachInputChangesOnlyTheRecordThatCarriesIt) {
    const auto snapshot = makeSnapshot("2025-03-01T08:30:00Z", "mac-1");
    publish(snapshot, isoDate("2025-03-01T08:00:00Z"));
    publish(snapshot, isoDate("2025-03-01T09:00:00Z"));
    publish(snapshot, isoDate("2025-03-01T09:00:00Z"), billingArchive(2));
    publish(snapshot, isoDate("2025-03-01T09:00:00Z"));
    publish(makeSnapshot("2025-03-01T08:31:00Z", "mac-1"), isoDate("2025-03-01T09:00:00Z"));
    EXPECT_EQ(pairingActions(),
              (std::vector<std::string>{
                  "publish_full_save", "publish_hot_save",                   // first
                  "publish_full_skip_local_signature", "publish_hot_save",   // catalog time
                  "publish_full_save", "publish_hot_skip_local_signature",   // billing given
                  "publish_full_save", "publish_hot_skip_local_signature",   // billing removed
                  "publish_full_save", "publish_hot_save",                   // snapshot time
              }));
    // State after the last call: the hot record has the latest catalog time, and the full record
    // has no billing or catalog fields.
    const auto hot = serverRecord(QuotaCloudPairingService::hotRecordName(token));
    ASSERT_TRUE(hot);
    EXPECT_EQ(*hot->get("catalogUpdatedAt")->asDate(), isoDate("2025-03-01T09:00:00Z"));
    const auto full = serverRecord(token);
    ASSERT_TRUE(full);
    // Removing the archive clears the billing fields on the server too.
    EXPECT_FALSE(full->contains("billingData"));
    EXPECT_FALSE(full->contains("billingEncoding"));
    EXPECT_FALSE(full->contains("catalogUpdatedAt"));
}

// Both records carry the token, the generation time and the source fields. A snapshot without a
// source gets the defaults unknown, Unknown Mac, unknown and macOS. A given source is written as
// is, even when every text is empty.
TEST_F(CloudPairingPublicationTests, RecordFieldsAndSourceDefaults) {
    const struct {
        const char* name;
        QuotaSnapshot snapshot;
        std::vector<std::string> source;
    } cases[] = {
        {"no source", makeSnapshot("2025-03-01T08:30:00Z"), {"unknown", "Unknown Mac", "unknown", "macOS"}},
        {"source kept", makeSnapshot("2025-03-01T08:30:00Z", "mac-1"), {"mac-1", "Studio Mac", "studio.local", "macOS"}},
        {"empty texts kept", [] {
             auto snapshot = makeSnapshot("2025-03-01T08:30:00Z", "x");
             snapshot.source = QuotaSnapshotSource{"", "", "", ""};
             return snapshot;
         }(), {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.snapshot, std::nullopt, billingArchive(1));
        // The full record is named by the token itself and the hot record by hotRecordName; both
        // get the same checks.
        for (const auto& name : {std::string(token), QuotaCloudPairingService::hotRecordName(token)}) {
            const auto record = serverRecord(name);
            ASSERT_TRUE(record);
            EXPECT_EQ(*record->get("pairingToken")->asText(), token);
            EXPECT_EQ(*record->get("generatedAt")->asDate(), c.snapshot.generatedAt);
            EXPECT_EQ(*record->get("sourceID")->asText(), c.source[0]);
            EXPECT_EQ(*record->get("sourceName")->asText(), c.source[1]);
            EXPECT_EQ(*record->get("hostName")->asText(), c.source[2]);
            EXPECT_EQ(*record->get("platformLabel")->asText(), c.source[3]);
        }
        // The full payload holds the billing archive too, which takes it past the threshold.
        EXPECT_EQ(*serverRecord(token)->get("snapshotEncoding")->asText(), "lzfse");
        // Without billing, the hot record's snapshot stays below the threshold and is stored
        // plain.
        EXPECT_EQ(*serverRecord(QuotaCloudPairingService::hotRecordName(token))->get("snapshotEncoding")->asText(),
                  "plain");
        EXPECT_EQ(serverRecord(token)->recordType(), "QuotaBridgeSnapshot");
        EXPECT_TRUE(serverRecord(token)->contains("billingData"));
        EXPECT_FALSE(serverRecord(QuotaCloudPairingService::hotRecordName(token))->contains("billingData"));
        // The last observation of each round reports the source ID that was written.
        EXPECT_EQ(capture.observations().back().detail("sourceID"), c.source[0]);
    }
}

// 40 providers with long names compress. The second account still reads all 40 back, so reading
// reverses the compression.
TEST_F(CloudPairingPublicationTests, LargeRepetitivePayloadIsStoredCompressed) {
    publish(makeSnapshot("2025-03-01T08:30:00Z", "mac-1", 40, 200));
    const auto fullSave = capture.observations().front();
    EXPECT_EQ(fullSave.detail("payloadEncoding"), "lzfse");
    EXPECT_LT(std::stoll(fullSave.detail("payloadStoredBytes")), std::stoll(fullSave.detail("payloadOriginalBytes")));
    EXPECT_EQ(*serverRecord(token)->get("snapshotEncoding")->asText(), "lzfse");
    EXPECT_EQ(bob.fetchPayload(token, "t").snapshot.providers.size(), 40u);
}

// The loop lengthens the provider name one character at a time until the encoded full payload
// reaches 1023 bytes, and the ASSERT catches an overshoot. At that size the payload is stored
// plain, with stored bytes equal to original bytes.
TEST_F(CloudPairingPublicationTests, PayloadJustBelowTheThresholdIsStoredPlain) {
    // Grow the provider name until the full payload JSON is exactly 1023 bytes.
    const auto encoder = testsupport::pairingEncoder();
    std::size_t nameLength = 1;
    while (encoder.encode(QuotaCloudPairingPayload(makeSnapshot("2025-03-01T08:30:00Z", "m", 1, nameLength))).size() <
           1023) {
        ++nameLength;
    }
    const auto snapshot = makeSnapshot("2025-03-01T08:30:00Z", "m", 1, nameLength);
    ASSERT_EQ(encoder.encode(QuotaCloudPairingPayload(snapshot)).size(), 1023u);
    publish(snapshot);
    const auto fullSave = capture.observations().front();
    EXPECT_EQ(fullSave.detail("payloadEncoding"), "plain");
    EXPECT_EQ(fullSave.detail("payloadOriginalBytes"), "1023");
    EXPECT_EQ(fullSave.detail("payloadStoredBytes"), "1023");
}

// failures is how many modifyRecords calls fail, or always. waits lists the delays the sleeper
// must record. attempt and retryable are the details expected on the error observation, and stay
// empty when the publish succeeds.
struct RetryCase {
    const char* name;
    ck::CloudKitError error;
    std::size_t failures;
    std::vector<double> waits;
    bool succeeds;
    const char* attempt;
    const char* retryable;
};

// A rate-limit error carrying a server retry-after hint in seconds.
ck::CloudKitError rateLimited(double hint) {
    ck::CloudKitError error(ck::ErrorCode::requestRateLimited);
    error.setRetryAfterSeconds(hint);
    return error;
}

TEST_F(CloudPairingPublicationTests, RetryTable) {
    const RetryCase cases[] = {
        {"network failure three times", ck::CloudKitError(ck::ErrorCode::networkFailure), 3, {0.25, 0.5, 0.75}, true,
         "", ""},
        {"service unavailable always", ck::CloudKitError(ck::ErrorCode::serviceUnavailable),
         ck::FaultInjector::always, {0.25, 0.5, 0.75}, false, "4", "true"},
        {"retry-after of 5 s", rateLimited(5), 1, {5}, true, "", ""},
        {"retry-after of 0.1 s on attempt 2", rateLimited(0.1), 2, {0.25, 0.5}, true, "", ""},
        {"a retry-after rounds to whole milliseconds", rateLimited(0.2504), 1, {0.25}, true, "", ""},
        {"permission failure", ck::CloudKitError(ck::ErrorCode::permissionFailure), 1, {}, false, "1", "false"},
        {"OPLOCK in the description", ck::CloudKitError(ck::ErrorCode::internalError, "Record OPLOCK conflict"), 1,
         {0.25}, true, "", ""},
        {"other code", ck::CloudKitError(ck::ErrorCode::quotaExceeded, "over quota"), 1, {}, false, "1", "false"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sleeper waits build up across rows, so each row compares only the waits recorded after
        // this count.
        const auto waitsBefore = sleeper.waits().size();
        faults->reset();
        faults->failOperations(c.error, ck::OperationMatch{ck::OperationKind::modifyRecords}, c.failures);
        const auto before = capture.observations().size();
        // A new snapshot time each round, so nothing is skipped.
        const auto snapshot = makeSnapshot(("2025-03-01T08:3" + std::to_string(round++) + ":00Z").c_str(), "m");
        if (c.succeeds) {
            EXPECT_NO_THROW(publish(snapshot));
        } else {
            EXPECT_THROW(publish(snapshot), ck::CloudKitError);
        }
        faults->reset();
        const auto waits = sleeper.waits();
        EXPECT_EQ(std::vector<double>(waits.begin() + static_cast<std::ptrdiff_t>(waitsBefore), waits.end()), c.waits);
        const auto observations = capture.observations();
        // The first new observation is the full record's, whether it was saved or failed.
        const auto& first = observations.at(before);
        if (c.succeeds) {
            EXPECT_EQ(first.action, "publish_full_save");
            // A success logs exactly one full save and one hot save; retries add no observations.
            EXPECT_EQ(observations.size(), before + 2);
            continue;
        }
        // A full-record failure never reaches the hot record.
        EXPECT_EQ(observations.size(), before + 1);
        EXPECT_EQ(first.action, "publish_full_error");
        EXPECT_EQ(first.detail("attempt"), c.attempt);
        EXPECT_EQ(first.detail("retryable"), c.retryable);
        EXPECT_EQ(first.detail("snapshotGeneratedAt"), platform::ISO8601::format(snapshot.generatedAt));
        // Error observations have no skipped detail, and the capture reports a missing detail as
        // <absent>.
        EXPECT_EQ(first.detail("skipped"), "<absent>");
        EXPECT_NE(first.detail("error"), "<absent>");
    }
}

// The failed hot save comes after the full signature was stored. The next publish therefore skips
// the full record and saves only the hot one.
TEST_F(CloudPairingPublicationTests, FailedHotSaveKeepsTheFullSignatureAndRetriesOnlyTheHotRecord) {
    const auto snapshot = makeSnapshot("2025-03-01T08:30:00Z", "mac-1");
    faults->failRecord(QuotaCloudPairingService::hotRecordName(token), ck::CloudKitError(ck::ErrorCode::permissionFailure));
    EXPECT_THROW(publish(snapshot), ck::CloudKitError);
    publish(snapshot);
    EXPECT_EQ(pairingActions(), (std::vector<std::string>{"publish_full_save", "publish_hot_error",
                                                          "publish_full_skip_local_signature", "publish_hot_save"}));
}

// A signature map that holds a non-text value is discarded whole. After the integer entry is
// added, both records are saved again instead of skipped.
TEST_F(CloudPairingPublicationTests, StoredMapWithANonTextValueStartsEmpty) {
    const auto snapshot = makeSnapshot("2025-03-01T08:30:00Z", "mac-1");
    publish(snapshot);
    auto stored = *platform::UserDefaults::standard()->dictionary(QuotaCloudPairingPublishState::defaultsKey);
    // There is one signature per record: the full one and the hot one.
    EXPECT_EQ(stored.size(), 2u);
    stored.emplace("old-token", platform::PropertyListValue(std::int64_t{5}));
    platform::UserDefaults::standard()->set(platform::PropertyListValue(stored), QuotaCloudPairingPublishState::defaultsKey);
    QuotaCloudPairingPublishState::shared().resetForTesting();
    publish(snapshot);
    EXPECT_EQ(pairingActions(), (std::vector<std::string>{"publish_full_save", "publish_hot_save",
                                                          "publish_full_save", "publish_hot_save"}));
}

// While the defaults file is unreadable, lookups return nothing and new signatures are not
// written, so the stored entries survive. After the file is readable again, the map still holds
// only record-a and record-b, and record-c is gone.
TEST_F(CloudPairingPublicationTests, SignaturesAreNeverWrittenOverDefaultsThatCouldNotBeRead) {
    auto& state = QuotaCloudPairingPublishState::shared();
    state.storeSignature("record-a", "sig-a");
    state.storeSignature("record-b", "sig-b");
    const auto defaults = platform::UserDefaults::standard();
    // Flushes both signatures to the file before the in-memory state is dropped.
    ASSERT_TRUE(defaults->synchronize());
    state.resetForTesting();
    {
        testsupport::UnreadableFile unreadable(defaults->filePath());
        // Unknown while unreadable: the record is saved again, which costs one upload.
        EXPECT_EQ(state.signature("record-a"), std::nullopt);
        state.storeSignature("record-c", "sig-c");
    }
    // Writing an unrelated key and flushing would write out any in-memory signature map kept from
    // the unreadable period, so the check below would see record-c.
    defaults->set(platform::PropertyListValue(1), "later");
    ASSERT_TRUE(defaults->synchronize());
    const platform::PropertyListDictionary expected{{"record-a", platform::PropertyListValue("sig-a")},
                                                    {"record-b", platform::PropertyListValue("sig-b")}};
    EXPECT_EQ(defaults->dictionary(QuotaCloudPairingPublishState::defaultsKey), expected);
    EXPECT_EQ(state.signature("record-a"), "sig-a");
}

// Each precondition fails before any observation or upload. The default container gives a
// QuotaCloudPairingError, and no account gives iCloudUnavailable. A scheme that cannot form a link
// gives invalidPairingURL, so the link is built before anything is saved.
TEST_F(CloudPairingPublicationTests, PreconditionAndLinkFailuresUploadNothing) {
    const auto snapshot = makeSnapshot("2025-03-01T08:30:00Z");
    auto unconfigured = service("alice", "iCloud.com.example.brinkvault");
    EXPECT_THROW(unconfigured.publish(snapshot, std::nullopt, std::nullopt, std::nullopt, token, std::nullopt, "c"),
                 QuotaCloudPairingError);
    auto signedOut = QuotaCloudPairingService(alice.configuration, ck::ServiceEnvironment{home.cloudPath(), std::nullopt});
    try {
        signedOut.publish(snapshot, std::nullopt, std::nullopt, std::nullopt, token, std::nullopt, "c");
        ADD_FAILURE();
    } catch (const QuotaCloudPairingError& error) {
        EXPECT_EQ(error.kind(), QuotaCloudPairingError::Kind::iCloudUnavailable);
    }
    auto badScheme = alice;
    badScheme.configuration.pairingURLScheme = "not a scheme";
    try {
        badScheme.publish(snapshot, std::nullopt, std::nullopt, std::nullopt, token, std::nullopt, "c");
        ADD_FAILURE();
    } catch (const QuotaCloudPairingError& error) {
        EXPECT_EQ(error.kind(), QuotaCloudPairingError::Kind::invalidPairingURL);
    }
    EXPECT_TRUE(capture.observations().empty());
    EXPECT_FALSE(serverRecord(token));
}

// A second account cannot replace or delete records the first account created. The save surfaces
// as partialFailure, with a permissionFailure keyed by the record ID. The delete reports
// permissionFailure directly. The second account can still read, and the owner's delete removes
// both records.
TEST_F(CloudPairingPublicationTests, AnotherAccountCanNeitherOverwriteNorDeleteTheRecords) {
    publish(makeSnapshot("2025-03-01T08:30:00Z", "mac-1"));
    try {
        bob.publish(makeSnapshot("2025-03-02T08:30:00Z", "intruder"), std::nullopt, std::nullopt, std::nullopt, token,
                    std::nullopt, "bob");
        ADD_FAILURE() << "overwrote";
    } catch (const ck::CloudKitError& error) {
        // The save operation reports the record's refusal as a partial failure.
        ASSERT_EQ(error.code(), ck::ErrorCode::partialFailure);
        ASSERT_TRUE(error.partialError(ck::RecordID(token)));
        EXPECT_EQ(error.partialError(ck::RecordID(token))->code(), ck::ErrorCode::permissionFailure);
    }
    try {
        bob.deletePairingRecord(token, "bob");
        ADD_FAILURE() << "deleted";
    } catch (const ck::CloudKitError& error) {
        EXPECT_EQ(error.code(), ck::ErrorCode::permissionFailure);
    }
    EXPECT_EQ(bob.fetchSnapshot(token, "bob").source->sourceID, "mac-1");
    alice.deletePairingRecord(token, "alice");
    EXPECT_FALSE(serverRecord(token));
    EXPECT_FALSE(serverRecord(QuotaCloudPairingService::hotRecordName(token)));
    // Deleting what is already gone returns normally.
    EXPECT_NO_THROW(alice.deletePairingRecord(token, "alice"));
}

// Whitespace around the configured identifier is trimmed before the container is opened, so the
// record lands in the fixture's container.
TEST_F(CloudPairingPublicationTests, ContainerIsOpenedByTheTrimmedIdentifier) {
    auto spaced = service("alice", std::string("  ") + containerID + "\n");
    spaced.publish(makeSnapshot("2025-03-01T08:30:00Z"), std::nullopt, std::nullopt, std::nullopt, token, std::nullopt,
                   "c");
    EXPECT_TRUE(serverRecord(token));
}

// A cancellation thrown from the wait is absorbed. Both injected zoneBusy failures are still
// retried, and the publish ends with one save per record.
TEST_F(CloudPairingPublicationTests, CancelledWaitsDoNotStopTheRetries) {
    int waitCount = 0;
    platform::Sleeper::setWait([&waitCount](double) {
        ++waitCount;
        throw platform::CancellationError();
    });
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::zoneBusy), ck::OperationMatch{ck::OperationKind::modifyRecords},
                           2);
    EXPECT_NO_THROW(publish(makeSnapshot("2025-03-01T08:30:00Z")));
    // The wait hook is process-wide, so it is restored before later tests run.
    platform::Sleeper::setWait(nullptr);
    EXPECT_EQ(waitCount, 2);
    EXPECT_EQ(pairingActions(), (std::vector<std::string>{"publish_full_save", "publish_hot_save"}));
}

// Four threads publish different snapshots for one token with the same catalog time. Conflicting
// saves may throw, and those errors are ignored. Afterwards both records must read back.
// Publishing the content the full record holds then logs a full-record action first.
TEST_F(CloudPairingPublicationTests, ConcurrentPublicationsOfOneTokenLeaveOneConsistentRecordPair) {
    std::vector<std::thread> publishers;
    for (int index = 0; index < 4; ++index) {
        publishers.emplace_back([this, index] {
            const auto snapshot = makeSnapshot(("2025-03-01T08:3" + std::to_string(index) + ":00Z").c_str(), "mac-1");
            // Two saves of one record at the same moment may conflict; either outcome is fine.
            try {
                publish(snapshot, isoDate("2025-03-01T08:00:00Z"));
            } catch (const ck::CloudKitError&) {
            }
        });
    }
    for (auto& publisher : publishers) publisher.join();
    const auto full = bob.fetchPayload(token, "c");
    const auto hot = bob.fetchSnapshotPayload(token, "c");
    EXPECT_EQ(hot.catalogUpdatedAt, isoDate("2025-03-01T08:00:00Z"));
    // The signature map holds what one of the saves wrote: publishing that content again skips.
    const auto before = capture.observations().size();
    publish(full.snapshot, isoDate("2025-03-01T08:00:00Z"));
    const auto observations = capture.observations();
    ASSERT_GE(observations.size(), before + 2);
    EXPECT_EQ(observations.at(before).action.find("publish_full"), 0u);
}

// The delay is 0.25 s times the attempt number, so attempt 3 gives 0.75. serviceUnavailable
// ignores a retry-after hint. A negative hint on a rate limit falls back to the linear 0.5 for
// attempt 2.
TEST_F(CloudPairingPublicationTests, RetryDelayRule) {
    EXPECT_DOUBLE_EQ(pairingRetryDelaySeconds(ck::CloudKitError(ck::ErrorCode::zoneBusy), 3), 0.75);
    // A hint only counts for a rate limit.
    auto busy = ck::CloudKitError(ck::ErrorCode::serviceUnavailable);
    busy.setRetryAfterSeconds(9);
    EXPECT_DOUBLE_EQ(pairingRetryDelaySeconds(busy, 1), 0.25);
    EXPECT_DOUBLE_EQ(pairingRetryDelaySeconds(rateLimited(-3), 2), 0.5);
}

}  // namespace cloud_pairing_publication_tests
} // namespace brinkvault
