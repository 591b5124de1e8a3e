#include <gtest/gtest.h>

#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/FaultInjector.h"
#include "platform/cloudkit/ServerChangeTokenArchive.h"
#include "SameAccountRecordTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneChangeFetcher.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullError.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_pull_fetcher_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;

// ---- The token archive ----------------------------------------------------------------

platform::Data archiveFrame(std::string_view magic, std::uint8_t version, std::uint32_t length,
                            const platform::Data& payload) {
    // The frame opens with the magic bytes exactly as given, with no terminator or length prefix.
    platform::Data archive(magic.begin(), magic.end());
    archive.push_back(version);
    // The length is written as four big-endian bytes, highest first: 3 becomes 00 00 00 03 and
    // 0xFFFFFFFF becomes FF FF FF FF. Nothing ties it to the payload's real size, so a case can
    // state a length the payload does not have.
    for (int shift = 24; shift >= 0; shift -= 8) archive.push_back(static_cast<std::uint8_t>(length >> shift));
    archive.insert(archive.end(), payload.begin(), payload.end());
    return archive;
}

TEST(SameAccountPullTokenArchive, RoundTripsTheToken) {
    const ck::ServerChangeToken token(7, 1234567);
    // Comparing the decoded token with the original needs ServerChangeToken to support equality,
    // and it checks every field survives.
    EXPECT_EQ(ck::unarchivedServerChangeToken(ck::archivedServerChangeToken(token)), token);
}

TEST(SameAccountPullTokenArchive, MalformedFramesAreErrorsAndEmptyFramesHoldNoToken) {
    const platform::Data token = ck::ServerChangeToken(7, 9).data();
    const auto size = static_cast<std::uint32_t>(token.size());
    // Dropping the last byte keeps the header intact, so only the mismatch between the stated
    // length and the payload can make this case fail.
    platform::Data truncated = ck::archivedServerChangeToken(ck::ServerChangeToken(7, 9));
    truncated.pop_back();
    // One byte past the stated length must fail too: a frame has to end exactly where its length
    // says.
    platform::Data padded = ck::archivedServerChangeToken(ck::ServerChangeToken(7, 9));
    padded.push_back(0);
    struct Case {
        const char* name;
        platform::Data archive;
        bool throws;
    };
    // Header and length mismatches throw. A frame that is well formed but empty, or whose payload
    // is not a token, yields nullopt instead of an error.
    const std::vector<Case> cases = {
        {"empty data", {}, true},
        {"header cut short", platform::Data{'B', 'V', 'C', 'K'}, true},
        {"wrong magic", archiveFrame("NSKEYARC", 1, size, token), true},
        {"unknown version", archiveFrame("BVCKTKAR", 2, size, token), true},
        {"truncated payload", truncated, true},
        {"trailing byte", padded, true},
        {"length beyond the data", archiveFrame("BVCKTKAR", 1, 0xFFFFFFFFu, token), true},
        {"whole frame, nothing inside", archiveFrame("BVCKTKAR", 1, 0, {}), false},
        {"whole frame, not a token", archiveFrame("BVCKTKAR", 1, 3, {'a', 'b', 'c'}), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.throws) {
            EXPECT_THROW((void)ck::unarchivedServerChangeToken(testCase.archive), ck::ServerChangeTokenArchiveError);
        } else {
            EXPECT_EQ(ck::unarchivedServerChangeToken(testCase.archive), std::nullopt);
        }
    }
}

// ---- The fetcher ------------------------------------------------------------------------

class SameAccountPullFetcherTests : public testsupport::SameAccountSyncTest {
protected:
    // Tests that probe identifiers overwrite this value after construction.
    SameAccountPullFetcherTests() { configuration.cloudKitContainerID = containerID; }

    // Each call wraps a new BlockingDatabase around the same container's private database.
    ck::BlockingDatabase database() const {
        return ck::BlockingDatabase(ck::Container(containerID).privateCloudDatabase());
    }
    void createZone() const { (void)database().saveZone(Codec::zoneID()); }
    void save(const ck::Record& record) const { (void)database().save(record); }
    ck::Record descriptorRecord(const std::string& sessionID) const {
        QuotaSessionDescriptor descriptor = testsupport::recordDescriptor();
        descriptor.id = sessionID;
        // Record names come from the codec, so the tests compare names built by this same helper
        // instead of spelling them out.
        return Codec::makeSessionDescriptorRecord(descriptor, testsupport::recordEpoch, false);
    }
    QuotaSameAccountSyncV2CloudZoneChangeFetcher fetcher() const {
        return QuotaSameAccountSyncV2CloudZoneChangeFetcher(configuration);
    }
    static std::vector<std::string> recordNames(const QuotaSameAccountSyncV2FetchedZoneChanges& changes) {
        std::vector<std::string> names;
        for (const auto& record : changes.records) names.push_back(record.recordID().recordName);
        return names;
    }

    static constexpr const char* containerID = "iCloud.org.brinkvault.pulltests";
    ck::ScopedFaultInjection faults;
    QuotaSyncConfiguration configuration;
};

TEST_F(SameAccountPullFetcherTests, RefusesUnusableContainerIdentifiersBeforeTheAccountCheck) {
    // Signed out, so an identifier that passed would fail with iCloudUnavailable instead.
    faults->setAccountStatus(ck::AccountStatus::noAccount);
    // The list covers empty, whitespace only, a lowercase prefix, no prefix, an unexpanded build
    // variable, and the com.example name both bare and padded. The padded one is refused even
    // though padding is trimmed elsewhere, so trimming happens before the check.
    const std::vector<std::string> refused = {
        "",
        " \n\t",
        "icloud.org.brinkvault.pulltests",
        "org.brinkvault.pulltests",
        "iCloud.$(PRODUCT_BUNDLE_IDENTIFIER)",
        "iCloud.com.example.brinkvault",
        "  iCloud.com.example.brinkvault  ",
    };
    for (const auto& identifier : refused) {
        SCOPED_TRACE("identifier: '" + identifier + "'");
        configuration.cloudKitContainerID = identifier;
        try {
            (void)fetcher().fetchChanges(std::nullopt, "test");
            ADD_FAILURE() << "no error";
        } catch (const QuotaSameAccountSyncV2PullError& error) {
            // The error carries the identifier as configured, padding included. It is
            // invalidContainerIdentifier and not iCloudUnavailable, which shows the identifier
            // check ran first.
            EXPECT_EQ(error, QuotaSameAccountSyncV2PullError::invalidContainerIdentifier(identifier));
        }
    }
    EXPECT_TRUE(faults->operationLog().empty());
}

TEST_F(SameAccountPullFetcherTests, WithoutAnAccountThrowsICloudUnavailableAndAsksNothing) {
    faults->setAccountStatus(ck::AccountStatus::noAccount);
    // The inner catch checks the kind and rethrows, so EXPECT_THROW still confirms the exception's
    // type.
    EXPECT_THROW(
        {
            try {
                (void)fetcher().fetchChanges(std::nullopt, "test");
            } catch (const QuotaSameAccountSyncV2PullError& error) {
                EXPECT_EQ(error.kind(), QuotaSameAccountSyncV2PullError::Kind::iCloudUnavailable);
                throw;
            }
        },
        QuotaSameAccountSyncV2PullError);
    EXPECT_TRUE(faults->operationLog().empty());
}

TEST_F(SameAccountPullFetcherTests, PaddedIdentifierPassesAndOpensTheTrimmedContainer) {
    createZone();
    save(descriptorRecord("s1"));
    // Clearing the log drops the setup's saves, so only the fetch's own operations are counted.
    faults->clearOperationLog();
    // Leading spaces and a trailing newline are trimmed; the log records the bare container
    // identifier.
    configuration.cloudKitContainerID = std::string("  ") + containerID + "\n";
    const auto changes = fetcher().fetchChanges(std::nullopt, "test");
    EXPECT_EQ(changes.records.size(), 1u);
    const auto log = faults->operationLog();
    // One record in one zone needs a single fetchRecordZoneChanges operation.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, ck::OperationKind::fetchRecordZoneChanges);
    EXPECT_EQ(log[0].containerIdentifier, containerID);
    // The platform's knobs as the fetch sets them.
    EXPECT_EQ(log[0].configuration.timeoutIntervalForRequest, 20.0);
    EXPECT_EQ(log[0].configuration.timeoutIntervalForResource, 60.0);
    EXPECT_EQ(log[0].configuration.qualityOfService, ck::QualityOfService::utility);
}

TEST_F(SameAccountPullFetcherTests, EmptyZoneGivesNoChangesButAToken) {
    createZone();
    const auto changes = fetcher().fetchChanges(std::nullopt, "test");
    EXPECT_TRUE(changes.records.empty());
    EXPECT_TRUE(changes.deletedRecords.empty());
    ASSERT_TRUE(changes.serverChangeTokenData.has_value());
    // Even an empty zone returns token data that decodes, so a later incremental fetch has a
    // starting point.
    EXPECT_TRUE(ck::unarchivedServerChangeToken(*changes.serverChangeTokenData).has_value());
}

TEST_F(SameAccountPullFetcherTests, WholeZoneWithoutTokenThenOnlyNewChangesSinceIt) {
    createZone();
    save(descriptorRecord("s1"));
    save(descriptorRecord("s2"));
    // With no token, the whole zone comes back: s1 then s2.
    const auto first = fetcher().fetchChanges(std::nullopt, "test");
    EXPECT_EQ(recordNames(first),
              (std::vector<std::string>{descriptorRecord("s1").recordID().recordName,
                                        descriptorRecord("s2").recordID().recordName}));

    save(descriptorRecord("s3"));
    database().deleteRecord(descriptorRecord("s1").recordID());
    // Starting from the first token returns only s3 and the deletion of s1. The unchanged s2 is
    // left out.
    const auto second = fetcher().fetchChanges(first.serverChangeTokenData, "test");
    EXPECT_EQ(recordNames(second), std::vector<std::string>{descriptorRecord("s3").recordID().recordName});
    ASSERT_EQ(second.deletedRecords.size(), 1u);
    EXPECT_EQ(second.deletedRecords[0].recordID, descriptorRecord("s1").recordID());
    // A deletion keeps its record type, so the importer can tell which kind of record went away.
    EXPECT_EQ(second.deletedRecords[0].recordType, "BVSessionDescriptor");
    EXPECT_NE(second.serverChangeTokenData, first.serverChangeTokenData);
}

TEST_F(SameAccountPullFetcherTests, UnreadableTokenDataIsTheArchiveErrorAndEmptyArchiveIsNoToken) {
    createZone();
    faults->clearOperationLog();
    // Bytes that are not a frame surface as the archive's own error, unwrapped.
    EXPECT_THROW((void)fetcher().fetchChanges(platform::Data{'x'}, "test"), ck::ServerChangeTokenArchiveError);
    try {
        (void)fetcher().fetchChanges(archiveFrame("BVCKTKAR", 1, 0, {}), "test");
        ADD_FAILURE() << "no error";
    } catch (const QuotaSameAccountSyncV2PullError& error) {
        EXPECT_EQ(error, QuotaSameAccountSyncV2PullError::invalidServerChangeTokenData());
    }
    // Neither reached CloudKit.
    EXPECT_TRUE(faults->operationLog().empty());
}

TEST_F(SameAccountPullFetcherTests, FailuresOfRecordsZoneAndOperationDiscardWhatWasCollected) {
    createZone();
    save(descriptorRecord("s1"));
    save(descriptorRecord("s2"));
    save(descriptorRecord("s3"));
    struct Case {
        const char* name;
        std::function<void()> script;
        ck::ErrorCode expected;
    };
    // When several records fail, the first one's error is reported. A zone failure is reported
    // even though the operation succeeds. An operation failure outranks a record failure.
    const std::vector<Case> cases = {
        {"two failed records: the first reported",
         [&] {
             faults->failRecord(descriptorRecord("s2").recordID().recordName, ck::CloudKitError(ck::ErrorCode::unknownItem));
             faults->failRecord(descriptorRecord("s3").recordID().recordName,
                                ck::CloudKitError(ck::ErrorCode::serverRejectedRequest));
         },
         ck::ErrorCode::unknownItem},
        {"the zone fails while the operation succeeds",
         [&] { faults->failZone("BrinkvaultSameAccountV2", ck::CloudKitError(ck::ErrorCode::changeTokenExpired)); },
         ck::ErrorCode::changeTokenExpired},
        {"the operation fails and a record failed too",
         [&] {
             faults->failRecord(descriptorRecord("s1").recordID().recordName, ck::CloudKitError(ck::ErrorCode::unknownItem));
             faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkFailure));
         },
         ck::ErrorCode::networkFailure},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Resetting clears the previous case's scripted failures, so each case sees only its own.
        faults->reset();
        testCase.script();
        try {
            (void)fetcher().fetchChanges(std::nullopt, "test");
            ADD_FAILURE() << "no error";
        } catch (const ck::CloudKitError& error) {
            EXPECT_EQ(error.code(), testCase.expected);
        }
    }
}

// No zone is created here, so the fetch meets a missing zone and reports zoneNotFound.
TEST_F(SameAccountPullFetcherTests, MissingZoneIsTheZoneError) {
    try {
        (void)fetcher().fetchChanges(std::nullopt, "test");
        ADD_FAILURE() << "no error";
    } catch (const ck::CloudKitError& error) {
        EXPECT_EQ(error.code(), ck::ErrorCode::zoneNotFound);
    }
}

} // namespace same_account_pull_fetcher_tests
} // namespace brinkvault
