#pragma once
// The list of paired sources this device follows: "quota-paired-sources.json" (0600, it
// holds pairing tokens) in the app-group container, with a copy of the tokens in the
// default iCloud key-value store ("quota_paired_tokens_v1") so that an empty list can be
// rebuilt. A plain value; every operation reads and writes the whole file, synchronously.
// Every change is one read-modify-write under an flock on "quota-paired-sources.json.lock"
// beside the file, so changes from several processes never drop each other's entries;
// reads take no lock (the file is replaced atomically).
//
// Reads are lenient (load() gives the empty list for anything unreadable, as the widget
// needs); changes are strict: a file that is present but unreadable refuses the change with
// QuotaPairedSourceStoreError, so a damaged file is never overwritten by a list rebuilt
// from nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSyncConfiguration.h"
#include "persistence/QuotaPairedSourceList.h"
#include "persistence/QuotaPairedSourceStoreError.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

class QuotaPairedSourceStore {
public:
    static constexpr const char* defaultFilename = "quota-paired-sources.json";
    static constexpr const char* tokenBackupKey = "quota_paired_tokens_v1";
    // The list file is read up to this size; a larger one reads as unreadable.
    static constexpr std::uint64_t maximumFileBytes = 1024 * 1024;

    explicit QuotaPairedSourceStore(QuotaSyncConfiguration configuration);

    QuotaSyncConfiguration configuration;
    // The snapshot file's coders: pretty-printed, sorted keys, ISO 8601 dates.
    const platform::JSONEncoder& encoder() const { return encoder_; }
    const platform::JSONDecoder& decoder() const { return decoder_; }

    // The container joined with "quota-paired-sources.json"; throws
    // QuotaSnapshotStoreError::missingAppGroupContainer. Creates nothing.
    std::filesystem::path fileURL() const;
    // Never fails: the empty list when the container, the file or its decoding fails.
    QuotaPairedSourceList load() const;
    // Writes the file atomically, then (only after that) the token backup.
    void save(const QuotaPairedSourceList& list) const;

    // Each change loads strictly (a missing file is the empty list), matches entries by exact
    // token, and saves; it throws QuotaPairedSourceStoreError for a present but unreadable
    // file and what save() throws.
    //
    // Renames the token's first entry, or appends a new enabled one.
    void registerToken(const std::string& token, const std::string& sourceName) const;
    // Takes names, labels, snapshot time and provider count from the snapshot; keeps
    // isEnabled, addedAt and lastCatalogSyncedAt of an existing entry.
    void registerToken(const std::string& token, const QuotaSnapshot& snapshot) const;
    // Writes nothing when no entry has the token.
    void setEnabled(const std::string& token, bool isEnabled) const;
    // Writes nothing when no entry has the token.
    void updateCatalogSyncedAt(const std::string& token, platform::Date date) const;
    // Removes every entry of the token and saves, even when none was removed.
    void remove(const std::string& token) const;

    // When the list is empty, rebuilds it from the token backup as entries named
    // "Restored Mac". Never throws.
    void restoreFromKVSBackupIfNeeded() const;

private:
    QuotaPairedSourceList loadForChange() const;
    // Loads strictly under the list's lock, lets `edit` change the list and saves it when
    // `edit` returns true.
    void change(const std::function<bool(QuotaPairedSourceList&)>& edit) const;
    void backupTokens(const std::vector<QuotaPairedSource>& entries) const;

    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
