/*
 * Keeps the paired-source list file and a backup of its tokens in the account key-value store.
 * load() reads without a lock and turns every failure into the empty list. Each editor hands
 * change() an edit that returns whether to write; change() takes the file lock, loads strictly,
 * runs the edit and calls save(), which writes the file and then the backup.
 * restoreFromKVSBackupIfNeeded() goes the other way, rebuilding entries from the backup when the
 * list is empty.
 */
#include "persistence/QuotaPairedSourceStore.h"

#include <algorithm>
#include <utility>

#include "persistence/QuotaSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"

namespace brinkvault {

namespace {

// The file holds bearer tokens.
constexpr unsigned pairedSourcesFileMode = 0600;

// Returns a pointer into the list's vector for the first match only; callers use it before any
// push_back, which could move the entries.
QuotaPairedSource* firstEntry(QuotaPairedSourceList& list, const std::string& token) {
    const auto found = std::find_if(list.entries.begin(), list.entries.end(),
                                    [&](const QuotaPairedSource& entry) { return entry.pairingToken == token; });
    return found == list.entries.end() ? nullptr : &*found;
}

// Enabled, dated now, with every optional field absent; used for new registrations and for
// restored tokens.
QuotaPairedSource newEntry(const std::string& token, const std::string& sourceName) {
    QuotaPairedSource entry;
    entry.pairingToken = token;
    entry.sourceName = sourceName;
    entry.isEnabled = true;
    entry.addedAt = platform::Clock::now();
    return entry;
}

} // namespace

// Shares the snapshot store's coders, so both files use one JSON format.
QuotaPairedSourceStore::QuotaPairedSourceStore(QuotaSyncConfiguration configuration)
    : configuration(std::move(configuration)),
      encoder_(QuotaSnapshotStore::fileEncoder()),
      decoder_(QuotaSnapshotStore::fileDecoder()) {}

std::filesystem::path QuotaPairedSourceStore::fileURL() const {
    const auto container = platform::FileSystem::appGroupContainer(configuration.appGroupID);
    if (!container) throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration.appGroupID);
    return *container / defaultFilename;
}

QuotaPairedSourceList QuotaPairedSourceStore::load() const {
    try {
        const platform::Data bytes = platform::FileSystem::readFile(fileURL(), maximumFileBytes);
        return decoder_.decode<QuotaPairedSourceList>(bytes);
    } catch (const Error&) {
        return QuotaPairedSourceList::empty();
    }
}

QuotaPairedSourceList QuotaPairedSourceStore::loadForChange() const {
    // No container: the change starts from nothing and fails when it saves.
    std::filesystem::path url;
    try {
        url = fileURL();
    } catch (const QuotaSnapshotStoreError&) {
        return QuotaPairedSourceList::empty();
    }
    platform::Data bytes;
    try {
        bytes = platform::FileSystem::readFile(url, maximumFileBytes);
    } catch (const platform::FileError& error) {
        // A file not yet created is a normal first change; any other read failure, an oversized
        // file included, refuses the change.
        if (error.isNoSuchFile()) return QuotaPairedSourceList::empty();
        throw QuotaPairedSourceStoreError::unreadableList();
    }
    try {
        return decoder_.decode<QuotaPairedSourceList>(bytes);
    } catch (const Error&) {
        // The decoder's text may quote the file, tokens included; it is not passed on.
        throw QuotaPairedSourceStoreError::unreadableList();
    }
}

void QuotaPairedSourceStore::change(const std::function<bool(QuotaPairedSourceList&)>& edit) const {
    // One read-modify-write under the list's lock file: two processes changing the list at
    // once must not drop each other's entries.
    std::filesystem::path url;
    try {
        url = fileURL();
    } catch (const QuotaSnapshotStoreError&) {
        // No container: the change starts from nothing and fails when it saves.
        QuotaPairedSourceList list = QuotaPairedSourceList::empty();
        // The edit still decides; save() encodes and then throws from fileURL(), so nothing is
        // written.
        if (edit(list)) save(list);
        return;
    }
    const platform::FileLock lock(url.string() + ".lock");
    QuotaPairedSourceList list = loadForChange();
    if (edit(list)) save(list);
}

void QuotaPairedSourceStore::save(const QuotaPairedSourceList& list) const {
    // Encoding comes first, so an encoding failure leaves both the file and the backup untouched.
    const platform::Data bytes = encoder_.encode(list);
    const std::filesystem::path url = fileURL();
    platform::FileSystem::writeAtomically(url, bytes, pairedSourcesFileMode);
    // Runs only after the atomic write returned, so the backup lists only tokens the file
    // received.
    backupTokens(list.entries);
}

// Tokens in list order, duplicates included; an empty list stores an empty array, which restore
// ignores.
void QuotaPairedSourceStore::backupTokens(const std::vector<QuotaPairedSource>& entries) const {
    std::vector<std::string> tokens;
    tokens.reserve(entries.size());
    for (const auto& entry : entries) tokens.push_back(entry.pairingToken);
    platform::Data encoded;
    try {
        encoded = platform::JSONEncoder().encode(tokens);
    } catch (const Error&) {
        return;
    }
    // The platform's default store itself, whatever store the caller uses elsewhere.
    const auto store = platform::AccountKeyValueStore::defaultStore();
    store->setData(encoded, tokenBackupKey);
    (void)store->synchronize();
}

void QuotaPairedSourceStore::registerToken(const std::string& token, const std::string& sourceName) const {
    change([&](QuotaPairedSourceList& list) {
        // Only the first entry with the token is renamed; any duplicates keep their names.
        if (QuotaPairedSource* existing = firstEntry(list, token)) {
            existing->sourceName = sourceName;
        } else {
            list.entries.push_back(newEntry(token, sourceName));
        }
        return true;
    });
}

void QuotaPairedSourceStore::registerToken(const std::string& token, const QuotaSnapshot& snapshot) const {
    const auto& source = snapshot.source;
    // A snapshot without a source clears every source field of the entry, not just its name.
    const std::string name = source ? source->sourceName : "Shared Mac";
    const auto fill = [&](QuotaPairedSource& entry) {
        entry.sourceName = name;
        entry.sourceID = source ? std::optional(source->sourceID) : std::nullopt;
        entry.hostName = source ? std::optional(source->hostName) : std::nullopt;
        entry.platformLabel = source ? std::optional(source->platformLabel) : std::nullopt;
        entry.lastSnapshotAt = snapshot.generatedAt;
        entry.lastProviderCount = static_cast<std::int64_t>(snapshot.providers.size());
    };
    change([&](QuotaPairedSourceList& list) {
        if (QuotaPairedSource* existing = firstEntry(list, token)) {
            fill(*existing);
        } else {
            // newEntry supplies isEnabled and addedAt; fill then sets the same name and the
            // snapshot fields.
            QuotaPairedSource entry = newEntry(token, name);
            fill(entry);
            list.entries.push_back(std::move(entry));
        }
        return true;
    });
}

void QuotaPairedSourceStore::setEnabled(const std::string& token, bool isEnabled) const {
    change([&](QuotaPairedSourceList& list) {
        QuotaPairedSource* existing = firstEntry(list, token);
        // Returning false skips save(), so neither the file nor the backup is rewritten.
        if (!existing) return false;
        existing->isEnabled = isEnabled;
        return true;
    });
}

void QuotaPairedSourceStore::updateCatalogSyncedAt(const std::string& token, platform::Date date) const {
    change([&](QuotaPairedSourceList& list) {
        QuotaPairedSource* existing = firstEntry(list, token);
        if (!existing) return false;
        existing->lastCatalogSyncedAt = date;
        return true;
    });
}

void QuotaPairedSourceStore::remove(const std::string& token) const {
    change([&](QuotaPairedSourceList& list) {
        // Removes duplicates too; returning true saves and rewrites the backup even when nothing
        // matched.
        std::erase_if(list.entries, [&](const QuotaPairedSource& entry) { return entry.pairingToken == token; });
        return true;
    });
}

void QuotaPairedSourceStore::restoreFromKVSBackupIfNeeded() const {
    try {
        // 1. Anything listed: nothing to restore.
        if (!load().entries.empty()) return;
        // 2.–3. The backed-up tokens.
        const auto store = platform::AccountKeyValueStore::defaultStore();
        const auto backup = store->data(tokenBackupKey);
        if (!backup) return;
        std::vector<std::string> tokens;
        try {
            tokens = platform::JSONDecoder().decode<std::vector<std::string>>(*backup);
        } catch (const Error&) {
            // A backup that is not a JSON array of strings ends the restore without any write.
            return;
        }
        // An empty array, which a save of an empty list leaves behind, restores nothing.
        if (tokens.empty()) return;
        // 4.–5. One enabled entry per token, duplicates kept; saving writes the backup again.
        // Under the list's lock, so a list another process wrote meanwhile is kept.
        change([&](QuotaPairedSourceList& list) {
            if (!list.entries.empty()) return false;
            // Each restored entry carries only its token, the name "Restored Mac", isEnabled true
            // and addedAt now.
            for (const auto& token : tokens) list.entries.push_back(newEntry(token, "Restored Mac"));
            return true;
        });
    } catch (const std::exception&) {
        // A restore that fails leaves things as they were; the next launch tries again.
    }
}

} // namespace brinkvault
