/*
 * Talks to the public CloudKit database for the cross-account mailbox. `publish` turns an envelope
 * into a record through `makeRecord` and saves it with the save executor. `fetchPending` pages
 * through the records of one token, newest first, and decodes them with `decodeRecord`. `consume`
 * marks records one by one through `consumeOne`. Every entry point checks
 * `ensureCloudKitAvailable` before opening the container. The ISO 8601 encoder and decoder, set
 * once in the constructor, are the only state they share.
 */
#include "notify/QuotaNotifyMailboxService.h"

#include <algorithm>
#include <utility>

#include "core/SyncObservationRecorder.h"
#include "notify/NotifyCloudRecordSupport.h"
#include "notify/QuotaCloudPairingError.h"
#include "notify/QuotaNotifyTargetMatcher.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"

namespace brinkvault {

namespace ck = platform::cloudkit;

namespace notify_mailbox_service {
namespace {

// Why consume refuses a record; names no record and no token.
class QuotaNotifyMailboxConsumeRefusal : public Error {
public:
    QuotaNotifyMailboxConsumeRefusal() : Error("The record is not a mailbox record addressed to this device.") {}
};

// An `Error` gives its own description; any other exception falls back to `what()`.
std::string describedError(const std::exception& error) {
    if (const auto* described = dynamic_cast<const Error*>(&error)) return described->description();
    return error.what();
}

// Lower-cases the ID and then applies `canonicalComposition`, so two IDs that differ only in case
// compare equal.
std::string comparableEnvelopeID(const std::string& id) {
    return platform::canonicalComposition(platform::lowercased(id));
}

// The order follows the newest-first walk: `newer` is collected, `sameInstantOther` is collected,
// `cursorOwn` is skipped, and `older` stops the walk.
enum class CursorPosition { newer, sameInstantOther, cursorOwn, older };

// Where an envelope lies against the cursor. Envelope times carry whole seconds, so
// several envelopes can share the cursor's instant: only the cursor's own one is taken.
CursorPosition positionAgainst(const QuotaNotifyEnvelope& envelope, const std::optional<QuotaNotifyEnvelopeCursor>& cursor) {
    if (QuotaNotifyEnvelopeCursor::isNewer(envelope, cursor)) return CursorPosition::newer;
    // `isNewer` has already said no. With no cursor, or a cursor without a time, the envelope
    // counts as older, and `fetchPending` then stops at it.
    if (!cursor || !cursor->latestCreatedAt || envelope.createdAt < *cursor->latestCreatedAt) return CursorPosition::older;
    // The envelope is neither newer nor earlier than the cursor time, so only its ID tells the
    // cursor's own envelope apart from another one of the same second.
    if (comparableEnvelopeID(envelope.id) == comparableEnvelopeID(cursor->latestEnvelopeID.value_or(""))) {
        return CursorPosition::cursorOwn;
    }
    return CursorPosition::sameInstantOther;
}

} // namespace
} // namespace notify_mailbox_service

QuotaNotifyMailboxService::QuotaNotifyMailboxService(QuotaSyncConfiguration configuration,
                                                     ck::ServiceEnvironment environment)
    : configuration_(std::move(configuration)),
      environment_(std::move(environment)),
      saveExecutor_{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt} {
    // Both directions use ISO 8601, so `createdAt` in the envelope blob is written and read in the
    // same form.
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

std::string QuotaNotifyMailboxService::recordName(const std::string& pairingToken, const std::string& envelopeID) {
    // There is no escaping. For example, token "abc" and ID "E1" give "abc:notify:E1".
    return pairingToken + nameSeparator + envelopeID;
}

std::string QuotaNotifyMailboxService::maskedRecordName(const std::string& recordName,
                                                        const std::optional<std::string>& pairingToken) {
    // When the token is known, exactly that prefix is masked. For example, "abc:notify:E1" becomes
    // maskedToken("abc") + ":notify:E1".
    if (pairingToken && recordName.starts_with(*pairingToken + nameSeparator)) {
        return notify_cloud::maskedToken(*pairingToken) + recordName.substr(pairingToken->size());
    }
    // Without a token, everything before the first separator is masked. A name with no separator
    // is masked whole.
    const auto separator = recordName.find(nameSeparator);
    if (separator == std::string::npos) return notify_cloud::maskedToken(recordName);
    return notify_cloud::maskedToken(recordName.substr(0, separator)) + recordName.substr(separator);
}

QuotaNotifyMailboxService::EncodedRecord QuotaNotifyMailboxService::makeRecord(const QuotaNotifyEnvelope& envelope,
                                                                               const std::string& pairingToken) const {
    // The blob carries both the original and the stored byte counts and the encoding, and
    // `publish` logs all three.
    notify_cloud::EncodedEnvelope blob = notify_cloud::encodeEnvelope(envelope, encoder_);
    EncodedRecord encoded{ck::Record(recordType, ck::RecordID(recordName(pairingToken, envelope.id))),
                          blob.originalBytes, blob.storedBytes, blob.encoding};
    ck::Record& record = encoded.record;
    record.set("pairingToken", pairingToken);
    record.set("envelopeID", envelope.id);
    record.set("createdAt", envelope.createdAt);
    // When no trimmed target remains, the field is removed rather than kept, so the record never
    // carries a blank target.
    if (auto target = notify_cloud::trimmedTargetDeviceKey(envelope.targetDeviceKey)) {
        record.set("targetDeviceKey", *target);
    } else {
        record.remove("targetDeviceKey");
    }
    record.set("envelopeData", std::move(blob.data));
    record.set("envelopeEncoding", encoded.encoding);
    // Cleared explicitly, so publishing again makes a consumed record pending.
    record.remove("consumedAt");
    record.remove("consumedDeviceKey");
    return encoded;
}

std::string QuotaNotifyMailboxService::publish(const QuotaNotifyEnvelope& envelope, const std::string& pairingToken,
                                               const std::string& caller) const {
    // Throws before anything is encoded or opened when CloudKit cannot be used.
    ensureCloudKitAvailable(configuration_, environment_);
    const EncodedRecord encoded = makeRecord(envelope, pairingToken);
    const std::string name = encoded.record.recordID().recordName;
    SyncObservationDetails details{
        {"envelopeEncoding", encoded.encoding},
        {"envelopeOriginalBytes", std::to_string(encoded.originalBytes)},
        {"envelopeStoredBytes", std::to_string(encoded.storedBytes)},
        {"pairingToken", notify_cloud::maskedToken(pairingToken)},
        {"recordName", maskedRecordName(name, pairingToken)},
        {"targetDeviceKey", envelope.targetDeviceKey.value_or("*")},
    };
    const ck::Database database = notify_cloud::openContainer(configuration_, environment_).publicCloudDatabase();
    try {
        // One save through the executor. Its error is caught below only to be logged.
        saveExecutor_.save(encoded.record, database);
    } catch (const std::exception& error) {
        // The envelope ID is added only on the error path. The error text is masked because it may
        // quote the token.
        details["envelopeID"] = envelope.id;
        details["error"] = notify_cloud::maskingToken(notify_mailbox_service::describedError(error), pairingToken);
        recordSyncObservation(configuration_, component, "publish_error", caller, encoded.storedBytes, std::nullopt,
                              platform::Clock::now(), std::nullopt, std::nullopt, details);
        // Rethrows the original exception after logging, so callers see the save's own error.
        throw;
    }
    recordSyncObservation(configuration_, component, "publish", caller, encoded.storedBytes, std::nullopt,
                          platform::Clock::now(), std::nullopt, std::nullopt, details);
    // Returns the full record name unmasked. Only the observation masks it.
    return name;
}

std::optional<QuotaNotifyMailboxMessage> QuotaNotifyMailboxService::decodeRecord(const ck::Record& record) const {
    // A record counts as consumed only when `consumedAt` holds a date; a field of another type
    // does not hide it.
    if (const auto* consumedAt = record.get("consumedAt"); consumedAt && consumedAt->asDate()) return std::nullopt;
    const auto* token = record.get("pairingToken");
    if (!token || !token->asText()) return std::nullopt;
    auto envelope = notify_cloud::decodeEnvelope(record, decoder_);
    if (!envelope) return std::nullopt;
    // The token comes from the record's field, not from its name.
    return QuotaNotifyMailboxMessage{record.recordID().recordName, *token->asText(), std::move(*envelope)};
}

std::vector<QuotaNotifyMailboxMessage> QuotaNotifyMailboxService::fetchPending(
    const std::string& pairingToken, const std::string& deviceKey,
    const std::optional<QuotaNotifyEnvelopeCursor>& afterCursor, std::int64_t limit, const std::string& caller) const {
    using notify_mailbox_service::CursorPosition;
    ensureCloudKitAvailable(configuration_, environment_);
    // The limit is clamped, so a limit of 0 gives 1 and 500 gives 100.
    const auto pageLimit = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 100));
    // At least 128 records are scanned, or four pages' worth when that is more. A page limit of 10
    // scans up to 128; a limit of 50 scans up to 200.
    const std::size_t scanBound = std::max<std::size_t>(128, 4 * pageLimit);
    const ck::BlockingDatabase database(notify_cloud::openContainer(configuration_, environment_).publicCloudDatabase());

    std::vector<QuotaNotifyMailboxMessage> collected;
    std::size_t scanned = 0;
    bool stoppedAtCursor = false;
    bool stopped = false;
    ck::QueryOperation operation;
    // Sorted by `createdAt` descending, which is what lets an older record end the walk.
    operation.query = ck::Query(recordType, ck::Predicate::format("pairingToken == %@", {ck::FieldValue(pairingToken)}),
                                {{"createdAt", false}});
    operation.resultsLimit = pageLimit;
    while (true) {
        const auto page = database.query(operation);
        for (const auto& record : page.records) {
            // Records that are consumed or do not decode still count toward the scan bound.
            ++scanned;
            auto message = decodeRecord(record);
            // A record that is consumed or does not decode is skipped and does not end the walk.
            if (!message) continue;
            const CursorPosition position = notify_mailbox_service::positionAgainst(message->envelope, afterCursor);
            // Newest first: a record strictly older than the cursor ends the walk.
            if (position == CursorPosition::older) {
                stoppedAtCursor = true;
                stopped = true;
                break;
            }
            if (position == CursorPosition::cursorOwn) continue;
            if (!QuotaNotifyTargetMatcher::matches(message->envelope.targetDeviceKey, deviceKey)) continue;
            collected.push_back(std::move(*message));
            // Stops as soon as the page limit of matches is reached, even in the middle of a page.
            if (collected.size() == pageLimit) {
                stopped = true;
                break;
            }
        }
        // The bound is tested between pages only.
        if (stopped || !page.cursor || scanned >= scanBound) break;
        // Later pages continue from the server cursor alone, so the query is cleared.
        operation.query.reset();
        operation.cursor = page.cursor;
    }

    const std::string cursorEnvelopeID =
        afterCursor && afterCursor->latestEnvelopeID ? *afterCursor->latestEnvelopeID : std::string("-");
    // The observation is written only when every page succeeds; a query error leaves it out.
    recordSyncObservation(configuration_, component, "fetch_pending", caller, std::nullopt, std::nullopt,
                          platform::Clock::now(), std::nullopt, std::nullopt,
                          {{"pairingToken", notify_cloud::maskedToken(pairingToken)},
                           {"deviceKey", deviceKey},
                           {"count", std::to_string(collected.size())},
                           {"scannedCount", std::to_string(scanned)},
                           {"cursorEnvelopeID", cursorEnvelopeID},
                           {"stoppedAtCursor", stoppedAtCursor ? "true" : "false"}});
    // Turns the newest-first list into oldest first. Equal instants keep their query order.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const auto& left, const auto& right) { return left.envelope.createdAt < right.envelope.createdAt; });
    return collected;
}

void QuotaNotifyMailboxService::consumeOne(const std::string& name, const std::string& deviceKey) const {
    ensureCloudKitAvailable(configuration_, environment_);
    const ck::BlockingDatabase database(notify_cloud::openContainer(configuration_, environment_).publicCloudDatabase());
    // A failed fetch throws out to `consume`, which logs it.
    ck::Record record = database.fetch(ck::RecordID(name));
    // An already consumed record is left untouched, so its first consumer and time stay.
    if (const auto* consumedAt = record.get("consumedAt"); consumedAt && consumedAt->asDate()) return;
    // Only a mailbox record of its own token, addressed to this device, is marked: the
    // public database lets any account save these records, so check what is written.
    const auto* token = record.get("pairingToken");
    // The name must start with the record's own token and the separator. With token "abc",
    // "abc:notify:E1" passes and "xyz:notify:E1" is refused.
    const bool ownName = token && token->asText() && name.starts_with(*token->asText() + nameSeparator);
    const auto envelope = notify_cloud::decodeEnvelope(record, decoder_);
    if (record.recordType() != recordType || !ownName || !envelope ||
        !QuotaNotifyTargetMatcher::matches(envelope->targetDeviceKey, deviceKey)) {
        throw notify_mailbox_service::QuotaNotifyMailboxConsumeRefusal();
    }
    // The mark is saved directly through the blocking database, not through the save executor.
    record.set("consumedAt", platform::Clock::now());
    record.set("consumedDeviceKey", deviceKey);
    database.save(std::move(record));
}

void QuotaNotifyMailboxService::consume(const std::vector<std::string>& recordNames, const std::string& deviceKey,
                                        const std::string& caller) const {
    for (const auto& name : recordNames) {
        try {
            // Each name is tried on its own; a failure is logged and the loop goes on to the next
            // name.
            consumeOne(name, deviceKey);
        } catch (const std::exception& error) {
            const std::string maskedName = maskedRecordName(name);
            std::string text = notify_mailbox_service::describedError(error);
            const auto separator = name.find(nameSeparator);
            // Masks the name's token part in the error text, or the whole name when it has no
            // separator.
            text = notify_cloud::maskingToken(std::move(text), separator == std::string::npos ? name : name.substr(0, separator));
            recordSyncObservation(configuration_, component, "consume_failed", caller, std::nullopt, std::nullopt,
                                  platform::Clock::now(), std::nullopt, std::nullopt,
                                  {{"deviceKey", deviceKey}, {"error", text}, {"recordName", maskedName}});
        }
    }
}

} // namespace brinkvault
