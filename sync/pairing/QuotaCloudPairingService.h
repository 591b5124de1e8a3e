#pragma once
// Cross-account pairing: a Mac publishes its quota snapshot under a pairing token into
// the public database of the app's CloudKit container, and a device signed in to another
// account reads it back after scanning the pairing link. Every publication writes two
// records: the full record (named by the token) and the small hot record (token + ":hot")
// that a paired device can poll cheaply.
// A plain value; copies share the coders. Every operation blocks until CloudKit has
// answered and may run on any thread; several may run at once.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/QuotaCloudEncodedBlob.h"
#include "core/QuotaCloudKitSaveExecutor.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshot.h"
#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaCloudPairingError.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "platform/URL.h"
#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/Database.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionTranscriptEnvelope.h"
#include "sync/pairing/QuotaCloudPairingPayload.h"
#include "sync/pairing/QuotaCloudPairingSnapshotPayload.h"
#include "usage/QuotaBillingConfigurationArchive.h"

namespace brinkvault {

class QuotaCloudPairingService {
public:
    static constexpr const char* recordType = "QuotaBridgeSnapshot";
    static constexpr const char* hotRecordType = "QuotaBridgeHotSnapshot";
    // The component of every pairing observation.
    static constexpr const char* observationComponent = "cloudkit_pairing";

    // The cloud home and account are read from the environment now and kept, so a test can
    // hold services of two accounts in one process.
    explicit QuotaCloudPairingService(QuotaSyncConfiguration configuration,
                                      platform::cloudkit::ServiceEnvironment environment =
                                          platform::cloudkit::ServiceEnvironment::current());

    QuotaSyncConfiguration configuration;
    // ISO 8601 dates in UTC with whole seconds, nothing else set: the signatures depend on
    // this one byte form.
    std::shared_ptr<const platform::JSONEncoder> encoder;
    std::shared_ptr<const platform::JSONDecoder> decoder;
    QuotaCloudKitSaveExecutor saveExecutor;
    platform::cloudkit::ServiceEnvironment environment;

    // --- Link, precondition and messages ---

    // "<scheme>://pair?token=<token>"; no link when the configured scheme cannot form a URL.
    std::optional<platform::URL> pairingURL(const std::string& pairingToken) const;
    // The first exact "token" item of a link of the configured scheme (any letter case,
    // any host), percent-decoded and untrimmed; nothing for any other link.
    std::optional<std::string> pairingToken(const platform::URL& url) const;
    // Throws QuotaCloudPairingError invalidContainerIdentifier or iCloudUnavailable.
    void ensureCloudKitAvailable() const;
    // One short message for any error a pairing operation raises, never empty.
    std::string userFacingMessage(const std::exception& error, QuotaLanguagePreference language) const;

    // --- Publication ---

    // Publishes the full record, then the hot record, each skipped when its content equals
    // that of its last successful save in this device's history; returns the pairing link.
    // Throws the precondition's error, invalidPairingURL (an unusable scheme), the
    // encoder's or codec's error, or the save error after the retries.
    platform::URL publish(const QuotaSnapshot& snapshot,
                          const std::optional<QuotaBillingConfigurationArchive>& billingArchive,
                          const std::optional<QuotaSessionCatalog>& sessionCatalog,
                          const std::optional<QuotaSessionTranscriptEnvelope>& transcriptEnvelope,
                          const std::string& pairingToken, std::optional<platform::Date> catalogUpdatedAt,
                          const std::string& caller) const;

    // --- Fetch and deletion ---

    // A record of another type under a token's name is not the publisher's and reads as
    // no record, whoever made it.

    // The full record decoded (current form, else the older bare-snapshot form). Throws
    // missingCloudRecord(token) when it does not exist, missingSnapshotData, the decoding
    // error of the older form, or the CloudKit error unchanged.
    QuotaCloudPairingPayload fetchPayload(const std::string& pairingToken, const std::string& caller) const;
    // The hot record decoded, or the full record's snapshot when no hot record exists.
    QuotaCloudPairingSnapshotPayload fetchSnapshotPayload(const std::string& pairingToken,
                                                          const std::string& caller) const;
    QuotaSnapshot fetchSnapshot(const std::string& pairingToken, const std::string& caller) const;

    // One token at a time, failures left out, newest snapshot first (stable). Never throw.
    std::vector<std::pair<std::string, QuotaCloudPairingPayload>> fetchPairedPayloads(
        const std::vector<std::string>& pairingTokens, const std::string& caller) const;
    std::vector<std::pair<std::string, QuotaSnapshot>> fetchPairedSnapshots(
        const std::vector<std::string>& pairingTokens, const std::string& caller) const;
    std::vector<QuotaSnapshot> fetchSnapshots(const std::vector<std::string>& pairingTokens,
                                              const std::string& caller) const;

    // Deletes the full record, then the hot one; a record already gone is no failure.
    void deletePairingRecord(const std::string& pairingToken, const std::string& caller) const;

    // The hot record's name for a token.
    static std::string hotRecordName(const std::string& pairingToken) { return pairingToken + ":hot"; }

private:
    // The public database of the container, opened by the identifier the precondition
    // checked (trimmed), so the database used is the one that was judged usable.
    platform::cloudkit::Database publicDatabase() const;

    void publishRecord(const std::string& recordName, const std::string& recordTypeName,
                       const platform::cloudkit::Database& database, const std::string& pairingToken,
                       const QuotaSnapshot& snapshot, const QuotaCloudEncodedBlob& payloadBlob,
                       const std::optional<QuotaCloudEncodedBlob>& billingBlob,
                       std::optional<platform::Date> catalogUpdatedAt, const std::string& caller) const;
};

// The wait before attempt k + 1 after a retryable failure of attempt k: k × 0.25 s, or for
// requestRateLimited with a numeric retry-after hint the larger of the hint and k × 0.25.
double pairingRetryDelaySeconds(const platform::cloudkit::CloudKitError& error, int attempt);
// Retryable codes 3, 4, 6, 7, 14, 23, 34, or any code whose description, lowercased,
// holds "oplock".
bool isRetryablePairingCloudKitError(const platform::cloudkit::CloudKitError& error);

} // namespace brinkvault
