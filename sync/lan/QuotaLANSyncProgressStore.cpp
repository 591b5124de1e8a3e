/*
 * Manages the progress file through a single `QuotaLANSyncStoreFile`, built once from the
 * configuration, an optional base path and a file manager, plus the default file name and the
 * "lan_progress" argument. `load`, `save` and `clear` pass straight through. `recordManifest` and
 * `removeRecords` first check the token. They then apply their edit inside the store file's
 * `update`, passing the empty list as the starting document and an operation name.
 */
#include "sync/lan/QuotaLANSyncProgressStore.h"

#include "platform/Text.h"

namespace brinkvault {

QuotaLANSyncProgressStore::QuotaLANSyncProgressStore(QuotaSyncConfiguration configuration,
                                                     std::optional<std::filesystem::path> baseURL,
                                                     std::shared_ptr<platform::FileManager> fileManager)
    : file_(std::move(configuration), std::move(baseURL), std::move(fileManager), std::string(defaultFilename),
            "lan_progress") {}

QuotaLANSyncProgressList QuotaLANSyncProgressStore::load() const {
    // The empty list is the fallback document handed to the store file.
    return file_.load(QuotaLANSyncProgressList::empty());
}

void QuotaLANSyncProgressStore::save(const QuotaLANSyncProgressList& list) const {
    file_.save(list);
}

QuotaLANSyncChange QuotaLANSyncProgressStore::recordManifest(std::string_view pairingToken,
                                                             const QuotaLANSyncManifest& manifest,
                                                             platform::Date updatedAt) const {
    // The token is trimmed once and used for both the new record and the match. A token of "  abc
    // " is therefore stored and matched as "abc".
    const auto token = platform::trimmed(pairingToken);
    // The cursor is trimmed for this test only; the record keeps it as it came.
    if (token.empty() || platform::isBlank(manifest.latestCursor)) return QuotaLANSyncChange::ignored;
    // The edit runs inside `file_.update` under the name "recordManifest". The closure returns
    // true on every path.
    return file_.update(QuotaLANSyncProgressList::empty(), "recordManifest", [&](QuotaLANSyncProgressList& list) {
        // The replacement is built from the trimmed token, matched by token and ordered by
        // `updatedAt`.
        upsertNewestFirst(
            list.records, QuotaLANSyncProgressRecord::fromManifest(token, manifest, updatedAt),
            [&](const QuotaLANSyncProgressRecord& record) { return record.pairingToken == token; },
            [](const QuotaLANSyncProgressRecord& record) { return record.updatedAt; });
        return true;
    });
}

QuotaLANSyncChange QuotaLANSyncProgressStore::removeRecords(std::string_view pairingToken) const {
    const auto token = platform::trimmed(pairingToken);
    if (token.empty()) return QuotaLANSyncChange::ignored;
    // `erase_if` removes every matching record, whereas `recordManifest` replaces only one.
    return file_.update(QuotaLANSyncProgressList::empty(), "removeRecords", [&](QuotaLANSyncProgressList& list) {
        // Compares against the trimmed token, so stored tokens that still carry blanks are left in
        // place.
        std::erase_if(list.records,
                      [&](const QuotaLANSyncProgressRecord& record) { return record.pairingToken == token; });
        return true;
    });
}

void QuotaLANSyncProgressStore::clear() const {
    file_.clear();
}

} // namespace brinkvault
