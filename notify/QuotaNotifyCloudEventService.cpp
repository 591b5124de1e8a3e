/*
 * Publishes notify envelopes as records of one record type in the user's private CloudKit
 * database, and reads them back for pending delivery, inbox history and expiry. publish hands
 * publishSerialized to the process-wide publish gate. publishSerialized checks the shared
 * rate-limit window, saves a freshly built record with retries, and widens the window on retryable
 * failures; after a success it clears the window and may queue a background expiry run. The fetch
 * methods query the database, turn records into messages through decodeRecord and record a sync
 * observation, while deleteExpiredRecords removes one batch of old records. Each database method
 * first calls ensureCloudKitAvailable.
 */
#include "notify/QuotaNotifyCloudEventService.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "notify/NotifyCloudRecordSupport.h"
#include "notify/QuotaCloudPairingError.h"
#include "notify/QuotaNotifyCloudEventPublishGate.h"
#include "notify/QuotaNotifyTargetMatcher.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"

namespace brinkvault {

namespace ck = platform::cloudkit;

namespace notify_cloud_event_service {
namespace {

// Caller labels for observations of work that has no caller argument: the expiry run queued from a
// publish, and the inbox history fetch.
constexpr const char* cleanupCaller = "publishSerialized(envelope:caller:mode:)";
constexpr const char* historyCaller = "fetchInboxHistory(before:limit:)";

// Any exception that is not a CloudKitError, and any CloudKit code not listed here, ends the
// publish on its first failure.
bool isRetryablePublishError(const std::exception& error) {
    const auto* cloudError = dynamic_cast<const ck::CloudKitError*>(&error);
    if (!cloudError) return false;
    switch (cloudError->code()) {
    case ck::ErrorCode::networkUnavailable:
    case ck::ErrorCode::networkFailure:
    case ck::ErrorCode::serviceUnavailable:
    case ck::ErrorCode::requestRateLimited:
    case ck::ErrorCode::zoneBusy:
    case ck::ErrorCode::serverResponseLost: return true;
    default: return false;
    }
}

std::string errorText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const Error*>(&error)) return described->description();
    return error.what();
}

// Whole milliseconds of a wait, rounded half away from zero; none for a wait that is
// not a finite number of milliseconds (it is not waited).
std::optional<double> waitSeconds(double seconds) {
    // For example, 0.3337 s is 333.7 ms, which rounds to 334 and waits 0.334 s. A NaN or negative
    // delay, or one above 9e15 ms, gives none.
    const double milliseconds = std::round(seconds * 1000.0);
    if (!std::isfinite(milliseconds) || milliseconds < 0 || milliseconds > 9.0e15) return std::nullopt;
    return milliseconds / 1000.0;
}

ck::BlockingDatabase privateDatabase(const QuotaSyncConfiguration& configuration,
                                     const ck::ServiceEnvironment& environment) {
    // Opened anew on each call; the service keeps no database between its methods.
    return ck::BlockingDatabase(notify_cloud::openContainer(configuration, environment).privateCloudDatabase());
}

// Callers read only the one page of results a query returns, so resultsLimit caps what they see.
ck::QueryOperation queryOperation(ck::Query query, std::size_t resultsLimit) {
    ck::QueryOperation operation;
    operation.query = std::move(query);
    operation.resultsLimit = resultsLimit;
    return operation;
}

} // namespace
} // namespace notify_cloud_event_service

std::string toString(QuotaNotifyCloudEventPublishMode mode) {
    return mode == QuotaNotifyCloudEventPublishMode::strict ? "strict" : "prefer_fast_fallback";
}

// The stored message has no time in it; description() adds the seconds left until `until`.
QuotaNotifyCloudEventServiceError::QuotaNotifyCloudEventServiceError(platform::Date until)
    : Error("Cloud notify publish suppressed by local rate-limit window."), until_(until) {}

QuotaNotifyCloudEventServiceError QuotaNotifyCloudEventServiceError::localRateLimited(platform::Date until) {
    return QuotaNotifyCloudEventServiceError(until);
}

std::string QuotaNotifyCloudEventServiceError::description() const {
    // Seconds left are rounded to whole seconds and never go below zero. A window ending 12.4 s
    // from now reads "Retry after 12s.", and one already past reads 0s.
    double seconds = std::round(until_.timeIntervalSince(platform::Clock::now()));
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return std::string("Cloud notify publish suppressed by local rate-limit window. Retry after ") + text + "s.";
}

QuotaNotifyCloudEventService::QuotaNotifyCloudEventService(QuotaSyncConfiguration configuration,
                                                           platform::cloudkit::ServiceEnvironment environment)
    : configuration_(std::move(configuration)),
      environment_(std::move(environment)),
      saveExecutor_{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt} {
    // Envelope blobs are written and read with ISO 8601 dates. makeRecord uses the encoder and
    // decodeRecord uses the decoder, so the two must stay alike for records to round-trip.
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

std::string QuotaNotifyCloudEventService::recordName(const QuotaNotifyEnvelope& envelope) {
    // The same envelope id always yields the same record name, whichever attempt builds the
    // record.
    return recordNamePrefix + envelope.id;
}

std::string QuotaNotifyCloudEventService::sortKey(const QuotaNotifyEnvelope& envelope) {
    // Stored on the record and compared as text by fetchPending.
    return notify_cloud::sortKey(envelope.createdAt, envelope.id);
}

// Case and surrounding white space are ignored, and the iOS tests run before the Mac ones. "
// iPad-Pro " gives ios and "MacBook" gives mac. An unknown key such as "watch" gives all, as do no
// key and "*".
std::string QuotaNotifyCloudEventService::targetFamily(const std::optional<std::string>& key) {
    if (!key) return "all";
    const std::string normalized = platform::lowercased(platform::trimmed(*key));
    if (normalized.empty() || normalized == "*" || normalized == "all" || normalized == "broadcast") return "all";
    if (normalized == "ios_all" || normalized == "mobile" || normalized.starts_with("ios") ||
        normalized.starts_with("iphone") || normalized.starts_with("ipad")) {
        return "ios";
    }
    if (normalized == "macos" || normalized == "mac_local" || normalized == "local" || normalized.starts_with("mac")) {
        return "mac";
    }
    return "all";
}

// Builds a record named by recordName(envelope) whose fields carry lookup data next to the encoded
// envelope. The blob's original and stored byte counts and its encoding name are returned with the
// record for the publish observation.
QuotaNotifyCloudEventService::EncodedRecord QuotaNotifyCloudEventService::makeRecord(
    const QuotaNotifyEnvelope& envelope) const {
    notify_cloud::EncodedEnvelope blob = notify_cloud::encodeEnvelope(envelope, encoder_);
    EncodedRecord encoded{ck::Record(recordType, ck::RecordID(recordName(envelope))), blob.originalBytes,
                          blob.storedBytes, blob.encoding};
    ck::Record& record = encoded.record;
    record.set("envelopeID", envelope.id);
    // createdAt backs the history and expiry queries; sortKey backs the pending query's ordering
    // and cursor test.
    record.set("createdAt", envelope.createdAt);
    record.set("sortKey", sortKey(envelope));
    record.set("targetFamily", targetFamily(envelope.targetDeviceKey));
    // This field is set only when notify_cloud yields a trimmed key, whereas targetFamily is set
    // in every case.
    if (auto target = notify_cloud::trimmedTargetDeviceKey(envelope.targetDeviceKey)) record.set("targetDeviceKey", *target);
    // The blob's data is moved in last, after its sizes and encoding have been copied into the
    // result.
    record.set("envelopeData", std::move(blob.data));
    record.set("envelopeEncoding", encoded.encoding);
    return encoded;
}

std::string QuotaNotifyCloudEventService::publish(const QuotaNotifyEnvelope& envelope, const std::string& caller,
                                                  QuotaNotifyCloudEventPublishMode mode) const {
    // The reference captures hold because run executes the operation on this thread and returns
    // only after it ends.
    return QuotaNotifyCloudEventPublishGate::shared().run(
        [&] { return publishSerialized(envelope, caller, mode); });
}

void QuotaNotifyCloudEventService::recordPublishObservation(const std::string& action, const std::string& caller,
                                                            const QuotaNotifyEnvelope& envelope,
                                                            SyncObservationDetails details) const {
    const platform::Date observedAt = platform::Clock::now();
    recordSyncObservation(configuration_, component, action, caller, std::nullopt, std::nullopt, observedAt,
                          envelope.createdAt, notify_cloud::latencyMilliseconds(observedAt, envelope.createdAt),
                          details);
}

std::string QuotaNotifyCloudEventService::publishSerialized(const QuotaNotifyEnvelope& envelope,
                                                            const std::string& caller,
                                                            QuotaNotifyCloudEventPublishMode mode) const {
    using namespace notify_cloud_event_service;
    // 1. The precondition's error goes out unchanged, unrecorded.
    ensureCloudKitAvailable(configuration_, environment_);
    // 2. The private database and the record's name.
    const ck::BlockingDatabase database = privateDatabase(configuration_, environment_);
    // Computed once; every observation of this publish names it, and a success returns it.
    const std::string name = recordName(envelope);

    // 3. An active window ends the publish before any request.
    auto& rateLimit = QuotaNotifyCloudEventRateLimitState::shared();
    // A window that has already ended is ignored here. It stays stored until a success clears it,
    // a later retry moves it, or the process state is reset.
    if (const auto until = rateLimit.until(); until && *until > platform::Clock::now()) {
        recordPublishObservation("publish_skip_rate_limited", caller, envelope,
                                 {{"recordName", name},
                                  {"retryAfterSeconds",
                                   notify_cloud::oneDecimal(until->timeIntervalSince(platform::Clock::now()))}});
        // The skip is recorded before the throw, and the error carries the window's end for its
        // message.
        throw QuotaNotifyCloudEventServiceError::localRateLimited(*until);
    }

    // 4. Up to four attempts, each with a new record.
    for (int attempt = 1;; ++attempt) {
        try {
            const EncodedRecord encoded = makeRecord(envelope);
            saveExecutor_.save(encoded.record, database.database());
            // A success ends any window left by earlier failed attempts, whether from this publish
            // or a previous one.
            rateLimit.clear();
            // Only a successful save may queue an expiry run.
            startCleanupIfDue();
            recordPublishObservation("publish", caller, envelope,
                                     {{"recordName", name},
                                      {"sortKey", sortKey(envelope)},
                                      {"targetFamily", targetFamily(envelope.targetDeviceKey)},
                                      {"targetDeviceKey", envelope.targetDeviceKey.value_or("*")},
                                      {"attempt", std::to_string(attempt)},
                                      {"envelopeEncoding", encoded.encoding},
                                      {"envelopeOriginalBytes", std::to_string(encoded.originalBytes)},
                                      {"envelopeStoredBytes", std::to_string(encoded.storedBytes)},
                                      {"envelopeID", envelope.id}});
            return name;
        } catch (const std::exception& error) {
            // 5. Retry only the transient CloudKit codes, at most four attempts in all.
            const bool retryable = isRetryablePublishError(error);
            // A non-retryable error, or a retryable one on the last attempt, is recorded and
            // rethrown as it is.
            if (!retryable || attempt == maximumAttempts) {
                recordPublishObservation("publish_error", caller, envelope,
                                         {{"recordName", name},
                                          {"attempt", std::to_string(attempt)},
                                          {"maxAttempts", std::to_string(maximumAttempts)},
                                          {"retryable", retryable ? "true" : "false"},
                                          {"error", errorText(error)},
                                          {"mode", toString(mode)}});
                throw;
            }
            // For example, a network failure with no hint waits 0.5 s after attempt 1, 1 s after
            // attempt 2 and 2 s after attempt 3.
            const double delay = retryDelay(&error, attempt);
            const platform::Date retryAt = platform::Clock::now().addingTimeInterval(delay);
            // The window widens to the retry time before the wait. If this publish finally fails,
            // later publishes are skipped until that time; only a success clears it.
            rateLimit.extend(retryAt);
            const auto* cloudError = dynamic_cast<const ck::CloudKitError*>(&error);
            // Deferral happens only in preferFastFallback mode, and only for a rate-limited error
            // whose delay exceeds 2 s. With a 30 s hint, the publish throws at once instead of
            // sleeping, and the window is already set to its retry time; strict mode waits and
            // retries.
            if (mode == QuotaNotifyCloudEventPublishMode::preferFastFallback && cloudError &&
                cloudError->code() == ck::ErrorCode::requestRateLimited && delay > 2.0) {
                recordPublishObservation("publish_defer_rate_limited", caller, envelope,
                                         {{"recordName", name},
                                          {"attempt", std::to_string(attempt)},
                                          {"retryAfterSeconds", notify_cloud::oneDecimal(delay)},
                                          {"mode", toString(mode)}});
                throw QuotaNotifyCloudEventServiceError::localRateLimited(retryAt);
            }
            recordPublishObservation("publish_retry", caller, envelope,
                                     {{"recordName", name},
                                      {"attempt", std::to_string(attempt)},
                                      {"error", errorText(error)},
                                      {"retryAfterSeconds", notify_cloud::oneDecimal(delay)}});
            // A delay that waitSeconds rejects is not slept, so the next attempt follows straight
            // away.
            if (const auto wait = waitSeconds(delay)) {
                try {
                    platform::Sleeper::sleep(*wait);
                } catch (const platform::CancellationError&) {
                    // A cancelled wait only ends the wait; the next attempt follows at once.
                }
            }
        }
    }
}

// Delays are in seconds. Without a CloudKit error, the delay is the attempt times 0.25 (attempt 1
// gives 0.25, attempt 3 gives 0.75). A rate-limited error with a finite hint waits the larger of
// that base and the hint; for example, attempt 2 with a 0.1 s hint waits 0.5 s. Every other
// CloudKit case waits 0.25 times 2 to the attempt (0.5, 1 and 2 for attempts 1 to 3). That is at
// most 2 s up to attempt 3, so hintless rate limits are not deferred on those attempts.
double QuotaNotifyCloudEventService::retryDelay(const std::exception* error, int attempt) {
    const double base = attempt * 0.25;
    const auto* cloudError = dynamic_cast<const ck::CloudKitError*>(error);
    if (!cloudError) return base;
    if (cloudError->code() == ck::ErrorCode::requestRateLimited) {
        // A non-finite hint counts as none.
        if (const auto retryAfter = cloudError->retryAfterSeconds(); retryAfter && std::isfinite(*retryAfter)) {
            return std::max(base, *retryAfter);
        }
    }
    return std::pow(2.0, attempt) * 0.25;
}

// Queues an expiry run when none has started yet in this process, or when the last one started at
// least expiryInterval ago.
void QuotaNotifyCloudEventService::startCleanupIfDue() const {
    auto& gate = QuotaNotifyCloudEventCleanupGate::shared();
    const auto last = gate.lastCleanupAt();
    if (last && platform::Clock::now().timeIntervalSince(*last) < expiryInterval) return;
    // The run takes a copy of this service, so it does not depend on the caller's object outliving
    // the queue. The start stamp is written when the run begins on the queue, not at launch.
    gate.launch([service = *this] {
        QuotaNotifyCloudEventCleanupGate::shared().setLastCleanupAt(platform::Clock::now());
        try {
            service.deleteExpiredRecords(expiryAge, notify_cloud_event_service::cleanupCaller);
        } catch (const std::exception&) {
            // The publish that started the run is not affected by its outcome.
        }
    });
}

// A record without a text sortKey field, or whose envelope does not decode, yields none. The
// message's record name is the record's own name, or foundName when that is empty.
std::optional<QuotaNotifyCloudEventMessage> QuotaNotifyCloudEventService::decodeRecord(
    const ck::Record& record, const std::string& foundName) const {
    const auto* sortKeyField = record.get("sortKey");
    if (!sortKeyField || !sortKeyField->asText()) return std::nullopt;
    auto envelope = notify_cloud::decodeEnvelope(record, decoder_);
    if (!envelope) return std::nullopt;
    const std::string& ownName = record.recordID().recordName;
    return QuotaNotifyCloudEventMessage{ownName.empty() ? foundName : ownName, *sortKeyField->asText(),
                                        std::move(*envelope)};
}

std::vector<QuotaNotifyCloudEventMessage> QuotaNotifyCloudEventService::fetchPending(
    const std::string& deviceKey, const std::optional<std::string>& afterSortKey, std::int64_t limit,
    const std::string& caller) const {
    using namespace notify_cloud_event_service;
    ensureCloudKitAvailable(configuration_, environment_);
    // wanted is the number of messages returned. The query asks for four times that, kept within
    // minimumPendingResults and maximumPendingResults, so that records dropped by the cursor and
    // target tests can still leave wanted matches. For example, a limit of 10 asks for 40 if the
    // bounds allow; a negative limit counts as 0.
    const std::int64_t wanted = std::max<std::int64_t>(0, limit);
    const std::int64_t requested =
        std::min(maximumPendingResults, std::max(minimumPendingResults, wanted > maximumPendingResults ? wanted : 4 * wanted));
    const auto page = privateDatabase(configuration_, environment_)
                          .query(queryOperation(ck::Query(recordType, ck::Predicate::truePredicate(), {{"sortKey", false}}),
                                                static_cast<std::size_t>(requested)));
    // With no cursor, every record whose sort key is non-empty passes the strictly-greater test.
    const std::string cursor = afterSortKey.value_or("");
    std::vector<QuotaNotifyCloudEventMessage> kept;
    for (const auto& record : page.records) {
        auto message = decodeRecord(record, record.recordID().recordName);
        // A record whose key equals the cursor is skipped, so the last one taken is not handed out
        // again.
        if (!message || !(message->sortKey > cursor)) continue;
        if (!QuotaNotifyTargetMatcher::matches(message->envelope.targetDeviceKey, deviceKey)) continue;
        kept.push_back(std::move(*message));
    }
    // The recorded count is of matches before the trim to wanted.
    recordSyncObservation(configuration_, component, "fetch_pending", caller, std::nullopt,
                          static_cast<std::int64_t>(kept.size()), platform::Clock::now(), std::nullopt, std::nullopt,
                          {{"deviceKey", deviceKey}, {"afterSortKey", afterSortKey.value_or("-")}, {"recordType", recordType}});
    // Sorts ascending by sort key whatever order the page came in; the trim below then keeps the
    // largest keys.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& left, const auto& right) { return left.sortKey < right.sortKey; });
    // Keeps the last wanted matches: 7 matches with a limit of 5 drop the two lowest keys, and a
    // limit of 0 or less returns nothing.
    if (static_cast<std::int64_t>(kept.size()) > wanted) kept.erase(kept.begin(), kept.end() - wanted);
    return kept;
}

std::vector<QuotaNotifyArchiveEntry> QuotaNotifyCloudEventService::fetchInboxHistory(platform::Date before,
                                                                                    std::int64_t limit) const {
    using namespace notify_cloud_event_service;
    ensureCloudKitAvailable(configuration_, environment_);
    // A limit below 1 still asks for one record; the observation logs the limit as given.
    const auto requested = static_cast<std::size_t>(std::max<std::int64_t>(1, limit));
    const auto page = privateDatabase(configuration_, environment_)
                          .query(queryOperation(ck::Query(recordType, ck::Predicate::format("createdAt < %@", {ck::FieldValue(before)}),
                                                          {{"createdAt", false}}),
                                                requested));
    std::vector<QuotaNotifyArchiveEntry> entries;
    for (const auto& record : page.records) {
        auto message = decodeRecord(record, record.recordID().recordName);
        if (!message) continue;
        QuotaNotifyArchiveEntry entry;
        // Read before the envelope is moved out of the message on the next line.
        entry.archivedAt = message->envelope.createdAt;
        entry.envelope = std::move(message->envelope);
        entry.origin = QuotaNotifyArchiveOrigin::iOSSameAccountCloudKit;
        entry.deliveredVia = {recordType};
        // Only the envelope was moved, so the message's record name is still intact.
        entry.mailboxRecordName = message->recordName;
        entries.push_back(std::move(entry));
    }
    recordSyncObservation(configuration_, component, "fetch_inbox_history", historyCaller, std::nullopt,
                          static_cast<std::int64_t>(entries.size()), platform::Clock::now(), std::nullopt, std::nullopt,
                          {{"recordType", recordType},
                           {"before", platform::ISO8601::format(before)},
                           {"limit", std::to_string(limit)}});
    return entries;
}

std::optional<QuotaNotifyCloudEventMessage> QuotaNotifyCloudEventService::fetch(const std::string& recordName,
                                                                               const std::string& caller) const {
    using namespace notify_cloud_event_service;
    ensureCloudKitAvailable(configuration_, environment_);
    const ck::Record record = privateDatabase(configuration_, environment_).fetch(ck::RecordID(recordName));
    // recordName serves as the message's name if the fetched record's own name is empty. A record
    // that fails to decode gives none and is observed as a skip.
    auto message = decodeRecord(record, recordName);
    recordSyncObservation(configuration_, component, message ? "fetch_record" : "fetch_record_skip_invalid_payload",
                          caller, std::nullopt, std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt,
                          {{"recordName", recordName}, {"recordType", recordType}});
    return message;
}

std::int64_t QuotaNotifyCloudEventService::deleteExpiredRecords(double olderThan, const std::string& caller) const {
    using namespace notify_cloud_event_service;
    ensureCloudKitAvailable(configuration_, environment_);
    // For example, an olderThan of 2592000 s puts the cutoff 30 days before now and logs ttlDays
    // as "30".
    const platform::Date cutoff = platform::Clock::now().addingTimeInterval(-olderThan);
    const ck::BlockingDatabase database = privateDatabase(configuration_, environment_);
    // There is one query, so one call deletes at most expiryBatchSize records; older records
    // beyond that wait for a later run.
    const auto page = database.query(queryOperation(
        ck::Query(recordType, ck::Predicate::format("createdAt < %@", {ck::FieldValue(cutoff)})), expiryBatchSize));
    ck::ModifyRecordsOperation operation;
    for (const auto& record : page.records) operation.recordIDsToDelete.push_back(record.recordID());
    // With nothing to delete, the method returns 0 without a modify request or an observation.
    if (operation.recordIDsToDelete.empty()) return 0;
    const auto submitted = static_cast<std::int64_t>(operation.recordIDsToDelete.size());
    operation.atomic = false;
    const auto result = database.modify(std::move(operation));
    // A modify failure is thrown and nothing is recorded. The returned count is the number of
    // deletions submitted.
    if (result.outcome) throw *result.outcome;
    char ttlDays[64];
    std::snprintf(ttlDays, sizeof ttlDays, "%.0f", olderThan / 86400.0);
    recordSyncObservation(configuration_, component, "expire_old_records", caller, std::nullopt, submitted,
                          platform::Clock::now(), std::nullopt, std::nullopt,
                          {{"ttlDays", ttlDays}, {"cutoffDate", platform::ISO8601::format(cutoff)}});
    return submitted;
}

std::string QuotaNotifyCloudEventService::subscriptionID(QuotaAlertSurface surface) {
    return subscriptionIDPrefix + platform::lowercased(toString(surface));
}

ck::Predicate QuotaNotifyCloudEventService::subscriptionPredicate() { return ck::Predicate::truePredicate(); }

// Reads the number before the first colon of the trimmed key as milliseconds since 1970, so
// "1500:abc" gives 1.5 s after the epoch. No key, a blank key, or a key without a colon gives
// none.
std::optional<platform::Date> QuotaNotifyCloudEventService::afterDate(const std::optional<std::string>& sortKey) {
    if (!sortKey) return std::nullopt;
    const std::string trimmed = platform::trimmed(*sortKey);
    if (trimmed.empty()) return std::nullopt;
    const auto colon = trimmed.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string_view number = std::string_view(trimmed).substr(0, colon);
    // The whole text before ":" must be one finite decimal number, read alike in every locale.
    const auto milliseconds = platform::leadingNumber(number);
    // For example, "12x:abc" reads 12 over only two of its three characters and gives none.
    if (!milliseconds || milliseconds->length != number.size() || !std::isfinite(milliseconds->value)) {
        return std::nullopt;
    }
    return platform::Date::fromTimeIntervalSince1970(milliseconds->value / 1000.0);
}

} // namespace brinkvault
