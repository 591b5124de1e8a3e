#pragma once
// The file under each LAN bookkeeping store (acknowledgements, progress, peer status):
// where it lives, the lenient read of loads, plain saves, and the careful
// read-change-write of mutations. A mutation reads strictly: a missing file is the empty
// document, an undecodable one is set aside (one "store_quarantined" observation) before
// the write, and any other read failure fails the mutation with nothing written. Files
// are written 0600 (they hold pairing tokens), new folders 0700. Pretty-printed, sorted
// keys, whole-second ISO dates. No lock: callers run changes to one file one at a time.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "platform/FileManager.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncWire.h"
#include "sync/same_account/QuotaSameAccountSyncV2LedgerFile.h"

namespace brinkvault {

class QuotaLANSyncStoreFile {
public:
    // `storeLabel` is the "store" detail of the quarantine observation ("lan_progress").
    QuotaLANSyncStoreFile(QuotaSyncConfiguration configuration, std::optional<std::filesystem::path> baseURL,
                          std::shared_ptr<platform::FileManager> fileManager, std::string fileName,
                          std::string storeLabel);

    // The base folder (given, else the app group's container) and the file name.
    // Throws QuotaSnapshotStoreError::missingAppGroupContainer(appGroupID) without either.
    std::filesystem::path fileURL() const { return file_.stateURL(); }

    // The document in the file, or `empty` on any failure. Never throws.
    template <typename Document>
    Document load(Document empty) const {
        const auto bytes = file_.readLenient();
        if (!bytes) return empty;
        try {
            return decoder_.decode<Document>(*bytes);
        } catch (const Error&) {
            return empty;
        }
    }

    // Writes `document` as given: folder, encoding, atomic replacement.
    template <typename Document>
    void save(const Document& document) const {
        const auto url = file_.stateURL();
        const auto bytes = encoder_.encode(document);
        file_.write(url, bytes, QuotaSameAccountSyncV2LedgerFile::Found::decoded, "save");
    }

    // One read-change-write: `change` gets the document read strictly (`empty` when
    // missing or undecodable) and returns false to leave the file untouched. An encoding
    // failure (a date no reader would take back) leaves the file as it was.
    template <typename Document, typename Change>
    QuotaLANSyncChange update(Document empty, const std::string& caller, Change&& change) const {
        const auto url = file_.stateURL();
        auto read = file_.readForWrite(url, decoder_, std::move(empty));
        if (!change(read.state)) return QuotaLANSyncChange::ignored;
        const auto bytes = encoder_.encode(read.state);
        file_.write(url, bytes, read.found, caller);
        return QuotaLANSyncChange::applied;
    }

    // Deletes the file and its set-aside copies; no file is no failure.
    void clear() const { file_.remove(file_.stateURL()); }

    static platform::JSONEncoder encoder();
    static platform::JSONDecoder decoder();

private:
    QuotaSameAccountSyncV2LedgerFile file_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

// The upsert of every LAN store: `entry` replaces the first element that `sameKey` picks,
// in place, or is appended; then the list is sorted newest first by `dateOf`, stably, so
// entries of equal date keep their order.
template <typename Entry, typename SameKey, typename DateOf>
void upsertNewestFirst(std::vector<Entry>& entries, Entry entry, SameKey sameKey, DateOf dateOf) {
    if (const auto existing = std::find_if(entries.begin(), entries.end(), sameKey); existing != entries.end()) {
        *existing = std::move(entry);
    } else {
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& left, const Entry& right) { return dateOf(left) > dateOf(right); });
}

} // namespace brinkvault
