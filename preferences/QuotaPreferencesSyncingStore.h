#pragma once
// What the preferences sync service needs of a store. QuotaPreferencesStore implements it;
// tests put fakes in its place.
//
// Besides the reads that apply this device's overrides, the service reads and writes raw
// documents (no overrides), so a device-local choice never reaches the file or the
// key-value copy that the user's other devices read.

#include <filesystem>

#include "core/QuotaKeyValueStore.h"
#include "platform/Data.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

class QuotaPreferencesSyncingStore {
public:
    virtual ~QuotaPreferencesSyncingStore() = default;

    // The file's document with the overrides applied; `empty()` when unreadable.
    virtual QuotaUserPreferences loadOrEmpty() const = 0;
    // Migrates, writes the file; returns its location.
    virtual std::filesystem::path save(const QuotaUserPreferences& preferences) const = 0;
    // The migrated document as the store encodes it: the form that is compared and hashed.
    virtual platform::Data normalizedData(const QuotaUserPreferences& preferences) const = 0;
    // Migrates and publishes the document unless the same bytes are there already.
    virtual void pushToUbiquitousStore(const QuotaUserPreferences& preferences, QuotaKeyValueStore& store) const = 0;
    // The key-value copy with the overrides applied.
    virtual QuotaUserPreferences loadFromUbiquitousStore(QuotaKeyValueStore& store) const = 0;

    // The file's document as stored; `empty()` when unreadable.
    virtual QuotaUserPreferences loadRawOrEmpty() const = 0;
    // The file's document as stored, for a decision that writes over it: as
    // loadRawOrEmpty() when nothing is stored (nor a backup) or the bytes do not decode,
    // but throws when the file is there and neither it nor a backup could be read, so an
    // older copy is never saved over a document that was not seen. A store that cannot
    // tell those apart answers as loadRawOrEmpty().
    virtual QuotaUserPreferences loadRawForUpdate() const { return loadRawOrEmpty(); }
    // The key-value copy as stored.
    virtual QuotaUserPreferences loadRawFromUbiquitousStore(QuotaKeyValueStore& store) const = 0;
    // The document as this device shows it.
    virtual QuotaUserPreferences applyStoredLocalOverrides(const QuotaUserPreferences& preferences) const = 0;
    // The document with its overridden fields set back to the stored values.
    virtual QuotaUserPreferences preferencesForPersistence(const QuotaUserPreferences& preferences) const = 0;
};

} // namespace brinkvault
