/*
 * Keeps the LAN acknowledgement list in one JSON file through a QuotaLANSyncStoreFile set up with
 * this store's file name. load, save and clear hand straight to that file. recordAck and
 * removeRecords first normalise and check their input, then change the list inside file_.update,
 * passing the empty list as the starting value and a name for the operation. Input that fails the
 * checks returns ignored before the file is touched.
 */
#include "sync/lan/QuotaLANSyncAckStore.h"

#include "core/SaturatingArithmetic.h"
#include "platform/Text.h"
#include "sync/lan/QuotaLANSyncText.h"

namespace brinkvault {
namespace lan_sync_ack_store {
namespace {

// What the file's ISO 8601 dates can hold: 0000-01-01T00:00:00Z up to
// 9999-12-31T23:59:59Z. Any such date is accepted, those before 1970 too; a NaN or an
// infinity is outside. Another date would fail the encoding of the whole list.
bool isWritableApplicationTime(platform::Date date) {
    const double seconds = date.timeIntervalSince1970();
    // The upper bound is exclusive, so any instant before the year 10000 passes; a NaN fails both
    // comparisons.
    return seconds >= -62167219200.0 && seconds < 253402300800.0;
}

} // namespace
} // namespace lan_sync_ack_store

// The file name is fixed to defaultFilename; only the configuration, base and file manager come
// from the caller.
QuotaLANSyncAckStore::QuotaLANSyncAckStore(QuotaSyncConfiguration configuration,
                                           std::optional<std::filesystem::path> baseURL,
                                           std::shared_ptr<platform::FileManager> fileManager)
    : file_(std::move(configuration), std::move(baseURL), std::move(fileManager), std::string(defaultFilename),
            "lan_acknowledgements") {}

QuotaLANSyncAckList QuotaLANSyncAckStore::load() const {
    return file_.load(QuotaLANSyncAckList::empty());
}

void QuotaLANSyncAckStore::save(const QuotaLANSyncAckList& list) const {
    file_.save(list);
}

QuotaLANSyncChange QuotaLANSyncAckStore::recordAck(std::string_view pairingToken,
                                                   const QuotaLANSyncAckRequest& request,
                                                   platform::Date acceptedAt) const {
    // Both texts are trimmed before the blank checks, so text that is only whitespace counts as
    // blank; the trimmed token is also what gets stored.
    const auto token = platform::trimmed(pairingToken);
    const auto cursor = platform::trimmed(request.cursor);
    if (token.empty() || cursor.empty() || !lan_sync_ack_store::isWritableApplicationTime(request.appliedAt)) {
        return QuotaLANSyncChange::ignored;
    }
    auto clientID = platform::trimmed(request.clientID.value_or(std::string()));
    // For example the token "pair-1234567890" gives the client identifier "ios-34567890", so a
    // client that sends no identifier still gets one key per token.
    if (clientID.empty()) clientID = "ios-" + platform::graphemeSuffix(token, 8);
    auto clientName = platform::trimmed(request.clientName.value_or(std::string()));
    if (clientName.empty()) clientName = "iPhone";

    // The closure captures the normalised token, cursor, client identifier and name by reference;
    // it runs inside update, which supplies the current list.
    return file_.update(QuotaLANSyncAckList::empty(), "recordAck", [&](QuotaLANSyncAckList& list) {
        const auto sameClient = [&](const QuotaLANSyncAckRecord& record) {
            // A record is keyed on token and client identifier only, so a new client name replaces
            // the old one rather than adding a record.
            return record.pairingToken == token && record.clientID == clientID;
        };
        const auto existing = std::find_if(list.records.begin(), list.records.end(), sameClient);
        // A new client starts from 0, so its first acknowledgement counts 1; saturatingAdd keeps
        // the count at the int64 maximum instead of wrapping.
        const std::int64_t previousCount = existing == list.records.end() ? 0 : existing->ackCount;
        // The record is built afresh, not merged, so an earlier build summary or source identifier
        // is dropped when this request has none; blank ones become absent, and acceptedAt fills
        // both time fields after appliedAt.
        QuotaLANSyncAckRecord record{token,
                                     clientID,
                                     clientName,
                                     lanSyncTrimmedNonBlank(request.clientBuildSummary),
                                     lanSyncTrimmedNonBlank(request.sourceID),
                                     cursor,
                                     request.mode,
                                     request.payloadApplied,
                                     request.appliedAt,
                                     acceptedAt,
                                     acceptedAt,
                                     saturatingAdd(previousCount, 1)};
        // The key function hands acceptedAt to upsertNewestFirst, which replaces the matching
        // record and orders the list by it.
        upsertNewestFirst(list.records, std::move(record), sameClient,
                          [](const QuotaLANSyncAckRecord& entry) { return entry.acceptedAt; });
        // Returns true even when an older record was replaced, so every accepted request goes
        // through as a change.
        return true;
    });
}

QuotaLANSyncChange QuotaLANSyncAckStore::removeRecords(std::string_view pairingToken) const {
    const auto token = platform::trimmed(pairingToken);
    // Stored tokens are trimmed by recordAck, so comparing with the trimmed argument matches
    // records given the same token with padding.
    if (token.empty()) return QuotaLANSyncChange::ignored;
    return file_.update(QuotaLANSyncAckList::empty(), "removeRecords", [&](QuotaLANSyncAckList& list) {
        std::erase_if(list.records, [&](const QuotaLANSyncAckRecord& record) { return record.pairingToken == token; });
        // Returns true even when no record matched.
        return true;
    });
}

void QuotaLANSyncAckStore::clear() const {
    file_.clear();
}

} // namespace brinkvault
