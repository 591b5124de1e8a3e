#include <algorithm>

#include "core/QuotaCloudBlobCodec.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Record.h"
#include "sync/pairing/QuotaCloudPairingService.h"

namespace brinkvault {

namespace cloud_pairing_fetch {
namespace {

namespace ck = platform::cloudkit;

bool isUnknownItem(const ck::CloudKitError& error) { return error.code() == ck::ErrorCode::unknownItem; }

// What a fetch by name found: the publisher's record, or none, and then the type of a
// record that held the name under another type.
struct PublishedRecord {
    std::optional<ck::Record> record;
    std::optional<std::string> foundRecordType;
};

// The record of that name when it has the publisher's type; none when no record has the
// name. Record names are shared by every type in the zone, and any holder of the token may
// create a record of an open type under a name the publisher left free, so a record of
// another type reads as a missing one. Any other failure is thrown.
PublishedRecord fetchPublished(const ck::Database& database, const std::string& recordName,
                               const std::string& recordType) {
    try {
        ck::Record record = ck::BlockingDatabase(database).fetch(ck::RecordID(recordName));
        if (record.recordType() != recordType) return {std::nullopt, record.recordType()};
        return {std::move(record), std::nullopt};
    } catch (const ck::CloudKitError& error) {
        if (!isUnknownItem(error)) throw;
    }
    return {};
}

const platform::Data& requiredSnapshotData(const ck::Record& record) {
    const auto* field = record.get("snapshotData");
    const platform::Data* bytes = field ? field->asBytes() : nullptr;
    if (bytes == nullptr) throw QuotaCloudPairingError::missingSnapshotData();
    return *bytes;
}

std::optional<std::string> optionalText(const ck::Record& record, const std::string& key) {
    const auto* field = record.get(key);
    const std::string* text = field ? field->asText() : nullptr;
    if (text == nullptr) return std::nullopt;
    return *text;
}

const platform::Data* optionalBytes(const ck::Record& record, const std::string& key) {
    const auto* field = record.get(key);
    return field ? field->asBytes() : nullptr;
}

std::optional<platform::Date> optionalDate(const ck::Record& record, const std::string& key) {
    const auto* field = record.get(key);
    const platform::Date* date = field ? field->asDate() : nullptr;
    if (date == nullptr) return std::nullopt;
    return *date;
}

// The current form when both the blob and its JSON decode; otherwise nothing, and the
// caller tries the older form, whose failure is the one reported.
template <typename Payload>
std::optional<Payload> decodeCurrentForm(const platform::Data& stored, const std::optional<std::string>& encoding,
                                         const platform::JSONDecoder& decoder) {
    try {
        return QuotaCloudBlobCodec::decode<Payload>(stored, encoding, decoder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Fetches the tokens one at a time, in list order; a token whose fetch fails is left out.
// The pairs come back newest snapshot first, pairs of equal time in list order.
template <typename Value, typename Fetch, typename SnapshotOf>
std::vector<std::pair<std::string, Value>> fetchEach(const std::vector<std::string>& tokens, const Fetch& fetch,
                                                     const SnapshotOf& snapshotOf) {
    std::vector<std::pair<std::string, Value>> pairs;
    for (const auto& token : tokens) {
        try {
            pairs.emplace_back(token, fetch(token));
        } catch (const std::exception&) {
            // Dropped without a report: a batch shows what could be read.
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [&snapshotOf](const auto& left, const auto& right) {
        return snapshotOf(left.second).generatedAt > snapshotOf(right.second).generatedAt;
    });
    return pairs;
}

} // namespace
} // namespace cloud_pairing_fetch

QuotaCloudPairingPayload QuotaCloudPairingService::fetchPayload(const std::string& pairingToken,
                                                                const std::string& caller) const {
    using namespace cloud_pairing_fetch;
    namespace ck = platform::cloudkit;
    ensureCloudKitAvailable();
    const PublishedRecord fetched = fetchPublished(publicDatabase(), pairingToken, recordType);
    if (!fetched.record) throw QuotaCloudPairingError::missingCloudRecord(pairingToken);
    const ck::Record& record = *fetched.record;
    const platform::Data& stored = requiredSnapshotData(record);
    const auto encoding = optionalText(record, "snapshotEncoding");
    const platform::Data* billingData = optionalBytes(record, "billingData");
    const auto billingEncoding = optionalText(record, "billingEncoding");

    std::optional<QuotaCloudPairingPayload> payload =
        decodeCurrentForm<QuotaCloudPairingPayload>(stored, encoding, *decoder);
    if (!payload) {
        // The older form: a bare snapshot, with the billing archive standing apart.
        auto snapshot = QuotaCloudBlobCodec::decode<QuotaSnapshot>(stored, encoding, *decoder);
        std::optional<QuotaBillingConfigurationArchive> billingArchive;
        if (billingData != nullptr) {
            try {
                billingArchive =
                    QuotaCloudBlobCodec::decode<QuotaBillingConfigurationArchive>(*billingData, billingEncoding, *decoder);
            } catch (const std::exception&) {
                // Billing that does not read is left out; the snapshot still counts.
            }
        }
        payload.emplace(std::move(snapshot), std::move(billingArchive));
    }

    recordSyncObservation(configuration, observationComponent, "fetch_full", caller,
                          QuotaCloudBlobCodec::byteCount(stored.size()), std::nullopt, platform::Clock::now(),
                          std::nullopt, std::nullopt,
                          {
                              {"billingBytes", std::to_string(billingData ? billingData->size() : 0)},
                              {"billingEncoding", billingEncoding.value_or("plain")},
                              {"recordType", recordType},
                          });
    return std::move(*payload);
}

QuotaCloudPairingSnapshotPayload QuotaCloudPairingService::fetchSnapshotPayload(const std::string& pairingToken,
                                                                                const std::string& caller) const {
    using namespace cloud_pairing_fetch;
    namespace ck = platform::cloudkit;
    ensureCloudKitAvailable();
    const PublishedRecord fetched = fetchPublished(publicDatabase(), hotRecordName(pairingToken), hotRecordType);
    if (!fetched.record) {
        SyncObservationDetails details{{"recordType", hotRecordType}};
        if (fetched.foundRecordType) details.emplace("foundRecordType", *fetched.foundRecordType);
        recordSyncObservation(configuration, observationComponent, "fetch_hot_fallback_full", caller, std::nullopt,
                              std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt, details);
        return QuotaCloudPairingSnapshotPayload(fetchPayload(pairingToken, caller).snapshot);
    }
    const ck::Record& record = *fetched.record;
    const platform::Data& stored = requiredSnapshotData(record);
    const auto encoding = optionalText(record, "snapshotEncoding");
    const auto catalogUpdatedAt = optionalDate(record, "catalogUpdatedAt");

    std::optional<QuotaCloudPairingSnapshotPayload> payload =
        decodeCurrentForm<QuotaCloudPairingSnapshotPayload>(stored, encoding, *decoder);
    if (payload) {
        // The time inside the payload wins over the record field.
        if (!payload->catalogUpdatedAt) payload->catalogUpdatedAt = catalogUpdatedAt;
    } else {
        payload.emplace(QuotaCloudBlobCodec::decode<QuotaSnapshot>(stored, encoding, *decoder), catalogUpdatedAt);
    }

    recordSyncObservation(configuration, observationComponent, "fetch_hot", caller,
                          QuotaCloudBlobCodec::byteCount(stored.size()), std::nullopt, platform::Clock::now(),
                          std::nullopt, std::nullopt, {{"recordType", hotRecordType}});
    return std::move(*payload);
}

QuotaSnapshot QuotaCloudPairingService::fetchSnapshot(const std::string& pairingToken,
                                                      const std::string& caller) const {
    return fetchSnapshotPayload(pairingToken, caller).snapshot;
}

std::vector<std::pair<std::string, QuotaCloudPairingPayload>> QuotaCloudPairingService::fetchPairedPayloads(
    const std::vector<std::string>& pairingTokens, const std::string& caller) const {
    return cloud_pairing_fetch::fetchEach<QuotaCloudPairingPayload>(
        pairingTokens, [&](const std::string& token) { return fetchPayload(token, caller); },
        [](const QuotaCloudPairingPayload& payload) -> const QuotaSnapshot& { return payload.snapshot; });
}

std::vector<std::pair<std::string, QuotaSnapshot>> QuotaCloudPairingService::fetchPairedSnapshots(
    const std::vector<std::string>& pairingTokens, const std::string& caller) const {
    return cloud_pairing_fetch::fetchEach<QuotaSnapshot>(
        pairingTokens, [&](const std::string& token) { return fetchSnapshotPayload(token, caller).snapshot; },
        [](const QuotaSnapshot& snapshot) -> const QuotaSnapshot& { return snapshot; });
}

std::vector<QuotaSnapshot> QuotaCloudPairingService::fetchSnapshots(const std::vector<std::string>& pairingTokens,
                                                                    const std::string& caller) const {
    std::vector<QuotaSnapshot> snapshots;
    for (auto& pair : fetchPairedSnapshots(pairingTokens, caller)) snapshots.push_back(std::move(pair.second));
    return snapshots;
}

void QuotaCloudPairingService::deletePairingRecord(const std::string& pairingToken, const std::string&) const {
    using namespace cloud_pairing_fetch;
    namespace ck = platform::cloudkit;
    ensureCloudKitAvailable();
    for (const auto& recordName : {pairingToken, hotRecordName(pairingToken)}) {
        try {
            ck::BlockingDatabase(publicDatabase()).deleteRecord(ck::RecordID(recordName));
        } catch (const ck::CloudKitError& error) {
            // Already gone is what deletion wants.
            if (!isUnknownItem(error)) throw;
        }
    }
}

} // namespace brinkvault
