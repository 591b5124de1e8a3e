// Moves the transcript envelope through the cloud key-value store: push within the room
// the other keys leave, load, and import into the local transcript files.

#include <exception>
#include <limits>
#include <span>
#include <string>

#include "core/QuotaCloudBlobCodec.h"
#include "core/QuotaKeyValueStoreError.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "sessions/QuotaSessionStore.h"

namespace brinkvault {

namespace transcript_envelope_sync {
namespace {

constexpr const char* component = "session_transcript_kvs";
constexpr const char* importCaller = "QuotaSessionStore.importTranscriptEnvelope";

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace
} // namespace transcript_envelope_sync

void QuotaSessionStore::pushTranscriptEnvelopeToUbiquitousStore(const QuotaSessionTranscriptEnvelope& envelope,
                                                                platform::KeyValueStore& store,
                                                                const std::string& caller) const {
    const std::string& key = configuration_.ubiquitousSessionTranscriptKey;
    const std::int64_t other = otherStoreBytes(store, key);
    const std::int64_t budget = transcriptEnvelopeBudget(other);
    const QuotaSessionTranscriptEnvelope fitted = fittedTranscriptEnvelope(envelope, other);
    const platform::Data data = encoder_->encode(fitted);
    const std::int64_t bytes = QuotaCloudBlobCodec::byteCount(data.size());

    SyncObservationDetails details{{"key", key},
                                   {"budget_bytes", std::to_string(budget)},
                                   {"other_store_bytes", std::to_string(other)}};
    if (const auto current = store.data(key); current && *current == data) {
        recordSyncObservation(configuration_, transcript_envelope_sync::component, "push_skip", caller, bytes,
                              std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt, details);
        return;
    }
    store.setData(data, key);
    const bool synchronized = store.synchronize();

    std::int64_t original = encodedTranscriptEnvelopeSize(envelope);
    if (original == std::numeric_limits<std::int64_t>::max()) original = bytes;
    details["original_bytes"] = std::to_string(original);
    details["bundle_count"] = std::to_string(fitted.bundles.size());
    recordSyncObservation(configuration_, transcript_envelope_sync::component,
                          synchronized ? "push" : "push_sync_failed", caller, bytes, std::nullopt,
                          platform::Clock::now(), std::nullopt, std::nullopt, details);
    if (!synchronized) throw QuotaKeyValueStoreError::synchronizeFailed(key);
}

void QuotaSessionStore::pushTranscriptEnvelopeToUbiquitousStore(const QuotaSessionTranscriptEnvelope& envelope,
                                                                const std::string& caller) const {
    const auto store = platform::AccountKeyValueStore::defaultStore();
    pushTranscriptEnvelopeToUbiquitousStore(envelope, *store, caller);
}

QuotaSessionTranscriptEnvelope QuotaSessionStore::loadTranscriptEnvelopeFromUbiquitousStore(
    const std::string& caller) const {
    const std::string& key = configuration_.ubiquitousSessionTranscriptKey;
    const auto data = platform::AccountKeyValueStore::defaultStore()->data(key);
    if (!data) throw QuotaSnapshotStoreError::missingCloudValue(key);
    recordSyncObservation(configuration_, transcript_envelope_sync::component, "load", caller,
                          QuotaCloudBlobCodec::byteCount(data->size()), std::nullopt, platform::Clock::now(),
                          std::nullopt, std::nullopt, {{"key", key}});
    return decoder_->decode<QuotaSessionTranscriptEnvelope>(std::span<const std::uint8_t>(*data));
}

void QuotaSessionStore::importTranscriptEnvelope(const QuotaSessionTranscriptEnvelope& envelope) const {
    // One bundle that cannot be saved (a foreign identifier, a full disk) must not keep
    // every later bundle out on every import: it is recorded and skipped, and the first
    // such error reaches the caller once the others are in. A local copy that cannot be
    // read is such a failure too: it may be the newer one, so nothing is written over it.
    std::exception_ptr firstError;
    for (const QuotaSessionTranscriptBundle& bundle : envelope.bundles) {
        try {
            const TranscriptPaths paths = transcriptPaths(containerURL(), bundle.sourceID, bundle.id);
            // The keep-newer read and the save are one step: no other writer comes between.
            const platform::FolderLock hold = holdSourceFolderForWrite(paths);
            const auto local = readTranscriptForWrite(paths);
            if (local && local->exportedAt >= bundle.exportedAt) continue;
            writeEncodedTranscript(encodeTranscript(bundle), paths);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!firstError) firstError = error;
            recordSyncObservation(configuration_, transcript_envelope_sync::component, "import_bundle_failed",
                                  transcript_envelope_sync::importCaller, std::nullopt, std::nullopt,
                                  platform::Clock::now(), std::nullopt, std::nullopt,
                                  {{"error", transcript_envelope_sync::errorText(error)}});
        }
    }
    if (firstError) std::rethrow_exception(firstError);
}

} // namespace brinkvault
