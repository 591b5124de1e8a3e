#pragma once
// Keeps this device's preferences file and the key-value copy consistent: sync() reads
// both, picks the later one (by updatedAt, then by content), writes the winner where it is
// missing or different and returns it; persist() writes a changed document to both. The
// service remembers, for its own lifetime, a hash of what it last pushed, so an unchanged
// document is not pushed again.
//
// Device-local overrides never travel: documents are compared, saved and pushed as stored
// (without this device's overrides), and what the service returns is shown with them.
//
// Belongs to the main thread: it takes no lock. Copies share one dedupe state.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/QuotaKeyValueStore.h"
#include "preferences/QuotaPreferencesCloudSyncResult.h"
#include "preferences/QuotaPreferencesSyncingStore.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

class QuotaPreferencesSyncService {
public:
    struct DedupeState {
        // Hash of the content last pushed successfully; never cleared.
        std::optional<std::int64_t> lastPushedContentHash;
    };

    // Neither pointer may be null.
    QuotaPreferencesSyncService(std::shared_ptr<const QuotaPreferencesSyncingStore> store,
                                std::shared_ptr<QuotaKeyValueStore> cloudStore);

    std::shared_ptr<const QuotaPreferencesSyncingStore> store;
    std::shared_ptr<QuotaKeyValueStore> cloudStore;
    std::shared_ptr<DedupeState> dedupeState;

    // Throws when the local or the cloud copy could not be read (nothing is then written), or
    // when the winner cannot be encoded or saved; a failed push is dropped and retried by the next
    // call.
    QuotaPreferencesCloudSyncResult sync() const;

    // Pushes the document (without this device's overrides) unless its content was the
    // last pushed. Never throws; a failed push leaves the hash alone.
    void pushPreferencesIfNeeded(const QuotaUserPreferences& preferences) const;

    // Optionally stamps the current time, then saves and pushes the document without this
    // device's overrides; throws the save's or the push's error. Returns the document as
    // written, shown with this device's overrides.
    QuotaUserPreferences persist(const QuotaUserPreferences& preferences, bool touchUpdatedAt) const;

    // The 64-bit hash of the store's normalised bytes of the document, or of its date
    // when it cannot be encoded. Only compared within one process.
    std::int64_t contentHash(const QuotaUserPreferences& preferences) const;

private:
    void pushStoredFormIfNeeded(const QuotaUserPreferences& storedForm) const;
    std::optional<platform::Data> normalizedDataIfEncodable(const QuotaUserPreferences& preferences) const;
    QuotaUserPreferences resolve(const QuotaUserPreferences& local, const QuotaUserPreferences& cloud) const;
};

} // namespace brinkvault
