/*
 * Keeps the notify mailbox as one value in a key-value store, plus a separate encoding marker.
 * `publish` reads the existing mailbox through `existingMailbox`, merges the new envelope, caps
 * the count, encodes, and writes the value, then the marker, then synchronises. An unreadable
 * value is recovered entry by entry, or kept on disk and replaced. `pending` loads the mailbox and
 * walks it newest first against a cursor, the device's target and the delivered IDs. Every path
 * records sync observations. The encoder's sorted keys make equal mailboxes encode to equal bytes,
 * which the push-skip test compares.
 */
#include "notify/QuotaNotifyUbiquitousMailboxService.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "core/QuotaCloudBlobCodec.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSyncObservationAction.h"
#include "core/SyncObservationRecorder.h"
#include "notify/QuotaNotifyTargetMatcher.h"
#include "platform/Clock.h"
#include "platform/DeviceHome.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace brinkvault {

namespace notify_ubiquitous_mailbox {
namespace {

constexpr const char* component = "notify_mailbox_kvs";

// What is left of a mailbox value that did not decode whole: the entries that still
// decode. None when the bytes hold no mailbox under either encoding.
std::optional<QuotaNotifyUbiquitousMailbox> recoveredMailbox(const platform::Data& value,
                                                             const std::optional<std::string>& marker) {
    // Candidate payloads are tried in order: the marker-decoded bytes first, then the raw or
    // LZFSE-decoded fallback.
    std::vector<platform::Data> payloads;
    const bool markedCompressed = QuotaCloudBlobCodec::isCompressed(marker);
    // If decoding with the marker fails, that candidate is simply left out.
    try {
        payloads.push_back(QuotaCloudBlobCodec::decodeData(value, marker));
    } catch (const Error&) {
    }
    // The marker may disagree with the bytes: LZFSE streams begin "bvx".
    const bool looksCompressed = value.size() >= 3 && value[0] == 'b' && value[1] == 'v' && value[2] == 'x';
    // A value marked compressed is also tried raw, in case its bytes were never compressed.
    if (markedCompressed) {
        payloads.push_back(value);
    } else if (looksCompressed) {
        try {
            payloads.push_back(QuotaCloudBlobCodec::decodeData(value, std::string_view("lzfse")));
        } catch (const Error&) {
        }
    }
    const platform::JSONCodingSettings settings{platform::DateCodingStrategy::iso8601};
    for (const auto& payload : payloads) {
        try {
            const platform::JSONValue json = platform::JSONDecoder::parse(
                std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
            if (!json.is_object()) continue;
            const auto entriesJSON = json.find("entries");
            const auto versionJSON = json.find("version");
            // A candidate without both keys, or whose "entries" is not an array, is passed over
            // for the next one.
            if (entriesJSON == json.end() || versionJSON == json.end() || !entriesJSON->is_array()) continue;
            QuotaNotifyUbiquitousMailbox mailbox;
            // A version that fails to decode throws to the outer catch, which moves on to the next
            // payload.
            mailbox.version = platform::decodeJSONValue<std::int64_t>(*versionJSON, settings);
            for (const auto& entryJSON : *entriesJSON) {
                try {
                    mailbox.entries.push_back(platform::decodeJSONValue<QuotaNotifyEnvelope>(entryJSON, settings));
                } catch (const Error&) {
                    // Only the entry that fails is dropped.
                }
            }
            // The first payload that parses wins, even if none of its entries survived.
            return mailbox;
        } catch (const Error&) {
        }
    }
    return std::nullopt;
}

std::string comparableID(const std::string& id) {
    return platform::canonicalComposition(platform::lowercased(id));
}

} // namespace
} // namespace notify_ubiquitous_mailbox

QuotaNotifyUbiquitousMailboxService::QuotaNotifyUbiquitousMailboxService(QuotaSyncConfiguration configuration)
    : configuration_(std::move(configuration)) {
    encoder_.prettyPrinted = true;
    encoder_.sortedKeys = true;
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

QuotaNotifyUbiquitousMailbox QuotaNotifyUbiquitousMailboxService::load(QuotaKeyValueStore& store,
                                                                      const std::string& caller) const {
    // 1. The value; nothing is recorded when it is missing.
    const auto value = store.data(mailboxKey());
    // A missing value throws here, before any observation is recorded.
    if (!value) throw QuotaSnapshotStoreError::missingCloudValue(mailboxKey());
    return decodeMailbox(*value, QuotaCloudBlobCodec::markerText(store.data(encodingKey())), caller);
}

QuotaNotifyUbiquitousMailbox QuotaNotifyUbiquitousMailboxService::decodeMailbox(
    const platform::Data& value, const std::optional<std::string>& marker, const std::string& caller) const {
    // 2.–3. The marker, and the observation before any decoding.
    recordSyncObservation(configuration_, notify_ubiquitous_mailbox::component, "load", caller,
                          QuotaCloudBlobCodec::byteCount(value.size()), std::nullopt, platform::Clock::now(),
                          std::nullopt, std::nullopt, {{"encoding", marker.value_or("plain")}, {"key", mailboxKey()}});
    // 4.–5. Stored order; no sorting.
    return QuotaCloudBlobCodec::decode<QuotaNotifyUbiquitousMailbox>(value, marker, decoder_);
}

QuotaNotifyUbiquitousMailbox QuotaNotifyUbiquitousMailboxService::existingMailbox(QuotaKeyValueStore& store,
                                                                                 const std::string& caller) const {
    // A store that cannot be read is not an empty mailbox: its error fails the publish,
    // which would otherwise write the new envelope alone over every undelivered one.
    const auto value = store.dataForWrite(mailboxKey());
    // No stored value yet gives version 1 with no entries.
    if (!value) return QuotaNotifyUbiquitousMailbox::empty();
    const auto marker = QuotaCloudBlobCodec::markerText(store.dataForWrite(encodingKey()));
    try {
        // The ".existing" suffix marks the caller in the observation as publish's read.
        return decodeMailbox(*value, marker, caller + ".existing");
    } catch (const Error&) {
        if (auto recovered = notify_ubiquitous_mailbox::recoveredMailbox(*value, marker)) return std::move(*recovered);
        // No mailbox at all: nothing would ever clear it, and every publish would fail.
        // Its bytes are kept on this device before the new mailbox replaces them.
        keepUnreadableValue(*value, marker, caller);
        return QuotaNotifyUbiquitousMailbox::empty();
    }
}

std::filesystem::path QuotaNotifyUbiquitousMailboxService::unreadableValueURL() const {
    // The key is used as the file name only when it passes `isSafePathComponent`; otherwise a
    // fixed name is used.
    const std::string name =
        platform::DeviceHome::isSafePathComponent(mailboxKey()) ? mailboxKey() : std::string("quota_notify_mailbox");
    const auto container = platform::FileSystem::appGroupContainer(configuration_.appGroupID);
    // Falls back to Application Support when the app group container is unavailable.
    return (container ? *container : platform::FileSystem::applicationSupportDirectory()) / name;
}

void QuotaNotifyUbiquitousMailboxService::keepUnreadableValue(const platform::Data& value,
                                                              const std::optional<std::string>& marker,
                                                              const std::string& caller) const {
    const std::filesystem::path url = unreadableValueURL();
    // Creates the parent directory, with intermediate directories, with mode 0700 before the copy
    // is kept.
    platform::FileSystem::createDirectory(url.parent_path(), true, 0700);
    platform::FileQuarantine::keepCopy(url, value, platform::Clock::now());
    recordSyncObservation(configuration_, notify_ubiquitous_mailbox::component,
                          std::string(toString(QuotaSyncObservationAction::storeQuarantined)), caller,
                          QuotaCloudBlobCodec::byteCount(value.size()), std::nullopt, platform::Clock::now(),
                          std::nullopt, std::nullopt,
                          {{"store", notify_ubiquitous_mailbox::component},
                           {"key", mailboxKey()},
                           {"encoding", marker.value_or("plain")}});
}

std::int64_t QuotaNotifyUbiquitousMailboxService::publish(const QuotaNotifyEnvelope& envelope,
                                                          QuotaKeyValueStore& store, const std::string& caller,
                                                          std::int64_t maxEntries) const {
    // 1. The current mailbox (see existingMailbox for what does not read).
    const QuotaNotifyUbiquitousMailbox current = existingMailbox(store, caller);

    // 2.–5. Merge, sort newest first (stable: a new envelope follows its instant's others), bound.
    std::vector<QuotaNotifyEnvelope> entries;
    entries.reserve(current.entries.size() + 1);
    // Drops a stored entry whose ID equals the new one exactly, so publishing the same ID again
    // replaces the old entry.
    for (const auto& entry : current.entries) {
        if (entry.id != envelope.id) entries.push_back(entry);
    }
    // Appended last. The stable sort in the constructor then puts it after the existing entries of
    // its instant.
    entries.push_back(envelope);
    QuotaNotifyUbiquitousMailbox mailbox(current.version, std::move(entries));
    // A negative cap counts as 0. With a cap of 50, fifty stored entries and a new one, the oldest
    // is cut, and that can be the new envelope itself.
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(maxEntries, 0));
    if (mailbox.entries.size() > keep) mailbox.entries.resize(keep);
    const auto entryCount = static_cast<std::int64_t>(mailbox.entries.size());

    // 6.–7. Encoding failures throw before anything is written or recorded.
    const platform::Data json = encoder_.encode(mailbox);
    const QuotaCloudEncodedBlob blob = QuotaCloudBlobCodec::encode(json, 1024, 96);
    const std::string encodingName(toString(blob.encoding));

    // 8. The diagnostics.
    const platform::Date now = platform::Clock::now();
    // For example, an envelope created 2.5 s ago gives 2500 ms. A future `createdAt` or a
    // non-finite result gives 0, and a huge value saturates at INT64_MAX.
    const double latencySeconds = now.timeIntervalSince(envelope.createdAt);
    std::int64_t latencyMilliseconds = 0;
    const double latency = std::round(latencySeconds * 1000.0);
    if (std::isfinite(latency) && latency > 0) {
        latencyMilliseconds = latency >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(latency);
    }
    const SyncObservationDetails details = {{"key", mailboxKey()},
                                            {"envelopeID", envelope.id},
                                            {"encoding", encodingName},
                                            {"originalBytes", std::to_string(blob.originalBytes)},
                                            {"storedBytes", std::to_string(blob.storedBytes)}};
    const auto record = [&](const char* action) {
        recordSyncObservation(configuration_, notify_ubiquitous_mailbox::component, action, caller, blob.storedBytes,
                              entryCount, now, envelope.createdAt, latencyMilliseconds, details);
    };

    // 9. Skip only when value and marker are both byte-equal.
    const auto storedValue = store.data(mailboxKey());
    const auto storedMarker = store.data(encodingKey());
    if (storedValue && storedMarker && *storedValue == blob.data &&
        *storedMarker == platform::dataFromString(encodingName)) {
        record("push_skip");
        return entryCount;
    }

    // 10.–11. Value, marker, then synchronize.
    store.setData(blob.data, mailboxKey());
    store.setData(platform::dataFromString(encodingName), encodingKey());
    // On a failed synchronize both keys are already set locally; the failure is logged and then
    // thrown.
    if (!store.synchronize()) {
        record("push_sync_failed");
        throw QuotaKeyValueStoreError::synchronizeFailed(mailboxKey());
    }
    record("push");
    return entryCount;
}

std::vector<QuotaNotifyEnvelope> QuotaNotifyUbiquitousMailboxService::pending(
    const std::string& deviceKey, QuotaNotifyDeliveryStateStore& deliveryStateStore,
    const std::optional<QuotaNotifyEnvelopeCursor>& afterCursor, QuotaKeyValueStore& store,
    const std::string& caller) const {
    // 1.–2.
    const QuotaNotifyUbiquitousMailbox mailbox = load(store, caller);
    // Delivered IDs are matched exactly, without case folding.
    const auto deliveredIDs = deliveryStateStore.load().deliveredEnvelopeIDs;
    const std::unordered_set<std::string> delivered(deliveredIDs.begin(), deliveredIDs.end());

    // 3. Scan newest first; stop only at an entry strictly older than the cursor's instant.
    // Entries of that instant are candidates whatever their id, except the cursor's own.
    const bool hasCursorTime = afterCursor && afterCursor->latestCreatedAt;
    const std::string cursorID =
        hasCursorTime ? notify_ubiquitous_mailbox::comparableID(afterCursor->latestEnvelopeID.value_or("")) : "";
    std::vector<QuotaNotifyEnvelope> result;
    std::size_t scannedCount = 0;
    for (const auto& entry : mailbox.entries) {
        if (hasCursorTime) {
            const platform::Date cursorTime = *afterCursor->latestCreatedAt;
            // Relies on the stored order being newest first, which `publish` keeps and decoding
            // preserves.
            if (entry.createdAt < cursorTime) break;
            ++scannedCount;
            // The cursor file keeps whole seconds: its own envelope may lie within that second.
            const bool withinCursorSecond = entry.createdAt.timeIntervalSince(cursorTime) < 1.0;
            if (withinCursorSecond && afterCursor->latestEnvelopeID &&
                notify_ubiquitous_mailbox::comparableID(entry.id) == cursorID) {
                continue;
            }
        } else {
            ++scannedCount;
        }
        // 4.–5.
        if (!QuotaNotifyTargetMatcher::matches(entry.targetDeviceKey, deviceKey)) continue;
        // Already delivered envelopes are dropped after target matching, so they still count as
        // scanned.
        if (delivered.contains(entry.id)) continue;
        result.push_back(entry);
    }
    // 6. Oldest first; equal instants keep the mailbox order.
    std::stable_sort(result.begin(), result.end(), [](const QuotaNotifyEnvelope& left, const QuotaNotifyEnvelope& right) {
        return left.createdAt < right.createdAt;
    });

    // 7.
    recordSyncObservation(configuration_, notify_ubiquitous_mailbox::component, "pending", caller, std::nullopt,
                          static_cast<std::int64_t>(result.size()), platform::Clock::now(), std::nullopt, std::nullopt,
                          {{"deviceKey", deviceKey},
                           {"key", mailboxKey()},
                           {"mailboxCount", std::to_string(mailbox.entries.size())},
                           {"scannedCount", std::to_string(scannedCount)},
                           {"cursorEnvelopeID",
                            afterCursor && afterCursor->latestEnvelopeID ? *afterCursor->latestEnvelopeID : "-"}});
    return result;
}

} // namespace brinkvault
