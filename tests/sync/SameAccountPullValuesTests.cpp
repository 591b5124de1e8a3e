/*
 * These tests pin down the plain values used by the same-account v2 pull path. They cover the pull
 * error cases, with their human description, their escaped textual form and their equality, and
 * the helper that quotes error arguments. They also check field-by-field equality of the pull
 * report and that fetched zone changes hold exactly what they were built from. Last, the no-op
 * importer, providers and diagnostics either echo their inputs or return nothing, without writing
 * or logging. Most tests are tables of cases run in a loop, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <functional>

#include "notify/QuotaNotifyInboxStore.h"
#include "platform/Clock.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineNoopRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"
#include "sync/same_account/QuotaSameAccountSyncV2FetchedZoneChanges.h"
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventDiagnosticsProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullError.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullReport.h"

namespace brinkvault {
namespace same_account_pull_values_tests {

using testsupport::instant;
using PullError = QuotaSameAccountSyncV2PullError;
using Report = QuotaSameAccountSyncV2PullReport;

// Each row pairs one error with its human text and its quoted textual form. errorDescription,
// description and what() must all give the same human text, while textualDescription gives the
// escaped form with the argument in quotes.
TEST(SameAccountPullErrorTests, DescriptionsAndTextualFormsAreFixed) {
    const struct {
        PullError error;
        const char* description;
        const char* textual;
    } cases[] = {
        {PullError::invalidContainerIdentifier("iCloud.com.example.app"),
         "Invalid same-account sync v2 CloudKit container identifier: iCloud.com.example.app",
         "invalidContainerIdentifier(\"iCloud.com.example.app\")"},
        // The empty identifier keeps the trailing blank.
        {PullError::invalidContainerIdentifier(""), "Invalid same-account sync v2 CloudKit container identifier: ",
         "invalidContainerIdentifier(\"\")"},
        // Given unchanged in the description; escaped in the textual form.
        {PullError::invalidContainerIdentifier(" a\"b\\c\n"),
         "Invalid same-account sync v2 CloudKit container identifier:  a\"b\\c\n",
         "invalidContainerIdentifier(\" a\\\"b\\\\c\\n\")"},
        {PullError::iCloudUnavailable(), "iCloud account is unavailable for same-account sync v2 pull.", "iCloudUnavailable"},
        {PullError::invalidServerChangeTokenData(), "Invalid same-account sync v2 zone server change token data.",
         "invalidServerChangeTokenData"},
    };
    for (const auto& entry : cases) {
        // Labels any failure with the row's textual form, so the failing case is named in the
        // output.
        SCOPED_TRACE(entry.textual);
        EXPECT_EQ(entry.error.errorDescription(), entry.description);
        EXPECT_EQ(entry.error.description(), entry.description);
        EXPECT_EQ(entry.error.what(), std::string(entry.description));
        // Binding to the Error base shows that the quoted form is reached through the base type as
        // well as the concrete one.
        const Error& asSystemError = entry.error;
        EXPECT_EQ(asSystemError.textualDescription(), entry.textual);
    }
}

// Identifiers are compared byte for byte, so a trailing blank makes two errors differ, and an
// empty identifier still differs from an argument-free case.
TEST(SameAccountPullErrorTests, EqualOnlyForTheSameCaseAndIdentifier) {
    const struct {
        PullError left;
        PullError right;
        bool equal;
    } cases[] = {
        {PullError::invalidContainerIdentifier("a"), PullError::invalidContainerIdentifier("a"), true},
        {PullError::invalidContainerIdentifier("a"), PullError::invalidContainerIdentifier("b"), false},
        {PullError::invalidContainerIdentifier("a"), PullError::invalidContainerIdentifier("a "), false},
        {PullError::iCloudUnavailable(), PullError::iCloudUnavailable(), true},
        {PullError::iCloudUnavailable(), PullError::invalidServerChangeTokenData(), false},
        {PullError::invalidContainerIdentifier(""), PullError::iCloudUnavailable(), false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.left == entry.right, entry.equal) << entry.left.textualDescription() << " vs "
                                                          << entry.right.textualDescription();
        // The swapped comparison checks that operator== gives the same answer in both orders.
        EXPECT_EQ(entry.right == entry.left, entry.equal);
    }
}

TEST(SameAccountErrorTextTests, QuotesAndEscapesArguments) {
    const std::pair<std::string, const char*> cases[] = {
        {"payloadBlob", "\"payloadBlob\""},
        {"", "\"\""},
        {"tab\tcr\rnul" + std::string(1, '\0') + "bell\a", "\"tab\\tcr\\rnul\\0bell\\u{7}\""},
        {"caf\u00e9 \u2014 \U0001F600", "\"caf\u00e9 \u2014 \U0001F600\""}, // non-ASCII as it is
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quotedErrorArgument(text), quoted);
}

// A baseline with every optional set and two record types in the count map, so each change in the
// next test moves exactly one field away from a known value.
Report fullReport() {
    return Report{"v2-1", true, false, true, 10, 2, 1, 1, 3, 1, 1, 2, 1, 0, 1,
                  {{"BVSnapshotHot", 1}, {"BVSessionDescriptor", 3}}, "mac-1", instant("2025-03-01T09:30:00Z")};
}

// Each labelled change edits one field of a fresh copy. Adding a type with a zero count and
// resetting an optional must both count as differences.
TEST(SameAccountPullReportTests, EqualOnlyWhenEveryFieldIs) {
    const std::pair<const char*, std::function<void(Report&)>> changes[] = {
        {"epoch", [](Report& report) { report.syncEpoch = "v2-2"; }},
        {"reset flag", [](Report& report) { report.didResetMirror = false; }},
        {"zone flag", [](Report& report) { report.didCreateZone = true; }},
        {"failed count", [](Report& report) { report.failedRecordCount = 2; }},
        {"one count of a type", [](Report& report) { report.cloudRecordCounts["BVSnapshotHot"] = 2; }},
        {"one more type", [](Report& report) { report.cloudRecordCounts["BVNotifyEvent"] = 0; }},
        {"no latest source", [](Report& report) { report.latestSnapshotSourceID.reset(); }},
        {"no latest time", [](Report& report) { report.latestSnapshotGeneratedAt.reset(); }},
        {"another latest time", [](Report& report) { report.latestSnapshotGeneratedAt = instant("2025-03-01T09:30:01Z"); }},
    };
    // Two reports built separately must compare equal, so every inequality below comes from its
    // change alone.
    EXPECT_EQ(fullReport(), fullReport());
    for (const auto& [label, change] : changes) {
        Report changed = fullReport();
        change(changed);
        EXPECT_NE(changed, fullReport()) << label;
    }
}

// The changes value is a plain aggregate of records, deleted records with their record type, and
// the server change token bytes.
TEST(SameAccountFetchedChangesTests, KeepRecordsDeletionsAndTokenAsGiven) {
    const platform::cloudkit::ZoneID zone("BrinkvaultSameAccountV2");
    QuotaSameAccountSyncV2FetchedZoneChanges changes{
        {platform::cloudkit::Record("BVSnapshotHot", platform::cloudkit::RecordID("b", zone)),
         platform::cloudkit::Record("BVSourceDevice", platform::cloudkit::RecordID("a", zone))},
        {{platform::cloudkit::RecordID("gone", zone), "BVNotifyEvent"}},
        platform::Data{1, 2, 3}};
    ASSERT_EQ(changes.records.size(), 2u);
    // "b" stays first even though "a" would sort before it.
    EXPECT_EQ(changes.records[0].recordID().recordName, "b"); // delivery order, not sorted
    EXPECT_EQ(changes.deletedRecords[0], (QuotaSameAccountSyncV2DeletedRecord{platform::cloudkit::RecordID("gone", zone), "BVNotifyEvent"}));
    EXPECT_EQ(changes.serverChangeTokenData, (platform::Data{1, 2, 3}));
}

// The fixture pins the clock so that archive times stamped during a test can be checked exactly.
class SameAccountNoopImplementationTests : public testsupport::SameAccountSyncTest {
protected:
    platform::ScopedManualClock clock{instant("2025-03-01T12:00:00Z")};
};

// The no-op importer copies its arguments into the result and stamps archivedAt with the clock's
// current time. The 90-second advance moves that stamp from 12:00:00 to 12:01:30.
TEST_F(SameAccountNoopImplementationTests, NotifyImporterReturnsTheArgumentsStampedNowAndStoresNothing) {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "group.test.noop";
    QuotaNotifyEnvelope envelope;
    envelope.id = "env-1";
    envelope.createdAt = instant("2025-03-01T11:00:00Z");
    envelope.title = "Done";

    QuotaSameAccountSyncV2NoopNotifyEventImporter importer;
    // Calls go through the importing interface, so the virtual dispatch is what is tested.
    QuotaSameAccountSyncV2NotifyEventImporting& asImporter = importer;
    const auto first = asImporter.upsert(envelope, QuotaNotifyArchiveOrigin::iOSSameAccountCloudKit,
                                         {"same_account_sync_v2_cloudkit"}, std::nullopt, "BVNotifyEvent:abc");
    clock.advance(90);
    const auto second = asImporter.upsert(envelope, QuotaNotifyArchiveOrigin::iOSSameAccountCloudKit,
                                          {"same_account_sync_v2_cloudkit"}, std::nullopt, "BVNotifyEvent:abc");
    EXPECT_EQ(first.envelope, envelope);
    EXPECT_EQ(first.origin, QuotaNotifyArchiveOrigin::iOSSameAccountCloudKit);
    EXPECT_EQ(first.deliveredVia, std::vector<std::string>{"same_account_sync_v2_cloudkit"});
    EXPECT_EQ(first.pairingToken, std::nullopt);
    EXPECT_EQ(first.mailboxRecordName, "BVNotifyEvent:abc");
    EXPECT_EQ(first.archivedAt, instant("2025-03-01T12:00:00Z"));
    EXPECT_EQ(second.archivedAt, instant("2025-03-01T12:01:30Z"));
    // Giving the second result the first one's archive time leaves that time as the only possible
    // difference between two identical calls.
    auto secondAtFirstTime = second;
    secondAtFirstTime.archivedAt = first.archivedAt;
    EXPECT_EQ(secondAtFirstTime, first); // only the archive time differs

    // A different origin, an empty delivery list, a pairing token and no mailbox record name must
    // pass through unchanged too.
    const auto other = asImporter.upsert(envelope, QuotaNotifyArchiveOrigin::localAPI, {}, "token", std::nullopt);
    EXPECT_EQ(other.origin, QuotaNotifyArchiveOrigin::localAPI);
    EXPECT_TRUE(other.deliveredVia.empty());
    EXPECT_EQ(other.pairingToken, "token");
    EXPECT_EQ(other.mailboxRecordName, std::nullopt);

    // Nothing reached the device: no inbox rows, no files in the home.
    EXPECT_EQ(QuotaNotifyInboxStore(configuration).totalCount(), 0);
    // Read through the providing interface, the no-op diagnostics count zero notify events.
    const QuotaSameAccountSyncV2NoopNotifyEventDiagnosticsProvider diagnostics;
    EXPECT_EQ(static_cast<const QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding&>(diagnostics).notifyEventCount(), 0);
}

// The provider gives no record for a record ID, and the importer returns nullopt even for a batch
// that holds one record.
TEST_F(SameAccountNoopImplementationTests, ShadowNoopsHaveNothingToSendOrImport) {
    const std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> provider =
        std::make_shared<QuotaSameAccountSyncV2CKSyncEngineNoopRecordProvider>();
    EXPECT_EQ(provider->record(platform::cloudkit::RecordID("BVSourceDevice:x")), std::nullopt);

    const std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> importer =
        std::make_shared<QuotaSameAccountSyncV2CKSyncEngineNoopFetchedChangesImporter>();
    QuotaSameAccountSyncV2FetchedZoneChanges changes;
    changes.records.emplace_back("BVSnapshotHot", platform::cloudkit::RecordID("BVSnapshotHot:x"));
    EXPECT_EQ(importer->importFetchedZoneChanges(changes, "cksyncengine.fetched_record_zone_changes"), std::nullopt);
    // An empty observation log shows that neither no-op logged anything.
    EXPECT_TRUE(observations().empty());
}

} // namespace same_account_pull_values_tests
} // namespace brinkvault
