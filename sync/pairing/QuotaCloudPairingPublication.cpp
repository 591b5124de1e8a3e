/*
 * Publishes a quota snapshot to the CloudKit public database as two records and returns the
 * pairing link. The full record is named by the token itself and carries the whole payload and any
 * billing archive. The hot record, named by hotRecordName, carries only the snapshot and the
 * catalog date. Each blob is encoded once in publish; publishRecord then builds a signature from
 * the record's inputs and skips the save when it matches the last stored one. Otherwise it saves
 * with up to four attempts, waiting between retryable CloudKit failures, and records a sync
 * observation for every outcome except cancellation.
 */
#include <cmath>
#include <exception>

#include "core/QuotaCloudBlobCodec.h"
#include "core/QuotaCloudKitRetryPolicy.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Text.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Record.h"
#include "sync/pairing/QuotaCloudPairingPublishState.h"
#include "sync/pairing/QuotaCloudPairingService.h"

namespace brinkvault {

namespace cloud_pairing_publication {
namespace {

namespace ck = platform::cloudkit;

// Counts the first attempt, so one record sees at most three waits.
constexpr int maximumAttempts = 4;

// The four source texts as written to the record: defaults only when the snapshot has no
// source at all; a present source's texts are kept, empty ones included.
struct SourceFields {
    std::string sourceID;
    std::string sourceName;
    std::string hostName;
    std::string platformLabel;
};

// A snapshot without a source gives "unknown", "Unknown Mac", "unknown", "macOS". With a source,
// its four texts pass through unchanged.
SourceFields sourceFields(const QuotaSnapshot& snapshot) {
    if (!snapshot.source) return {"unknown", "Unknown Mac", "unknown", "macOS"};
    const auto& source = *snapshot.source;
    return {source.sourceID, source.sourceName, source.hostName, source.platformLabel};
}

// Every blob in this file goes through the same codec parameters: the full payload, the hot
// payload and the billing archive.
QuotaCloudEncodedBlob encodeBlob(const platform::Data& json) {
    return QuotaCloudBlobCodec::encode(json, 1024, 96);
}

// Joins the inputs with "|": record type, token, payload digest, billing digest, the four source
// texts and the catalog date. A change in any one of them gives a new signature and so forces a
// save. When there is no billing blob, the digest is taken of empty input. When there is no
// catalog date, "-" stands in its place.
std::string publishSignature(const std::string& recordType, const std::string& pairingToken,
                             const QuotaCloudEncodedBlob& payloadBlob,
                             const std::optional<QuotaCloudEncodedBlob>& billingBlob, const SourceFields& source,
                             std::optional<platform::Date> catalogUpdatedAt) {
    const std::string billingDigest =
        billingBlob ? platform::sha256Hex(billingBlob->data) : platform::sha256Hex(std::string_view());
    return recordType + "|" + pairingToken + "|" + platform::sha256Hex(payloadBlob.data) + "|" + billingDigest + "|" +
           source.sourceID + "|" + source.sourceName + "|" + source.hostName + "|" + source.platformLabel + "|" +
           (catalogUpdatedAt ? platform::ISO8601::format(*catalogUpdatedAt) : std::string("-"));
}

ck::Record makeRecord(const std::string& recordName, const std::string& recordType, const std::string& pairingToken,
                      const QuotaSnapshot& snapshot, const QuotaCloudEncodedBlob& payloadBlob,
                      const std::optional<QuotaCloudEncodedBlob>& billingBlob, const SourceFields& source,
                      std::optional<platform::Date> catalogUpdatedAt) {
    ck::Record record(recordType, ck::RecordID(recordName));
    record.set("pairingToken", pairingToken);
    record.set("generatedAt", snapshot.generatedAt);
    record.set("snapshotData", payloadBlob.data);
    record.set("snapshotEncoding", std::string(toString(payloadBlob.encoding)));
    // Cleared rather than left out, so a save over a record that once carried billing
    // data removes it.
    if (billingBlob) {
        record.set("billingData", billingBlob->data);
        record.set("billingEncoding", std::string(toString(billingBlob->encoding)));
    } else {
        record.remove("billingData");
        record.remove("billingEncoding");
    }
    record.set("sourceID", source.sourceID);
    record.set("sourceName", source.sourceName);
    record.set("hostName", source.hostName);
    record.set("platformLabel", source.platformLabel);
    // Set only when a date is given. publish passes none for the full record and the caller's date
    // for the hot one.
    if (catalogUpdatedAt) record.set("catalogUpdatedAt", *catalogUpdatedAt);
    return record;
}

std::string actionPrefix(const std::string& recordType) {
    // Any record type other than the hot one is reported as a full publish.
    return recordType == QuotaCloudPairingService::hotRecordType ? "publish_hot" : "publish_full";
}

// When there is no billing blob, the details report "plain" with zero original and stored bytes,
// so every observation has the same keys.
SyncObservationDetails publishedDetails(const std::string& recordType, const SourceFields& source, bool skipped,
                                        const QuotaCloudEncodedBlob& payloadBlob,
                                        const std::optional<QuotaCloudEncodedBlob>& billingBlob) {
    return {
        {"recordType", recordType},
        {"sourceID", source.sourceID},
        {"skipped", skipped ? "true" : "false"},
        {"payloadEncoding", std::string(toString(payloadBlob.encoding))},
        {"payloadOriginalBytes", std::to_string(payloadBlob.originalBytes)},
        {"payloadStoredBytes", std::to_string(payloadBlob.storedBytes)},
        {"billingEncoding", billingBlob ? std::string(toString(billingBlob->encoding)) : std::string("plain")},
        {"billingOriginalBytes", std::to_string(billingBlob ? billingBlob->originalBytes : 0)},
        {"billingStoredBytes", std::to_string(billingBlob ? billingBlob->storedBytes : 0)},
    };
}

std::string errorText(const std::exception& error) {
    // A described Error is preferred, because what() may carry less than its description.
    if (const auto* described = dynamic_cast<const Error*>(&error)) return described->description();
    return error.what();
}

} // namespace
} // namespace cloud_pairing_publication

// The description is lowercased before the search, so the match ignores case.
bool isRetryablePairingCloudKitError(const platform::cloudkit::CloudKitError& error) {
    // The transient codes, or an optimistic-lock conflict that the server reports under
    // another code.
    return QuotaCloudKitRetryPolicy::shouldRetry(error) ||
           platform::lowercased(error.description()).find("oplock") != std::string::npos;
}

// Linear wait: attempt 1 waits 0.25 s, 2 waits 0.5 s and 3 waits 0.75 s; attempt 4 is the last and
// never waits. When rate limited, the hint wins only if it is larger. A 2.0 s hint at attempt 1
// gives 2.0 s, while a 0.1 s hint at attempt 3 gives 0.75 s.
double pairingRetryDelaySeconds(const platform::cloudkit::CloudKitError& error, int attempt) {
    const double linear = attempt * 0.25;
    if (error.code() == platform::cloudkit::ErrorCode::requestRateLimited) {
        const auto hint = error.retryAfterSeconds();
        // A hint that is no usable number is no hint.
        if (hint && std::isfinite(*hint)) return std::max(*hint, linear);
    }
    return linear;
}

platform::URL QuotaCloudPairingService::publish(const QuotaSnapshot& snapshot,
                                                const std::optional<QuotaBillingConfigurationArchive>& billingArchive,
                                                const std::optional<QuotaSessionCatalog>& sessionCatalog,
                                                const std::optional<QuotaSessionTranscriptEnvelope>& transcriptEnvelope,
                                                const std::string& pairingToken,
                                                std::optional<platform::Date> catalogUpdatedAt,
                                                const std::string& caller) const {
    using namespace cloud_pairing_publication;
    // Throws before any link, encoding or upload is attempted.
    ensureCloudKitAvailable();
    // The link is what publication hands back; a scheme that cannot form one is a
    // configuration fault, reported before anything is uploaded.
    auto link = pairingURL(pairingToken);
    if (!link) throw QuotaCloudPairingError::invalidPairingURL();
    // Opened once, and both saves below use it.
    const platform::cloudkit::Database database = publicDatabase();

    // The full payload holds every optional part. The hot payload holds only the snapshot and the
    // catalog date, so it is the smaller upload.
    const QuotaCloudPairingPayload fullPayload(snapshot, billingArchive, sessionCatalog, transcriptEnvelope);
    const QuotaCloudEncodedBlob fullBlob = encodeBlob(encoder->encode(fullPayload));
    const QuotaCloudPairingSnapshotPayload hotPayload(snapshot, catalogUpdatedAt);
    const QuotaCloudEncodedBlob hotBlob = encodeBlob(encoder->encode(hotPayload));
    std::optional<QuotaCloudEncodedBlob> billingBlob;
    // The billing archive is also encoded into its own blob, stored in separate fields of the full
    // record.
    if (billingArchive) billingBlob = encodeBlob(encoder->encode(*billingArchive));

    // The full record is saved first. If it throws, the hot record is not published at all.
    publishRecord(pairingToken, recordType, database, pairingToken, snapshot, fullBlob, billingBlob, std::nullopt,
                  caller);
    // The hot record gets no billing blob; it is the only one of the two that is given the catalog
    // date.
    publishRecord(hotRecordName(pairingToken), hotRecordType, database, pairingToken, snapshot, hotBlob, std::nullopt,
                  catalogUpdatedAt, caller);
    // Dereferencing is safe here because an empty link already threw above.
    return *link;
}

void QuotaCloudPairingService::publishRecord(const std::string& recordName, const std::string& recordTypeName,
                                             const platform::cloudkit::Database& database,
                                             const std::string& pairingToken, const QuotaSnapshot& snapshot,
                                             const QuotaCloudEncodedBlob& payloadBlob,
                                             const std::optional<QuotaCloudEncodedBlob>& billingBlob,
                                             std::optional<platform::Date> catalogUpdatedAt,
                                             const std::string& caller) const {
    using namespace cloud_pairing_publication;
    const SourceFields source = sourceFields(snapshot);
    const std::string signature =
        publishSignature(recordTypeName, pairingToken, payloadBlob, billingBlob, source, catalogUpdatedAt);
    auto& state = QuotaCloudPairingPublishState::shared();
    const std::string prefix = actionPrefix(recordTypeName);

    // A match means this record name was last saved successfully with these exact inputs, so no
    // network call is made. Only the skip is observed.
    if (state.signature(recordName) == signature) {
        recordSyncObservation(configuration, observationComponent, prefix + "_skip_local_signature", caller,
                              payloadBlob.storedBytes, std::nullopt, platform::Clock::now(), std::nullopt,
                              std::nullopt, publishedDetails(recordTypeName, source, true, payloadBlob, billingBlob));
        return;
    }

    // Shared by both failure paths. It records the attempt number and whether the error was judged
    // retryable.
    const auto recordFailure = [&](const std::exception& error, int attempt, bool retryable) {
        recordSyncObservation(configuration, observationComponent, prefix + "_error", caller, payloadBlob.storedBytes,
                              std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt,
                              {
                                  {"recordType", recordTypeName},
                                  {"sourceID", source.sourceID},
                                  {"payloadOriginalBytes", std::to_string(payloadBlob.originalBytes)},
                                  {"payloadStoredBytes", std::to_string(payloadBlob.storedBytes)},
                                  {"attempt", std::to_string(attempt)},
                                  {"retryable", retryable ? "true" : "false"},
                                  {"snapshotGeneratedAt", platform::ISO8601::format(snapshot.generatedAt)},
                                  {"error", errorText(error)},
                              });
    };

    // The loop never ends on its own: each path inside returns, throws or continues.
    for (int attempt = 1;; ++attempt) {
        // A fresh record each attempt: the save policy overwrites every key anyway.
        const auto record = makeRecord(recordName, recordTypeName, pairingToken, snapshot, payloadBlob, billingBlob,
                                       source, catalogUpdatedAt);
        try {
            saveExecutor.save(std::vector<platform::cloudkit::Record>{record}, database);
        } catch (const platform::cloudkit::CloudKitError& error) {
            const bool retryable = isRetryablePairingCloudKitError(error);
            // For example, a non-retryable error at attempt 1 is thrown at once, and a retryable
            // one at attempt 4 is thrown because the attempts are used up.
            if (!retryable || attempt >= maximumAttempts) {
                recordFailure(error, attempt, retryable);
                throw;
            }
            // Rounded to whole milliseconds, then turned back into seconds for the sleeper.
            const double milliseconds = std::round(pairingRetryDelaySeconds(error, attempt) * 1000.0);
            try {
                platform::Sleeper::sleep(milliseconds / 1000.0);
            } catch (const platform::CancellationError&) {
                // A cancelled wait does not stop the retries: the next attempt follows at once.
            }
            continue;
        } catch (const platform::CancellationError&) {
            // Cancellation ends the record's publication without an observation.
            throw platform::CancellationError();
        } catch (const std::exception& error) {
            recordFailure(error, attempt, false);
            throw;
        }
        // The signature is stored only after a save succeeds. A record that failed is therefore
        // compared against its older signature and uploaded again on the next publish.
        state.storeSignature(recordName, signature);
        recordSyncObservation(configuration, observationComponent, prefix + "_save", caller, payloadBlob.storedBytes,
                              std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt,
                              publishedDetails(recordTypeName, source, false, payloadBlob, billingBlob));
        return;
    }
}

} // namespace brinkvault
